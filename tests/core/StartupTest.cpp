// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/Startup.h"

#include "core/app/Log.h"
#include "core/app/UserFolders.h"
#include "core/util/GlobalUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

std::string ReadAll(const std::string& path)
{
    std::string text;
    CGlobalUtils::ReadFileToString(path, text);
    return text;
}

// The single written byte creates the file, then resize_file pads it with zeros to the exact size.
void MakeFileOfSize(const std::string& path, std::uintmax_t size)
{
    CGlobalUtils::CreateDirectoryRecursive(CGlobalUtils::GetParentPath(path));
    std::ofstream(path, std::ios::binary).put('x');
    std::filesystem::resize_file(path, size);
}

class StartupTest : public ::testing::Test
{
protected:
    // Clears the log globals and deletes the Korvane folder, so no later test writes into, or
    // finds, this test's log.
    void TearDown() override
    {
        LogFilePath.clear();
        LogThreshold = 0;
        CGlobalUtils::DeletePathRecursive(CUserFolders::LocalAppDataFolder() + "/Korvane");
    }
    std::string LogPath() const { return CUserFolders::LogsFolder() + "/Lumatile.log"; }
};

TEST_F(StartupTest, CommandLineTable)
{
    // Only an exact single digit from 1 to 4 is accepted, with "1" giving 2 and "2" giving 1;
    // spaces, a leading zero or two values give 0.
    const std::pair<const char*, int> cases[] = {
        {"1", 2}, {"2", 1}, {"3", 3}, {"4", 4}, {"", 0}, {"5", 0}, {"1 ", 0}, {"01", 0}, {"1 2", 0},
    };
    for (const auto& [text, threshold] : cases) {
        EXPECT_EQ(CStartup::ThresholdFromCommandLine(text), threshold) << '"' << text << '"';
    }
}

TEST_F(StartupTest, FirstLineWithInfoThresholdAndNoneWithout)
{
    // At threshold "1" the log must hold just one Info line: date, time, a bracketed number, and
    // the version.
    CStartup::PrepareLog("1");
    EXPECT_EQ(LogFilePath, LogPath());
    EXPECT_TRUE(std::regex_match(
        ReadAll(LogPath()),
        std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[\\d+\\] <Info> : Software loaded! "
                   "version v2\\.1\n")));

    CGlobalUtils::DeletePathRecursive(CUserFolders::LocalAppDataFolder() + "/Korvane");
    // With no threshold, the logs folder is still made but nothing is written to the log.
    CStartup::PrepareLog("");
    EXPECT_TRUE(CGlobalUtils::IsDirectory(CUserFolders::LogsFolder()));
    EXPECT_EQ(ReadAll(LogPath()), "");
}

TEST_F(StartupTest, RotatesOnlyAboveSixteenMebibytes)
{
    // Exactly the limit stays and is appended to.
    MakeFileOfSize(LogPath(), 16777216);
    CStartup::PrepareLog("1");
    EXPECT_FALSE(CGlobalUtils::PathExists(LogPath() + ".1"));
    EXPECT_GT(CGlobalUtils::GetFileLength(LogPath()), 16777216);

    // One byte more moves it to .1, replacing an older .1.
    MakeFileOfSize(LogPath() + ".1", 10);
    // At 16777217 bytes the file moves to .1, the 10-byte .1 is replaced, and a fresh log holds
    // only the short startup line.
    MakeFileOfSize(LogPath(), 16777217);
    CStartup::PrepareLog("1");
    EXPECT_EQ(CGlobalUtils::GetFileLength(LogPath() + ".1"), 16777217);
    EXPECT_NE(ReadAll(LogPath()).find("Software loaded!"), std::string::npos);
    EXPECT_LT(CGlobalUtils::GetFileLength(LogPath()), 200);
}

} // namespace
