// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 2 --legacy 2 --usb --hotspot):
// discovery and presence tracking against simulated displays.
#include "core/discovery/DeviceDiscover.h"

#include "core/app/Log.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/HttpClient.h"
#include "tests/common/TempDir.h"
#include "tests/lab/LabDisplays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Keeps every notice, in the order received.
class NoticeRecorder : public IDeviceNoticeSink
{
public:
    // Each notice is parsed back into a record. A parse failure fails the test, but the record is
    // stored anyway. notify_all wakes any WaitFor.
    void OnDeviceNotice(const std::string& jsonText) override
    {
        DeviceInfo record;
        EXPECT_TRUE(record.FromJsonText(jsonText)) << jsonText;
        std::lock_guard lock(m_mutex);
        m_notices.push_back(record);
        m_changed.notify_all();
    }

    // Returns the notices and empties the store, so each cycle can be checked on its own notices.
    std::vector<DeviceInfo> Take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_notices, {});
    }

    // Waits until notices of every serial in sns have come.
    bool WaitFor(const std::set<std::string>& sns, std::chrono::milliseconds timeout)
    {
        // The predicate is checked before any wait, so a 0 ms timeout only tests what has already
        // come. std::includes relies on both sets being sorted, which std::set guarantees. An
        // empty sns returns true at once.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            std::set<std::string> seen;
            for (const auto& notice : m_notices) {
                seen.insert(notice.sn);
            }
            return std::includes(seen.begin(), seen.end(), sns.begin(), sns.end());
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DeviceInfo> m_notices;
};

// When a serial has several notices, the later one replaces the earlier, so the map holds the last
// notice for each serial.
std::map<std::string, DeviceInfo> BySn(const std::vector<DeviceInfo>& notices)
{
    std::map<std::string, DeviceInfo> result;
    for (const auto& notice : notices) {
        result[notice.sn] = notice;
    }
    return result;
}

size_t CountOf(const std::vector<DeviceInfo>& notices, const std::string& sn)
{
    return static_cast<size_t>(std::count_if(notices.begin(), notices.end(),
                                             [&](const DeviceInfo& n) { return n.sn == sn; }));
}

// The generated lab: two displays (the first also on the USB tether), two
// legacy displays (the first of them on our legacy list), one on a hotspot.
const std::string kUsbSerial = "LTSIM0000001";
// The legacy constants are the simulator's serials, used to find addresses. The *Sn constants are
// the serials the client reports for those displays, which the notices and DiscoveredDevices are
// keyed by.
const std::string kPlainSerial = "LTSIM0000002";
const std::string kHotspotSerial = "LTHOT0000001";
const std::string kListedLegacy = "LGSIM0000001";
const std::string kUnlistedLegacy = "LGSIM0000002";
const std::string kListedLegacySn = "LTX000001";
const std::string kUnlistedLegacySn = "LTX000002";

class DiscoveryLabTest : public ::testing::Test
{
protected:
    // Needs exactly five lab displays. Clearing the faults is retried against one 15 s deadline
    // shared by all displays, then asserted once more for each display. The legacy list file holds
    // a comment line and the listed legacy serial.
    void SetUp() override
    {
        m_displays = LabDisplays();
        ASSERT_EQ(m_displays.size(), 5u) << "run through scripts/lab with the displays above";
        // A display switched off by an earlier test comes back by itself.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        for (const auto& display : m_displays) {
            while (!SetSimFaults(display.addresses.front(), "{}") &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(SetSimFaults(display.addresses.front(), "{}")) << display.serial;
        }
        const std::string listPath = m_dir / "legacy.txt";
        ASSERT_TRUE(
            CGlobalUtils::WriteStringToFile(listPath, "# fixture\n" + kListedLegacy + "\n"));
        ASSERT_TRUE(m_legacy.Load(listPath));
        LogFilePath = m_dir / "client.log";
        LogThreshold = LOG_LEVEL_TRACE;
        SetDeviceNoticeSink(&m_recorder);
    }

