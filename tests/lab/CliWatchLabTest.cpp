// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 3 --remote 1): lumadesk-cli
// watch as a service runs it, against simulated displays that go silent,
// come back and change.
#include "core/device/Brightness.h"
#include "core/net/HttpClient.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"
#include "tests/lab/LabCli.h"
#include "tests/lab/LabDisplays.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMetricsPort = "9464";

class CliWatchLabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const LabDisplay& display : LabDisplays()) {
            (display.serial.starts_with("LTREM") ? m_remote : m_lan).push_back(display);
        }
        ASSERT_EQ(m_lan.size(), 3u) << "run through scripts/lab --displays 3 --remote 1";
        ASSERT_EQ(m_remote.size(), 1u) << "run through scripts/lab --displays 3 --remote 1";
        // Never faulted, so it carries the control requests.
        m_control = m_remote[0].addresses.front();
        for (const LabDisplay& display : m_lan) {
            ASSERT_TRUE(ResetLabDisplay(m_control, display));
        }
    }

    void TearDown() override
    {
        for (const LabDisplay& display : m_lan) {
            SimControlPut(m_control, "faults", "{}", display.serial);
        }
    }

    // Silent to discovery only: its HTTP answers a round that found it just
    // before, so no "unreachable" depends on when the fault lands.
    void Silence(const LabDisplay& display, bool silent)
    {
        ASSERT_TRUE(SimControlPut(m_control, "faults", silent ? R"({"silent":true})" : "{}",
                                  display.serial));
    }

    // The JSON lines written so far, once `done` holds for them; fails after
    // a minute.
    static std::vector<Json::Value>
    WaitForLines(const BackgroundCli& cli, const std::function<bool(const std::string&)>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::string out = cli.Out();
        while (!done(out)) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "not seen in time; the output:\n" << out;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            out = cli.Out();
        }
        std::vector<Json::Value> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            Json::Value value;
            EXPECT_TRUE(CGlobalUtils::ParseJson(line, value) && value.isObject())
                << CGlobalUtils::ToJsonText(line);
            lines.push_back(value);
        }
        return lines;
    }

    static std::function<bool(const std::string&)> Holds(const std::string& text)
    {
        return [text](const std::string& out) { return out.find(text) != std::string::npos; };
    }

    // SIGTERM: the watch ends with status 0 within a second.
    static CliRun Terminate(BackgroundCli& cli)
    {
        const auto start = Clock::now();
        CliRun run = cli.Signal(SIGTERM);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run);
        EXPECT_NE(run.err.find("lumadesk-cli: the watch ended\n"), std::string::npos) << run.err;
        return run;
    }

    static int Promtool(const std::string& text)
    {
        TempDir dir;
        EXPECT_TRUE(CGlobalUtils::WriteStringToFile(dir / "metrics", text));
        return std::system((std::string(LUMADESK_SOURCE_DIR) + "/scripts/promtool check metrics <" +
                            (dir / "metrics") + " >&2")
                               .c_str());
    }

    std::vector<LabDisplay> m_lan;
    std::vector<LabDisplay> m_remote;
    std::string m_control;
};

// A loopback port no one listens on now.
std::string FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    return bound ? std::to_string(ntohs(address.sin_port)) : "0";
}

// Prometheus' answer to an instant query: the value of each series by the
// given label; empty while it does not answer.
std::map<std::string, std::string>
PrometheusQuery(const std::string& port, const std::string& query, const std::string& label)
{
    std::string headers;
    std::string body;
    std::string status;
    Json::Value document;
    std::map<std::string, std::string> values;
    if (CHttpClient::HttpRequest("http://127.0.0.1:" + port + "/api/v1/query?query=" + query, "GET",
                                 "", headers, body, status) != 200 ||
        !CGlobalUtils::ParseJson(body, document)) {
        return values;
    }
    for (const Json::Value& series : document["data"]["result"]) {
        values[series["metric"][label].asString()] = series["value"][1].asString();
    }
    return values;
}

