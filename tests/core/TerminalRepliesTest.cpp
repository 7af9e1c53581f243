// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The display's REST client reading replies a well-behaved display never
// sends: a server on 127.0.0.1 answers each path with a canned text. The
// conversation with a real (simulated) display is tested in the lab.
#include "core/net/TerminalInterface.h"

#include "core/util/GlobalUtils.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

class TerminalRepliesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This handler runs on the server's thread while the test thread changes m_replies, so
        // both sides take m_mutex. A second request to the same path overwrites its recorded body.
        // A path with no reply set gets "{}\n".
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_posted[request.path] = request.body;
            auto reply = m_replies.find(request.path);
            response.set_content(reply == m_replies.end() ? "{}\n" : reply->second,
                                 "application/json");
        };
        // The pattern ".*" matches every path, so no endpoint the client calls goes unanswered.
        m_server.Get(".*", answer);
        m_server.Put(".*", answer);
        m_server.Post(".*", answer);
        // Takes a free port chosen by the system, so tests running in parallel do not collide. A
        // port that is not positive means binding failed, and the fixture stops here.
        const int port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // listen_after_bind blocks until stop() is called, so it runs on its own thread, which
        // TearDown joins.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Polls every 5 ms, for at most 5 s, until the server accepts connections. Without this,
        // the client's first request could reach a port nobody is listening on yet.
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(m_server.is_running());
        // The record's address is put into URLs as it stands.
        m_device.ip = "127.0.0.1:" + std::to_string(port);
        // These bounds show up in the offset test. There a starty of 5000 comes back as 1080.
        m_device.max_width = 1920;
        m_device.max_height = 1080;
    }

    void TearDown() override
    {
        // stop() must come before join(); otherwise listen_after_bind never returns and the join
        // blocks forever.
        m_server.stop();
        m_thread.join();
    }

    void Reply(const std::string& path, const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        m_replies[path] = body;
    }

    // operator[] returns an empty string for a path that was never posted to, and inserts that
    // empty entry.
    std::string Posted(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        return m_posted[path];
    }

    DeviceInfo m_device;
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_replies;
    std::map<std::string, std::string> m_posted;
};

// Only the exact bytes "{}\n" count as success. A missing newline, a space, a CR, a second newline
// or any content is refused. SetLanDhcp is handed an empty interface list at /api/network.json,
// and its write's answer is the same reply at /api/network.
TEST_F(TerminalRepliesTest, AcceptedOnlyForAnEmptyObjectAndOneLineFeed)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"{}\n", true},    {"{}", false},     {"{} \n", false},        {"{ }\n", false},
        {"{}\r\n", false}, {"{}\n\n", false}, {"{\"ok\":1}\n", false}, {"\n", false},
    };
    CTerminalInterface terminal(m_device);
    for (const auto& [reply, accepted] : cases) {
        SCOPED_TRACE(CGlobalUtils::JsonStringContents(reply));
        Reply("/api/inputmode", reply);
        Reply("/api/network.json", R"({"types":[]})");
        Reply("/api/network", reply);
        EXPECT_EQ(terminal.SetInputModeHdmi(), accepted);
        EXPECT_EQ(terminal.SetInputModeDvi(), accepted);
        EXPECT_EQ(terminal.SetLanDhcp() == NetworkWrite::kAccepted, accepted);
    }
}

// inputMode is 2 only for the lowercase string "hdmi"; other case, a trailing space or a number
// give 0. A string "128" is not read as brightness. Any JSON reply returns true and sets both
// outputs, to 0 where a field is missing. Only a non-JSON reply returns false and leaves them
// alone.
TEST_F(TerminalRepliesTest, InputModeAndBrightnessReplies)
{
    struct ReplyCase
    {
        std::string reply;
        int32_t inputMode;
        bool parses;
        int32_t brightness;
        int32_t colorTemp;
    };
    const std::vector<ReplyCase> cases = {
        {R"({"inputmode":"hdmi","brightness":128})", 2, true, 128, 0},
        {R"({"inputmode":"HDMI","colortemperature":6500})", 0, true, 0, 6500},
        {R"({"inputmode":"hdmi "})", 0, true, 0, 0},
        {R"({"inputmode":2,"brightness":"128"})", 0, true, 0, 0},
        {"{}", 0, true, 0, 0},
        {"[\"hdmi\"]", 0, true, 0, 0},
        {"hdmi", 0, false, 7, 7},
    };
    CTerminalInterface terminal(m_device);
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.reply);
        Reply("/api/inputmode.json", c.reply);
        Reply("/api/brightnessandcolortemp.json", c.reply);
        EXPECT_EQ(terminal.GetInputMode(), c.inputMode);
        // Starting from 7 tells an untouched output apart from one that was zeroed.
        int32_t brightness = 7;
        int32_t colorTemp = 7;
        EXPECT_EQ(terminal.GetBrightnessAndColorTemp(brightness, colorTemp), c.parses);
        EXPECT_EQ(brightness, c.brightness);
        EXPECT_EQ(colorTemp, c.colorTemp);
    }
}

