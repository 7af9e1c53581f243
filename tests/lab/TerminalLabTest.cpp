// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 2): the display's REST client
// against a simulated display, judged by the bytes the display received and
// by what the client makes of the display's answers and silences.
#include "core/net/TerminalInterface.h"

#include "core/app/Log.h"
#include "core/app/Startup.h"
#include "core/app/UserFolders.h"
#include "core/programs/ProgramTexts.h"
#include "tests/common/TempDir.h"
#include "tests/lab/SimDisplayFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The net areas of the lab's panel (six ports, 288 x 972) starting at x, y.
std::string SixAreas(int x, int y)
{
    // Builds six JSON objects with identical start and size, one per port, joined by commas but
    // without the enclosing brackets, which each caller adds. For example, SixAreas(100, 50)
    // yields six copies of {"height":972,"startx":100,"starty":50,"width":288}. The keys are in
    // alphabetical order because the expected bodies are compared byte for byte with what the
    // display received.
    std::string areas;
    for (int i = 0; i < 6; ++i) {
        // Only the first object gets no leading comma, so the result drops straight into "[" ...
        // "]".
        areas += std::string(i == 0 ? "" : ",") + R"({"height":972,"startx":)" + std::to_string(x) +
                 R"(,"starty":)" + std::to_string(y) + R"(,"width":288})";
    }
    // The count is fixed at six and does not follow m_device.port_count. The zero-port cases
    // therefore expect bodies that do not use this helper.
    return areas;
}

// A configuration with the access point on and a LAN without "ips".
const std::string kApAndLan =
    R"({"network":{"types":[{"type":"wifi ap","SSID":"AP1","pass":"pw","channel":6,"enabled":1,"isstatic":0},)"
    R"({"type":"lan","enabled":1,"isstatic":0}]}})";
// The display's factory configuration: access point, Wi-Fi client, LAN.
const std::string kThreeInterfaces =
    R"({"network":{"types":[{"type":"wifi ap","SSID":"AP1","pass":"pw","channel":6,"enabled":0,"isstatic":0,"ips":{}},)"
    R"({"type":"wifi","SSID":"","pass":"","channel":0,"enabled":0,"isstatic":0,"ips":{}},)"
    R"({"type":"lan","enabled":1,"isstatic":0,"ips":{}}]}})";

// Holds one double quote pair and one backslash. The expected PUT body carries them escaped as \"
// and \\, and the display's state must report the unescaped text.
const std::string kNameWithQuotes = "Lobby \"East\" \\ 1";
const std::string kLongUtf8Name = "Grüße " + std::string(120, 'x');

// One row of the write table. The loop applies state and faults, then sets the port count, runs
// act on a fresh interface, and compares the journal with expected. It then lifts the faults and
// runs effect against the display's state.
struct WriteCase
{
    // Passed to SCOPED_TRACE, so a failing expectation names the row it came from.
    const char* name;
    // Set on the display before the request; empty for none.
    std::string state;
    // A fault object for the simulator, such as status_500 on one path. Empty means none. It is
    // applied after state, so a state write is never refused by the fault it sets up.
    std::string faults;
    // Copied into m_device.port_count before the interface is built. A value of 0 makes
    // SetSendingCardStart send "null" and return false, and makes SetSendingCardDimension send
    // only the dimension.
    int32_t portCount;
    // Runs the operation under test. Some lambdas also check the return value with EXPECT, which
    // reports against the row named in the trace.
    std::function<void(CTerminalInterface&)> act;
    // Compared with Received() using SimRequestSeen's ==, which ignores arrival time. Order and
    // count must match exactly.
    std::vector<SimRequestSeen> expected;
    // What the display must hold afterwards; null for no check.
    std::function<void(const Json::Value& state)> effect;
};

// An empty subclass that only gives the lab tests their own suite name under TEST_F.
class TerminalLabTest : public SimDisplayTest
{
};