// "SN EVENT" or "SN changed FIELD OLD NEW" of each line, the values as JSON.
std::vector<std::string> Events(const std::vector<Json::Value>& lines)
{
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    std::vector<std::string> events;
    for (const Json::Value& line : lines) {
        EXPECT_TRUE(std::regex_match(line["time"].asString(), rfc3339))
            << CGlobalUtils::ToJsonText(line);
        std::string text = line["sn"].asString() + ' ' + line["event"].asString();
        if (line["event"] == "changed") {
            text += ' ' + line["field"].asString() + ' ' + CGlobalUtils::ToJsonText(line["old"]) +
                    CGlobalUtils::ToJsonText(line["new"]);
        }
        events.push_back(text);
    }
    return events;
}

TEST_F(CliWatchLabTest, EventsFollowTheFleetAndMetricsPassPromtool)
{
    const LabDisplay& first = m_lan[0];
    const LabDisplay& second = m_lan[1];
    const LabDisplay& third = m_lan[2];
    const std::string oldName = SimControlGet(m_control, "state", first.serial)["name"].asString();
    const int oldBrightness =
        BrightnessToPercent(SimControlGet(m_control, "state", first.serial)["brightness"].asInt());
    Silence(third, true);
    TempDir dir;
    const std::string metricsFile = dir / "lumatile.prom";
    BackgroundCli cli({"--json", "watch", "--interval", "0.2", "--metrics-listen", kMetricsPort,
                       "--metrics-file", metricsFile});
    ASSERT_TRUE(cli.Started());

    WaitForLines(cli, Holds(second.serial + "\",\"time"));
    Silence(third, false);
    WaitForLines(cli, Holds(third.serial + "\",\"time"));
    Silence(second, true);
    WaitForLines(cli, Holds("\"disappeared\""));
    Silence(second, false);
    // The fourth "appeared": the second display's return.
    WaitForLines(cli, [](const std::string& out) {
        size_t count = 0;
        for (size_t at = out.find("\"appeared\""); at != std::string::npos;
             at = out.find("\"appeared\"", at + 1)) {
            ++count;
        }
        return count == 4;
    });
    // Quotes, a backslash, a line feed and an escape sequence in the name.
    const std::string hostile = "Q\"uote\\ back\nnew \x1b[31mred";
    Json::Value name;
    name["name"] = hostile;
    ASSERT_TRUE(SimControlPut(m_control, "state", CGlobalUtils::ToJsonText(name), first.serial));
    WaitForLines(cli, Holds("\"field\":\"name\""));
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"brightness":204})", first.serial));
    const std::vector<Json::Value> lines = WaitForLines(cli, Holds("\"field\":\"brightness\""));

    // Served while the watch goes on, with the type the format names.
    std::string headers;
    std::string body;
    std::string status;
    ASSERT_EQ(CHttpClient::HttpRequest(std::string("http://127.0.0.1:") + kMetricsPort + "/metrics",
                                       "GET", "", headers, body, status),
              200);
    EXPECT_NE(headers.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos)
        << headers;
    for (const LabDisplay& display : m_lan) {
        EXPECT_NE(body.find("lumatile_display_up{serial=\"" + display.serial + "\"} 1\n"),
                  std::string::npos)
            << body;
    }
    EXPECT_NE(body.find("name=\"Q\\\"uote\\\\ back\\nnew \xEF\xBF\xBD[31mred\""), std::string::npos)
        << body;
    EXPECT_EQ(Promtool(body), 0) << body;
    // A second watch cannot take the port, and says so before any round.
    const CliRun busy = RunCli(std::string("watch --metrics-listen ") + kMetricsPort);
    EXPECT_EQ(busy.status, 1) << ::testing::PrintToString(busy);
    EXPECT_NE(busy.err.find(std::string("cannot listen on 127.0.0.1:") + kMetricsPort),
              std::string::npos)
        << busy.err;
    std::string file;
    ASSERT_GT(CGlobalUtils::ReadFileToString(metricsFile, file), 0u);
    EXPECT_EQ(Promtool(file), 0) << file;

    Terminate(cli);
    // Each event once, in order, and nothing else.
    const auto quoted = [](const std::string& text) {
        return CGlobalUtils::ToJsonText(Json::Value(text));
    };
    EXPECT_EQ(
        Events(lines),
        (std::vector<std::string>{
            first.serial + " appeared", second.serial + " appeared", third.serial + " appeared",
            second.serial + " disappeared", second.serial + " appeared",
            first.serial + " changed name " + quoted(oldName) + quoted(hostile),
            first.serial + " changed brightness " + std::to_string(oldBrightness) + "\n" +
                std::to_string(BrightnessToPercent(204)) + "\n"}));
}

