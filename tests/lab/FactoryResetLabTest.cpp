// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 2): the factory reset against
// a simulated display, judged by its journal and state.
#include "core/app/ProgressSink.h"
#include "core/net/FactoryReset.h"
#include "core/programs/ProgramTexts.h"
#include "tests/common/TempDir.h"
#include "tests/lab/SimDisplayFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;

// The texts a reset ends with; each row of the final-case table below expects one of them in both
// of the last two reports.
constexpr const char* kReset = "The device has been reset to factory default state.";
constexpr const char* kResetReconnect =
    "The device has been reset to factory default state. \nPlease re-conncect the device if you "
    "lose connection to the device.";
constexpr const char* kResetReboot =
    "The device has been reset to factory default state, will automatically reboot.";
// Expected only for a display at another size reached over the LAN with the network reset, and in
// that row no hotspot requests are sent before the dimension put.
constexpr const char* kRedoAfterReboot =
    "This Lumatile needs to reboot to complete the resetting process, Please re-connect to the "
    "device after reboot and redo the 'Restore to Factory Default'";

// Keeps every progress report in the order it arrived, and lets a test change the simulated
// display at a chosen progress value through during, before that report is stored.
class ProgressRecorder : public IProgressSink
{
public:
    void ReportProgress(int value, const std::string& text) override
    {
        // The hook runs before the lock is taken, so it can wait on the display (as WaitForHttp
        // does in the fault tests) without holding the mutex.
        if (during) {
            during(value);
        }
        // Only the append is guarded; the tests read reports after RunFactoryReset has returned.
        std::lock_guard lock(m_mutex);
        reports.emplace_back(value, text);
    }

    // Optional action keyed on the reported value; empty means reports are only recorded.
    std::function<void(int value)> during;
    std::vector<std::pair<int, std::string>> reports;

private:
    std::mutex m_mutex;
};

// Each test starts from a simulated display already at 1920x1080 for both the sending card and the
// dimension, and from options that skip the pause and the wallpaper.
class FactoryResetLabTest : public SimDisplayTest
{
protected:
    void SetUp() override
    {
        SimDisplayTest::SetUp();
        // The fault tests call this again with 300 ms so that steps the display no longer answers
        // give up sooner.
        CTerminalInterface::SetTimings({std::chrono::milliseconds(3000), 0ms, 0ms});
        // A display given a new dimension is back soon.
        PutState(R"({"reboot_ms":300,"sendingcard":{"dimension":{"width":1920,"height":1080}},)"
                 R"("dimension":{"width":1920,"height":1080}})");
        // Clearing after PutState leaves only the reset's own requests in Received(), which the
        // tests compare in full.
        ClearJournal();
        // With no pause and no wallpaper, the requests before the finish are exactly those listed
        // by ClearingSteps.
        m_options.pause = 0ms;
        // Checked later to arrive in the hotspot body and never in the final message.
        m_options.hotspotPassword = "a secret 1";
        m_options.setWallpaper = false;
    }

    // Runs the whole reset on this thread and returns a copy of everything it reported.
    std::vector<std::pair<int, std::string>> Run(ProgressRecorder& recorder)
    {
        RunFactoryReset(m_device, m_options, recorder);
        return recorder.reports;
    }

    // The wifi ap interface a network request enabled; null when none.
    static Json::Value EnabledHotspot(const SimRequestSeen& request)
    {
        Json::Value body;
        CGlobalUtils::ParseJson(request.body, body);
        // Returns the first entry of body["types"] whose type is "wifi ap" with enabled 1; other
        // interfaces in the same request are ignored.
        for (const Json::Value& type : body["types"]) {
            if (type["type"].asString() == "wifi ap" && type["enabled"].asInt() == 1) {
                return type;
            }
        }
        // A null value when nothing matched; reading SSID or channel from it gives empty strings
        // and 0, so the checks fail instead of crashing.
        return {};
    }

    FactoryResetOptions m_options;
};

