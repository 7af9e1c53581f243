// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimSocket.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSimDisplay;
class CSimJournal;

// Answers the discovery datagram for every display of the process. A
// datagram sent to a display's address is answered by that display; a
// broadcast is answered by every display with an address on the subnet it
// was sent to. Each reply leaves from the answering display's own address
// (IP_PKTINFO) for the sender's address and port, after the display's
// delay if it has one. A display with a junk flood also sends junk
// datagrams to the latest sender until the fault ends.
class CSimDiscoveryResponder
{
public:
    // bindEach: listen on each display address instead of 0.0.0.0; such a
    // responder hears no broadcasts.
    CSimDiscoveryResponder(std::vector<CSimDisplay*> displays, int port, bool bindEach,
                           CSimJournal& journal);
    ~CSimDiscoveryResponder();
    CSimDiscoveryResponder(const CSimDiscoveryResponder&) = delete;
    CSimDiscoveryResponder& operator=(const CSimDiscoveryResponder&) = delete;

    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }

private:
    struct Target
    {
        CSimDisplay* display;
        in_addr from;
    };
    struct Pending
    {
        int fd;
        in_addr from;
        sockaddr_in to;
        std::string payload;
        // Set for a junk datagram: the display whose flood it belongs to.
        CSimDisplay* floodOf = nullptr;
    };

    void ReceiveLoop();
    void SendLoop();
    void Handle(int fd, const std::string& payload, const sockaddr_in& sender,
                const in_addr& destination, int interfaceIndex);
    std::vector<Target> Targets(const in_addr& destination, int interfaceIndex) const;
    bool OpenSocket(const std::string& address, std::string& error);
    static void SendFrom(const Pending& reply);
    // Aims the display's flood at junk.to, starting it unless it already
    // runs towards that sender.
    void StartFlood(Pending junk, int intervalMs);
    // Whether the flood datagram is still due (its display's flood goes on
    // and aims at the same sender); if so, its follower is queued.
    bool ContinueFlood(const Pending& junk);

    const std::vector<CSimDisplay*> m_displays;
    int m_port;
    const bool m_bindEach;
    CSimJournal& m_journal;

    std::vector<CSimFd> m_sockets;
    CSimFd m_wakeRead;
    CSimFd m_wakeWrite;
    std::thread m_receiveThread;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::multimap<std::chrono::steady_clock::time_point, Pending> m_queue;
    std::map<CSimDisplay*, sockaddr_in> m_floodTargets;
    bool m_stopping = false;
    std::thread m_sendThread;
};
