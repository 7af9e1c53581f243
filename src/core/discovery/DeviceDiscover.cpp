// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/discovery/DeviceDiscover.h"

#include "core/app/Constants.h"
#include "core/app/Log.h"
#include "core/device/LegacyModel.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/HttpClient.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <exception>
#include <ifaddrs.h>
#include <list>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kDiscoveryDatagram[] = "{\"mType\":71,\"netType\":1}";
// The receive buffer is exactly the largest reply taken, so any longer datagram shows up as
// truncated and is skipped.
constexpr size_t kReplyBufferSize = DeviceDiscover::kMaxReplyBytes;
// Four mebibytes are asked for. The kernel may grant less.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// 1 is the USB tether and 2 the hotspot; any other address is 3. UpdateRecord lets type 1 take
// over the record's address whenever it is heard.
int ConnectionTypeOf(const std::string& ip)
{
    if (ip == USB_DEVICE_IP) {
        return 1;
    }
    if (ip == HOTSPOT_DEVICE_IP) {
        return 2;
    }
    return 3;
}

// Closes a socket when the cycle ends, however it ends.
class SocketGuard
{
public:
    // A failed socket() gives -1, which the destructor does not close.
    explicit SocketGuard(int fd) : m_fd(fd) {}
    ~SocketGuard()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// The page fetches of one cycle on up to kParallelPageFetches threads of
// their own. Addresses take turns, one fetch each at a time, so a host that
// answers with many serials delays nobody else. No fetch starts after the
// deadline; the serials still waiting then are dropped for this cycle.
class DeviceDiscover::PageFetches
{
public:
    using Fetch = std::function<bool(const std::string& ip, DeviceInfo& record)>;
    struct Ended
    {
        std::string serial;
        bool fetched = false;
        DeviceInfo record;
    };

    // The eventfd counts ended fetches. It is non-blocking, so TakeEnded's read returns at once
    // when nothing has ended.
    PageFetches(Fetch fetch, std::chrono::steady_clock::time_point startBy)
        : m_fetch(std::move(fetch)), m_startBy(startBy),
          m_endedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~PageFetches()
    {
        // Workers are joined before the eventfd is closed, because a running worker still writes
        // to it.
        Close();
        if (m_endedFd >= 0) {
            ::close(m_endedFd);
        }
    }
    PageFetches(const PageFetches&) = delete;
    PageFetches& operator=(const PageFetches&) = delete;

    // False after the deadline, and when the address has its share of
    // serials waiting already.
    bool Add(const std::string& serial, const std::string& ip)
    {
        std::lock_guard lock(m_mutex);
        // The first serial from an address creates that address's queue. The cap limits each
        // address separately.
        std::deque<std::string>& waiting = m_waiting[ip];
        if (std::chrono::steady_clock::now() >= m_startBy ||
            waiting.size() >= kWaitingPagesPerAddress) {
            return false;
        }
        // An address enters the turn list once. Later serials from it only join its queue.
        if (std::find(m_turns.begin(), m_turns.end(), ip) == m_turns.end()) {
            m_turns.push_back(ip);
        }
        waiting.push_back(serial);
        // A thread starts only when no worker is idle, and never more than kParallelPageFetches in
        // one cycle, since a worker runs until the cycle closes or its deadline passes.
        if (m_idle == 0 && m_workers.size() < kParallelPageFetches) {
            m_workers.emplace_back([this] { Work(); });
        }
        m_changed.notify_all();
        return true;
    }

    // A serial waits or its page is being fetched.
    bool Busy() const
    {
        std::lock_guard lock(m_mutex);
        return !m_running.empty() ||
               std::any_of(m_waiting.begin(), m_waiting.end(),
                           [](const auto& address) { return !address.second.empty(); });
    }

    // Readable while ended fetches wait to be taken.
    int EndedFd() const { return m_endedFd; }