// The first net area gives the offset, so of two array entries, 10,20 wins. Values are clamped
// into the device size: -5 becomes 0 and 5000 becomes 1080. Empty, wrong-shaped or non-object net
// areas give 0,0.
TEST_F(TerminalRepliesTest, ContentOffsetFromOddSendingCardReplies)
{
    struct OffsetCase
    {
        std::string reply;
        int32_t x;
        int32_t y;
    };
    const std::vector<OffsetCase> cases = {
        {R"({"netareas":[{"startx":-5,"starty":5000}]})", 0, 1080},
        {R"({"netareas":[{"startx":10,"starty":20},{"startx":30,"starty":40}]})", 10, 20},
        // Members of an object count in key order.
        {R"({"netareas":{"b":{"startx":1,"starty":2},"a":{"startx":3,"starty":4}}})", 3, 4},
        {R"({"netareas":[]})", 0, 0},
        {R"({"netareas":"none"})", 0, 0},
        {R"({"netareas":[5]})", 0, 0},
        {"[1,2]", 0, 0},
        // Not JSON: the values handed in stay, clamped.
        {"<html>", 99, 1080},
    };
    CTerminalInterface terminal(m_device);
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.reply);
        Reply("/api/sendingcard.json", c.reply);
        // 2000 is above max_height, so the non-JSON case shows clamping even when nothing is read:
        // x stays 99 and y becomes 1080.
        int32_t x = 99;
        int32_t y = 2000;
        terminal.GetSendingCardStart(x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// contents and each source's content may be an array or an object; an object is walked in key
// order, so "a" comes before "z" and "x" before "y". Entries with no name, an empty name or no
// object shape are skipped. Source comes from type and is empty when type is missing. playing
// holds only when playing is an object whose name matches. size stays 0 in every case here,
// including a string "9".
TEST_F(TerminalRepliesTest, ProgramListFromOddReplies)
{
    struct ListCase
    {
        std::string reply;
        // fileName, source, playing for each entry.
        std::vector<std::tuple<std::string, std::string, bool>> programs;
    };
    const std::vector<ListCase> cases = {
        {R"({"playing":{"name":"b.vsn"},"contents":{"z":{"type":"usb","content":[{"name":"b.vsn"}]},)"
         R"("a":{"type":"lan","content":{"y":{"name":"c.vsn"},"x":{"name":"a.vsn"}}}}})",
         {{"a.vsn", "lan", false}, {"c.vsn", "lan", false}, {"b.vsn", "usb", true}}},
        {R"({"contents":[{"type":"lan","content":[{"name":""},{"size":3},7,{"name":"abc"}]}]})",
         {{"abc", "lan", false}}},
        {R"({"playing":"a.vsn","contents":[{"content":[{"name":"a.vsn","size":"9"}]}]})",
         {{"a.vsn", "", false}}},
        {R"({"contents":5})", {}},
        {R"([{"type":"lan"}])", {}},
        {"", {}},
    };
    CTerminalInterface terminal(m_device);
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.reply);
        Reply("/api/vsns.json", c.reply);
        const std::vector<DeviceProgram> programs = terminal.ListDevicePrograms();
        ASSERT_EQ(programs.size(), c.programs.size());
        for (size_t i = 0; i < programs.size(); ++i) {
            EXPECT_EQ(programs[i].fileName, std::get<0>(c.programs[i]));
            EXPECT_EQ(programs[i].source, std::get<1>(c.programs[i]));
            EXPECT_EQ(programs[i].playing, std::get<2>(c.programs[i]));
            EXPECT_EQ(programs[i].size, 0);
        }
    }
}

// The types object is walked in key order a, b, c. The wifi entry's password is reported as "*",
// its ip comes from ips.ip, and missing fields stay empty. A string member still yields an entry,
// of unknown kind with empty type. The expected channel 9 of the lan entry is taken as given.
TEST_F(TerminalRepliesTest, NetworkStatusFromOddReplies)
{
    Reply("/api/ifstatus.json",
          R"({"types":{"b":{"type":"lan","mode":"Static","enabled":true},)"
          R"("a":{"type":"wifi","currentap":"Office","pass":"secret","ips":{"ip":"10.0.0.5"}},)"
          R"("c":"lan"}})");
    CTerminalInterface terminal(m_device);
    const std::vector<NetworkInterface> status = terminal.GetNetworkStatus();
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0].kind, NETWORK_KIND_WIFI_CLIENT);
    EXPECT_EQ(status[0].ssid, "Office");
    EXPECT_EQ(status[0].pass, "*");
    EXPECT_EQ(status[0].ip, "10.0.0.5");
    EXPECT_EQ(status[0].mask, "");
    EXPECT_EQ(status[0].operstate, "");
    // "Static" is not "static"; a boolean is not an integer.
    EXPECT_EQ(status[1].kind, NETWORK_KIND_LAN_DHCP);
    EXPECT_FALSE(status[1].enabled);
    EXPECT_EQ(status[1].channel, 9);
    EXPECT_EQ(status[2].kind, NETWORK_KIND_UNKNOWN);
    EXPECT_EQ(status[2].type, "");
}

// The string member "j" is dropped. The wifi entry keeps its SSID and ips with enabled 0. The
// untyped entry gets enabled 0 and empty ips. The lan entry gets enabled 1, isstatic 0 and empty
// ips. Keys come out sorted, and the body ends with a newline.
TEST_F(TerminalRepliesTest, NetworkWriteKeepsOnlyInterfaceObjects)
{
    Reply("/api/network.json",
          R"({"types":{"k":{"type":"wifi","SSID":"x","enabled":1,"ips":{"ip":"1.2.3.4"}},)"
          R"("j":"lan","l":{"type":"lan","enabled":1},"m":{"enabled":1}}})");
    CTerminalInterface terminal(m_device);
    EXPECT_EQ(terminal.SetLanDhcp(), NetworkWrite::kAccepted);
    EXPECT_EQ(Posted("/api/network"),
              R"({"types":[{"SSID":"x","enabled":0,"ips":{"ip":"1.2.3.4"},"type":"wifi"},)"
              R"({"enabled":0,"ips":{}},{"enabled":1,"ips":{},"isstatic":0,"type":"lan"}]})"
              "\n");
}

} // namespace
