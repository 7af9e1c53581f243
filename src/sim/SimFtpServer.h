// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimFtpSession.h"
#include "sim/SimSocket.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSimJournal;

// The anonymous FTP server of one display: a listener on each of its
// addresses and one thread per control connection.
class CSimFtpServer
{
public:
    CSimFtpServer(std::string serial, std::string root, std::vector<std::string> addresses,
                  int port, CSimJournal& journal, SimFtpHooks hooks);
    ~CSimFtpServer();
    CSimFtpServer(const CSimFtpServer&) = delete;
    CSimFtpServer& operator=(const CSimFtpServer&) = delete;

    // Port 0 picks a free port on the first start and keeps it afterwards.
    bool Start(std::string& error);
    // Closes the listeners and ends every session.
    void Stop();
    bool Running() const;
    int Port() const;

private:
    struct Session
    {
        std::unique_ptr<CSimFtpSession> session;
        std::thread thread;
    };

    void AcceptLoop();
    void ReapFinished();

    const std::string m_serial;
    const std::string m_root;
    const std::vector<std::string> m_addresses;
    CSimJournal& m_journal;
    const SimFtpHooks m_hooks;
    int m_sessionCount = 0; // accept thread only

    std::mutex m_mutex; // start and stop
    std::atomic<int> m_port;
    std::atomic<bool> m_running{false};
    std::vector<CSimFd> m_listeners;
    CSimFd m_wakeRead;
    CSimFd m_wakeWrite;
    std::thread m_acceptThread;

    std::mutex m_sessionsMutex;
    std::list<Session> m_sessions;
};