    // The sink is cleared first so no notice reaches the recorder while faults are cleared. The
    // results of SetSimFaults are ignored here.
    void TearDown() override
    {
        SetDeviceNoticeSink(nullptr);
        for (const auto& display : m_displays) {
            SetSimFaults(display.addresses.front(), "{}");
        }
        LogFilePath.clear();
        LogThreshold = 0;
    }

    // A 400 ms reply window, no pause between cycles and a 1 s page time-out keep the cycles
    // short.
    static DiscoveryTimings Short()
    {
        DiscoveryTimings timings;
        timings.replyWindow = 400ms;
        timings.cyclePause = 0ms;
        timings.deviceInfoTimeout = 1000ms;
        return timings;
    }

    // Returns the display's first address, or an empty string if the serial is not in the lab.
    std::string AddressOf(const std::string& serial) const
    {
        for (const auto& display : m_displays) {
            if (display.serial == serial) {
                return display.addresses.front();
            }
        }
        return {};
    }

    std::string Log() const
    {
        std::string text;
        CGlobalUtils::ReadFileToString(LogFilePath, text);
        return text;
    }

    TempDir m_dir;
    CLegacySerials m_legacy;
    NoticeRecorder m_recorder;
    std::vector<LabDisplay> m_displays;
};

TEST_F(DiscoveryLabTest, FirstCycleFindsEveryDisplayWithAddressTypeAndName)
{
    // A single cycle with no callback. The notices are taken once it returns.
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    discover.DiscoverOnce();
    const auto notices = m_recorder.Take();
    const auto found = BySn(notices);

    const struct
    {
        std::string sn;
        std::string ip;
        int connectionType;
        std::string name;
        std::string model;
    } expected[] = {
        {kUsbSerial, "192.168.42.129", 1, "Lumatile 1", ""},
        {kPlainSerial, "10.77.0.12", 3, "Lumatile 2", ""},
        {kListedLegacySn, "10.77.0.13", 3, "Legacy 1", "Lumatile1.9"},
        {kUnlistedLegacySn, "10.77.0.14", 3, "Legacy 2", "Lumatile"},
        {kHotspotSerial, "192.168.43.1", 2, "Hotspot", ""},
    };
    // The table covers all five displays. connectionType is 1 on the USB tether, 2 on the hotspot
    // and 3 on the LAN. Only the legacy rows carry a model, and only then are width and port count
    // checked.
    ASSERT_EQ(found.size(), std::size(expected));
    for (const auto& e : expected) {
        ASSERT_EQ(found.count(e.sn), 1u) << e.sn;
        const DeviceInfo& record = found.at(e.sn);
        EXPECT_EQ(record.ip, e.ip) << e.sn;
        EXPECT_EQ(record.connectionType, e.connectionType) << e.sn;
        EXPECT_EQ(record.name, e.name) << e.sn;
        EXPECT_EQ(record.action, 1) << e.sn;
        EXPECT_EQ(record.missingHeartBeatCount, 0) << e.sn;
        if (!e.model.empty()) {
            EXPECT_EQ(record.model, e.model) << e.sn;
            EXPECT_EQ(record.width, 288) << e.sn;
            EXPECT_EQ(record.port_count, 6) << e.sn;
        }
    }
    // The tethered display is told at once, during the receive loop (so before
    // the end-of-cycle notices, which go in serial order), and only once.
    EXPECT_EQ(notices.front().sn, kUsbSerial);
    EXPECT_EQ(CountOf(notices, kUsbSerial), 1u);
    EXPECT_EQ(notices.size(), std::size(expected));
    EXPECT_NE(Log().find("USB connected device, nofitying immediately: " + kUsbSerial),
              std::string::npos);
}