// A real Prometheus scrapes the watch every second: it parses the served
// text with hostile names, and sees a display go down.
TEST_F(CliWatchLabTest, PrometheusScrapesTheWatch)
{
    // Quotes, backslashes, line feeds and escape sequences in two names.
    const std::vector<std::string> hostile{"Q\"uote\\ back\nnew \x1b[31mred",
                                           "\\\"}\n# HELP x\n\x1b]0;t\x07"};
    for (size_t index = 0; index < hostile.size(); ++index) {
        Json::Value name;
        name["name"] = hostile[index];
        ASSERT_TRUE(
            SimControlPut(m_control, "state", CGlobalUtils::ToJsonText(name), m_lan[index].serial));
    }
    // Declared before the processes, so removed after they are killed.
    TempDir dir;
    const std::string watchPort = FreeLoopbackPort();
    BackgroundCli watch({"watch", "--interval", "1", "--metrics-listen", watchPort});
    ASSERT_TRUE(watch.Started());
    const std::string port = FreeLoopbackPort();
    ASSERT_NE(port, watchPort);
    // One job, a scrape a second, nothing else.
    const std::string config = "global: {scrape_interval: 1s, scrape_timeout: 1s}\n"
                               "scrape_configs:\n"
                               "  - job_name: lumadesk\n"
                               "    static_configs: [{targets: ['127.0.0.1:" +
                               watchPort + "']}]\n";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "prometheus.yml", config));
    BackgroundCli prometheus({"--config.file=" + (dir / "prometheus.yml"),
                              "--storage.tsdb.path=" + (dir / "data"),
                              "--web.listen-address=127.0.0.1:" + port, "--log.level=warn"},
                             std::string(LUMADESK_SOURCE_DIR) + "/scripts/prometheus");
    ASSERT_TRUE(prometheus.Started());

    // Up (1) or down (0) for each display of the LAN, as Prometheus has it.
    const auto expect = [&](const std::string& down) {
        std::map<std::string, std::string> values;
        for (const LabDisplay& display : m_lan) {
            values[display.serial] = display.serial == down ? "0" : "1";
        }
        return values;
    };
    const auto up = [&] { return PrometheusQuery(port, "lumatile_display_up", "serial"); };
    const auto scrapes = [&] {
        const auto counts = PrometheusQuery(port, "count_over_time(up[1m])", "job");
        return counts.count("lumadesk") == 0 ? 0 : std::stoi(counts.at("lumadesk"));
    };
    const auto eventually = [](const std::function<bool()>& holds) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!holds()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    };
    ASSERT_TRUE(eventually([&] { return scrapes() >= 2 && up() == expect(""); }))
        << scrapes() << " scrapes, " << ::testing::PrintToString(up());
    // Every scrape whole: the text parsed, hostile names and all.
    EXPECT_EQ(PrometheusQuery(port, "min_over_time(up[1m])", "job"),
              (std::map<std::string, std::string>{{"lumadesk", "1"}}));
    // The names as Prometheus read them back: what the display sent, only
    // the control characters replaced.
    const auto info = [&](const std::string& serial) {
        std::string headers;
        std::string body;
        std::string status;
        CHttpClient::HttpRequest("http://127.0.0.1:" + port +
                                     "/api/v1/series?match[]=lumatile_display_info%7Bserial=%22" +
                                     serial + "%22%7D",
                                 "GET", "", headers, body, status);
        Json::Value document;
        CGlobalUtils::ParseJson(body, document);
        return document["data"][0]["name"].asString();
    };
    EXPECT_EQ(info(m_lan[0].serial), "Q\"uote\\ back\nnew \xEF\xBF\xBD[31mred");
    EXPECT_EQ(info(m_lan[1].serial), "\\\"}\n# HELP x\n\xEF\xBF\xBD]0;t\xEF\xBF\xBD");

    Silence(m_lan[1], true);
    EXPECT_TRUE(eventually([&] { return up() == expect(m_lan[1].serial); }))
        << ::testing::PrintToString(up());
}