    std::vector<Ended> TakeEnded()
    {
        // Read before the list is taken: an end signalled after the read is
        // either in this list or wakes the next wait.
        uint64_t count = 0;
        // Reading an eventfd returns its counter and resets it to zero, so one read takes every
        // signal sent so far.
        [[maybe_unused]] ssize_t ignored = ::read(m_endedFd, &count, sizeof count);
        std::lock_guard lock(m_mutex);
        return std::exchange(m_ended, {});
    }

    // No fetch starts from now on; waits for those that run, each of which
    // ends within its time-out.
    void Close()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so that a worker testing the wait predicate cannot miss it. Idle
            // workers wake and return; running ones return after their current fetch.
            m_closed = true;
        }
        m_changed.notify_all();
        for (std::thread& worker : m_workers) {
            worker.join();
        }
        m_workers.clear();
    }

    size_t Left() const
    {
        // The serials still queued are those no worker reached before the deadline or the close.
        // They are left for a later cycle.
        std::lock_guard lock(m_mutex);
        size_t left = 0;
        for (const auto& [ip, waiting] : m_waiting) {
            left += waiting.size();
        }
        return left;
    }

private:
    // The next address in turn with a serial waiting and no fetch running.
    std::list<std::string>::iterator NextInTurn()
    {
        return std::find_if(m_turns.begin(), m_turns.end(), [this](const std::string& ip) {
            // Skips any address that already has a fetch running, so each address has at most one
            // fetch at a time.
            return m_running.count(ip) == 0 && !m_waiting[ip].empty();
        });
    }

    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The idle count tells Add whether a waiting worker can take new work or a new thread
            // is needed.
            ++m_idle;
            m_changed.wait(lock, [this] { return m_closed || NextInTurn() != m_turns.end(); });
            --m_idle;
            // At the deadline a worker returns even with serials still queued. Busy then stays
            // true, but the cycle's wait deadline has passed as well, so the loop ends.
            if (m_closed || std::chrono::steady_clock::now() >= m_startBy) {
                return;
            }
            const auto next = NextInTurn();
            const std::string ip = *next;
            // The served address moves to the back. With A holding three serials and B one, the
            // order goes A, B, A, A.
            m_turns.splice(m_turns.end(), m_turns, next);
            Ended ended;
            ended.serial = m_waiting[ip].front();
            m_waiting[ip].pop_front();
            m_running.insert(ip);
            // The lock is released during the fetch, so Add and the other workers can go on while
            // one page is read.
            lock.unlock();
            try {
                ended.fetched = m_fetch(ip, ended.record);
            } catch (...) {
                ended.fetched = false; // a page that cannot be read describes nothing
            }
            lock.lock();
            m_running.erase(ip);
            m_ended.push_back(std::move(ended));
            const uint64_t one = 1;
            // Adding one to the eventfd makes it readable, which wakes the receive loop's poll.
            [[maybe_unused]] ssize_t ignored = ::write(m_endedFd, &one, sizeof one);
            m_changed.notify_all();
        }
    }

    const Fetch m_fetch;
    const std::chrono::steady_clock::time_point m_startBy;
    const int m_endedFd;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Addresses in the order of their turns: the one served last at the back.
    std::list<std::string> m_turns;
    std::map<std::string, std::deque<std::string>> m_waiting;
    std::set<std::string> m_running;
    std::vector<Ended> m_ended;
    size_t m_idle = 0;
    bool m_closed = false;
    std::vector<std::thread> m_workers;
};

DeviceDiscover::DeviceDiscover(DiscoveryTimings timings, uint16_t port,
                               const CLegacySerials& legacySerials)
    : m_timings(timings), m_port(port), m_legacySerials(legacySerials),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

