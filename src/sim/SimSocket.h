// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <netinet/in.h>
#include <string>

// Owns one socket (or pipe end) and closes it when it goes.
class CSimFd
{
public:
    CSimFd() = default;
    explicit CSimFd(int fd) : m_fd(fd) {}
    ~CSimFd() { Reset(); }
    CSimFd(CSimFd&& other) noexcept : m_fd(other.Release()) {}
    CSimFd& operator=(CSimFd&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    CSimFd(const CSimFd&) = delete;
    CSimFd& operator=(const CSimFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// The few socket chores the simulator's servers share: IPv4 text forms,
// listening sockets and whole writes.
class CSimSocket
{
public:
    static bool ParseIPv4(const std::string& text, in_addr& out);
    static std::string FormatIPv4(const in_addr& address);
    // "a.b.c.d:port".
    static std::string FormatEndpoint(const sockaddr_in& endpoint);
    static sockaddr_in Endpoint(const in_addr& address, int port);

    // A TCP listener on address:port (port 0 picks one); -1 with the reason
    // in error on failure.
    static int ListenTcp(const std::string& address, int port, std::string& error);
    static int LocalPort(int fd);
    // Connects from the local address `from` (any port) to `to`, giving up
    // after timeoutMs.
    static int ConnectTcp(const in_addr& from, const sockaddr_in& to, int timeoutMs);
    // Waits for a connection on a listener for at most timeoutMs.
    static int AcceptWithin(int listener, sockaddr_in& peer, int timeoutMs);
    static bool SendAll(int fd, const char* data, size_t size);
    static bool SendAll(int fd, const std::string& text)
    {
        return SendAll(fd, text.data(), text.size());
    }
};
