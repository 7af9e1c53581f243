// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/programs/ProgramInfo.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Gives every test an empty library of its own: a fresh per-user folder,
// put back when the test ends.
class ProgramLibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* home = std::getenv("XDG_DATA_HOME"); home != nullptr) {
            m_oldHome = home;
        }
        ::setenv("XDG_DATA_HOME", m_home.Path().c_str(), 1);
    }
    void TearDown() override { ::setenv("XDG_DATA_HOME", m_oldHome.c_str(), 1); }

    static std::string Data(const std::string& relative)
    {
        return std::string(LUMADESK_TEST_DATA_DIR) + "/programs/" + relative;
    }
    static std::string Read(const std::string& path)
    {
        std::string text;
        CGlobalUtils::ReadFileToString(path, text);
        return text;
    }
    static std::string Library(const std::string& relative)
    {
        return CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), relative);
    }
    // The library as listed; a failed read fails the test.
    static std::vector<ProgramInfo> List()
    {
        std::vector<ProgramInfo> programs;
        const FileOpResult result = CProgramInterface::ListPrograms(programs);
        EXPECT_TRUE(result.Ok()) << result.error;
        return programs;
    }
    static ProgramInfo Find(const std::string& name)
    {
        ProgramInfo program;
        const FileOpResult result = CProgramInterface::FindProgram(name, program);
        EXPECT_TRUE(result.Ok()) << result.error;
        return program;
    }
    static ProgramItem Row(const std::string& path, ProgramItemType type)
    {
        ProgramItem item;
        item.path = path;
        item.type = type;
        return item;
    }
    // The fixture program as the editor saves it: two pictures, one video
    // whose file name holds a space, and a name with a space.
    static FileOpResult SaveSpringSale()
    {
        return CProgramInterface::SaveEditedProgram(
            "Spring Sale", 576, 972,
            {Row(Data("media/Sunrise.JPG"), PROGRAM_ITEM_PICTURE),
             Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE),
             Row(Data("media/intro clip.mp4"), PROGRAM_ITEM_VIDEO)},
            "");
    }

    TempDir m_home;

private:
    std::string m_oldHome;
};
