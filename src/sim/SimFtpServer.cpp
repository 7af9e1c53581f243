// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimFtpServer.h"

#include "core/app/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Runs the FTP server of one display. Start opens a TCP listener on each configured address, all
// on one port, plus a wake-up pipe, and then starts the accept thread. AcceptLoop polls the pipe
// and the listeners, creates a CSimFtpSession for each accepted connection and runs it on its own
// thread; the thread and the session are kept together in m_sessions, under m_sessionsMutex.
// Finished sessions are joined by ReapFinished each time poll wakes. Stop writes to the pipe to
// end the accept thread, then aborts and joins every session still in the list, while m_mutex
// keeps Start and Stop apart.
CSimFtpServer::CSimFtpServer(std::string serial, std::string root,
                             std::vector<std::string> addresses, int port, CSimJournal& journal,
                             SimFtpHooks hooks)
    : m_serial(std::move(serial)), m_root(std::move(root)), m_addresses(std::move(addresses)),
      m_journal(journal), m_hooks(std::move(hooks)), m_port(port)
{
}

CSimFtpServer::~CSimFtpServer()
{
    // Stop returns at once when the listeners are empty, so destroying a server that never started
    // does nothing more.
    Stop();
}

bool CSimFtpServer::Start(std::string& error)
{
    std::lock_guard lock(m_mutex);
    // An earlier Start has succeeded, so it returns true and leaves error as it was.
    if (!m_listeners.empty()) {
        return true;
    }
    std::vector<CSimFd> listeners;
    // The first listener may bind port 0. The port it gets is read back and used for the others,
    // so every address serves the same port: port 0 becomes, say, 40123 on the first address, and
    // then 40123 is bound on the second.
    int port = m_port;
    for (const auto& address : m_addresses) {
        CSimFd listener(CSimSocket::ListenTcp(address, port, error));
        // It returns before touching m_listeners, which stays empty, so a later Start tries
        // everything again.
        if (!listener.Valid()) {
            error = "FTP cannot listen: " + error;
            return false;
        }
        port = CSimSocket::LocalPort(listener.Get());
        listeners.push_back(std::move(listener));
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = "FTP cannot make its wake-up pipe";
        return false;
    }
    m_wakeRead.Reset(pipeEnds[0]);
    m_wakeWrite.Reset(pipeEnds[1]);
    // The picked port is stored only after every listener and the pipe succeed, so a Start after a
    // Stop binds the same port again.
    m_port = port;
    m_listeners = std::move(listeners);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    m_running = true;
    return true;
}

void CSimFtpServer::Stop()
{
    std::lock_guard lock(m_mutex);
    if (m_listeners.empty()) {
        return;
    }
    m_running = false;
    const char wake = 1;
    // One byte makes poll in AcceptLoop return with waiting[0] set. The result of write is not
    // used.
    [[maybe_unused]] ssize_t written = ::write(m_wakeWrite.Get(), &wake, 1);
    // The accept thread is joined before the listeners are cleared, so it never polls a descriptor
    // that is being closed.
    m_acceptThread.join();
    m_listeners.clear();
    m_wakeRead.Reset();
    m_wakeWrite.Reset();
    // The sessions are moved out under the lock and joined without it. The accept thread has
    // already ended, so none can be added meanwhile.
    std::list<Session> sessions;
    {
        std::lock_guard sessionsLock(m_sessionsMutex);
        sessions.swap(m_sessions);
    }
    // Every session is aborted before any is joined, so they wind down together rather than one
    // after another.
    for (auto& session : sessions) {
        session.session->Abort();
    }
    for (auto& session : sessions) {
        session.thread.join();
    }
}

bool CSimFtpServer::Running() const
{
    return m_running;
}

int CSimFtpServer::Port() const
{
    return m_port;
}

void CSimFtpServer::AcceptLoop()
{
    std::vector<pollfd> waiting;
    // Slot 0 is always the wake pipe, and the listeners follow in order, which the loops below
    // rely on.
    waiting.push_back({m_wakeRead.Get(), POLLIN, 0});
    for (const auto& listener : m_listeners) {
        waiting.push_back({listener.Get(), POLLIN, 0});
    }
    for (;;) {
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            LOG_ERR << "FTP of " << m_serial << " stops accepting: poll failed";
            return;
        }
        // Any event on the pipe, a hang-up included, ends the loop.
        if (waiting[0].revents != 0) {
            return;
        }
        // Reaping happens only when poll wakes, so a finished session is joined at the next
        // connection or at Stop.
        ReapFinished();
        for (size_t i = 1; i < waiting.size(); ++i) {
            if ((waiting[i].revents & POLLIN) == 0) {
                continue;
            }
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd =
                ::accept4(waiting[i].fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            sockaddr_in local{};
            length = sizeof local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            auto session = std::make_unique<CSimFtpSession>(fd, peer, local, m_root, m_serial,
                                                            ++m_sessionCount, m_journal, m_hooks);
            std::lock_guard lock(m_sessionsMutex);
            CSimFtpSession* running = session.get();
            // The thread holds a raw pointer; the unique_ptr in the same list entry keeps the
            // session alive until that thread is joined.
            m_sessions.push_back({std::move(session), std::thread([running] { running->Run(); })});
        }
    }
}

void CSimFtpServer::ReapFinished()
{
    std::list<Session> finished;
    {
        std::lock_guard lock(m_sessionsMutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            auto next = std::next(it);
            if (it->session->Finished()) {
                // splice moves the node without copying it, which is why next is taken before the
                // move.
                finished.splice(finished.end(), m_sessions, it);
            }
            it = next;
        }
    }
    for (auto& session : finished) {
        session.thread.join();
    }
}