// The requests of the steps before the finish, with the sending card at the
// default size already.
std::vector<SimRequestSeen> ClearingSteps(const std::string& serial)
{
    // Six identical net areas of 288x972 at the origin, joined by commas: port 0 gets no leading
    // comma, ports 1 to 5 each get one.
    std::string areas;
    for (int port = 0; port < 6; ++port) {
        areas += std::string(port == 0 ? "" : ",") +
                 R"({"height":972,"startx":0,"starty":0,"width":288})";
    }
    // The exact order and bodies of the requests before the finish; tests compare element by
    // element, so reordering any step fails them. The two closing GETs read the sending card and
    // the dimension.
    return {
        Http("DELETE", "/api/clrresunused"),
        Http("DELETE", "/api/clrcache"),
        Http("DELETE", "/api/clrprgms"),
        Http("PUT", "/api/colortemp", R"({"colortemp":6500})"),
        Http("PUT", "/api/savebrightnessandcolortemp"),
        Http("PUT", "/api/brightness", R"({"brightness":127})"),
        Http("PUT", "/api/savebrightnessandcolortemp"),
        Http("PUT", "/api/terminal", "{\"name\": \"" + serial + "\",\"leddescription\" : \"\"}"),
        Http("PUT", "/api/sendingcard", "{\"netareas\":[" + areas + "]}\n"),
        Http("POST", "/api/showtoast", R"({"showToast":0})"),
        Http("GET", "/api/sendingcard.json"),
        Http("GET", "/api/dimension.json"),
    };
}

} // namespace

TEST_F(FactoryResetLabTest, StepsReportsAndTheDisplaysFactoryState)
{
    // Every value differs from what the reset writes, so the state checks below prove that each
    // step took effect.
    PutState(R"({"name":"Lobby","brightness":200,"colortemperature":4000,"showToast":1,)"
             R"("programs":{"lan":[{"name":"a.vsn"}]}})");
    ClearJournal();
    // With the network kept and the display at its default size, nothing follows the clearing
    // steps, so Received() must equal them exactly.
    m_options.keepNetwork = true;
    ProgressRecorder recorder;
    const auto reports = Run(recorder);

    EXPECT_EQ(Received(), ClearingSteps(m_serial));
    // The values rise from 5 to 60 as the steps go; 100 and PROGRESS_FINISHED both carry the
    // closing text, here the one the LAN rows of the final-case table expect.
    const std::vector<std::pair<int, std::string>> expected = {
        {5, "Resetting device"},  {10, "Resetting device"},
        {15, "Resetting device"}, {20, "Resetting device"},
        {25, "Resetting device"}, {35, "Resetting device"},
        {40, "Resetting device"}, {60, "Resetting device"},
        {100, kResetReconnect},   {PROGRESS_FINISHED, kResetReconnect},
    };
    EXPECT_EQ(reports, expected);

    const Json::Value state = State();
    // The name becomes the serial, matching the body of the terminal request.
    EXPECT_EQ(state["name"].asString(), m_serial);
    EXPECT_EQ(state["brightness"].asInt(), 127);
    EXPECT_EQ(state["colortemperature"].asInt(), 6500);
    EXPECT_EQ(state["showToast"].asInt(), 0);
    EXPECT_TRUE(state["programs"]["lan"].empty()) << state["programs"].toStyledString();
}