TEST_F(DiscoveryLabTest, UsbTetherWinsWhicheverReplyComesFirst)
{
    // Every reply that finds the display tethered is told at once, none at
    // the cycle's end: two when the tether answers first, one otherwise.
    const struct
    {
        const char* slower;
        size_t notices;
    } orders[] = {{"192.168.42.129", 1}, {"10.77.0.11", 2}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.slower);
        ASSERT_TRUE(SetSimFaults(AddressOf(kUsbSerial), std::string(R"({"discovery_delay_ms":{")") +
                                                            order.slower + R"(":250}})"));
        DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
        // Two cycles on the same object check that the result holds per cycle, and that the stored
        // record keeps the tether address and type whichever reply came first.
        for (int cycle = 0; cycle < 2; ++cycle) {
            discover.DiscoverOnce();
            const auto notices = m_recorder.Take();
            EXPECT_EQ(CountOf(notices, kUsbSerial), order.notices);
            for (const auto& notice : notices) {
                if (notice.sn == kUsbSerial) {
                    EXPECT_EQ(notice.ip, "192.168.42.129");
                    EXPECT_EQ(notice.connectionType, 1);
                }
            }
            const DeviceInfo& record = discover.DiscoveredDevices().at(kUsbSerial);
            EXPECT_EQ(record.ip, "192.168.42.129");
            EXPECT_EQ(record.connectionType, 1);
        }
    }
}

TEST_F(DiscoveryLabTest, FoundCallbackSeesEachDisplayOncePerCycleBeforeTheCycleEnds)
{
    // The tethered display answers on the LAN first and on the tether later:
    // two replies, one call.
    ASSERT_TRUE(
        SetSimFaults(AddressOf(kUsbSerial), R"({"discovery_delay_ms":{"192.168.42.129":250}})"));
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        std::map<std::string, DeviceInfo> found;
        size_t calls = 0;
        size_t beforeAnyNotice = 0;
        // The callback runs once for each display in a cycle, even one that replies twice. The
        // tethered display is seen with its LAN address because that reply comes first.
        discover.DiscoverOnce([&](const DeviceInfo& record) {
            ++calls;
            found[record.sn] = record;
            // The cycle has reported nothing of this display yet.
            beforeAnyNotice += m_recorder.WaitFor({record.sn}, 0ms) ? 0 : 1;
        });
        // Clears this cycle's notices so the next cycle's check starts empty.
        m_recorder.Take();
        EXPECT_EQ(calls, 5u);
        EXPECT_EQ(beforeAnyNotice, 5u);
        for (const std::string& sn :
             {kUsbSerial, kPlainSerial, kListedLegacySn, kUnlistedLegacySn, kHotspotSerial}) {
            EXPECT_EQ(found.count(sn), 1u) << sn;
        }
        EXPECT_EQ(found[kUsbSerial].ip, "10.77.0.11");
        EXPECT_EQ(found[kPlainSerial].name, "Lumatile 2");
        EXPECT_EQ(found[kListedLegacySn].model, "Lumatile1.9");
        EXPECT_EQ(found[kHotspotSerial].connectionType, 2);
    }
}

TEST_F(DiscoveryLabTest, ReplyWithoutTerminateNameIsNamedUnknown)
{
    // With the terminate name left out of the reply, the display is named "unknown".
    ASSERT_TRUE(SetSimFaults(AddressOf(kPlainSerial), R"({"omit_terminate_name":true})"));
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    discover.DiscoverOnce();
    EXPECT_EQ(BySn(m_recorder.Take()).at(kPlainSerial).name, "unknown");
}

TEST_F(DiscoveryLabTest, RepliesThatCannotBeMappedAreSkippedAndFullBufferIsParsed)
{
    // A 256-byte reply fills the buffer exactly and still counts; a legacy
    // display with a serial too short to map is left out, and one with no
    // serial at all too. The cycle goes on for everyone else.
    ASSERT_TRUE(SetSimFaults(AddressOf(kPlainSerial), R"({"reply_bytes":256})"));
    ASSERT_TRUE(SetSimFaults(AddressOf(kListedLegacy), R"({"serial":"LG12"})"));
    ASSERT_TRUE(SetSimFaults(AddressOf(kUnlistedLegacy), R"({"omit_serial":true})"));
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    discover.DiscoverOnce();
    const auto found = BySn(m_recorder.Take());
    EXPECT_EQ(found.count(kPlainSerial), 1u);
    EXPECT_EQ(found.count(kUsbSerial), 1u);
    EXPECT_EQ(found.count(kHotspotSerial), 1u);
    // Only the three non-legacy displays remain, both in the notices and in the discovered set.
    EXPECT_EQ(found.size(), 3u);
    EXPECT_EQ(discover.DiscoveredDevices().size(), 3u);
    const std::string log = Log();
    EXPECT_NE(log.find("ignoring device sn:LG12"), std::string::npos);
    EXPECT_NE(log.find("ignoring response without serial"), std::string::npos);
}

