// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/TargetsFile.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Parse drops everything after '#', even after an entry. It trims surrounding spaces, tabs and the
// '\r' of CRLF, skips blank lines, and keeps a last line that has no newline. Serials keep their
// case as written.
TEST(TargetsFileTest, EntriesCommentsAndBlankLines)
{
    const std::string text = "# lobby\n"
                             "LTSIM0000001\n"
                             "\n"
                             "   10.78.0.11   # routed, behind the gate\r\n"
                             "\t# only a comment\n"
                             "ltrem0000002\n"
                             "10.77.0.12";
    // The entries start out non-empty to show that Parse appends to them rather than replacing
    // them.
    std::vector<std::string> entries{"kept"};
    std::string error;
    ASSERT_TRUE(TargetsFile::Parse(text, "site.txt", entries, error)) << error;
    EXPECT_EQ(entries, (std::vector<std::string>{"kept", "LTSIM0000001", "10.78.0.11",
                                                 "ltrem0000002", "10.77.0.12"}));
    // Empty text is accepted and adds nothing, so the count stays at the 5 entries from the first
    // parse.
    EXPECT_TRUE(TargetsFile::Parse("", "empty.txt", entries, error));
    EXPECT_EQ(entries.size(), 5u);
    // A file saved with a byte-order mark, before an address or a serial.
    for (const std::string first : {"10.78.0.11", "LTSIM0000003"}) {
        // Cleared first because Parse appends, so only this file's entries are compared.
        entries.clear();
        ASSERT_TRUE(TargetsFile::Parse("\xEF\xBB\xBF" + first + "\r\n10.77.0.12\r\n", "bom.txt",
                                       entries, error))
            << error;
        EXPECT_EQ(entries, (std::vector<std::string>{first, "10.77.0.12"}));
    }
}

TEST(TargetsFileTest, ALineThatNamesNoDisplayIsRefusedWithItsNumber)
{
    // 65 bytes is one past the 64-byte cut, so the quote shows 64 'A's and "...".
    const std::string longSerial(65, 'A');
    // The NUL case builds both strings with explicit lengths, so the embedded zero byte stays in
    // the text and in the expected message instead of ending them early.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"LTSIM1\n\n10.77.0.300\n", "site.txt:3: \"10.77.0.300\" is not an IPv4 address"},
        {"10.77.0\n", "site.txt:1: \"10.77.0\" is not an IPv4 address"},
        {"LTSIM1 LTSIM2\n",
         "site.txt:1: \"LTSIM1 LTSIM2\" is neither a serial number nor an IPv4 address (one "
         "display per line)"},
        {"# ok\n10.78.0.0/22\n",
         "site.txt:2: \"10.78.0.0/22\" is neither a serial number nor an IPv4 address (one "
         "display per line)"},
        {"\x1b[2J\n", "site.txt:1: \"\x1b[2J\" is neither a serial number nor an IPv4 address "
                      "(one display per line)"},
        {std::string("A\0B\n", 4), std::string("site.txt:1: \"A\0B\" is neither a serial number "
                                               "nor an IPv4 address (one display per line)",
                                               87)},
        // Only a byte-order mark at the very start is skipped.
        {"LTSIM1\n\xEF\xBB\xBFLTSIM2\n", "site.txt:2: \"\xEF\xBB\xBFLTSIM2\" is neither a serial "
                                         "number nor an IPv4 address (one display per line)"},
        {longSerial + "\n", "site.txt:1: \"" + longSerial.substr(0, 64) +
                                "...\" is neither a serial number nor an IPv4 address (one "
                                "display per line)"},
    };
    for (const auto& [text, expected] : cases) {
        std::vector<std::string> entries;
        std::string error;
        EXPECT_FALSE(TargetsFile::Parse(text, "site.txt", entries, error)) << text;
        EXPECT_EQ(error, expected);
    }
    std::vector<std::string> entries;
    std::string error;
    // Exactly 64 'A's with no newline is accepted as a serial, while the 65-byte line above is
    // refused.
    EXPECT_TRUE(TargetsFile::Parse(std::string(64, 'A'), "site.txt", entries, error)) << error;
}

// Read checks the file's type and size before parsing, and reports its own messages for a file it
// cannot open.
TEST(TargetsFileTest, OnlyASmallRegularFileIsRead)
{
    TempDir dir;
    const std::string good = dir / "site.txt";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(good, "LTSIM0000001\n10.78.0.11\n"));
    const std::string link = dir / "link.txt";
    // The link points to the good file, and the cases below expect Read to follow it and get the
    // same two entries.
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    const std::string fifo = dir / "fifo";
    // No process writes to this FIFO, so a reading open would block. The case expects Read to
    // refuse it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // kMaxBytes - 1 '#' plus the newline make exactly kMaxBytes bytes, which is accepted. The next
    // file has kMaxBytes + 1 bytes and is refused as larger than 256 KiB.
    const std::string large = dir / "large.txt";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(
        large, std::string(TargetsFile::kMaxBytes - 1, '#') + "\n"));
    const std::string tooLarge = dir / "too-large.txt";
    ASSERT_TRUE(
        CGlobalUtils::WriteStringToFile(tooLarge, std::string(TargetsFile::kMaxBytes, '#') + "\n"));

    // An empty expected error marks a case that must succeed.
    const std::vector<std::pair<std::string, std::string>> cases{
        {good, ""},
        // A link the user made names the file it points to.
        {link, ""},
        {large, ""},
        // A FIFO is refused at once instead of waited on.
        {fifo, "the targets file " + fifo + " is not a regular file"},
        {dir.Path(), "the targets file " + dir.Path() + " is not a regular file"},
        {"/dev/zero", "the targets file /dev/zero is not a regular file"},
        {tooLarge, "the targets file " + tooLarge + " is larger than 256 KiB"},
        {dir / "missing.txt",
         "cannot open the targets file " + (dir / "missing.txt") + ": No such file or directory"},
    };
    for (const auto& [path, expected] : cases) {
        std::vector<std::string> entries;
        std::string error;
        // Read must return true exactly when no error is expected, and must leave error empty on
        // success.
        EXPECT_EQ(TargetsFile::Read(path, entries, error), expected.empty()) << path;
        EXPECT_EQ(error, expected);
        // The large file holds only a comment line, so it yields no entries and is left out of the
        // entry check.
        if (expected.empty() && path != large) {
            EXPECT_EQ(entries, (std::vector<std::string>{"LTSIM0000001", "10.78.0.11"})) << path;
        }
    }
}

} // namespace