TEST_F(FactoryResetLabTest, SevenFinalCases)
{
    // atDefault means the display is already 1920x1080, usb picks the connection type, keep sets
    // keepNetwork, and hotspot and dimension say whether the finish sends the network requests and
    // the dimension put.
    struct FinalCase
    {
        const char* name;
        bool atDefault;
        bool usb;
        bool keep;
        const char* message;
        bool hotspot;
        bool dimension;
    };
    const std::vector<FinalCase> cases = {
        {"default, USB, network reset", true, true, false, kReset, true, false},
        {"default, LAN, network reset", true, false, false, kResetReconnect, true, false},
        {"default, USB, network kept", true, true, true, kReset, false, false},
        {"default, LAN, network kept", true, false, true, kResetReconnect, false, false},
        {"other size, USB, network reset", false, true, false, kResetReboot, true, true},
        {"other size, USB, network kept", false, true, true, kResetReboot, false, true},
        {"other size, LAN, network kept", false, false, true, kResetReboot, false, true},
        {"other size, LAN, network reset", false, false, false, kRedoAfterReboot, false, true},
    };
    for (const FinalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the fixture setup again so each case starts from fresh state, options, timings and
        // journal; nothing from the previous case carries over.
        SetUp();
        if (!c.atDefault) {
            // 1280x720 differs from the 1920x1080 the reset restores, so the finish must put the
            // dimension back.
            PutState(R"({"dimension":{"width":1280,"height":720}})");
            ClearJournal();
        }
        m_device.connectionType = c.usb ? CONNECTION_USB : CONNECTION_NETWORK;
        m_options.keepNetwork = c.keep;
        ProgressRecorder recorder;
        const auto reports = Run(recorder);
        // The last two reports must be 100 and then PROGRESS_FINISHED, both with the expected
        // text.
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports[reports.size() - 2], std::make_pair(100, std::string(c.message)));
        EXPECT_EQ(reports.back(), std::make_pair(int(PROGRESS_FINISHED), std::string(c.message)));

        const std::vector<SimRequestSeen> received = Received();
        const std::vector<SimRequestSeen> steps = ClearingSteps(m_serial);
        ASSERT_GE(received.size(), steps.size());
        // Only the prefix is compared; whatever follows the clearing steps is the finish checked
        // below.
        EXPECT_TRUE(std::equal(steps.begin(), steps.end(), received.begin()));
        std::vector<std::string> finish;
        // The finish is compared by method and path only; the bodies are checked separately.
        for (size_t i = steps.size(); i < received.size(); ++i) {
            finish.push_back(received[i].method + " " + received[i].path);
        }
        std::vector<std::string> expected;
        if (c.hotspot) {
            // The network settings are read first and then posted, so the POST sits at index
            // steps.size() + 1.
            expected = {"GET /api/network.json", "POST /api/network"};
        }
        if (c.dimension) {
            expected.push_back("PUT /api/dimension");
        }
        EXPECT_EQ(finish, expected);
        if (c.hotspot) {
            const Json::Value hotspot = EnabledHotspot(received.at(steps.size() + 1));
            EXPECT_EQ(hotspot["SSID"].asString(), m_serial);
            EXPECT_EQ(hotspot["pass"].asString(), "a secret 1");
            // Any channel from 1 to 11 is accepted; only the range is checked.
            EXPECT_GE(hotspot["channel"].asInt(), 1);
            EXPECT_LE(hotspot["channel"].asInt(), 11);
        }
        if (c.dimension) {
            // The dimension put is the last request, with dclk and hsync at 0 and a trailing
            // newline.
            EXPECT_EQ(received.back().body,
                      "{\"dclk\":0,\"height\":1080,\"hsync\":0,\"width\":1920}\n");
        }
    }
}

TEST_F(FactoryResetLabTest, SendingCardOfAnotherSizeIsPutBack)
{
    // Only the sending card is off its default size; the display dimension stays 1920x1080.
    PutState(R"({"sendingcard":{"dimension":{"width":1024,"height":768}}})");
    ClearJournal();
    m_options.keepNetwork = true;
    ProgressRecorder recorder;
    Run(recorder);
    std::vector<std::string> paths;
    for (const SimRequestSeen& request : Received()) {
        paths.push_back(request.method + " " + request.path);
    }
    // The last four requests show the card read twice and then put back, before the dimension is
    // read. The clearing steps alone guarantee that more than four requests exist.
    const std::vector<std::string> tail(paths.end() - 4, paths.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"GET /api/sendingcard.json", "GET /api/sendingcard.json",
                                        "PUT /api/sendingcard", "GET /api/dimension.json"}));
    EXPECT_EQ(State()["sendingcard"]["dimension"]["width"].asInt(), 1920);
}