DeviceDiscover::~DeviceDiscover()
{
    // The discovery thread is joined before the wake eventfd it polls is closed.
    Stop();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

std::vector<uint32_t> DeviceDiscover::GetBroadcastAddresses()
{
    std::vector<uint32_t> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return result;
    }
    std::vector<const ifaddrs*> entries;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // Only IPv4 interfaces that are up and have a netmask can give a broadcast address.
        if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET &&
            it->ifa_netmask != nullptr && (it->ifa_flags & IFF_UP) != 0) {
            entries.push_back(it);
        }
    }
    LOG_TRACE << "Found number of network Interfaces:" << entries.size();
    for (const ifaddrs* entry : entries) {
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) {
            LOG_TRACE << "ignoring LOOPBACK";
            continue;
        }
        // Both values stay in network byte order; the OR works the same in either order.
        const uint32_t address =
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        const uint32_t mask =
            reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        const uint32_t broadcast = ~mask | address;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&broadcast);
        if (bytes[0] == 169 && bytes[1] == 254) {
            LOG_TRACE << "ignoring 169.254.*.*";
            continue;
        }
        LOG_TRACE << "IP: 0x" << LogHex << address << ", net mask: 0x" << mask << ", broadcast: 0x"
                  << broadcast;
        result.push_back(broadcast);
    }
    ::freeifaddrs(list);
    return result;
}

void DeviceDiscover::DiscoverOnce(const FoundCallback& onFound, const FoundCallback& onOtherAddress)
{
    // Kept only for this cycle, so that UpdateRecord can report a display heard at a second
    // address. It is cleared at the end.
    m_onOtherAddress = onOtherAddress;
    // action 0 means not heard yet this cycle. notified is reset so that ReportCycleResults
    // announces each display heard again.
    for (auto& [serial, record] : m_devices) {
        record.action = 0;
        record.notified = false;
    }

    LOG_TRACE << "To get network broadcast addresses";
    const std::vector<uint32_t> broadcasts = GetBroadcastAddresses();

    SocketGuard sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int enable = 1;
    ::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);
    // The kernel caps this at its rmem_max; whatever it grants helps a burst.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // One datagram goes to each broadcast address, and send errors are ignored. With no addresses
    // the receive loop below never runs.
    for (uint32_t broadcast : broadcasts) {
        LOG_TRACE << "Sending braodcast message to 0x" << LogHex << broadcast;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = broadcast;
        ::sendto(sock.get(), kDiscoveryDatagram, sizeof kDiscoveryDatagram - 1, 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // The quiet window restarts only on a reply that was applied, and the
    // whole cycle is capped, so junk datagrams cannot keep a cycle open.
    using Clock = std::chrono::steady_clock;
    // The cap is kQuietWindowsPerCycle reply windows from now. The quiet deadline starts one reply
    // window from now.
    const auto cycleEnd = Clock::now() + kQuietWindowsPerCycle * m_timings.replyWindow;
    auto quietEnd = Clock::now() + m_timings.replyWindow;
    // Replies wait in user space while they are applied, since a burst from
    // hundreds of displays overflows the socket's receive buffer quickly.
    std::deque<Reply> pending;
    // New displays' pages are read beside the receive loop, which goes on.
    PageFetches fetches(
        [this](const std::string& ip, DeviceInfo& record) { return FetchDeviceInfo(ip, record); },
        cycleEnd);
    // Serials whose pages are awaited belong to this cycle only. It starts and ends empty.
    m_waitingForPage.clear();
    // Nothing sent: the socket was never bound and no reply can come.
    while (!broadcasts.empty() && !m_stop) {
        // Pages that have ended are applied before anything else. A new display that is added
        // resets the quiet window, just as a reply does.
        for (PageFetches::Ended& ended : fetches.TakeEnded()) {
            if (ApplyFetched(ended.serial, ended.fetched, std::move(ended.record), onFound)) {
                quietEnd = Clock::now() + m_timings.replyWindow;
            }
        }
        if (pending.empty()) {
            // A page still to be read keeps the cycle open up to its cap.
            const auto deadline = fetches.Busy() ? cycleEnd : std::min(quietEnd, cycleEnd);
            // False means time ran out, the wake eventfd was signalled, or the loop was stopped.
            // Each of these ends the loop.
            if (Clock::now() >= deadline || !WaitForWork(sock.get(), fetches.EndedFd(), deadline)) {
                break;
            }
            DrainReplies(sock.get(), pending);
            continue;
        }
        // One reply is applied, and then the socket is drained again, so the kernel buffer keeps
        // emptying during a burst. After the cap nothing more is read, and the queued replies run
        // out.
        const Reply reply = std::move(pending.front());
        pending.pop_front();
        if (ApplyReply(reply, onFound, fetches)) {
            quietEnd = Clock::now() + m_timings.replyWindow;
        }
        if (Clock::now() < cycleEnd) {
            DrainReplies(sock.get(), pending);
        }
    }
    // Fetches under way end within their time-out; no other one starts.
    fetches.Close();
    // After a stop, the pages that ended are dropped and the device table is not touched.
    if (!m_stop) {
        for (PageFetches::Ended& ended : fetches.TakeEnded()) {
            ApplyFetched(ended.serial, ended.fetched, std::move(ended.record), onFound);
        }
        if (const size_t left = fetches.Left(); left > 0) {
            LOG_DEBUG << left << " new serials wait for their page until a later cycle";
        }
    }
    // Replies from displays whose page never came are dropped. Those displays are new again in the
    // next cycle.
    m_waitingForPage.clear();
    m_onOtherAddress = nullptr;

    // A stop leaves the table as it is: no silent cycle is counted.
    if (!m_stop) {
        ReportCycleResults();
    }
}

void DeviceDiscover::DrainReplies(int sock, std::deque<Reply>& pending)
{
    for (;;) {
        // The buffer is on the stack, sized to the largest reply taken.
        char buffer[kReplyBufferSize];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC returns the datagram's real length, so an oversized reply
        // is recognised and skipped instead of ending the cycle.
        const ssize_t length = ::recvfrom(sock, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        // EAGAIN, meaning the queue is empty, ends the drain, and so does any error other than
        // EINTR.
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // NI_NUMERICHOST gives the dotted address without any name lookup. The ip is the key used
        // for pages and connection types.
        char host[NI_MAXHOST] = "";
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&from), fromLength, host, sizeof host,
                      nullptr, 0, NI_NUMERICHOST);
        const std::string ip = host;
        // With MSG_TRUNC, the length is the datagram's real size even when only part of it fit in
        // the buffer.
        if (static_cast<size_t>(length) > sizeof buffer) {
            LOG_DEBUG << "ignoring oversized response from:" << ip << ", length:" << length;
            continue;
        }
        std::string payload(buffer, static_cast<size_t>(length));
        LOG_TRACE << "received response from:" << ip << ", response:" << LogBody{payload};
        pending.push_back({ip, std::move(payload)});
    }
}

