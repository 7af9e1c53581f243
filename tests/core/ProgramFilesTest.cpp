// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/ProgramFiles.h"
#include "core/programs/ProgramInfo.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Tests CProgramFiles. TypeOfFile picks a picture or video kind from a path's extension.
// CheckMediaFile reads a file's opening bytes and returns an empty string when they fit the kind
// its name claims, or an English message when they do not. Two lookups give a target index from a
// text or from a height. The media checks build each file in a temporary folder before asking
// CheckMediaFile about it.
TEST(ProgramFilesTest, TypeComesFromTheEditorsFilters)
{
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"/a/holiday photo.JPG", PROGRAM_ITEM_PICTURE},
        {"b.tiff", PROGRAM_ITEM_PICTURE},
        {"/x.y/clip.rmvb", PROGRAM_ITEM_VIDEO},
        {"c.Mp4", PROGRAM_ITEM_VIDEO},
        {"notes.txt", 0},
        {"/a.png/noextension", 0},
        {".png", 0},
        {"tiff", 0},
    };
    // Extensions match in any letter case and only in the last path part; a name that is only an
    // extension, such as .png, or one with no dot gives 0.
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(CProgramFiles::TypeOfFile(path), type) << path;
    }
}

TEST(ProgramFilesTest, AFileMustStartAsTheKindItsNameSays)
{
    TempDir dir;
    // Built with an explicit length because the header holds zero bytes, where a plain literal
    // would stop.
    const std::string bmpHeader = std::string("BM\x36\x00\x00\x00\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
    const std::string notAPicture = "\" is not a picture that can be read.";
    const std::string notAVideo = "\" is not a video that can be read.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.jpg", std::string("\xff\xd8\xff\xe0", 4) + "JFIF"},
        {"a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR"},
        {"a.bmp", bmpHeader},
        {"a.gif", "GIF89a.."},
        {"b.gif", "GIF87a.."},
        {"a.tiff", std::string("II*\0", 4)},
        {"b.tiff", std::string("MM\0*", 4)},
        {"a.mp4", std::string("\0\0\0\x20", 4) + "ftypisom"},
        {"a.MOV", std::string("\0\0\0\x08", 4) + "wide"},
        {"a.mpg", std::string("\0\0\x01\xba", 4) + "pack"},
        {"a.vod", std::string("\0\0\x01\xba", 4)},
        {"a.dat", std::string("RIFF\x10\0\0\0CDXAfmt ", 16)},
        {"a.avi", std::string("RIFF\x10\0\0\0AVI LIST", 16)},
        {"a.flv", "FLV\x01\x05"},
        {"a.rmvb", std::string(".RMF\0\0\0\x12", 8)},
        {"a.rm", ".RMF"},
    };
    // Each accepted case holds only a short header, just a few bytes for .vod, .gif and .rm, so a
    // file this short is enough to pass.
    for (const auto& [name, bytes] : cases) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / name, bytes));
        EXPECT_EQ(CProgramFiles::CheckMediaFile(dir / name), "") << name;
    }
    const std::vector<std::pair<std::string, std::string>> refused = {
        // Another kind under the name of one.
        {"png.gif", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR"},
        {"gif.jpg", "GIF89a.."},
        {"avi.mp4", std::string("RIFF\x10\0\0\0AVI LIST", 16)},
        {"mp4.avi", std::string("\0\0\0\x20", 4) + "ftypisom"},
        // "BM" and then anything is no picture.
        {"junk.bmp", "BM" + std::string(40, 'j')},
        {"text.jpg", "hello, not a picture"},
        {"short.png", "\x89P"},
        {"junk.mp4", std::string(4096, 'v')},
        {"junk.rm", ".RM"},
    };
    // The message's wording follows the kind the name claims, so a PNG header under .gif is
    // reported as not a picture. A truncated header such as two bytes for .png or ".RM" for .rm is
    // refused too.
    for (const auto& [name, bytes] : refused) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / name, bytes));
        const bool picture = CProgramFiles::TypeOfFile(name) == PROGRAM_ITEM_PICTURE;
        EXPECT_EQ(CProgramFiles::CheckMediaFile(dir / name),
                  "The file \"" + name + (picture ? notAPicture : notAVideo))
            << name;
    }
    for (const char* name : {"empty.mp4", "empty.gif"}) {
        // An empty file gets its own message instead of a header check result.
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / name, ""));
        EXPECT_EQ(CProgramFiles::CheckMediaFile(dir / name),
                  "The file \"" + std::string(name) + "\" is empty.");
    }
    // An unknown extension gets a message listing every accepted extension, pictures first.
    EXPECT_EQ(CProgramFiles::CheckMediaFile(dir / "a.txt"),
              "The file \"a.txt\" is neither a picture (.jpg .png .bmp .gif .tiff) nor a video "
              "(.mp4 .mpg .avi .mov .vod .dat .flv .rmvb .rm).");
    // Through a link, into a folder or where nothing is, nothing is read.
    std::filesystem::create_symlink(dir / "a.jpg", dir / "link.jpg");
    std::filesystem::create_directory(dir / "folder.png");
    // A symlink to a valid file, a folder, and a missing path each get the not-a-picture message,
    // since all three names end in a picture extension.
    for (const char* name : {"link.jpg", "folder.png", "missing.png"}) {
        EXPECT_EQ(CProgramFiles::CheckMediaFile(dir / name),
                  "The file \"" + std::string(name) + notAPicture)
            << name;
    }
    // Only the base name appears in the message; the folder part is dropped.
    EXPECT_EQ(CProgramFiles::NotAPicture("/x/text.jpg"),
              "The file \"text.jpg\" is not a picture that can be read.");
}

TEST(ProgramFilesTest, TargetsByTextAndByHeight)
{
    // The text lookup is case-sensitive and gives -1 when nothing matches.
    EXPECT_EQ(CProgramFiles::TargetIndexOfText("LTX640-1.8"), 2);
    EXPECT_EQ(CProgramFiles::TargetIndexOfText("ltx640-1.8"), -1);
    EXPECT_EQ(CProgramFiles::TargetIndexOfHeight(768), 4);
    EXPECT_EQ(CProgramFiles::TargetIndexOfHeight(1080), 0);
}

} // namespace