TEST_F(DiscoveryLabTest, SilentDisplayIsCheckedOnTheThirdCycleThenLostOnce)
{
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    // The first cycle registers every display, and its notices are discarded.
    discover.DiscoverOnce();
    m_recorder.Take();

    // Silent on discovery but still serving HTTP: the alive check passes.
    ASSERT_TRUE(SetSimFaults(AddressOf(kPlainSerial), R"({"silent":true})"));
    // Two silent cycles give no notice. On the third, the alive check over HTTP passes and is
    // reported as present (action 1), with the missed count reset to 0.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        discover.DiscoverOnce();
        EXPECT_EQ(CountOf(m_recorder.Take(), kPlainSerial), 0u) << "cycle " << cycle;
    }
    discover.DiscoverOnce();
    auto notices = BySn(m_recorder.Take());
    ASSERT_EQ(notices.count(kPlainSerial), 1u);
    EXPECT_EQ(notices.at(kPlainSerial).action, 1);
    EXPECT_EQ(notices.at(kPlainSerial).missingHeartBeatCount, 0);

    // Now switched off (for a while): two quiet cycles, then exactly one lost notice.
    ASSERT_TRUE(SetSimFaults(AddressOf(kPlainSerial),
                             R"({"silent":true,"http":"refuse","clear_after_ms":8000})"));
    for (int cycle = 1; cycle <= 2; ++cycle) {
        discover.DiscoverOnce();
        EXPECT_EQ(CountOf(m_recorder.Take(), kPlainSerial), 0u) << "cycle " << cycle;
    }
    discover.DiscoverOnce();
    notices = BySn(m_recorder.Take());
    ASSERT_EQ(notices.count(kPlainSerial), 1u);
    // The lost notice has action 2 and a count of three missed cycles. It is sent only once, as
    // the later cycles show.
    EXPECT_EQ(notices.at(kPlainSerial).action, 2);
    EXPECT_EQ(notices.at(kPlainSerial).missingHeartBeatCount, 3);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        discover.DiscoverOnce();
        EXPECT_EQ(CountOf(m_recorder.Take(), kPlainSerial), 0u) << "later cycle " << cycle;
    }
}

TEST_F(DiscoveryLabTest, JunkFloodDelaysCyclesButNeverStopsPresenceTracking)
{
    // A datagram every 100 ms, well inside every quiet window, for as long as
    // the test runs.
    ASSERT_TRUE(SetSimFaults(AddressOf(kHotspotSerial), R"({"junk_flood_ms":100})"));
    const DiscoveryTimings timings = Short();
    // The longest a cycle's reply phase may run: kQuietWindowsPerCycle reply windows.
    const auto cap = DeviceDiscover::kQuietWindowsPerCycle * timings.replyWindow;
    DeviceDiscover discover(timings, DeviceDiscover::DISCOVERY_PORT, m_legacy);

    auto cycle = [&] {
        const auto start = std::chrono::steady_clock::now();
        discover.DiscoverOnce();
        return std::chrono::steady_clock::now() - start;
    };
    // The first cycle also fetches the pages of new displays.
    EXPECT_LT(cycle(), cap + 3s);
    EXPECT_EQ(BySn(m_recorder.Take()).size(), 5u);

    ASSERT_TRUE(SetSimFaults(AddressOf(kPlainSerial),
                             R"({"silent":true,"http":"refuse","clear_after_ms":15000})"));
    for (int silent = 1; silent <= 2; ++silent) {
        EXPECT_LT(cycle(), cap + 1s) << "silent cycle " << silent;
        const auto notices = m_recorder.Take();
        EXPECT_EQ(CountOf(notices, kPlainSerial), 0u) << "silent cycle " << silent;
        // Even with the flood, the hotspot display is told once in each of these cycles.
        EXPECT_EQ(CountOf(notices, kHotspotSerial), 1u) << "silent cycle " << silent;
    }
    // The third silent cycle may take up to 2 s over the cap, and it brings the lost notice.
    EXPECT_LT(cycle(), cap + 2s);
    const auto notices = BySn(m_recorder.Take());
    ASSERT_EQ(notices.count(kPlainSerial), 1u);
    EXPECT_EQ(notices.at(kPlainSerial).action, 2);
    EXPECT_EQ(notices.at(kPlainSerial).missingHeartBeatCount, 3);
    // The flood did reach the client, as junk it skipped.
    EXPECT_NE(Log().find("junk datagram"), std::string::npos);
}

