// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 2): the background refresh of
// a display's record against a simulated display.
#include "core/net/DeviceRefresh.h"

#include "core/app/Log.h"
#include "core/app/TaskPool.h"
#include "core/net/DeviceChangedSink.h"
#include "tests/common/TempDir.h"
#include "tests/lab/SimDisplayFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Keeps every notice; `during` runs inside the notice, as a window's handler
// would.
class ChangeRecorder : public IDeviceChangedSink
{
public:
    // Runs `during` before taking the lock, so a handler that calls Notices() does not deadlock on
    // the non-recursive mutex. Each notice is stored only after the handler returns.
    void OnDeviceChanged(int changes, const std::string& sn) override
    {
        if (during) {
            during();
        }
        std::lock_guard lock(m_mutex);
        m_notices.emplace_back(changes, sn);
    }

    // Returns a copy taken under the lock, so a test can inspect the notices while a refresh
    // thread may still be adding to them.
    std::vector<std::pair<int, std::string>> Notices()
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

    // Optional hook run inside each notice. When it is empty, notices are only recorded.
    std::function<void()> during;

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_notices;
};

// A display that plays one of two programs and reports non-zero values
// everywhere, HDMI included.
const std::string kBusyDisplay =
    R"({"dimension":{"width":1920,"height":1080},)"
    R"("sendingcard":{"netareas":[{"startx":30,"starty":40,"width":288,"height":972}]},)"
    R"("programs":{"lan":[{"name":"My Show.vsn"},{"name":"b.vsn"}],"usb":[],"usb-synced":[]},)"
    R"("playing":{"source":"lan","name":"My Show.vsn"},)"
    R"("brightness":128,"colortemperature":5000,"inputmode":"hdmi"})";

// The requests a DEVICE_REFRESH_ALL refresh makes, in order. The tests compare the simulator's
// journal with this exactly, so an extra, missing or reordered read fails them.
const std::vector<SimRequestSeen> kFullRead = {
    Http("GET", "/api/dimension.json"), Http("GET", "/api/sendingcard.json"),
    Http("GET", "/api/vsns.json"),      Http("GET", "/api/brightnessandcolortemp.json"),
    Http("GET", "/api/inputmode.json"),
};

class DeviceRefreshLabTest : public SimDisplayTest
{
protected:
    // Sends the client log to a file in this test's temporary directory at debug level, so the
    // tests can search it for the refresh's log lines.
    void SetUp() override
    {
        SimDisplayTest::SetUp();
        LogFilePath = m_dir / "client.log";
        LogThreshold = LOG_LEVEL_DEBUG;
    }

    // Stops file logging and resets the threshold before the base teardown, so nothing logs into
    // this test's directory once the test is over.
    void TearDown() override
    {
        LogFilePath.clear();
        LogThreshold = 0;
        SimDisplayTest::TearDown();
    }

    std::string Log() const
    {
        std::string text;
        CGlobalUtils::ReadFileToString(LogFilePath, text);
        return text;
    }

    // The record as the last full refresh of the busy display leaves it.
    DeviceItem RefreshedItem() const
    {
        // Starts from the fixture's record and sets the values kBusyDisplay reports. "hdmi" is
        // stored as inputMode 2, and the playing name loses its ".vsn". Only the number of
        // programs is set, because the step cases show that a list with the same count does not
        // count as a change.
        DeviceItem item = m_device;
        item.dimensionWidth = 1920;
        item.dimensionHeight = 1080;
        item.startX = 30;
        item.startY = 40;
        item.programs.resize(2);
        item.playingProgram = "My Show";
        item.brightness = 128;
        item.colorTemp = 5000;
        item.inputMode = 2;
        return item;
    }

    TempDir m_dir;
};

