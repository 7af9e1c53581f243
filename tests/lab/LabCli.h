#pragma once

#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/FatDrive.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

// lumadesk-cli as a lab test runs it: one run, its exit status and what it
// wrote on standard output and standard error.
struct CliRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs lumadesk-cli with the arguments (each one word for the shell) and
// the given standard input, in the folder when one is given; the per-user
// folder is the test's.
inline CliRun RunCli(const std::string& arguments, const std::string& input = {},
                     const std::string& binary = LUMADESK_CLI, const std::string& folder = {})
{
    TempDir dir;
    const std::string in = dir / "in";
    const std::string out = dir / "out";
    const std::string err = dir / "err";
    CGlobalUtils::WriteStringToFile(in, input);
    const std::string command = (folder.empty() ? "" : "cd " + Quote(folder) + " && ") +
                                Quote(binary) + " " + arguments + " <" + Quote(in) + " >" +
                                Quote(out) + " 2>" + Quote(err);
    CliRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    CGlobalUtils::ReadFileToString(out, run.out);
    CGlobalUtils::ReadFileToString(err, run.err);
    return run;
}

inline void PrintTo(const CliRun& run, std::ostream* os)
{
    *os << "status " << run.status << "\nstdout:\n" << run.out << "stderr:\n" << run.err;
}

// A library program of one picture and one video, their files in folder.
inline void SaveLabProgram(const std::string& name, const std::string& folder)
{
    const std::string picture = CGlobalUtils::JoinPath(folder, "poster.png");
    const std::string video = CGlobalUtils::JoinPath(folder, "loop.mp4");
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(picture, std::string("\x89PNG\r\n\0p", 9)));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(video, std::string(150000, 'v')));
    std::vector<ProgramItem> entries(2);
    entries[0].path = picture;
    entries[0].type = PROGRAM_ITEM_PICTURE;
    entries[1].path = video;
    entries[1].type = PROGRAM_ITEM_VIDEO;
    const FileOpResult saved = CProgramInterface::SaveEditedProgram(name, 288, 972, entries, "");
    ASSERT_TRUE(saved.Ok()) << saved.error;
}