TEST_F(DiscoveryLabTest, FakeSerialsFromOneHostNeitherHideDisplaysNorHoldCyclesOpen)
{
    // One host answers each broadcast with 1,000 more serials, and none of
    // their pages (nor its own) ever answers.
    ASSERT_TRUE(SetSimFaults(AddressOf(kUnlistedLegacy), R"({"fake_serials":1000,"http":"hang"})"));
    const DiscoveryTimings timings = Short();
    // The cap, one page time-out, and slack for a loaded machine.
    const auto bound = DeviceDiscover::kQuietWindowsPerCycle * timings.replyWindow +
                       timings.deviceInfoTimeout + 1500ms;
    DeviceDiscover discover(timings, DeviceDiscover::DISCOVERY_PORT, m_legacy);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        const auto start = std::chrono::steady_clock::now();
        // The cycle runs on its own thread so that a hung cycle can be detected rather than block
        // the test.
        auto run = std::async(std::launch::async, [&discover] { discover.DiscoverOnce(); });
        // If the cycle overruns, every HTTP request is cancelled and the future is joined before
        // returning, so the test ends without leaving the cycle running.
        if (run.wait_for(bound + 10s) != std::future_status::ready) {
            ADD_FAILURE() << "the cycle is still running";
            // Every page fetch gives up at once, so the cycle can end.
            CHttpClient::CancelAll();
            run.get();
            return;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
        const auto found = BySn(m_recorder.Take());
        // The unlisted legacy host is left out, since its pages never answer.
        for (const std::string& sn : {kUsbSerial, kPlainSerial, kListedLegacySn, kHotspotSerial}) {
            EXPECT_EQ(found.count(sn), 1u) << sn;
        }
    }
    // The fake serials were heard, and the ones left over wait for later cycles.
    EXPECT_NE(Log().find("Found device sn:" + kUnlistedLegacy + "F1,"), std::string::npos);
    EXPECT_NE(Log().find("until a later cycle"), std::string::npos);
}

TEST_F(DiscoveryLabTest, PagesClaimingAGroupOrHugePortCountsGiveOrdinaryDisplays)
{
    ASSERT_TRUE(SetSimFaults(AddressOf(kPlainSerial), R"({"claim_group":true})"));
    // The largest 32-bit int as a port count.
    ASSERT_TRUE(SetSimFaults(AddressOf(kHotspotSerial), R"({"port_count":2147483647})"));
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    discover.DiscoverOnce();
    const auto found = BySn(m_recorder.Take());
    ASSERT_EQ(found.count(kPlainSerial), 1u);
    EXPECT_EQ(found.at(kPlainSerial).type, DEVICE_TYPE_DISPLAY);
    // The group claim is ignored, so the display keeps its ordinary type and page port count.
    EXPECT_EQ(found.at(kPlainSerial).port_count, 6);
    ASSERT_EQ(found.count(kHotspotSerial), 1u);
    EXPECT_EQ(found.at(kHotspotSerial).type, DEVICE_TYPE_DISPLAY);
    // The huge count is clamped to kMaxPortCount, while the log keeps the value received.
    EXPECT_EQ(found.at(kHotspotSerial).port_count, DeviceInfo::kMaxPortCount);
    EXPECT_NE(Log().find("port_count 2147483647"), std::string::npos);
}

