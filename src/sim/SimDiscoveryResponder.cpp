// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimDiscoveryResponder.h"

#include "core/app/Log.h"
#include "core/util/GlobalUtils.h"
#include "sim/SimDisplay.h"
#include "sim/SimJournal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// recvmsg truncates a longer datagram to this size, and the truncated text is what gets parsed and
// journaled.
constexpr size_t kMaxDatagram = 2048;

// A datagram counts as a discovery request only if it is a JSON object with mType 71 and netType
// 1; missing members read as 0 and fail. Other datagrams are journaled but never answered.
bool IsDiscoveryDatagram(const std::string& payload)
{
    Json::Value value;
    return CGlobalUtils::ParseJson(payload, value) && value.isObject() &&
           CGlobalUtils::GetJsonInt(value, "mType", 0) == 71 &&
           CGlobalUtils::GetJsonInt(value, "netType", 0) == 1;
}

struct LocalAddress
{
    in_addr address;
    in_addr mask;
    unsigned interfaceIndex;
};

// Each IPv4 address of this host, with its netmask and interface index. If getifaddrs fails the
// list is empty, and then no broadcast reaches any display.
std::vector<LocalAddress> LocalAddresses()
{
    std::vector<LocalAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_netmask == nullptr ||
            it->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        out.push_back({reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr,
                       reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr,
                       ::if_nametoindex(it->ifa_name)});
    }
    ::freeifaddrs(list);
    return out;
}

// What a junk flood sends: no JSON at all.
const std::string kJunk = "\x01junk datagram, not a reply";

// Compares only address and port, which is what identifies a flood's receiver.
bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

CSimDiscoveryResponder::CSimDiscoveryResponder(std::vector<CSimDisplay*> displays, int port,
                                               bool bindEach, CSimJournal& journal)
    : m_displays(std::move(displays)), m_port(port), m_bindEach(bindEach), m_journal(journal)
{
}

CSimDiscoveryResponder::~CSimDiscoveryResponder()
{
    // Stop returns at once if Start never launched the threads.
    Stop();
}

// IP_PKTINFO makes recvmsg report each datagram's destination address and arrival interface, which
// Targets needs to choose the displays that answer.
bool CSimDiscoveryResponder::OpenSocket(const std::string& address, std::string& error)
{
    in_addr host{};
    CSimSocket::ParseIPv4(address, host);
    CSimFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    sockaddr_in endpoint = CSimSocket::Endpoint(host, m_port);
    if (!fd.Valid() || ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        error = "discovery cannot listen on " + address + ":" + std::to_string(m_port) + ": " +
                std::strerror(errno);
        return false;
    }
    // With m_port 0 the kernel picks a port; reading it back makes every later socket bind that
    // same port, so with several addresses all sockets share one port.
    m_port = CSimSocket::LocalPort(fd.Get());
    m_sockets.push_back(std::move(fd));
    return true;
}

// In bindEach mode there is one socket per display address, otherwise one wildcard socket that
// also hears broadcasts. A failed open closes the sockets already opened and returns false with
// error set.
bool CSimDiscoveryResponder::Start(std::string& error)
{
    if (m_bindEach) {
        for (const auto* display : m_displays) {
            for (const auto& address : display->Addresses()) {
                if (!OpenSocket(address, error)) {
                    m_sockets.clear();
                    return false;
                }
            }
        }
    } else if (!OpenSocket("0.0.0.0", error)) {
        return false;
    }
    int pipeEnds[2];
    // The pipe lets Stop wake the receive thread from its poll, which has no timeout.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = "discovery cannot make its wake-up pipe";
        m_sockets.clear();
        return false;
    }
    m_wakeRead.Reset(pipeEnds[0]);
    m_wakeWrite.Reset(pipeEnds[1]);
    // Reset before the threads start, so a responder started again after Stop runs its send loop
    // again.
    m_stopping = false;
    m_receiveThread = std::thread([this] { ReceiveLoop(); });
    m_sendThread = std::thread([this] { SendLoop(); });
    return true;
}

// The receive thread is joined first, so nothing new is queued. Then, under the lock, the queue is
// emptied and m_stopping set, dropping delayed replies and flood chains, and the send thread is
// woken. Sockets close only after both threads have ended.
void CSimDiscoveryResponder::Stop()
{
    if (!m_receiveThread.joinable()) {
        return;
    }
    const char wake = 1;
    // One byte is enough: any event on the pipe ends ReceiveLoop.
    [[maybe_unused]] ssize_t written = ::write(m_wakeWrite.Get(), &wake, 1);
    m_receiveThread.join();
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_queueChanged.notify_all();
    m_sendThread.join();
    m_sockets.clear();
    m_wakeRead.Reset();
    m_wakeWrite.Reset();
}