// Each row checks the bytes on the wire and, where effect is set, that the display acted on them.
TEST_F(TerminalLabTest, WritesReachTheDisplayExactly)
{
    // Built once. The three PostProgramText rows capture it by reference, which stays valid
    // because cases lives in the same scope as programText.
    const std::string programText = CProgramTexts::BuildIdentityProgramJson("hello");
    // The rows run in this order against one display. State left by one row, such as programs or
    // network, stays unless the next row sets its own state.
    const std::vector<WriteCase> cases = {
        {"name with quotes and a backslash",
         "",
         "",
         6,
         [](CTerminalInterface& t) { t.SetTerminalName(kNameWithQuotes); },
         {Http("PUT", "/api/terminal", R"({"name": "Lobby \"East\" \\ 1","leddescription" : ""})")},
         [](const Json::Value& s) {
             // Reading the name back unescaped shows that the display parsed the escaped body as
             // JSON and not as raw text.
             EXPECT_EQ(s["name"].asString(), kNameWithQuotes);
             EXPECT_EQ(s["leddescription"].asString(), "");
         }},
        {"long UTF-8 name, bytes as they are",
         "",
         "",
         6,
         [](CTerminalInterface& t) { t.SetTerminalName(kLongUtf8Name); },
         {Http("PUT", "/api/terminal",
               "{\"name\": \"" + kLongUtf8Name + "\",\"leddescription\" : \"\"}")},
         [](const Json::Value& s) { EXPECT_EQ(s["name"].asString(), kLongUtf8Name); }},
        {"DisableToasts",
         R"({"showToast":1})",
         "",
         6,
         [](CTerminalInterface& t) { t.DisableToasts(); },
         {Http("POST", "/api/showtoast", R"({"showToast":0})")},
         [](const Json::Value& s) { EXPECT_EQ(s["showToast"].asInt(), 0); }},
        {"SetBrightness",
         "",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_TRUE(t.SetBrightness(127)); },
         {Http("PUT", "/api/brightness", R"({"brightness":127})"),
          Http("PUT", "/api/savebrightnessandcolortemp")},
         [](const Json::Value& s) { EXPECT_EQ(s["saved"]["brightness"].asInt(), 127); }},
        {"SetColorTemp",
         "",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_TRUE(t.SetColorTemp(5000)); },
         {Http("PUT", "/api/colortemp", R"({"colortemp":5000})"),
          Http("PUT", "/api/savebrightnessandcolortemp")},
         [](const Json::Value& s) { EXPECT_EQ(s["saved"]["colortemperature"].asInt(), 5000); }},
        {"SetRtc",
         "",
         "",
         6,
         [](CTerminalInterface& t) { t.SetRtc("2024-05-06 07:08:09", 8, 1, 1); },
         {Http("PUT", "/api/rtc",
               "{\"isautotime\":1,\"isautotimezone\":1,\"time\":\"2024-05-06 "
               "07:08:09\",\"timezone\":8}\n")},
         [](const Json::Value& s) { EXPECT_EQ(s["rtc"]["timezone"].asInt(), 8); }},
        {"SetInputModeHdmi",
         R"({"inputmode":"dvi"})",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_TRUE(t.SetInputModeHdmi()); },
         {Http("PUT", "/api/inputmode", R"({"inputmode":"hdmi"})")},
         [](const Json::Value& s) { EXPECT_EQ(s["inputmode"].asString(), "hdmi"); }},
        {"SetInputModeDvi",
         R"({"inputmode":"hdmi"})",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_TRUE(t.SetInputModeDvi()); },
         {Http("PUT", "/api/inputmode", R"({"inputmode":"dvi"})")},
         [](const Json::Value& s) { EXPECT_EQ(s["inputmode"].asString(), "dvi"); }},
        {"ClearStorage",
         R"({"programs":{"lan":[{"name":"a.vsn"}]}})",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_TRUE(t.ClearStorage()); },
         {Http("DELETE", "/api/clrresunused"), Http("DELETE", "/api/clrcache"),
          Http("DELETE", "/api/clrprgms")},
         [](const Json::Value& s) { EXPECT_EQ(s["programs"]["lan"].size(), 0u); }},
        {"SetSendingCardStart, one area per port",
         "",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_TRUE(t.SetSendingCardStart(100, 50)); },
         {Http("PUT", "/api/sendingcard", "{\"netareas\":[" + SixAreas(100, 50) + "]}\n")},
         [](const Json::Value& s) {
             // ASSERT in a void lambda returns only from the lambda. A short array then stops
             // before the index 5 read, and the remaining rows still run.
             ASSERT_EQ(s["sendingcard"]["netareas"].size(), 6u);
             // The last of the six areas carrying startx 100 shows that the offset reached every
             // port, not only the first.
             EXPECT_EQ(s["sendingcard"]["netareas"][5]["startx"].asInt(), 100);
         }},
        {"SetSendingCardStart without ports",
         "",
         "",
         0,
         [](CTerminalInterface& t) { EXPECT_FALSE(t.SetSendingCardStart(100, 50)); },
         {Http("PUT", "/api/sendingcard", "null\n")},
         nullptr},
        {"SetSendingCardDimension keeps the offset",
         R"({"sendingcard":{"netareas":[{"startx":30,"starty":40,"width":288,"height":972}]}})",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_TRUE(t.SetSendingCardDimension(1280, 720)); },
         {Http("GET", "/api/sendingcard.json"),
          Http("PUT", "/api/sendingcard",
               R"({"dimension":{"height":720,"width":1280},"netareas":[)" + SixAreas(30, 40) +
                   "]}\n")},
         [](const Json::Value& s) {
             // The dimension lands in the state while the six areas are still present, so the PUT
             // did not drop the net areas.
             EXPECT_EQ(s["sendingcard"]["dimension"]["width"].asInt(), 1280);
             EXPECT_EQ(s["sendingcard"]["netareas"].size(), 6u);
         }},
        {"SetSendingCardDimension when the offset cannot be read",
         "",
         R"({"status_500":["/api/sendingcard.json"]})",
         6,
         [](CTerminalInterface& t) { t.SetSendingCardDimension(1280, 720); },
         {Http("GET", "/api/sendingcard.json"),
          Http("PUT", "/api/sendingcard",
               R"({"dimension":{"height":720,"width":1280},"netareas":[)" + SixAreas(0, 0) +
                   "]}\n")},
         nullptr},
        {"SetSendingCardDimension without ports",
         "",
         "",
         0,
         [](CTerminalInterface& t) { t.SetSendingCardDimension(1280, 720); },
         {Http("GET", "/api/sendingcard.json"),
          Http("PUT", "/api/sendingcard", "{\"dimension\":{\"height\":720,\"width\":1280}}\n")},
         nullptr},
        {"SetLanDhcp sends the others along disabled",
         kApAndLan,
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_EQ(t.SetLanDhcp(), NetworkWrite::kAccepted); },
         {Http("GET", "/api/network.json"),
          Http(
              "POST", "/api/network",
              R"({"types":[{"SSID":"AP1","channel":6,"enabled":0,"ips":{},"isstatic":0,"pass":"pw","type":"wifi ap"},)"
              R"({"enabled":1,"ips":{},"isstatic":0,"type":"lan"}]})"
              "\n")},
         [](const Json::Value& s) { EXPECT_EQ(s["network"]["types"].size(), 2u); }},
        {"SetLanStatic",
         kThreeInterfaces,
         "",
         6,
         [](CTerminalInterface& t) {
             // The expected POST keeps the Wi-Fi entries as read, in their order. Only the LAN
             // entry changes, gaining isstatic 1 and the three addresses in alphabetical key
             // order.
             EXPECT_EQ(t.SetLanStatic("10.1.2.3", "255.255.255.0", "10.1.2.1"),
                       NetworkWrite::kAccepted);
         },
         {Http("GET", "/api/network.json"),
          Http(
              "POST", "/api/network",
              R"({"types":[{"SSID":"AP1","channel":6,"enabled":0,"ips":{},"isstatic":0,"pass":"pw","type":"wifi ap"},)"
              R"({"SSID":"","channel":0,"enabled":0,"ips":{},"isstatic":0,"pass":"","type":"wifi"},)"
              R"({"enabled":1,"ips":{"gateway":"10.1.2.1","ip":"10.1.2.3","mask":"255.255.255.0"},"isstatic":1,"type":"lan"}]})"
              "\n")},
         nullptr},
        {"SetWifiAp",
         kThreeInterfaces,
         "",
         6,
         [](CTerminalInterface& t) {
             // The expected POST lists the other interfaces first, each disabled, and appends the
             // access point last with enabled 1 and the new SSID, password and channel.
             EXPECT_EQ(t.SetWifiAp("LT-1", "secret", 11), NetworkWrite::kAccepted);
         },
         {Http("GET", "/api/network.json"),
          Http(
              "POST", "/api/network",
              R"({"types":[{"SSID":"","channel":0,"enabled":0,"ips":{},"isstatic":0,"pass":"","type":"wifi"},)"
              R"({"enabled":0,"ips":{},"isstatic":0,"type":"lan"},)"
              R"({"SSID":"LT-1","channel":11,"enabled":1,"ips":{},"isstatic":0,"pass":"secret","type":"wifi ap"}]})"
              "\n")},
         nullptr},
        {"SetWifiAp sends nothing when the configuration cannot be read",
         kThreeInterfaces,
         R"({"status_500":["/api/network.json"]})",
         6,
         [](CTerminalInterface& t) {
             // The failed read leaves kUnread and only the GET in the journal. The effect then
             // checks that all three interfaces are still on the display.
             EXPECT_EQ(t.SetWifiAp("LT-1", "secret", 11), NetworkWrite::kUnread);
         },
         {Http("GET", "/api/network.json")},
         [](const Json::Value& s) { EXPECT_EQ(s["network"]["types"].size(), 3u); }},
        {"SetWifiAp alone when the configuration cannot be read, for the reset",
         kThreeInterfaces,
         R"({"status_500":["/api/network.json"]})",
         6,
         [](CTerminalInterface& t) {
             // With kAloneIfUnread the failed read no longer blocks the write. The POST holds the
             // access point alone, and the result is kAccepted.
             EXPECT_EQ(t.SetWifiAp("LT-1", "secret", 11, NetworkMerge::kAloneIfUnread),
                       NetworkWrite::kAccepted);
         },
         {Http("GET", "/api/network.json"),
          Http(
              "POST", "/api/network",
              R"({"types":[{"SSID":"LT-1","channel":11,"enabled":1,"ips":{},"isstatic":0,"pass":"secret","type":"wifi ap"}]})"
              "\n")},
         nullptr},
        {"SetWifiClient",
         kThreeInterfaces,
         "",
         6,
         [](CTerminalInterface& t) {
             // As with the access point, the others are sent disabled and the client entry goes
             // last. Its channel is 0 because SetWifiClient takes none.
             EXPECT_EQ(t.SetWifiClient("Office", "pw2"), NetworkWrite::kAccepted);
         },
         {Http("GET", "/api/network.json"),
          Http(
              "POST", "/api/network",
              R"({"types":[{"SSID":"AP1","channel":6,"enabled":0,"ips":{},"isstatic":0,"pass":"pw","type":"wifi ap"},)"
              R"({"enabled":0,"ips":{},"isstatic":0,"type":"lan"},)"
              R"({"SSID":"Office","channel":0,"enabled":1,"ips":{},"isstatic":0,"pass":"pw2","type":"wifi"}]})"
              "\n")},
         nullptr},
        {"ActivateLanProgram with a space",
         R"({"programs":{"lan":[{"name":"My Show.vsn"}]}})",
         "",
         6,
         [](CTerminalInterface& t) { t.ActivateLanProgram("My Show"); },
         {Http("PUT", "/api/vsns/sources/lan/vsns/My%20Show.vsn/activated")},
         [](const Json::Value& s) { EXPECT_EQ(s["playing"]["name"].asString(), "My Show.vsn"); }},
        {"ActivateLanProgram with '#' and '?'",
         R"({"programs":{"lan":[{"name":"Show #2?.vsn"}]}})",
         "",
         6,
         [](CTerminalInterface& t) { t.ActivateLanProgram("Show #2?"); },
         {Http("PUT", "/api/vsns/sources/lan/vsns/Show%20%232%3F.vsn/activated")},
         [](const Json::Value& s) { EXPECT_EQ(s["playing"]["name"].asString(), "Show #2?.vsn"); }},
        {"ActivateUsbProgram",
         R"({"programs":{"usb":[{"name":"usb.vsn"}]}})",
         "",
         6,
         [](CTerminalInterface& t) { EXPECT_EQ(t.ActivateUsbProgram(), "usb"); },
         {Http("PUT", "/api/vsns/sources/usb/vsns/usb.vsn/activated")},
         [](const Json::Value& s) { EXPECT_EQ(s["playing"]["source"].asString(), "usb"); }},
        {"DeleteLanProgram",
         R"({"programs":{"lan":[{"name":"My Show.vsn"},{"name":"b.vsn"}]}})",
         "",
         6,
         [](CTerminalInterface& t) { t.DeleteLanProgram("My Show"); },
         {Http("DELETE", "/api/vsns/sources/lan/vsns/My%20Show.vsn")},
         [](const Json::Value& s) {
             // After the delete only the other program remains, which shows that the
             // percent-encoded path named the right file.
             ASSERT_EQ(s["programs"]["lan"].size(), 1u);
             EXPECT_EQ(s["programs"]["lan"][0]["name"].asString(), "b.vsn");
         }},
        {"PostProgramText of the test program, '$' as it is",
         R"({"programs":{"lan":[]}})",
         "",
         6,
         [&](CTerminalInterface& t) { t.PostProgramText("$SYS$TEST_MODE.vsn", programText); },
         {Http("POST", "/api/program/$SYS$TEST_MODE.vsn", programText)},
         [](const Json::Value& s) {
             // A '$' in the name goes into the path unencoded. The display still finds the program
             // and starts playing it.
             EXPECT_EQ(s["playing"]["name"].asString(), "$SYS$TEST_MODE.vsn");
         }},
        {"PostProgramText with a space",
         R"({"programs":{"lan":[]}})",
         "",
         6,
         [&](CTerminalInterface& t) { t.PostProgramText("My Show.vsn", programText); },
         {Http("POST", "/api/program/My%20Show.vsn", programText)},
         [](const Json::Value& s) {
             // The path carries %20, but the display stores the decoded name with the space.
             ASSERT_EQ(s["programs"]["lan"].size(), 1u);
             EXPECT_EQ(s["programs"]["lan"][0]["name"].asString(), "My Show.vsn");
         }},
        {"PostProgramText with '#'",
         R"({"programs":{"lan":[]}})",
         "",
         6,
         [&](CTerminalInterface& t) { EXPECT_TRUE(t.PostProgramText("Show #2.vsn", programText)); },
         {Http("POST", "/api/program/Show%20%232.vsn", programText)},
         [](const Json::Value& s) {
             // '#' becomes %23 in the path. Unencoded, it would start a URL fragment and cut the
             // name short.
             ASSERT_EQ(s["programs"]["lan"].size(), 1u);
             EXPECT_EQ(s["programs"]["lan"][0]["name"].asString(), "Show #2.vsn");
         }},
    };

    // Per row: state, faults, journal cleared, port count, fresh interface, act, compare, faults
    // lifted, effect. Lifting the faults before effect and before the next row keeps one row's
    // fault from touching later reads.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty state string skips the PUT, so the display keeps whatever earlier rows left.
        if (!c.state.empty()) {
            PutState(c.state);
        }
        if (!c.faults.empty()) {
            SetFaults(c.faults);
        }
        // Cleared after the setup requests, so the comparison sees only what act sent.
        ClearJournal();
        // m_device is shared by all rows, so each row sets its own count rather than inheriting
        // the previous one.
        m_device.port_count = c.portCount;
        // Built after port_count is set, so this row's count is the one the interface sees.
        CTerminalInterface terminal(m_device);
        c.act(terminal);
        // Received() defaults to "http" and compares without arrival times.
        EXPECT_EQ(Received(), c.expected);
        // Also needed before the next row's PutState, which is otherwise sent while this row's
        // fault is still active.
        SetFaults("{}");
        // Rows with nullptr only check the wire bytes.
        if (c.effect) {
            c.effect(State());
        }
    }
}

