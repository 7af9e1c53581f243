// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/MetricsListener.h"

#include "cli/CliTargets.h"
#include "core/watch/MetricsText.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace {

// A scrape is one small request; anything that keeps a connection busy
// longer is given up.
constexpr time_t kReadTimeoutSeconds = 5;
// A scrape is a GET with no body; anything larger is refused.
constexpr size_t kMaxRequestBody = 1024;
// With two threads, one slow client ties up one of them while the other keeps serving.
constexpr size_t kConnectionThreads = 2;

} // namespace

CMetricsListener::CMetricsListener() : m_server(std::make_unique<httplib::Server>()) {}

CMetricsListener::~CMetricsListener()
{
    Stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CMetricsListener::Parse(const std::string& text, std::string& address, int& port,
                             std::string& error)
{
    const size_t colon = text.rfind(':');
    address = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
    if (address.empty()) {
        address = "127.0.0.1";
    }
    const char* end = digits.data() + digits.size();
    // from_chars must use up every character: "91x" stops at 'x', so ptr is not end; "99999"
    // parses but fails the range check.
    const auto parsed = std::from_chars(digits.data(), end, port);
    if (!CCliTargets::IsAddress(address) || digits.empty() || parsed.ptr != end ||
        parsed.ec != std::errc() || port < 1 || port > 65535) {
        error = "--metrics-listen takes ADDRESS:PORT (an IPv4 address and a port 1 to 65535) "
                "or PORT for loopback, not \"" +
                text + "\"";
        return false;
    }
    return true;
}

bool CMetricsListener::Start(const std::string& address, int port, std::string& error)
{
    httplib::Server& server = *m_server;
    // The server's connection work goes to a pool of kConnectionThreads threads instead of the
    // library's default pool size.
    server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kReadTimeoutSeconds, 0);
    server.set_payload_max_length(kMaxRequestBody);
    // The library's default adds SO_REUSEPORT, which would let a second
    // watch bind the same port and take half the scrapes.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        // Under m_mutex a scrape copies a whole text, never one that Publish is part way through
        // replacing; before the first Publish the reply is empty.
        std::lock_guard lock(m_mutex);
        response.set_content(m_text, CMetricsText::kContentType);
    });
    // The reason is taken from errno as the failed bind left it, for example an address already in
    // use.
    if (!server.bind_to_port(address, port)) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        return false;
    }
    // The thread uses the server by reference; the destructor stops it and joins the thread before
    // the members holding the server are destroyed.
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() acts only on a server whose accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls in 1 ms steps for at most five seconds.
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server.is_running()) {
        error = "the metrics listener did not start";
        return false;
    }
    return true;
}

void CMetricsListener::Publish(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

void CMetricsListener::Stop()
{
    m_server->stop();
}