TEST_F(CliWatchLabTest, OnceListsEveryDisplayAlsoARoutedOne)
{
    const CliRun run = RunCli("--json watch --once --all --scan 10.78.0.8/29");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    Json::Value document;
    ASSERT_TRUE(CGlobalUtils::ParseJson(run.out, document)) << run.out;
    EXPECT_TRUE(document["ok"].asBool());
    std::vector<std::string> seen;
    for (const Json::Value& display : document["displays"]) {
        seen.push_back(display["sn"].asString() + " " + display["ip"].asString());
        EXPECT_TRUE(display["online"].asBool() && display["reachable"].asBool())
            << CGlobalUtils::ToJsonText(display);
        EXPECT_TRUE(display["colorTemp"].isInt() && display["brightnessPercent"].isInt())
            << CGlobalUtils::ToJsonText(display);
    }
    std::vector<std::string> expected;
    for (const LabDisplay& display : m_lan) {
        expected.push_back(display.serial + " " + display.addresses.front());
    }
    expected.push_back(m_remote[0].serial + " " + m_remote[0].addresses.front());
    EXPECT_EQ(seen, expected);

    // None found is a failure, as for every command on displays.
    const CliRun none = RunCli("watch --once --scan 10.78.0.200/32");
    EXPECT_EQ(none.status, 1) << ::testing::PrintToString(none);
    EXPECT_NE(none.err.find("no display found"), std::string::npos) << none.err;
}

TEST_F(CliWatchLabTest, HangupReadsTheTargetsAgainAndTermEndsARoundAtOnce)
{
    TempDir dir;
    const std::string targets = dir / "targets";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(targets, m_lan[0].addresses.front() + "\n"));
    BackgroundCli cli({"--json", "watch", "--interval", "0.2", "--targets-file", targets, "--scan",
                       "10.78.0.8/29"});
    ASSERT_TRUE(cli.Started());
    WaitForLines(cli, [&](const std::string& out) {
        return out.find(m_lan[0].serial) != std::string::npos &&
               out.find(m_remote[0].serial) != std::string::npos;
    });

    // The second display instead of the first.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(targets, m_lan[1].serial + "\n"));
    cli.Send(SIGHUP);
    WaitForLines(cli, Holds(m_lan[1].serial));
    // Its HTTP hangs from now on: the signal comes while a round waits for
    // it (a request journaled with status 0 is one left unanswered).
    ASSERT_TRUE(SimControlPut(m_control, "faults", R"({"http":"hang"})", m_lan[1].serial));
    const auto hanging = [&] {
        for (const Json::Value& entry : SimControlGet(m_control, "journal", m_lan[1].serial)) {
            if (entry["status"] == 0) {
                return true;
            }
        }
        return false;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!hanging()) {
        ASSERT_LT(Clock::now(), deadline) << "no request reached the second display";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const CliRun run = Terminate(cli);
    EXPECT_NE(run.err.find(m_lan[0].serial + " is no longer watched"), std::string::npos)
        << run.err;
    EXPECT_EQ(
        Events(WaitForLines(cli, Holds(""))),
        (std::vector<std::string>{m_remote[0].serial + " appeared", m_lan[0].serial + " appeared",
                                  m_lan[1].serial + " appeared"}));
}

} // namespace