// Setting the dimension makes the simulated display restart once and keep the new size.
TEST_F(TerminalLabTest, NewDimensionRestartsTheDisplay)
{
    // reboot_ms makes the simulator restart after a dimension change, and reboots starts from 0.
    // The next test's SetUp waits for the restart to end.
    PutState(R"({"reboot_ms":200,"reboots":0})");
    CTerminalInterface terminal(m_device);
    // Sends one PUT with width and height; dclk and hsync go as 0.
    EXPECT_TRUE(terminal.SetDimension(1280, 720));
    // Wrapped in an explicit vector because the initializer list is passed to EXPECT_EQ.
    EXPECT_EQ(Received(), std::vector<SimRequestSeen>{
                              Http("PUT", "/api/dimension",
                                   "{\"dclk\":0,\"height\":720,\"hsync\":0,\"width\":1280}\n")});
    // Read through the second display, which still answers while the first is restarting.
    const Json::Value state = State();
    // Exactly one restart: a second PUT or a retry would show as 2.
    EXPECT_EQ(state["reboots"].asInt(), 1);
    EXPECT_EQ(state["dimension"]["width"].asInt(), 1280);
    EXPECT_EQ(state["dimension"]["height"].asInt(), 720);
}

// The pauses between requests that belong together, at their default lengths.
TEST_F(TerminalLabTest, PausesBetweenRequestsThatBelongTogether)
{
    // A name, the exact number of requests the call must make, and the smallest gap in
    // milliseconds between any two consecutive arrivals.
    struct PauseCase
    {
        const char* name;
        std::function<void(CTerminalInterface&)> act;
        // The count is checked with ASSERT, because the gap loop indexes the requests and needs
        // the exact number.
        size_t requests;
        // Applies to every gap. ClearStorage's three requests give two gaps, each of which must be
        // at least 200.
        int64_t pauseMs;
    };
    // The writes that save or read before writing wait 200 ms between requests, while
    // SetSendingCardDimension's read and write wait 100 ms. SetUp resets the timings to their
    // defaults, so these are the default lengths.
    const std::vector<PauseCase> cases = {
        {"SetBrightness", [](CTerminalInterface& t) { t.SetBrightness(10); }, 2, 200},
        {"SetColorTemp", [](CTerminalInterface& t) { t.SetColorTemp(6000); }, 2, 200},
        {"ClearStorage", [](CTerminalInterface& t) { t.ClearStorage(); }, 3, 200},
        {"SetSendingCardDimension",
         [](CTerminalInterface& t) { t.SetSendingCardDimension(1920, 1080); }, 2, 100},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearJournal();
        CTerminalInterface terminal(m_device);
        c.act(terminal);
        const std::vector<SimRequestSeen> requests = Received();
        // An ASSERT failure here ends the whole test, so later rows are not run.
        ASSERT_EQ(requests.size(), c.requests);
        for (size_t i = 1; i < requests.size(); ++i) {
            // Arrival times come from the simulator's journal. For example, SetBrightness arrivals
            // at 1000 and 1210 give 210, which passes against 200.
            EXPECT_GE(requests[i].timeMs - requests[i - 1].timeMs, c.pauseMs) << i;
        }
    }
}

