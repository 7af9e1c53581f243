// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/FatDrive.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// lumadesk-cli (or another program) started without a shell, so that a
// signal reaches it alone; killed when it goes out of scope.
class BackgroundCli
{
public:
    explicit BackgroundCli(const std::vector<std::string>& arguments,
                           const std::string& binary = LUMADESK_CLI)
    {
        std::vector<std::string> words{binary};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, m_out.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&files, 2, m_err.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGHUP);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&m_pid, binary.c_str(), &files, &attributes, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    ~BackgroundCli()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    BackgroundCli(const BackgroundCli&) = delete;
    BackgroundCli& operator=(const BackgroundCli&) = delete;

    bool Started() const { return m_pid > 0; }
    // What it wrote on standard output so far.
    std::string Out() const
    {
        std::string out;
        CGlobalUtils::ReadFileToString(m_out, out);
        return out;
    }
    void Send(int signal) const { ::kill(m_pid, signal); }

    // Sends the signal and waits for the end; status -1 when it did not end
    // within ten seconds.
    CliRun Signal(int signal)
    {
        ::kill(m_pid, signal);
        CliRun run;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        CGlobalUtils::ReadFileToString(m_out, run.out);
        CGlobalUtils::ReadFileToString(m_err, run.err);
        return run;
    }

private:
    TempDir m_dir;
    const std::string m_out = m_dir / "out";
    const std::string m_err = m_dir / "err";
    pid_t m_pid = -1;
};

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