bool DeviceDiscover::WaitForWork(int sock, int fetchFd,
                                 std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fds[3] = {{sock, POLLIN, 0}, {fetchFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A deadline already past is clamped to 0, because a negative poll timeout means waiting
        // forever. A negative fd, as AskName passes for fetchFd, is ignored by poll.
        const int ready = ::poll(fds, 3, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A wake on the stop eventfd alone returns false. That eventfd stays readable after a
        // stop, so until StartDiscovery drains it, every later wait returns false at once.
        return ready > 0 && ((fds[0].revents | fds[1].revents) & POLLIN) != 0 && !m_stop;
    }
}

bool DeviceDiscover::ApplyReply(const Reply& reply, const FoundCallback& onFound,
                                PageFetches& fetches)
{
    const std::string& ip = reply.ip;
    Json::Value value;
    if (!CGlobalUtils::ParseJson(reply.payload, value) || !value.isObject()) {
        return false;
    }
    const std::string serial = CGlobalUtils::GetJsonString(value, "serial", "");
    // A reply without a name is recorded as "unknown".
    const Heard heard{ip, CGlobalUtils::GetJsonString(value, "terminateName", "unknown")};
    LOG_DEBUG << "Found device sn:" << serial << ", ip:" << ip;
    if (serial.empty()) {
        LOG_DEBUG << "ignoring response without serial from:" << ip;
        return false;
    }
    // Only a known display restarts the quiet window here. A new one restarts it later, when
    // ApplyFetched adds it.
    const auto known = m_devices.find(serial);
    if (known != m_devices.end()) {
        UpdateRecord(known->second, serial, heard, onFound);
        return true;
    }
    // A new display: its replies wait until its page has been read.
    if (const auto waiting = m_waitingForPage.find(serial); waiting != m_waitingForPage.end()) {
        waiting->second.push_back(heard);
    } else if (fetches.Add(serial, ip)) {
        m_waitingForPage[serial].push_back(heard);
    } else {
        LOG_DEBUG << "new device sn:" << serial << ", ip:" << ip
                  << " waits for its page until a later cycle";
    }
    return false;
}

void DeviceDiscover::UpdateRecord(DeviceInfo& record, const std::string& serial, const Heard& heard,
                                  const FoundCallback& onFound)
{
    const int connectionType = ConnectionTypeOf(heard.ip);
    const bool firstThisCycle = record.action == 0;
    // A second reply in the same cycle from another address is reported as a copy of the record
    // carrying that address. The record itself does not change here.
    if (!firstThisCycle && heard.ip != record.ip && m_onOtherAddress) {
        DeviceInfo other = record;
        other.ip = heard.ip;
        other.connectionType = connectionType;
        m_onOtherAddress(other);
    }
    // The first reply of a cycle wins, except that the USB tether always does.
    if (connectionType == 1 || record.action == 0) {
        record.ip = heard.ip;
        record.connectionType = connectionType;
    }
    record.name = heard.name;
    record.missingHeartBeatCount = 0;
    record.action = 1;
    if (record.connectionType == 1) {
        LOG_DEBUG << "USB connected device, nofitying immediately: " << serial
                  << " device SN: " << record.sn;
        SendDeviceNotice(record);
        // Marked as notified, so that ReportCycleResults does not announce it a second time.
        record.notified = true;
    }
    // onFound runs once per display per cycle, on the first reply only.
    if (firstThisCycle && onFound) {
        onFound(record);
    }
}

bool DeviceDiscover::ApplyFetched(const std::string& serial, bool fetched, DeviceInfo fresh,
                                  const FoundCallback& onFound)
{
    const auto waiting = m_waitingForPage.find(serial);
    // A serial no longer awaited, for example after the list was cleared, is ignored.
    if (waiting == m_waitingForPage.end()) {
        return false;
    }
    const std::vector<Heard> replies = std::move(waiting->second);
    m_waitingForPage.erase(waiting);
    // The page was read from the first reply's address, so the record takes that address. The
    // queue is never empty here, since its first reply is queued when the serial is added.
    const std::string& ip = replies.front().ip;
    if (!fetched) {
        if (!IsMappableLegacySerial(serial)) {
            LOG_DEBUG << "ignoring device sn:" << serial << ", ip:" << ip
                      << ", serial too short for a legacy device";
            return false;
        }
        // A display whose page could not be read is taken as a legacy one. Its record sn becomes
        // the LTX form, while m_devices keeps the serial from discovery as its key.
        ApplyLegacySerial(serial, fresh, m_legacySerials);
    }
    fresh.ip = ip;
    fresh.connectionType = ConnectionTypeOf(ip);
    // Presence is ours to track, whatever the page claims.
    fresh.action = DEVICE_ACTION_NONE;
    // emplace keeps any entry already under this key. The queued replies are then replayed in
    // order, so the first one marks the record heard and calls onFound.
    DeviceInfo& record = m_devices.emplace(serial, fresh).first->second;
    for (const Heard& heard : replies) {
        UpdateRecord(record, serial, heard, onFound);
    }
    return true;
}

bool DeviceDiscover::FetchDeviceInfo(const std::string& ip, DeviceInfo& record,
                                     std::chrono::milliseconds connectTimeout, bool* answered)
{
    const std::string base = "http://" + ip;
    LOG_DEBUG << "to get device info. ip:" << ip;
    // The total time-out comes from the timings; the connect time-out and `answered` come from the
    // caller.
    const std::string body = CHttpClient::GetDisplayPage(
        base + "/device_info.html", static_cast<int>(m_timings.deviceInfoTimeout.count()),
        static_cast<int>(connectTimeout.count()), answered);
    Json::Value value;
    // An empty or non-JSON body fails here, and so does a literal null.
    if (!CGlobalUtils::ParseJson(body, value) || value.isNull()) {
        return false;
    }
    if (!record.FromJson(value)) {
        return false;
    }
    // Whatever the page claims, whoever answers discovery is a display.
    record.type = DEVICE_TYPE_DISPLAY;
    LOG_DEBUG << "got device info. ip:" << ip << ", SN:" << record.sn;
    return true;
}

void DeviceDiscover::ReportCycleResults()
{
    std::vector<const DeviceInfo*> found;
    for (auto& [serial, record] : m_devices) {
        if (record.action == 1 && !record.notified) {
            LOG_DEBUG << "Notifing found " << serial << " device SN: " << record.sn;
            found.push_back(&record);
            // Notices go out in batches of kNoticesPerHandOver. The remainder goes after the loop.
            if (found.size() == kNoticesPerHandOver) {
                SendDeviceNotices(found);
                found.clear();
            }
        }
    }
    SendDeviceNotices(found);
    for (auto& [serial, record] : m_devices) {
        if (record.action != 0) {
            continue;
        }
        // The count grows on every silent cycle, since action is reset to 0 at each cycle's start.
        record.missingHeartBeatCount += 1;
        // The check runs only when the count equals the threshold exactly. Later silent cycles
        // pass it and send no further notice. A stop skips the check.
        if (record.missingHeartBeatCount != kSilentCyclesBeforeCheck || m_stop) {
            continue;
        }
        LOG_DEBUG << serial << " has no heartbeat for 3 cycles, to check if it's still alive";
        if (CheckAlive(record.ip, record.sn)) {
            record.action = 1;
            record.missingHeartBeatCount = 0;
            LOG_DEBUG << "Checked alive, Notifing found " << serial << " device SN: " << record.sn;
        } else {
            // action 2 is sent as lost. The next cycle resets it to 0 and keeps counting.
            record.action = 2;
            LOG_DEBUG << "Notifing lost " << serial << " device SN: " << record.sn;
        }
        SendDeviceNotice(record);
    }
}

bool DeviceDiscover::CheckAlive(const std::string& ip, const std::string& sn)
{
    LOG_DEBUG << "checking alive for IP: " << ip << ", sn: " << sn;
    DeviceInfo fresh;
    if (!ReadDevice(ip, fresh)) {
        return false;
    }
    LOG_DEBUG << "checking alive returned: IP: " << ip << ", sn: " << fresh.sn;
    // For a legacy display, ReadDevice maps the serial the same way ApplyFetched did, so a display
    // still alive gives the same LTX serial.
    if (fresh.sn == sn) {
        return true;
    }
    LOG_DEBUG << "IP: " << ip << " changed to another device, sn: " << fresh.sn;
    return false;
}

bool DeviceDiscover::ReadDevice(const std::string& ip, DeviceInfo& record,
                                std::chrono::milliseconds connectTimeout)
{
    bool answered = false;
    if (FetchDeviceInfo(ip, record, connectTimeout, &answered)) {
        return true;
    }
    // A legacy display answers the first page too, if only with an error.
    if (!answered) {
        return false;
    }
    const std::string body = CHttpClient::GetDisplayPage(
        "http://" + ip + "/api/info.json", static_cast<int>(m_timings.infoJsonTimeout.count()));
    Json::Value info;
    if (!CGlobalUtils::ParseJson(body, info)) {
        return false;
    }
    // The serial is read from "info" → "serialno"; a missing one is empty and fails the length
    // test below.
    const std::string serial =
        CGlobalUtils::GetJsonString(CGlobalUtils::GetJsonPath(info, {"info"}), "serialno", "");
    // A serial number the legacy mapping cannot turn into ours cannot match.
    if (!IsMappableLegacySerial(serial)) {
        LOG_DEBUG << "checking alive returned: IP: " << ip << ", unusable serialno: " << serial;
        return false;
    }
    ApplyLegacySerial(serial, record, m_legacySerials);
    return true;
}

bool DeviceDiscover::AskName(const std::string& ip, std::string& name)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    // Only a dotted-quad IPv4 address is accepted; a host name fails here.
    if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
        return false;
    }
    // A new unbound socket; sendto gives it an ephemeral port, and the reply comes back to that
    // port.
    SocketGuard sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (::sendto(sock.get(), kDiscoveryDatagram, sizeof kDiscoveryDatagram - 1, 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        return false;
    }
    // One reply window is allowed. Datagrams from other hosts, and unusable ones, are skipped
    // until then.
    const auto deadline = std::chrono::steady_clock::now() + m_timings.replyWindow;
    // Passing -1 for the fetch fd makes poll ignore that slot. A stop also ends the wait.
    while (WaitForWork(sock.get(), -1, deadline)) {
        char buffer[kReplyBufferSize];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length =
            ::recvfrom(sock.get(), buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Only the display itself answers for it; an oversized reply is not one.
        if (length < 0 || static_cast<size_t>(length) > sizeof buffer ||
            from.sin_addr.s_addr != to.sin_addr.s_addr) {
            continue;
        }
        Json::Value reply;
        if (!CGlobalUtils::ParseJson(std::string(buffer, static_cast<size_t>(length)), reply) ||
            !reply.isObject() || CGlobalUtils::GetJsonString(reply, "serial", "").empty()) {
            continue;
        }
        name = CGlobalUtils::GetJsonString(reply, "terminateName", "unknown");
        return true;
    }
    return false;
}

void DeviceDiscover::StartDiscovery()
{
    // Already running: a second call neither restarts the loop nor resets the stop flag.
    if (m_thread.joinable()) {
        return;
    }
    LOG_INFO << "Starting the thread to deiscover devices";
    m_stop = false;
    uint64_t drained = 0;
    // Drains a wake left by an earlier Stop. Otherwise the first wait of every cycle would return
    // at once and end it.
    [[maybe_unused]] ssize_t ignored = ::read(m_wakeFd, &drained, sizeof drained);
    m_thread = std::thread([this] { DiscoveryLoop(); });
}

void DeviceDiscover::Stop()
{
    {
        // The flag is set under the sleep mutex, so a thread inside Sleep cannot test it just
        // before the notify and miss it.
        std::lock_guard lock(m_sleepMutex);
        m_stop = true;
    }
    m_sleepWake.notify_all();
    const uint64_t one = 1;
    // The eventfd write breaks a poll in WaitForWork, and the notify breaks Sleep, so the join
    // below does not wait for a whole cycle.
    [[maybe_unused]] ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void DeviceDiscover::DiscoveryLoop()
{
    while (!m_stop) {
        try {
            LOG_DEBUG << "Start to find devices";
            DiscoverOnce();
        } catch (const std::exception& error) {
            LOG_DEBUG << "discovery cycle failed: " << error.what();
            // A failed cycle skips the pause and the next one starts at once.
            continue;
        } catch (...) {
            LOG_DEBUG << "discovery cycle failed";
            continue;
        }
        Sleep(m_timings.cyclePause);
    }
}

void DeviceDiscover::Sleep(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_sleepMutex);
    // The predicate ends the wait early once a stop is set, and it also guards against spurious
    // wake-ups.
    m_sleepWake.wait_for(lock, duration, [this] { return m_stop.load(); });
}