// Every getter fills its outputs from one GET, and the journal shows those GETs in call order.
TEST_F(TerminalLabTest, ReadsReportTheDisplaysState)
{
    // Brightness, colour temperature, output dimension, sending-card dimension and clock are all
    // set to distinct values so that no output can pass by matching another.
    PutState(
        R"({"brightness":128,"colortemperature":5000,"dimension":{"width":1280,"height":720},)"
        R"("sendingcard":{"dimension":{"width":800,"height":600}},)"
        R"("rtc":{"time":"2024-05-06 07:08:09","timezone":8,"isautotimezone":0,"isautotime":1}})");
    CTerminalInterface terminal(m_device);

    int32_t brightness = -1;
    int32_t colorTemp = -1;
    // Fills both outputs from one request, brightnessandcolortemp.json.
    EXPECT_TRUE(terminal.GetBrightnessAndColorTemp(brightness, colorTemp));
    EXPECT_EQ(brightness, 128);
    EXPECT_EQ(colorTemp, 5000);

    int32_t width = -1;
    int32_t height = -1;
    // GetDimension and GetSendingCardDimension reuse width and height. The second call must
    // overwrite 1280 x 720 with 800 x 600.
    EXPECT_TRUE(terminal.GetDimension(width, height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_TRUE(terminal.GetSendingCardDimension(width, height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);

    Json::Value rtc;
    // GetRtc returns the answer as text rather than fields, so the test parses it itself.
    ASSERT_TRUE(CGlobalUtils::ParseJson(terminal.GetRtc(), rtc));
    EXPECT_EQ(rtc["time"].asString(), "2024-05-06 07:08:09");
    EXPECT_EQ(rtc["timezone"], Json::Value("8")); // text, as the display writes it
    EXPECT_EQ(rtc["isautotimezone"].asInt(), 0);

    // Four getters make exactly four GETs, with no retries and no extra reads.
    EXPECT_EQ(Received(), (std::vector<SimRequestSeen>{
                              Http("GET", "/api/brightnessandcolortemp.json"),
                              Http("GET", "/api/dimension.json"),
                              Http("GET", "/api/sendingcard.json"),
                              Http("GET", "/api/rtc.json"),
                          }));
}

// GetInputMode gives 2 only for the exact text "hdmi" and 0 for everything else.
TEST_F(TerminalLabTest, InputModeIsHdmiOnlyForExactlyHdmi)
{
    // The comparison is case-sensitive: "HDMI" gives 0, as do "dvi" and an empty mode.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"hdmi", 2}, {"HDMI", 0}, {"dvi", 0}, {"", 0}};
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(mode);
        // The mode is spliced into JSON unescaped, which works only because none of these strings
        // holds a quote or a backslash.
        PutState(R"({"inputmode":")" + mode + "\"}");
        ClearJournal();
        CTerminalInterface terminal(m_device);
        EXPECT_EQ(terminal.GetInputMode(), expected);
        // One GET per call and nothing else.
        EXPECT_EQ(Received(), std::vector<SimRequestSeen>{Http("GET", "/api/inputmode.json")});
    }
}

// The offset comes from the first net area and is clamped to 0..max_width and 0..max_height of the
// device record.
TEST_F(TerminalLabTest, ContentOffsetIsClampedToTheRecordsBounds)
{
    struct ClampCase
    {
        // startx and starty go into the first net area, maxWidth and maxHeight into the device
        // record, and x and y are the expected results.
        int startx, starty, maxWidth, maxHeight, x, y;
    };
    // Rows: -5 rises to 0 and 5000 falls to 1080; values in range pass through; values equal to
    // the bounds are kept, so the bounds are inclusive; maxima of 0 force 0,0.
    const std::vector<ClampCase> cases = {
        {-5, 5000, 1920, 1080, 0, 1080},
        {100, 50, 1920, 1080, 100, 50},
        {1920, 1080, 1920, 1080, 1920, 1080},
        {100, 50, 0, 0, 0, 0},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.startx) + "," + std::to_string(c.starty));
        // The second area at 7,7 never shows up in an expected result, so only the first area is
        // read.
        PutState(
            R"({"sendingcard":{"netareas":[{"startx":)" + std::to_string(c.startx) +
            R"(,"starty":)" + std::to_string(c.starty) +
            R"(,"width":288,"height":972},{"startx":7,"starty":7,"width":288,"height":972}]}})");
        // These changes persist on m_device for the rest of this test only; the next test's SetUp
        // sets them again.
        m_device.max_width = c.maxWidth;
        m_device.max_height = c.maxHeight;
        CTerminalInterface terminal(m_device);
        // Seeded with 3, which no row expects, so an output that is never written is caught.
        int32_t x = 3;
        int32_t y = 3;
        // The return value is 0 in every row, clamped or not.
        EXPECT_EQ(terminal.GetSendingCardStart(x, y), 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// Programs come back source by source, in the display's order, with the playing one and the $SYS$
// ones flagged.
TEST_F(TerminalLabTest, ProgramListFollowsSourcesAndPlayingName)
{
    // Two LAN entries, one USB entry and an empty usb-synced list. The playing record names the
    // LAN program a.vsn.
    PutState(
        R"({"programs":{"lan":[{"name":"a.vsn","size":10,"md5":"m1"},{"name":"$SYS$WHITE.vsn"}],)"
        R"("usb":[{"name":"abc","size":3}],"usb-synced":[]},)"
        R"("playing":{"source":"lan","name":"a.vsn"}})");
    CTerminalInterface terminal(m_device);
    const std::vector<DeviceProgram> programs = terminal.ListDevicePrograms();
    // Three, not four: the empty usb-synced list adds nothing.
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].source, "lan");
    EXPECT_EQ(programs[0].fileName, "a.vsn");
    // shortName drops ".vsn", while "abc" has no such ending and is kept whole.
    EXPECT_EQ(programs[0].shortName, "a");
    EXPECT_EQ(programs[0].size, 10);
    EXPECT_EQ(programs[0].md5, "m1");
    // playing is set only where both source and name match the playing record.
    EXPECT_TRUE(programs[0].playing);
    EXPECT_FALSE(programs[0].system);
    EXPECT_EQ(programs[1].shortName, "$SYS$WHITE");
    EXPECT_FALSE(programs[1].playing);
    // A name starting with $SYS$ is flagged as system and still listed.
    EXPECT_TRUE(programs[1].system);
    EXPECT_EQ(programs[2].source, "usb");
    EXPECT_EQ(programs[2].shortName, "abc");
    // Size is taken per entry. The LAN entry without one is not checked here.
    EXPECT_EQ(programs[2].size, 3);
}