TEST_F(DiscoveryLabTest, AliveCheckOfLegacyAndOfAnotherDisplayAtTheSameAddress)
{
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    // The first cycle registers every display, and its notices are discarded.
    discover.DiscoverOnce();
    m_recorder.Take();

    // A legacy display answers only /api/info.json: that passes. A display
    // that now reports another serial fails.
    ASSERT_TRUE(SetSimFaults(AddressOf(kListedLegacy), R"({"silent":true})"));
    ASSERT_TRUE(
        SetSimFaults(AddressOf(kPlainSerial), R"({"silent":true,"serial":"LTSIM0000099"})"));
    // Three silent cycles bring the alive check.
    for (int cycle = 0; cycle < 3; ++cycle) {
        discover.DiscoverOnce();
    }
    const auto notices = BySn(m_recorder.Take());
    ASSERT_EQ(notices.count(kListedLegacySn), 1u);
    // The legacy display passes its check and is reported present. The display now reporting
    // LTSIM0000099 is reported lost under its old serial.
    EXPECT_EQ(notices.at(kListedLegacySn).action, 1);
    ASSERT_EQ(notices.count(kPlainSerial), 1u);
    EXPECT_EQ(notices.at(kPlainSerial).action, 2);
    EXPECT_NE(Log().find("changed to another device"), std::string::npos);
}

TEST_F(DiscoveryLabTest, OversizedReplyDoesNotHideTheRepliesAfterIt)
{
    // Every other display is delayed 200 ms, so its reply arrives after the oversized one, which
    // must not keep those later replies from being read.
    for (const auto& display : m_displays) {
        const bool oversized = display.serial == kPlainSerial;
        ASSERT_TRUE(SetSimFaults(display.addresses.front(), oversized
                                                                ? R"({"oversized_reply":true})"
                                                                : R"({"discovery_delay_ms":200})"));
    }
    DeviceDiscover discover(Short(), DeviceDiscover::DISCOVERY_PORT, m_legacy);
    discover.DiscoverOnce();
    const auto found = BySn(m_recorder.Take());
    EXPECT_EQ(found.count(kPlainSerial), 0u);
    for (const auto& sn : {kUsbSerial, kHotspotSerial, kListedLegacySn, kUnlistedLegacySn}) {
        EXPECT_EQ(found.count(sn), 1u) << sn;
    }
}

TEST_F(DiscoveryLabTest, DiscoveryThreadWithRealTimingsFindsAllAndStops)
{
    // Empty braces give the real timings. Stop() ends the discovery thread before the log is read.
    DeviceDiscover discover({}, DeviceDiscover::DISCOVERY_PORT, m_legacy);
    discover.StartDiscovery();
    EXPECT_TRUE(m_recorder.WaitFor(
        {kUsbSerial, kPlainSerial, kHotspotSerial, kListedLegacySn, kUnlistedLegacySn}, 15s));
    discover.Stop();
    const std::string log = Log();
    EXPECT_NE(log.find("<Info> : Starting the thread to deiscover devices"), std::string::npos);
    EXPECT_NE(log.find("<Debug> : Start to find devices"), std::string::npos);
}

// Run in a network namespace of its own with nothing but loopback.
TEST(DiscoveryNoNetworkTest, NothingIsSentAndNoReplyComes)
{
    // No broadcast address exists, so a default-constructed discoverer sends nothing, and the
    // cycle should report and store nothing.
    EXPECT_TRUE(DeviceDiscover::GetBroadcastAddresses().empty());
    NoticeRecorder recorder;
    SetDeviceNoticeSink(&recorder);
    DeviceDiscover discover;
    discover.DiscoverOnce();
    SetDeviceNoticeSink(nullptr);
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_TRUE(discover.DiscoveredDevices().empty());
}

} // namespace