TEST_F(DeviceRefreshLabTest, FirstRefreshReportsEverythingAndTheNextNothing)
{
    // A fresh record differs from the busy display in every field read, so the first refresh
    // should report all of them at once.
    PutState(kBusyDisplay);
    DeviceItem item = m_device;
    ChangeRecorder sink;
    RefreshDevice(item, DEVICE_REFRESH_ALL, &sink, 0);

    // 0xbe is 0x80 | 0x20 | 0x10 | 0x08 | 0x04 | 0x02: input mode, brightness, playing program,
    // program list, content offset and dimension. Bits 0x40 and 0x01 are never reported here.
    EXPECT_EQ(sink.Notices(), (std::vector<std::pair<int, std::string>>{{0xbe, m_serial}}));
    EXPECT_EQ(item.dimensionWidth, 1920);
    EXPECT_EQ(item.dimensionHeight, 1080);
    EXPECT_EQ(item.startX, 30);
    EXPECT_EQ(item.startY, 40);
    ASSERT_EQ(item.programs.size(), 2u);
    EXPECT_EQ(item.programs[0].fileName, "My Show.vsn");
    EXPECT_EQ(item.playingProgram, "My Show");
    EXPECT_EQ(item.brightness, 128);
    EXPECT_EQ(item.colorTemp, 5000);
    EXPECT_EQ(item.inputMode, 2);
    const std::vector<SimRequestSeen> first = Received();
    ASSERT_EQ(first, kFullRead);
    // Every read after the first found a change before it.
    for (size_t i = 1; i < first.size(); ++i) {
        // Consecutive reads must be at least 100 ms apart in the simulator's timestamps.
        EXPECT_GE(first[i].timeMs - first[i - 1].timeMs, 100) << first[i].path;
    }

    // The journal is cleared so the second refresh's requests are compared alone. The notice count
    // stays at 1 because a refresh that finds no change sends no notice, yet it still reads
    // everything.
    ClearJournal();
    RefreshDevice(item, DEVICE_REFRESH_ALL, &sink, 0);
    EXPECT_EQ(sink.Notices().size(), 1u);
    EXPECT_EQ(Received(), kFullRead);

    // Each log line ends with the display's serial and address. The second refresh logs its empty
    // change set as 0x0.
    const std::string tail = " device " + m_serial + " : " + m_address;
    const std::string log = Log();
    EXPECT_NE(log.find("<Debug> : waiting to refresh" + tail + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<Debug> : started refreshing" + tail + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<Debug> : finished refreshing" + tail + " changes flags (bitmask) 0xbe\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("<Debug> : finished refreshing" + tail + " changes flags (bitmask) 0x0\n"),
              std::string::npos)
        << log;
}

TEST_F(DeviceRefreshLabTest, MasksWithoutReadsAskNothing)
{
    PutState(kBusyDisplay);
    // 0x10 and 0x51 show that asking for the playing program alone reads nothing, since it comes
    // only from the program-list read (0x08). 0x8f00 has no bits in the low eight.
    for (int mask : {0x10, 0x40, 0x01, 0x51, 0x8f00}) {
        SCOPED_TRACE(mask);
        DeviceItem item = m_device;
        ChangeRecorder sink;
        RefreshDevice(item, mask, &sink, 0);
        EXPECT_TRUE(Received().empty());
        EXPECT_TRUE(sink.Notices().empty());
    }
}

TEST_F(DeviceRefreshLabTest, EachStepReportsItsOwnChange)
{
    // mask is what the refresh is asked for. expected is the single notice's bitmask, or 0 when no
    // notice may come. requests is the exact journal.
    struct StepCase
    {
        const char* name;
        int mask;
        // Changes the display's state from the busy display's.
        std::string state;
        int expected;
        std::vector<SimRequestSeen> requests;
    };
    // The record starts as RefreshedItem(), so each case differs from it only in what its state
    // changes. "another program plays" asks for 0x08 and reports 0x10. 0x1f80 reads and reports
    // only 0x80.
    const std::vector<StepCase> cases = {
        {"unchanged program list and playing program",
         0x08,
         "",
         0,
         {Http("GET", "/api/vsns.json")}},
        {"other programs in the same number",
         0x08,
         R"({"programs":{"lan":[{"name":"My Show.vsn"},{"name":"c.vsn"}]}})",
         0,
         {Http("GET", "/api/vsns.json")}},
        {"one more program",
         0x08,
         R"({"programs":{"lan":[{"name":"My Show.vsn"},{"name":"b.vsn"},{"name":"c.vsn"}]}})",
         0x08,
         {Http("GET", "/api/vsns.json")}},
        {"another program plays",
         0x08,
         R"({"playing":{"source":"lan","name":"b.vsn"}})",
         0x10,
         {Http("GET", "/api/vsns.json")}},
        {"colour temperature alone counts as brightness",
         0x20,
         R"({"colortemperature":6000})",
         0x20,
         {Http("GET", "/api/brightnessandcolortemp.json")}},
        {"input mode", 0x80, R"({"inputmode":"dvi"})", 0x80, {Http("GET", "/api/inputmode.json")}},
        {"content offset",
         0x04,
         R"({"sendingcard":{"netareas":[{"startx":0,"starty":40,"width":288,"height":972}]}})",
         0x04,
         {Http("GET", "/api/sendingcard.json")}},
        {"dimension",
         0x02,
         R"({"dimension":{"width":1280,"height":720}})",
         0x02,
         {Http("GET", "/api/dimension.json")}},
        {"only the lowest eight bits count",
         0x1f80,
         R"({"inputmode":"dvi"})",
         0x80,
         {Http("GET", "/api/inputmode.json")}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The busy display's state is put back first and the case's change is laid over it, so one
        // case's change does not carry into the next.
        PutState(kBusyDisplay);
        if (!c.state.empty()) {
            PutState(c.state);
        }
        // Requests made while resetting the display are not counted.
        ClearJournal();
        DeviceItem item = RefreshedItem();
        ChangeRecorder sink;
        RefreshDevice(item, c.mask, &sink, 0);
        // An expected value of 0 means the sink must receive no notice at all, not a notice with
        // zero changes.
        const std::vector<std::pair<int, std::string>> expected =
            c.expected == 0 ? std::vector<std::pair<int, std::string>>{}
                            : std::vector<std::pair<int, std::string>>{{c.expected, m_serial}};
        EXPECT_EQ(sink.Notices(), expected);
        EXPECT_EQ(Received(), c.requests);
    }
}

TEST_F(DeviceRefreshLabTest, SilentDisplayReadsAsZeros)
{
    CTerminalInterface::SetTimings({std::chrono::milliseconds(300), 200ms, 100ms});
    SetFaults(R"({"http":"refuse"})");
    // Waits until HTTP is actually refused, so every read of the refresh fails.
    ASSERT_TRUE(WaitForHttp(false));
    DeviceItem item = RefreshedItem();
    ChangeRecorder sink;
    RefreshDevice(item, DEVICE_REFRESH_ALL, &sink, 0);
    // The fault is cleared, and HTTP is awaited, before the checks, so an early assertion failure
    // cannot leave the display refusing for later tests.
    SetFaults("{}");
    ASSERT_TRUE(WaitForHttp(true));

    // 0xae is 0xbe without 0x10. The failed reads zero every field that was read, but the playing
    // program does not change.
    EXPECT_EQ(sink.Notices(), (std::vector<std::pair<int, std::string>>{{0xae, m_serial}}));
    EXPECT_EQ(item.dimensionWidth, 0);
    EXPECT_EQ(item.startX, 0);
    EXPECT_TRUE(item.programs.empty());
    EXPECT_EQ(item.brightness, 0);
    EXPECT_EQ(item.colorTemp, 0);
    EXPECT_EQ(item.inputMode, 0);
    // Nothing plays on a silent display, so the last program seen stays.
    EXPECT_EQ(item.playingProgram, "My Show");
}

// A refresh stores only what its mask read: values the window stores in the
// record while the display is asked are kept.
TEST_F(DeviceRefreshLabTest, StoresOnlyTheFieldsItRead)
{
    PutState(kBusyDisplay);
    // The programs are cleared so the program read has something to differ from.
    DeviceItem item = RefreshedItem();
    item.programs.clear();
    // The display takes the request and keeps it until the fault is cleared.
    SetFaults(R"({"http":"hang"})");
    // A null sink means no notice is sent. The thread blocks in the hung program read.
    std::thread refresh([&] { RefreshDevice(item, DEVICE_CHANGE_PROGRAMS, nullptr, 0); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits, for at most 10 s, until the hung request has reached the display, so the changes
    // below land while the refresh is in flight.
    while (Received().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    {
        // The fields are changed under the same records mutex the refresh uses, as the window
        // would do.
        std::lock_guard records(DeviceRecordsMutex());
        item.brightness = 255;
        item.colorTemp = 7000;
        item.inputMode = 0;
        item.startX = 5;
        item.dimensionWidth = 640;
    }
    // Clearing the fault releases the hung request, so the thread can finish and be joined.
    SetFaults("{}");
    refresh.join();

    // The refresh read only the program list, and the fields it did not read keep the values
    // written meanwhile.
    EXPECT_EQ(Received(), (std::vector<SimRequestSeen>{Http("GET", "/api/vsns.json")}));
    EXPECT_EQ(item.brightness, 255);
    EXPECT_EQ(item.colorTemp, 7000);
    EXPECT_EQ(item.inputMode, 0);
    EXPECT_EQ(item.startX, 5);
    EXPECT_EQ(item.dimensionWidth, 640);
}

// Refreshes queued together run one after another on the display's lane,
// and the lane covers the notice: nothing else reaches the display while a
// handler runs.
TEST_F(DeviceRefreshLabTest, QueuedRefreshesRunOneAtATime)
{
    PutState(kBusyDisplay);
    DeviceItem item = m_device;
    ChangeRecorder sink;
    size_t requestsDuringNotice = 0;
    // The handler stays in the notice for up to 1 s while the journal still holds exactly one full
    // read. If another refresh reached the display meanwhile, the count would grow and the loop
    // would end early with a larger value.
    sink.during = [&] {
        // Give another refresh time to reach the display, were it free to.
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        do {
            requestsDuringNotice = Received().size();
        } while (requestsDuringNotice == kFullRead.size() &&
                 std::chrono::steady_clock::now() < deadline);
    };

    // Wait() blocks until all three queued refreshes have finished.
    TaskTracker refreshes;
    for (int i = 0; i < 3; ++i) {
        QueueRefresh(item, DEVICE_REFRESH_ALL, &sink, 0, &refreshes);
    }
    refreshes.Wait();

    // Only the first refresh notifies. The later two find the record already current.
    EXPECT_EQ(sink.Notices(), (std::vector<std::pair<int, std::string>>{{0xbe, m_serial}}));
    EXPECT_EQ(requestsDuringNotice, kFullRead.size());
    // Three whole full reads in a row, with no interleaving, show that the refreshes ran one at a
    // time.
    std::vector<SimRequestSeen> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), kFullRead.begin(), kFullRead.end());
    }
    EXPECT_EQ(Received(), expected);
}

TEST_F(DeviceRefreshLabTest, WaitsBeforeTakingTheDisplay)
{
    PutState(kBusyDisplay);
    DeviceItem item = RefreshedItem();
    const auto start = std::chrono::steady_clock::now();
    // The last argument is the delay in milliseconds before the display is asked. Mask 0x80 makes
    // exactly one request.
    RefreshDevice(item, 0x80, nullptr, 300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(Received().size(), 1u);
}

} // namespace