// One entry per interface in the answer, in order, with its kind derived from type, enabled and
// isstatic.
TEST_F(TerminalLabTest, NetworkStatusReadsEveryInterface)
{
    PutState(
        R"({"network":{"types":[{"type":"wifi ap","SSID":"AP1","pass":"pw","channel":6,"enabled":1,"isstatic":0,"ips":{}},)"
        R"({"type":"wifi","SSID":"Office","pass":"secret","channel":0,"enabled":1,"isstatic":0,"ips":{}},)"
        R"({"type":"lan","enabled":1,"isstatic":1,"ips":{"ip":"10.1.2.3","mask":"255.255.255.0","gateway":"10.1.2.1"}},)"
        R"({"type":"lan","enabled":0,"isstatic":0,"ips":{}},)"
        R"({"type":"modem","enabled":0}]}})");
    CTerminalInterface terminal(m_device);
    const std::vector<NetworkInterface> status = terminal.GetNetworkStatus();
    // All five come back, including the disabled LAN and the unknown modem type.
    ASSERT_EQ(status.size(), 5u);

    EXPECT_EQ(status[0].kind, NETWORK_KIND_ACCESS_POINT);
    EXPECT_TRUE(status[0].enabled);
    EXPECT_EQ(status[0].type, "wifi ap");
    // An enabled interface is reported up.
    EXPECT_EQ(status[0].operstate, "up");
    EXPECT_EQ(status[0].ssid, "AP1");
    EXPECT_EQ(status[0].pass, "pw");
    EXPECT_EQ(status[0].channel, 6);
    // The state put above gives the access point empty ips, so this address comes from the
    // display's answer.
    EXPECT_EQ(status[0].ip, "192.168.43.1");
    EXPECT_FALSE(status[0].mac.empty());

    EXPECT_EQ(status[1].kind, NETWORK_KIND_WIFI_CLIENT);
    EXPECT_EQ(status[1].ssid, "Office");
    // The client's password comes back as "*" even though the state holds "secret", while the
    // access point's password is returned in clear.
    EXPECT_EQ(status[1].pass, "*");
    // The state put 0, so this channel also comes from the display's answer.
    EXPECT_EQ(status[1].channel, 9);

    EXPECT_EQ(status[2].kind, NETWORK_KIND_LAN_STATIC);
    EXPECT_EQ(status[2].ip, "10.1.2.3");
    EXPECT_EQ(status[2].mask, "255.255.255.0");
    EXPECT_EQ(status[2].gateway, "10.1.2.1");
    EXPECT_EQ(status[2].broadcast, "10.1.2.255");

    // A disabled LAN that is not static still classifies as DHCP, but is down and has no address.
    EXPECT_EQ(status[3].kind, NETWORK_KIND_LAN_DHCP);
    EXPECT_FALSE(status[3].enabled);
    EXPECT_EQ(status[3].operstate, "down");
    EXPECT_EQ(status[3].ip, "");

    // An unrecognised type maps to the unknown kind and keeps its type text.
    EXPECT_EQ(status[4].kind, NETWORK_KIND_UNKNOWN);
    EXPECT_EQ(status[4].type, "modem");
}

