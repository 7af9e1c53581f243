// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/GlobalUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The test's own environment, passed whole to the spawned server.
extern char** environ;

// Debian's pyftpdlib on the display side of the lab (scripts/lab): anonymous
// and writable, serving a folder on the first display address, port 21. Its
// debug log lists every command it receives.
class LabFtpServer
{
public:
    LabFtpServer() = default;
    ~LabFtpServer() { Stop(); }
    LabFtpServer(const LabFtpServer&) = delete;
    // Not copyable: the object owns the server process, and each copy's destructor would signal
    // and reap it.
    LabFtpServer& operator=(const LabFtpServer&) = delete;

    // Empty when the server is up, otherwise what went wrong.
    std::string Start(const std::string& root, const std::string& logPath)
    {
        const char* exec = std::getenv("LAB_DISPLAYS_EXEC");
        const char* config = std::getenv("LAB_SIM_CONFIG");
        // Both lab variables are required: one gives the command prefix the server runs under, the
        // other the display addresses.
        if (exec == nullptr || config == nullptr) {
            return "not in the lab: run through scripts/lab";
        }
        std::string text;
        Json::Value value;
        CGlobalUtils::ReadFileToString(config, text);
        CGlobalUtils::ParseJson(text, value);
        // The first display's first address; a missing member reads as an empty string, which the
        // next check catches.
        m_ip = value["displays"][0]["addresses"][0].asString();
        if (m_ip.empty()) {
            return "no display address in " + std::string(config);
        }

        std::vector<std::string> args;
        std::istringstream words(exec);
        // The prefix is split on whitespace only, with no shell quoting, and the server's own
        // command goes after it.
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
        args.insert(args.end(), {"/usr/bin/python3", "-m", "pyftpdlib", "-D", "-w", "-p", "21",
                                 "-i", m_ip, "-d", root});
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is discarded; standard error truncates logPath, so each run starts a
        // fresh log.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawnp looks argv[0] up on PATH, since the prefix's first word may be a bare name.
        const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // Reset so that Stop, and the destructor, find no process to signal.
            m_pid = 0;
            return "cannot start pyftpdlib";
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Polls a TCP connect to port 21 every 50 ms for up to 15 s; on time-out the process keeps
        // running until Stop ends it.
        while (!Accepts()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return "pyftpdlib did not start; see " + logPath;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    void Stop()
    {
        // Zeroing m_pid after reaping means a second call, such as the destructor's after an
        // explicit Stop, does nothing.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

    const std::string& Ip() const { return m_ip; }

private:
    bool Accepts() const
    {
        // Each try uses a fresh socket, closed whether or not connect succeeds; if socket fails,
        // connect on -1 fails too, giving false.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(21);
        ::inet_pton(AF_INET, m_ip.c_str(), &address.sin_addr);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    pid_t m_pid = 0;
    std::string m_ip;
};