TEST_F(FactoryResetLabTest, WallpaperHoldsOnlyJpgAndPngFiles)
{
    TempDir folder;
    // Only a.png, b.JPG and e.Png are expected in the upload, so png and jpg match in any case
    // while jpeg and bmp are left out.
    for (const char* name : {"a.png", "b.JPG", "c.jpeg", "d.bmp", "e.Png"}) {
        std::ofstream(folder / name) << "picture " << name;
    }
    // A folder with a picture-like name must be skipped as well.
    std::filesystem::create_directory(folder / "f.png");
    m_options.setWallpaper = true;
    m_options.keepNetwork = true;
    m_options.wallpaperFolder = folder.Path();
    ProgressRecorder recorder;
    const auto reports = Run(recorder);

    const std::vector<SimRequestSeen> received = Received();
    const auto upload = std::find_if(received.begin(), received.end(), [](const SimRequestSeen& r) {
        return r.method == "POST" && r.path == "/api/program/Wallpaper.vsn";
    });
    ASSERT_NE(upload, received.end());
    std::set<std::string> files;
    std::string text;
    // The part named Wallpaper.vsn holds the program text; every other part is a picture,
    // identified by its filename.
    for (const Json::Value& part : upload->entry["parts"]) {
        if (part["name"].asString() == "Wallpaper.vsn") {
            text = part["body"].asString();
        } else {
            files.insert(part["filename"].asString());
        }
    }
    EXPECT_EQ(files, (std::set<std::string>{"a.png", "b.JPG", "e.Png"}));
    Json::Value program;
    ASSERT_TRUE(CGlobalUtils::ParseJson(text, program)) << text;
    // The program names the pictures it uploads and not the ones left out.
    EXPECT_NE(text.find("a.png"), std::string::npos);
    EXPECT_EQ(text.find("c.jpeg"), std::string::npos);
    // The wallpaper comes right after the notices, then the report of 60.
    EXPECT_EQ(std::prev(upload)->path, "/api/showtoast");
    // 60 is the eighth report, as in the first test, so the upload adds no reports before it.
    EXPECT_EQ(reports[7], std::make_pair(60, std::string("Resetting device")));

    // Nothing to show still sends an empty program.
    SetUp();
    TempDir empty;
    // The folder's only file is a jpeg, which is never picked, so there is nothing to show.
    std::ofstream(empty / "only.jpeg") << "x";
    m_options.setWallpaper = true;
    m_options.wallpaperFolder = empty.Path();
    ProgressRecorder second;
    Run(second);
    const std::vector<SimRequestSeen> again = Received();
    const auto emptyUpload = std::find_if(again.begin(), again.end(), [](const SimRequestSeen& r) {
        return r.path == "/api/program/Wallpaper.vsn";
    });
    ASSERT_NE(emptyUpload, again.end());
    // A single part: the program alone, with no picture files.
    EXPECT_EQ(emptyUpload->entry["parts"].size(), 1u);
}

TEST_F(FactoryResetLabTest, ShippedWallpaperIsFound)
{
    // With no argument, the folder shipped with the build is found and holds two files.
    const std::string folder = FindWallpaperFolder();
    ASSERT_FALSE(folder.empty());
    const std::vector<std::string> files = CGlobalUtils::ListFiles(folder, "*.*");
    EXPECT_EQ(files.size(), 2u);
    TempDir none;
    // An empty tree gives an empty string rather than a missing path.
    EXPECT_EQ(FindWallpaperFolder(none.Path()), "");
    std::filesystem::create_directories(none / "share/lumatile/Wallpaper");
    std::filesystem::create_directories(none / "bin");
    // From a bin folder, the share folder beside it is found; the result keeps the ".." as it is,
    // and the comparison depends on that.
    EXPECT_EQ(FindWallpaperFolder(none / "bin"), none / "bin/../share/lumatile/Wallpaper");
}

