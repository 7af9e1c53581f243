// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Tests the MD5 helpers: Md5OfBytes over a buffer and Md5OfFile over a file's contents, both
// giving lower-case hex text. Known digests are checked through both routes. File reading is
// compared with the buffer result at sizes around multiples of 4096. An empty file, a missing file
// and a null zero-length buffer all give kEmptyDigest, the digest of empty input.
constexpr const char* kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

std::string Md5OfText(const std::string& text)
{
    // Md5OfBytes takes an int32_t length, so the size is narrowed; every input here is small.
    return CGlobalUtils::Md5OfBytes(text.data(), static_cast<int32_t>(text.size()));
}

TEST(Md5Test, ReproducesTheRfc1321SuiteFromBytesAndFiles)
{
    const struct
    {
        const char* input;
        const char* digest;
    } suite[] = {
        {"", kEmptyDigest},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TempDir dir;
    for (const auto& c : suite) {
        EXPECT_EQ(Md5OfText(c.input), c.digest) << '"' << c.input << '"';
        // Every input is written to the same file name, so each pass overwrites the one before.
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "input", c.input));
        EXPECT_EQ(CGlobalUtils::Md5OfFile(dir / "input"), c.digest) << '"' << c.input << '"';
    }
}

TEST(Md5Test, FileDigestMatchesBytesAcrossChunkBorders)
{
    TempDir dir;
    for (size_t size : {4095u, 4096u, 4097u, 3u * 4096u + 5u}) {
        // Byte i holds i * 131 + 7 cut to a char: i = 0 gives 7 and i = 1 gives 138. So the
        // contents vary across the chunk borders.
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            content[i] = static_cast<char>(i * 131 + 7);
        }
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "big", content));
        EXPECT_EQ(CGlobalUtils::Md5OfFile(dir / "big"), Md5OfText(content)) << size;
    }
}

TEST(Md5Test, EmptyAndMissingFilesHashAsEmptyInput)
{
    TempDir dir;
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "empty", ""));
    EXPECT_EQ(CGlobalUtils::Md5OfFile(dir / "empty"), kEmptyDigest);
    // A missing file gives the same digest as an empty one, so the two cannot be told apart by the
    // result.
    EXPECT_EQ(CGlobalUtils::Md5OfFile(dir / "missing"), kEmptyDigest);
    EXPECT_EQ(CGlobalUtils::Md5OfBytes(nullptr, 0), kEmptyDigest);
}

TEST(Md5Test, DigestDependsOnContentsNotName)
{
    TempDir dir;
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "one.jpg", "same picture"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "sub/two.png", "same picture"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "three.jpg", "same pictures"));
    EXPECT_EQ(CGlobalUtils::Md5OfFile(dir / "one.jpg"),
              CGlobalUtils::Md5OfFile(dir / "sub/two.png"));
    // One added character is enough to change the digest.
    EXPECT_NE(CGlobalUtils::Md5OfFile(dir / "one.jpg"), CGlobalUtils::Md5OfFile(dir / "three.jpg"));
}

} // namespace