void CSimDiscoveryResponder::ReceiveLoop()
{
    std::vector<pollfd> waiting;
    // Slot 0 is the wake pipe, and slots 1 onward are the sockets in m_sockets order.
    waiting.push_back({m_wakeRead.Get(), POLLIN, 0});
    for (const auto& socket : m_sockets) {
        waiting.push_back({socket.Get(), POLLIN, 0});
    }
    std::vector<char> buffer(kMaxDatagram);
    for (;;) {
        // EINTR retries; any other poll error ends the thread, after which datagrams go
        // unanswered.
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            LOG_ERR << "discovery stops: poll failed";
            return;
        }
        // An event on the pipe ends the loop even when sockets are ready too; their datagrams are
        // not read.
        if (waiting[0].revents != 0) {
            return;
        }
        for (size_t i = 1; i < waiting.size(); ++i) {
            if ((waiting[i].revents & POLLIN) == 0) {
                continue;
            }
            sockaddr_in sender{};
            iovec data{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t count = ::recvmsg(waiting[i].fd, &message, 0);
            // A failed receive skips only this socket for this round.
            if (count < 0) {
                continue;
            }
            in_addr destination{};
            int interfaceIndex = 0;
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(header), sizeof info);
                    destination = info.ipi_addr;
                    interfaceIndex = info.ipi_ifindex;
                }
            }
            Handle(waiting[i].fd, std::string(buffer.data(), static_cast<size_t>(count)), sender,
                   destination, interfaceIndex);
        }
    }
}

// Unicast comes first: each display holding the exact destination address is one target, counted
// once per display. Only when none matches is the datagram treated as a broadcast.
std::vector<CSimDiscoveryResponder::Target>
CSimDiscoveryResponder::Targets(const in_addr& destination, int interfaceIndex) const
{
    std::vector<Target> targets;
    for (auto* display : m_displays) {
        for (const auto& text : display->Addresses()) {
            in_addr address{};
            if (CSimSocket::ParseIPv4(text, address) && address.s_addr == destination.s_addr) {
                targets.push_back({display, address});
                break;
            }
        }
    }
    if (!targets.empty()) {
        return targets;
    }
    // A broadcast: every display with an address on the subnet it went to.
    const std::vector<LocalAddress> locals = LocalAddresses();
    for (auto* display : m_displays) {
        bool found = false;
        for (const auto& text : display->Addresses()) {
            in_addr address{};
            CSimSocket::ParseIPv4(text, address);
            for (const auto& local : locals) {
                // A display address not configured on this host is never a broadcast target, and
                // found stops at the first match, so each display answers at most once.
                if (found || local.address.s_addr != address.s_addr) {
                    continue;
                }
                const bool limited = destination.s_addr == INADDR_BROADCAST &&
                                     local.interfaceIndex == static_cast<unsigned>(interfaceIndex);
                const bool directed = local.mask.s_addr != INADDR_BROADCAST &&
                                      destination.s_addr == (address.s_addr | ~local.mask.s_addr);
                if (limited || directed) {
                    targets.push_back({display, address});
                    found = true;
                }
            }
        }
    }
    return targets;
}

