// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void CSimFd::Reset(int fd)
{
    // Closes the current descriptor before adopting the new one. Reset() with no argument only
    // closes.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

bool CSimSocket::ParseIPv4(const std::string& text, in_addr& out)
{
    // inet_pton gives 1 only for a full dotted quad. It gives 0 for bad text and -1 for a bad
    // family, and both fail here.
    return ::inet_pton(AF_INET, text.c_str(), &out) == 1;
}

std::string CSimSocket::FormatIPv4(const in_addr& address)
{
    // Starts empty, so "" is returned if inet_ntop fails.
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string CSimSocket::FormatEndpoint(const sockaddr_in& endpoint)
{
    return FormatIPv4(endpoint.sin_addr) + ":" + std::to_string(ntohs(endpoint.sin_port));
}

sockaddr_in CSimSocket::Endpoint(const in_addr& address, int port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr = address;
    // The port is cut to 16 bits and stored in network order. A port of 0 lets bind choose one.
    endpoint.sin_port = htons(static_cast<uint16_t>(port));
    return endpoint;
}

int CSimSocket::ListenTcp(const std::string& address, int port, std::string& error)
{
    in_addr host{};
    if (!ParseIPv4(address, host)) {
        error = "not an IPv4 address: " + address;
        return -1;
    }
    // CSimFd closes the socket on every early return. Release hands it to the caller only once it
    // listens.
    CSimFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = std::strerror(errno);
        return -1;
    }
    int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in endpoint = Endpoint(host, port);
    // A backlog of 16 queues that many pending connections before the kernel stops accepting new
    // ones.
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        ::listen(fd.Get(), 16) != 0) {
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return -1;
    }
    return fd.Release();
}

int CSimSocket::LocalPort(int fd)
{
    sockaddr_in endpoint{};
    socklen_t length = sizeof endpoint;
    // Gives the port in host order. After listening on port 0 it tells which port was picked.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length) != 0) {
        return -1;
    }
    return ntohs(endpoint.sin_port);
}

int CSimSocket::ConnectTcp(const in_addr& from, const sockaddr_in& to, int timeoutMs)
{
    // The socket is nonblocking so that poll can bound the connect. Blocking mode is restored
    // before returning.
    CSimFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        return -1;
    }
    sockaddr_in local = Endpoint(from, 0);
    // Binding `from` with port 0 fixes the source address, so the connection comes from that
    // display address.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return -1;
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // EINPROGRESS is the only error that still allows success. The outcome is then read from
        // SO_ERROR once the socket turns writable.
        if (errno != EINPROGRESS) {
            return -1;
        }
        pollfd waiting{fd.Get(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A timeout (poll returns 0), a poll error and a refused connect all give -1, and the
        // socket is closed.
        if (::poll(&waiting, 1, timeoutMs) != 1 ||
            ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            return -1;
        }
    }
    // The returned socket blocks, so the caller's later sends and receives wait as usual.
    int flags = ::fcntl(fd.Get(), F_GETFL);
    ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.Release();
}

int CSimSocket::AcceptWithin(int listener, sockaddr_in& peer, int timeoutMs)
{
    pollfd waiting{listener, POLLIN, 0};
    // Fails on timeout, on a poll error, or when the listener reports something other than POLLIN.
    if (::poll(&waiting, 1, timeoutMs) != 1 || (waiting.revents & POLLIN) == 0) {
        return -1;
    }
    socklen_t length = sizeof peer;
    return ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
}

bool CSimSocket::SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        // Interrupted sends are retried. A short write advances past the bytes sent and sends the
        // rest. Any other error, or 0 bytes sent, fails.
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}