// What every operation gives when the display does not answer, answers with
// status 500 or sends text that is not JSON.
TEST_F(TerminalLabTest, PasswordsNeverReachTheTraceLogAndTheLogIsTheUsersAlone)
{
    // The temporary directory becomes XDG_DATA_HOME, so the logs folder and log file land inside
    // it.
    TempDir home;
    // The previous value is kept, or its absence is noted, so that it can be restored exactly
    // before any assertion that can return.
    const char* previousHome = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> restoreHome =
        previousHome != nullptr ? std::optional<std::string>(previousHome) : std::nullopt;
    ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
    // A log an older version left readable by everyone.
    const std::string logPath = CUserFolders::LogsFolder() + "/Lumatile.log";
    // The folder must exist before open, which does not create directories.
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(CUserFolders::LogsFolder()));
    // The file is created world-readable, and fchmod sets 0644 explicitly because the umask may
    // have narrowed the mode given to open.
    const int old = ::open(logPath.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(old, 0);
    ASSERT_EQ(::fchmod(old, 0644), 0);
    ::close(old);
    // Takes over the existing file. The final check expects its mode to be narrowed to 0600 by the
    // time the test ends.
    CStartup::PrepareLog("4");

    // Distinct passwords on the access point and the client, so each one can be searched for in
    // the log separately.
    PutState(
        R"({"network":{"types":[{"type":"wifi ap","SSID":"AP1","pass":"hotspot-secret-123","channel":6,"enabled":1,"isstatic":0,"ips":{}},)"
        R"({"type":"wifi","SSID":"Office","pass":"wifi-secret-456","channel":0,"enabled":0,"isstatic":0,"ips":{}},)"
        R"({"type":"lan","enabled":0,"isstatic":0,"ips":{}}]}})");
    CTerminalInterface terminal(m_device);
    const std::vector<NetworkInterface> status = terminal.GetNetworkStatus();
    ASSERT_FALSE(status.empty());
    // The returned status keeps the access point's password in clear; masking applies only to what
    // is logged.
    EXPECT_EQ(status[0].pass, "hotspot-secret-123");
    // Both writes read the configuration first, which gives the two logged responses, and send new
    // passwords that must not be logged either.
    EXPECT_EQ(terminal.SetWifiClient("Lobby", "client-secret-789"), NetworkWrite::kAccepted);
    EXPECT_EQ(terminal.SetWifiAp("AP2", "hotspot-secret-abc", 3), NetworkWrite::kAccepted);

    std::string log;
    // The log is read, then the log path and threshold are cleared and XDG_DATA_HOME restored, all
    // before the ASSERT below. An early return therefore cannot leave later tests logging into the
    // deleted folder.
    CGlobalUtils::ReadFileToString(logPath, log);
    LogFilePath.clear();
    LogThreshold = 0;
    if (restoreHome) {
        ::setenv("XDG_DATA_HOME", restoreHome->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // Both reads were logged whole, the passwords in them masked.
    EXPECT_NE(log.find("response: {\"types\":"), std::string::npos) << log;
    // Masked passwords still appear as "***", which shows the responses were logged with their
    // fields intact.
    EXPECT_NE(log.find(R"("pass":"***")"), std::string::npos) << log;
    for (const char* secret :
         {"hotspot-secret-123", "wifi-secret-456", "client-secret-789", "hotspot-secret-abc"}) {
        // Covers both the passwords read from the display and the ones sent to it.
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    struct stat info
    {
    };
    ASSERT_EQ(::stat(logPath.c_str(), &info), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits, so any bit besides owner read
    // and write fails.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Every operation is tried against every fault, and each must return its failure value without
// touching its outputs.
TEST_F(TerminalLabTest, FailuresGiveTheFailureValues)
{
    // Short pauses and timeouts keep the many failing calls quick. TearDown restores the defaults.
    CTerminalInterface::SetTimings({std::chrono::milliseconds(400), 200ms, 100ms});
    // Short stall limits let reads against a hanging display give up within about a second.
    // TearDown puts back 10 s and 20 s.
    CHttpClient::SetStallLimits(std::chrono::milliseconds(400), std::chrono::seconds(1));

    // One row: a name, a check that runs against a fresh interface, and whether it is skipped
    // under the hang fault.
    struct Operation
    {
        const char* name;
        // malformed is true only for the non-JSON fault. The checks that depend on it are those
        // where the garbled answer still counts.
        std::function<void(CTerminalInterface&, bool malformed)> check;
        // A write given up on only after libcurl's stall window (seconds):
        // SetInputModeHdmi and SetLanDhcp stand for the writes on a hanging
        // display.
        bool skipWhenHanging = false;
    };
    // Run in this order for each fault, with the fault set and lifted around each row.
    const std::vector<Operation> operations = {
        {"GetBrightnessAndColorTemp",
         [](CTerminalInterface& t, bool) {
             // Seeded with values the display does not hold, so a failed call that still writes
             // shows up.
             int32_t brightness = 11;
             int32_t colorTemp = 22;
             EXPECT_FALSE(t.GetBrightnessAndColorTemp(brightness, colorTemp));
             EXPECT_EQ(brightness, 11);
             EXPECT_EQ(colorTemp, 22);
         }},
        {"GetInputMode", [](CTerminalInterface& t, bool) { EXPECT_EQ(t.GetInputMode(), 0); }},
        {"SetInputModeHdmi",
         [](CTerminalInterface& t, bool) { EXPECT_FALSE(t.SetInputModeHdmi()); }},
        {"SetInputModeDvi", [](CTerminalInterface& t, bool) { EXPECT_FALSE(t.SetInputModeDvi()); },
         true},
        {"GetRtc",
         [](CTerminalInterface& t, bool malformed) {
             const std::string reply = t.GetRtc();
             Json::Value value;
             // Never parseable under any fault. Under malformed the garbled text itself is
             // returned; otherwise the reply is empty.
             EXPECT_FALSE(CGlobalUtils::ParseJson(reply, value));
             // Broken text comes back as it came.
             EXPECT_EQ(reply.empty(), !malformed) << reply;
         }},
        {"GetDimension",
         [](CTerminalInterface& t, bool) {
             int32_t width = 11;
             int32_t height = 22;
             EXPECT_FALSE(t.GetDimension(width, height));
             EXPECT_EQ(width, 11);
             EXPECT_EQ(height, 22);
         }},
        {"GetSendingCardDimension",
         [](CTerminalInterface& t, bool) {
             int32_t width = 11;
             int32_t height = 22;
             EXPECT_FALSE(t.GetSendingCardDimension(width, height));
             EXPECT_EQ(width, 11);
             EXPECT_EQ(height, 22);
         }},
        {"GetSendingCardStart still clamps",
         [](CTerminalInterface& t, bool) {
             // Seeded outside the bounds: even with no answer, -3 is raised to 0 and 5000 lowered
             // to max_height, which SetUp set to 1080.
             int32_t x = -3;
             int32_t y = 5000;
             EXPECT_EQ(t.GetSendingCardStart(x, y), 0);
             EXPECT_EQ(x, 0);
             EXPECT_EQ(y, 1080);
         }},
        {"ListDevicePrograms",
         [](CTerminalInterface& t, bool) { EXPECT_TRUE(t.ListDevicePrograms().empty()); }},
        {"GetNetworkStatus",
         [](CTerminalInterface& t, bool) { EXPECT_TRUE(t.GetNetworkStatus().empty()); }},
        // The configuration is not read, so nothing is written over it.
        {"SetLanDhcp",
         [](CTerminalInterface& t, bool) { EXPECT_EQ(t.SetLanDhcp(), NetworkWrite::kUnread); }},
        {"SetWifiAp",
         [](CTerminalInterface& t, bool) {
             // Like SetLanDhcp, nothing is posted when the read fails.
             EXPECT_EQ(t.SetWifiAp("LT", "pw", 3), NetworkWrite::kUnread);
         },
         true},
        {"SetBrightness is false without an answer",
         [](CTerminalInterface& t, bool malformed) { EXPECT_EQ(t.SetBrightness(90), malformed); },
         true},
        {"ClearStorage is false without an answer",
         [](CTerminalInterface& t, bool malformed) { EXPECT_EQ(t.ClearStorage(), malformed); },
         true},
    };
    // Refused connections, an unanswered listener, status 500 on every path, and non-JSON bodies.
    const std::vector<std::string> faults = {
        R"({"http":"refuse"})",
        R"({"http":"hang"})",
        R"({"status_500":true})",
        R"({"malformed":true})",
    };

    // Real values to tell the failure values from.
    PutState(R"({"inputmode":"hdmi","brightness":200,"programs":{"lan":[{"name":"a.vsn"}]}})");
    // Faults outer, operations inner, so the rows share no fault state: each row gets its own set
    // and lift.
    for (const std::string& fault : faults) {
        for (const Operation& operation : operations) {
            // Only the hang fault skips the rows marked true; all other faults run every row.
            if (operation.skipWhenHanging && fault.find("hang") != std::string::npos) {
                continue;
            }
            SCOPED_TRACE(fault + " " + operation.name);
            // One request at a time: a hanging display keeps what it took.
            const bool refused = fault.find("refuse") != std::string::npos;
            SetFaults(fault);
            // Refusal closes the listener only after a short delay, so the test waits until it is
            // down. For other faults the condition short-circuits.
            ASSERT_TRUE(!refused || WaitForHttp(false));
            // A fresh interface per row, so nothing carried over from a failed earlier call can
            // affect the next.
            CTerminalInterface terminal(m_device);
            operation.check(terminal, fault.find("malformed") != std::string::npos);
            // Lifted through the second display, which stays reachable when the first refuses.
            SetFaults("{}");
            // Waits for the listener to reopen before the next row or fault.
            ASSERT_TRUE(!refused || WaitForHttp(true));
        }
    }
}

// One multipart POST carries the program text and both files, and the display ends up with a
// complete program.
TEST_F(TerminalLabTest, MultipartUploadStoresACompleteProgram)
{
    TempDir dir;
    const std::string picture = dir / "sun.png";
    const std::string video = dir / "sea.mp4";
    // The length is given explicitly so that the embedded NUL is kept; without it the string would
    // stop at the \0.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(picture, std::string("\x89PNG\r\n\0\1sun", 11)));
    // 100000 bytes, large enough that the journal reports its size rather than its content.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(video, std::string(100000, 'v')));
    // items[1] keeps its default duration; only the picture sets 5000.
    std::vector<ProgramItem> items(2);
    items[0].path = picture;
    items[0].type = PROGRAM_ITEM_PICTURE;
    items[0].duration = 5000;
    items[1].path = video;
    items[1].type = PROGRAM_ITEM_VIDEO;
    // The text references both files by path and is sent unchanged as the first part.
    const std::string text = CProgramTexts::BuildProgramJson("My Show", 288, 972, items);

    CTerminalInterface terminal(m_device);
    // The assets are sent in the order given, which the part indexes below rely on.
    terminal.UploadProgramMultipart("My Show.vsn", text, {picture, video});

    const std::vector<SimRequestSeen> requests = Received();
    // Everything travels in a single POST, not one request per file.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/program/My%20Show.vsn");
    // The simulator journals each part with its name or filename, plus its body, body_md5 or
    // body_size.
    const Json::Value& parts = requests[0].entry["parts"];
    ASSERT_EQ(parts.size(), 3u);
    // The text part is named with the same percent-encoded name as the path.
    EXPECT_EQ(parts[0]["name"].asString(), "My%20Show.vsn");
    EXPECT_EQ(parts[0]["body"].asString(), text);
    EXPECT_EQ(parts[1]["filename"].asString(), "sun.png");
    // The small binary is compared by digest and the large video only by size.
    EXPECT_EQ(parts[1]["body_md5"].asString(), CGlobalUtils::Md5OfFile(picture));
    EXPECT_EQ(parts[2]["filename"].asString(), "sea.mp4");
    EXPECT_EQ(parts[2]["body_size"].asInt(), 100000);

    // Read through the control listener, so this query does not appear in the journal.
    const Json::Value programs = SimControlGet(m_control, "programs", m_serial);
    bool found = false;
    for (const Json::Value& program : programs) {
        if (program["name"].asString() == "My Show.vsn") {
            found = true;
            // complete means the display received every asset the text references; here that is
            // two.
            EXPECT_TRUE(program["complete"].asBool()) << CGlobalUtils::ToJsonText(program);
            EXPECT_EQ(program["assets"].size(), 2u);
        }
    }
    EXPECT_TRUE(found) << CGlobalUtils::ToJsonText(programs);
}

// With no assets, the body is the text part followed directly by the closing boundary.
TEST_F(TerminalLabTest, MultipartUploadWithoutAssetsEndsAfterTheText)
{
    const std::string text = CProgramTexts::BuildProgramJson("Wallpaper", 288, 972, {});
    CTerminalInterface terminal(m_device);
    terminal.UploadProgramMultipart("Wallpaper.vsn", text, {});
    // The closing line is written out literally, so any change to the client's boundary string
    // breaks this comparison.
    EXPECT_EQ(Received(), std::vector<SimRequestSeen>{Http(
                              "POST", "/api/program/Wallpaper.vsn",
                              CHttpClient::MultipartPart("Wallpaper.vsn", text) +
                                  "----------------------------283300815043599001326552--\r\n")});
}

// After SetDevice, requests go to the new record's address and serial instead of the one given at
// construction.
TEST_F(TerminalLabTest, RepointedInterfaceAddressesTheOtherRecord)
{
    // A copy pointing at the second display's serial and control address.
    DeviceItem other = m_device;
    other.sn = m_secondSerial;
    other.ip = m_control;
    // The second display's journal is cleared, just as SetUp clears the first one's.
    ASSERT_TRUE(ClearSimJournal(m_control, m_secondSerial));
    CTerminalInterface terminal(m_device);
    // Called after construction, which used the first display.
    terminal.SetDevice(other);
    terminal.GetInputMode();
    // Nothing reached the first display, and exactly one request reached the second.
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(SimControlGet(m_control, "journal", m_secondSerial).size(), 1u);
    // The address is read at each call.
    other.ip = m_address;
    terminal.GetInputMode();
    // The first display's journal was empty before this call, so its single entry comes from the
    // second GetInputMode.
    EXPECT_EQ(Received().size(), 1u);
}

} // namespace
