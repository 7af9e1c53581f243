// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// Serves the latest metrics text at /metrics over HTTP, on a thread of its
// own with two connection threads: a scrape reads what the last round
// published and never waits for a round.
class CMetricsListener
{
public:
    CMetricsListener();
    ~CMetricsListener();
    CMetricsListener(const CMetricsListener&) = delete;
    CMetricsListener& operator=(const CMetricsListener&) = delete;

    // "ADDRESS:PORT", ":PORT" or "PORT"; without an address, loopback. False
    // with the usage error when the text names no IPv4 address and port.
    static bool Parse(const std::string& text, std::string& address, int& port, std::string& error);

    // Binds, then serves; false with the reason when the address cannot be
    // bound.
    bool Start(const std::string& address, int port, std::string& error);
    void Publish(std::string text);
    // Closes the listening socket: no scrape is accepted from now on.
    void Stop();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_text;
};
