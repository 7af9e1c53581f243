#include "core/programs/ProgramFiles.h"
#include "core/programs/ProgramInfo.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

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
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(CProgramFiles::TypeOfFile(path), type) << path;
    }
}

TEST(ProgramFilesTest, APictureIsKnownByItsFirstBytes)
{
    TempDir dir;
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"a.jpg", std::string("\xff\xd8\xff\xe0", 4) + "JFIF", true},
        {"a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR", true},
        {"a.bmp", "BM\x36\x00", true},
        {"a.gif", "GIF89a..", true},
        {"a.tiff", std::string("II*\0", 4), true},
        {"text.jpg", "hello, not a picture", false},
        {"short.png", "\x89P", false},
        {"empty.gif", "", false},
    };
    for (const auto& [name, bytes, picture] : cases) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / name, bytes));
        EXPECT_EQ(CProgramFiles::IsPicture(dir / name), picture) << name;
    }
    // Through a link or a folder nothing is read.
    std::filesystem::create_symlink(dir / "a.jpg", dir / "link.jpg");
    EXPECT_FALSE(CProgramFiles::IsPicture(dir / "link.jpg"));
    EXPECT_FALSE(CProgramFiles::IsPicture(dir.Path()));
    EXPECT_EQ(CProgramFiles::NotAPicture("/x/text.jpg"),
              "The file \"text.jpg\" is not a picture that can be read.");
}

TEST(ProgramFilesTest, TargetsByTextAndByHeight)
{
    EXPECT_EQ(CProgramFiles::TargetIndexOfText("LTX640-1.8"), 2);
    EXPECT_EQ(CProgramFiles::TargetIndexOfText("ltx640-1.8"), -1);
    EXPECT_EQ(CProgramFiles::TargetIndexOfHeight(768), 4);
    EXPECT_EQ(CProgramFiles::TargetIndexOfHeight(1080), 0);
}

} // namespace
