// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimHttpExchange.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class CSimDisplay;
class CSimJournal;

// The HTTP side of one display: a listener on each of its addresses that
// hands device requests to the display (with its faults applied and every
// request journaled) and "/_sim/" requests to the control path.
class CSimHttpServer
{
public:
    using ControlHandler = std::function<SimReply(const SimRequest&, CSimDisplay&)>;

    CSimHttpServer(CSimDisplay& display, int port, CSimJournal& journal, ControlHandler control);
    ~CSimHttpServer();
    CSimHttpServer(const CSimHttpServer&) = delete;
    CSimHttpServer& operator=(const CSimHttpServer&) = delete;

    // Binds every address; on failure nothing listens and error says why.
    // Port 0 picks a free port on the first start and keeps it afterwards.
    bool Start(std::string& error);
    // Closes the listeners (new connections are refused) after the requests
    // under way have been answered.
    void Stop();
    bool Running() const;
    int Port() const;

private:
    struct Listener
    {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
    };

    void Serve(const httplib::Request& request, httplib::Response& response);
    SimReply ServeDevice(const SimRequest& request);
    std::unique_ptr<httplib::Server> MakeServer();
    void StopLocked();

    CSimDisplay& m_display;
    CSimJournal& m_journal;
    ControlHandler m_control;
    std::mutex m_mutex; // start and stop
    // Read without the lock: a control request may ask while a stop waits
    // for that very request to finish.
    std::atomic<int> m_port;
    std::atomic<bool> m_running{false};
    std::vector<Listener> m_listeners;
};