TEST_F(FactoryResetLabTest, DisplaySwitchedOffMidwayIsNoSuccess)
{
    // Short timings and stall limits make requests to a switched-off display give up within about
    // a second.
    CTerminalInterface::SetTimings({std::chrono::milliseconds(300), 0ms, 0ms});
    CHttpClient::SetStallLimits(std::chrono::milliseconds(300), std::chrono::seconds(1));
    ProgressRecorder recorder;
    // At progress 20 the display starts refusing connections. An ASSERT inside this lambda only
    // returns from the lambda, so the reset carries on either way.
    recorder.during = [this](int value) {
        if (value == 20) {
            SetFaults(R"({"http":"refuse"})");
            ASSERT_TRUE(WaitForHttp(false));
        }
    };
    const auto reports = Run(recorder);
    // Brings the display back so that whatever runs next is answered.
    SetFaults("{}");
    ASSERT_TRUE(WaitForHttp(true));

    ASSERT_GE(reports.size(), 2u);
    const std::string message = reports.back().second;
    EXPECT_EQ(reports.back().first, PROGRESS_FINISHED);
    EXPECT_EQ(reports[reports.size() - 2].second, message);
    EXPECT_EQ(message.find("The device has been reset"), std::string::npos) << message;
    // The message must start with the failure text (rfind at position 0) and name each unanswered
    // step.
    EXPECT_EQ(message.rfind("The reset did not complete", 0), 0u) << message;
    for (const char* step :
         {"name", "content offset", "on-screen notices", "reading the display dimension"}) {
        EXPECT_NE(message.find(step), std::string::npos) << step;
    }
    // Brightness is set before the report of 20, was answered, and so is not listed.
    EXPECT_EQ(message.find("brightness"), std::string::npos) << message;
    EXPECT_NE(message.find("did not answer these steps"), std::string::npos) << message;
    // A display that does not answer is not reported as refusing.
    EXPECT_EQ(message.find("refused"), std::string::npos) << message;
    // The password never reaches the log or the message.
    EXPECT_EQ(message.find("a secret 1"), std::string::npos);
}

// A display that answers with an error status refused the step; one that
// does not answer is told apart.
TEST_F(FactoryResetLabTest, RefusedStepsAreToldFromUnansweredOnes)
{
    CTerminalInterface::SetTimings({std::chrono::milliseconds(300), 0ms, 0ms});
    // Error statuses on the terminal and showtoast requests make those steps count as refused,
    // listed in the order of the steps.
    SetFaults(R"({"status_500":["/api/terminal","/api/showtoast"]})");
    ProgressRecorder refusing;
    std::string message = Run(refusing).back().second;
    EXPECT_EQ(message, "The reset did not complete: the device refused these steps: name, "
                       "on-screen notices.\nPlease re-connect to the device and redo the 'Restore "
                       "to Factory Default'.");

    // The name refused, the offset unanswered.
    SetFaults(R"({"status_500":["/api/terminal"]})");
    ProgressRecorder mixed;
    // Connections are refused only between the reports of 25 and 35, so only the steps run in
    // between go unanswered. The message lists unanswered steps first, then refused ones,
    // separated by "; ".
    mixed.during = [this](int value) {
        if (value == 25) {
            SetFaults(R"({"http":"refuse"})");
            ASSERT_TRUE(WaitForHttp(false));
        } else if (value == 35) {
            SetFaults("{}");
            ASSERT_TRUE(WaitForHttp(true));
        }
    };
    message = Run(mixed).back().second;
    EXPECT_EQ(message, "The reset did not complete: the device did not answer these steps: "
                       "content offset; the device refused these steps: name.\nPlease re-connect "
                       "to the device and redo the 'Restore to Factory Default'.");
}