void CSimDiscoveryResponder::Handle(int fd, const std::string& payload, const sockaddr_in& sender,
                                    const in_addr& destination, int interfaceIndex)
{
    Json::Value entry(Json::objectValue);
    entry["proto"] = "udp";
    entry["method"] = "datagram";
    entry["path"] = "";
    entry["peer"] = CSimSocket::FormatEndpoint(sender);
    entry["local"] = CSimSocket::FormatIPv4(destination);
    CSimJournal::PutBody(entry, payload);
    entry["answered"] = false;

    const bool discovery = IsDiscoveryDatagram(payload);
    const std::vector<Target> targets = Targets(destination, interfaceIndex);
    // A datagram that reaches no display is journaled under an empty owner and not answered.
    if (targets.empty()) {
        m_journal.Add("", entry);
        return;
    }
    for (const auto& target : targets) {
        Json::Value journaled = entry;
        // Only discovery datagrams are offered to AnswerDiscovery; with no answer the entry stays
        // marked unanswered.
        const auto answer =
            discovery ? target.display->AnswerDiscovery(CSimSocket::FormatIPv4(target.from))
                      : std::nullopt;
        if (answer) {
            journaled["answered"] = true;
            journaled["from"] = CSimSocket::FormatIPv4(target.from);
            journaled["reply"] = answer->payload;
            // The junk flood is set up before the real reply is sent or queued.
            if (answer->junkFloodMs > 0) {
                StartFlood(Pending{fd, target.from, sender, kJunk, target.display},
                           answer->junkFloodMs);
            }
            Pending reply{fd, target.from, sender, answer->payload};
            const auto due =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(answer->delayMs);
            // A delay of zero or less sends at once from the receive thread; otherwise the reply
            // waits in the time-ordered queue for the send thread.
            if (answer->delayMs <= 0) {
                SendFrom(reply);
            } else {
                std::lock_guard lock(m_queueMutex);
                m_queue.emplace(due, std::move(reply));
                m_queueChanged.notify_all();
            }
            // From the send thread, so the other displays' replies to this
            // datagram leave first.
            if (!answer->fakes.empty()) {
                std::lock_guard lock(m_queueMutex);
                for (const std::string& fake : answer->fakes) {
                    // Fakes get the same due time as the real reply.
                    m_queue.emplace(due, Pending{fd, target.from, sender, fake});
                }
                m_queueChanged.notify_all();
            }
        }
        m_journal.Add(target.display->Serial(), journaled);
    }
}

// Each display has one flood, aimed at its latest sender. A new chain is queued only if the flood
// was not already aimed at this endpoint, so repeated requests from one sender do not double it; a
// chain aimed elsewhere ends at its next turn in ContinueFlood.
void CSimDiscoveryResponder::StartFlood(Pending junk, int intervalMs)
{
    std::lock_guard lock(m_queueMutex);
    const auto known = m_floodTargets.find(junk.floodOf);
    const bool running = known != m_floodTargets.end() && SameEndpoint(known->second, junk.to);
    m_floodTargets[junk.floodOf] = junk.to;
    if (!running) {
        m_queue.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs),
                        std::move(junk));
        m_queueChanged.notify_all();
    }
}

// Before each junk send, queues the next one an interval later, as long as the flood still aims at
// this endpoint and the display's fault is still set. An interval of zero or less ends the flood
// and forgets its target, so a later request can start a new one.
bool CSimDiscoveryResponder::ContinueFlood(const Pending& junk)
{
    // Read from the display's current faults, so a changed junkFloodMs applies from the next junk
    // datagram.
    const int intervalMs = junk.floodOf->Faults().junkFloodMs;
    std::lock_guard lock(m_queueMutex);
    const auto target = m_floodTargets.find(junk.floodOf);
    if (target == m_floodTargets.end() || !SameEndpoint(target->second, junk.to)) {
        return false; // the flood has moved on to a newer sender
    }
    if (intervalMs <= 0) {
        m_floodTargets.erase(target);
        return false;
    }
    m_queue.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs), junk);
    return true;
}

// The lock is held except while sending. The loop sleeps until the earliest entry is due or the
// queue changes; a newly queued entry wakes it through the notify.
void CSimDiscoveryResponder::SendLoop()
{
    std::unique_lock lock(m_queueMutex);
    while (!m_stopping) {
        if (m_queue.empty()) {
            m_queueChanged.wait(lock);
            continue;
        }
        const auto due = m_queue.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            m_queueChanged.wait_until(lock, due);
            continue;
        }
        Pending reply = std::move(m_queue.begin()->second);
        m_queue.erase(m_queue.begin());
        lock.unlock();
        // Ordinary replies have no floodOf and are always sent; junk goes out only if
        // ContinueFlood queued its successor.
        if (reply.floodOf == nullptr || ContinueFlood(reply)) {
            SendFrom(reply);
        }
        lock.lock();
    }
}

// ipi_spec_dst sets the reply's source address, so through the wildcard socket each display
// answers from its own address, not from whichever address the kernel would choose.
void CSimDiscoveryResponder::SendFrom(const Pending& reply)
{
    iovec data{const_cast<char*>(reply.payload.data()), reply.payload.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    sockaddr_in to = reply.to;
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst = reply.from;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    // A failed send is only logged; its journal entry, already marked answered, stays so.
    if (::sendmsg(reply.fd, &message, 0) < 0) {
        LOG_ERR << "discovery reply from " << CSimSocket::FormatIPv4(reply.from) << " to "
                << CSimSocket::FormatEndpoint(reply.to) << " failed: " << std::strerror(errno);
    }
}
