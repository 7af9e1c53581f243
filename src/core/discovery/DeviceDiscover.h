// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"
#include "core/device/LegacyModel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Time constants of discovery. Tests shorten them; the defaults are the
// values the displays are built for.
struct DiscoveryTimings
{
    std::chrono::milliseconds replyWindow{2000};
    std::chrono::milliseconds cyclePause{3000};
    std::chrono::milliseconds deviceInfoTimeout{3000};
    std::chrono::milliseconds infoJsonTimeout{500};
};

// Finds displays by a UDP broadcast on every usable IPv4 network, keeps the
// table of every display seen, and turns each cycle's replies into found and
// lost notices (SendDeviceNotice). Everything but Start/Stop runs on the
// discovery thread.
class DeviceDiscover
{
public:
    static constexpr uint16_t DISCOVERY_PORT = 9041;
    // After this many silent cycles a display is asked directly.
    static constexpr int kSilentCyclesBeforeCheck = 3;
    // Longest a cycle collects replies, in reply windows. A page fetch
    // running at the cap may take its time-out on top; none starts after it.
    static constexpr int kQuietWindowsPerCycle = 5;
    // Longest reply a display sends; its serial and name share it.
    static constexpr size_t kMaxReplyBytes = 256;
    // New displays' pages fetched at the same time, at most one per address:
    // a host answering with many serials holds one fetch, not all of them.
    static constexpr size_t kParallelPageFetches = 16;
    // New serials of one address waiting for their page in a cycle; the
    // others wait for a later cycle.
    static constexpr size_t kWaitingPagesPerAddress = 64;
    // Found notices handed to the sink at once at a cycle's end: the window
    // then lists a thousand displays in a few event-loop turns, each short.
    static constexpr size_t kNoticesPerHandOver = 64;

    // legacySerials: the list the legacy mapping looks up; the installed one
    // unless a test hands in its own.
    explicit DeviceDiscover(DiscoveryTimings timings = {}, uint16_t port = DISCOVERY_PORT,
                            const CLegacySerials& legacySerials = LegacySerials());
    ~DeviceDiscover();
    DeviceDiscover(const DeviceDiscover&) = delete;
    DeviceDiscover& operator=(const DeviceDiscover&) = delete;

    // Broadcast address of every usable local IPv4 interface (network order).
    static std::vector<uint32_t> GetBroadcastAddresses();

    // Starts the discovery thread; Stop() ends it and waits for it.
    void StartDiscovery();
    void Stop();

    // Sees a display's record as soon as its first reply of a cycle is
    // applied, on the thread running the cycle.
    using FoundCallback = std::function<void(const DeviceInfo&)>;

    // One cycle: broadcast, collect replies, update the table, report.
    // onFound lets a caller start work on each display while the cycle still
    // waits out its quiet window. onOtherAddress sees a serial already heard
    // in the cycle answer from another address, as the record at that
    // address: two displays that claim one serial, or one display on two
    // links.
    void DiscoverOnce(const FoundCallback& onFound = nullptr,
                      const FoundCallback& onOtherAddress = nullptr);
    void ReportCycleResults();
    bool CheckAlive(const std::string& ip, const std::string& sn);
    // The display at ip as its page describes it, or as the legacy mapping
    // describes the serial of its info page. Sets neither ip nor name. The
    // connect time-out is FetchDeviceInfo's; where nothing answers the first
    // page, the info page is not asked for.
    bool ReadDevice(const std::string& ip, DeviceInfo& record,
                    std::chrono::milliseconds connectTimeout = {});
    // The display at ip as its page describes it. A connect time-out
    // (0: the page's own) gives up early on an address where nothing listens,
    // as a scan of a range meets at most of its addresses. answered, when
    // given, tells whether any HTTP reply came.
    bool FetchDeviceInfo(const std::string& ip, DeviceInfo& record,
                         std::chrono::milliseconds connectTimeout = {}, bool* answered = nullptr);
    // The name the display at ip announces, asked with the discovery datagram
    // sent to that address alone, which also crosses routers. False when no
    // reply with a serial comes from ip within a reply window. Any thread.
    bool AskName(const std::string& ip, std::string& name);

    // The table, keyed by the serial number each display sends. Only the
    // discovery thread may touch it while the thread runs.
    const std::map<std::string, DeviceInfo>& DiscoveredDevices() const { return m_devices; }

private:
    struct Reply
    {
        std::string ip;
        std::string payload;
    };
    // What an applied reply tells about its display.
    struct Heard
    {
        std::string ip;
        std::string name;
    };

    class PageFetches;

    void DiscoveryLoop();
    // Moves every datagram the socket holds into pending, without waiting.
    void DrainReplies(int sock, std::deque<Reply>& pending);
    // True when the reply was applied: JSON from a display with a usable
    // serial that is in the table. A new serial's replies wait in
    // m_waitingForPage while its page is fetched.
    bool ApplyReply(const Reply& reply, const FoundCallback& onFound, PageFetches& fetches);
    void UpdateRecord(DeviceInfo& record, const std::string& serial, const Heard& heard,
                      const FoundCallback& onFound);
    // Puts the display whose page fetch ended into the table, then applies
    // the replies that waited for it; true when it was put in.
    bool ApplyFetched(const std::string& serial, bool fetched, DeviceInfo fresh,
                      const FoundCallback& onFound);
    // True when a reply or an ended page fetch (fetchFd -1: none) is waiting
    // before the deadline.
    bool WaitForWork(int sock, int fetchFd, std::chrono::steady_clock::time_point deadline);
    void Sleep(std::chrono::milliseconds duration);

    const DiscoveryTimings m_timings;
    const uint16_t m_port;
    const CLegacySerials& m_legacySerials;
    std::map<std::string, DeviceInfo> m_devices;
    // Within a cycle: serials whose page is being fetched, with their replies
    // in arrival order (the first one's address is where the page is read).
    std::map<std::string, std::vector<Heard>> m_waitingForPage;
    // The running cycle's onOtherAddress.
    FoundCallback m_onOtherAddress;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wakeFd = -1; // eventfd that ends a wait for replies early
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepWake;
};
