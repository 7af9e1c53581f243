// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimConfig.h"
#include "sim/SimControl.h"
#include "sim/SimJournal.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSimDisplay;
class CSimDiscoveryResponder;
class CSimFtpServer;
class CSimHttpServer;

// Runs the displays of one configuration: their state, their HTTP and FTP
// servers, the shared discovery responder and the journal. A supervisor
// thread ends restarts and clears timed faults when they are due, and
// closes or reopens each display's listeners to match.
class CSimHost
{
public:
    explicit CSimHost(CSimConfig config);
    ~CSimHost();
    CSimHost(const CSimHost&) = delete;
    CSimHost& operator=(const CSimHost&) = delete;

    // Every listener is up when this returns true.
    bool Start(std::string& error);
    void Stop();

    CSimDisplay* FindDisplay(const std::string& serial) const;
    CSimJournal& Journal() { return m_journal; }
    int HttpPort(const std::string& serial) const;
    int FtpPort(const std::string& serial) const;
    int UdpPort() const;
    const std::string& StorageRoot() const { return m_storage; }
    // {"storage", "udp_port", "displays": [{"serial", "addresses", "legacy",
    // "http_port", "ftp_port", "storage"}]}.
    Json::Value Summary() const;

private:
    struct Node
    {
        std::unique_ptr<CSimDisplay> display;
        std::unique_ptr<CSimHttpServer> http;
        std::unique_ptr<CSimFtpServer> ftp;
    };

    bool MakeStorage(std::string& error);
    void Supervise();
    void Reconcile();
    void Wake();

    CSimConfig m_config;
    std::string m_storage;
    bool m_ownsStorage = false;
    CSimJournal m_journal;
    CSimControl m_control;
    std::vector<Node> m_nodes;
    std::unique_ptr<CSimDiscoveryResponder> m_discovery;

    std::mutex m_superviseMutex;
    std::condition_variable m_superviseWake;
    bool m_changed = false;
    bool m_stopping = false;
    std::thread m_supervisor;
    bool m_started = false;
};
