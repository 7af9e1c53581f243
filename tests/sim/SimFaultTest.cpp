// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "tests/sim/SimTestSupport.h"

using namespace simtest;

namespace {

// Faults go only to kFaulty, and kHealthy serves as the route for controlling it.
constexpr const char* kFaulty = "LT20001";
constexpr const char* kHealthy = "LT20002";

class SimFaultTest : public ::testing::Test
{
protected:
    SimRun sim{{Display(kFaulty, "127.0.0.31"), Display(kHealthy, "127.0.0.32")}};

    // GETs from the faulty display with a 5 s default limit; some tests pass a shorter one.
    HttpResult Api(const std::string& path, long timeoutMs = 5000)
    {
        return Http("GET", sim.Url(kFaulty, path), "", {}, timeoutMs);
    }
    // Set through the healthy display, which reaches the faulty one by serial.
    void SetFaults(const std::string& faults)
    {
        // Goes through the healthy display with the target's serial, so faults can still be set
        // and cleared while the faulty one refuses or hangs.
        const HttpResult reply =
            Http("PUT", sim.Url(kHealthy, std::string("/_sim/faults?serial=") + kFaulty), faults);
        ASSERT_EQ(reply.status, 200) << reply.body;
    }
};

TEST_F(SimFaultTest, Status500OnChosenOrEveryPathWithoutChangingState)
{
    // An exact path and a trailing wildcard, so the wildcard catches the activation PUT and the
    // unlisted info path still returns 200.
    SetFaults("{\"status_500\":[\"/api/vsns.json\",\"/api/vsns/*\"]}");
    EXPECT_EQ(Api("/api/vsns.json").status, 500);
    EXPECT_EQ(
        Http("PUT", sim.Url(kFaulty, "/api/vsns/sources/lan/vsns/A%20B.vsn/activated")).status,
        500);
    EXPECT_EQ(Api("/api/info.json").status, 200);

    // `true` fails every path. The brightness of 9 is refused without changing the stored state.
    SetFaults("{\"status_500\":true}");
    EXPECT_EQ(Http("PUT", sim.Url(kFaulty, "/api/brightness"), "{\"brightness\":9}").status, 500);
    EXPECT_NE(sim.State(kFaulty)["brightness"], 9);
    // The control path itself never fails.
    EXPECT_EQ(sim.Control(kFaulty, "GET", "state").status, 200);
}

TEST_F(SimFaultTest, MalformedRepliesDoNotParse)
{
    // Each path still answers 200 with a non-empty body that fails to parse. A write also gets
    // something other than the normal "{}\n".
    SetFaults("{\"malformed\":true}");
    for (const char* path : {"/api/info.json", "/device_info.html", "/api/vsns.json"}) {
        SCOPED_TRACE(path);
        const HttpResult reply = Api(path);
        Json::Value value;
        EXPECT_EQ(reply.status, 200);
        EXPECT_FALSE(reply.body.empty());
        EXPECT_FALSE(CGlobalUtils::ParseJson(reply.body, value));
    }
    const HttpResult write =
        Http("PUT", sim.Url(kFaulty, "/api/inputmode"), "{\"inputmode\":\"hdmi\"}");
    EXPECT_NE(write.body, "{}\n");
}

TEST_F(SimFaultTest, RefusedConnectionsUntilClearedThroughAnotherDisplay)
{
    SetFaults("{\"http\":\"refuse\"}");
    // WaitFor polls because the refusal need not apply to the very next request; discovery answers
    // are unaffected.
    EXPECT_TRUE(WaitFor([&] { return Api("/api/info.json").code == CURLE_COULDNT_CONNECT; }));
    EXPECT_TRUE(sim.Display(kFaulty).AnswerDiscovery("127.0.0.31").has_value());
    SetFaults("{}");
    EXPECT_TRUE(WaitFor([&] { return Api("/api/info.json").status == 200; }));
}

TEST_F(SimFaultTest, HangingRequestsTimeOutAndAreJournaled)
{
    // The 300 ms client limit runs out long before the 3000 ms clear time, giving a curl timeout.
    SetFaults("{\"http\":\"hang\",\"clear_after_ms\":3000}");
    const HttpResult reply = Api("/api/vsns.json", 300);
    EXPECT_EQ(reply.code, CURLE_OPERATION_TIMEDOUT);
    const Json::Value journal = ParsedJson(
        Http("GET", sim.Url(kHealthy, std::string("/_sim/journal?serial=") + kFaulty)).body);
    // The hung request was journaled with status 0, the status recorded when nothing was answered.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["path"], "/api/vsns.json");
    EXPECT_EQ(journal[0]["status"], 0);
    // Timed faults clear themselves.
    EXPECT_TRUE(WaitFor([&] { return Api("/api/info.json", 1000).status == 200; }));
    EXPECT_EQ(sim.Display(kFaulty).Faults().http, "up");
}

TEST_F(SimFaultTest, DelayedRepliesComeAfterTheirDelay)
{
    SetFaults("{\"http_delay_ms\":300}");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Api("/api/info.json").status, 200);
    // Measured on the steady clock, so the reply must take at least the full 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(SimFaultTest, AnotherSerialAnswersAtTheSameAddress)
{
    // The substituted serial shows in both info paths and in the discovery reply, though the
    // address is unchanged.
    SetFaults("{\"serial\":\"LT99999\"}");
    EXPECT_EQ(ParsedJson(Api("/api/info.json").body)["info"]["serialno"], "LT99999");
    EXPECT_EQ(ParsedJson(Api("/device_info.html").body)["sn"], "LT99999");
    const auto answer = sim.Display(kFaulty).AnswerDiscovery("127.0.0.31");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(ParsedJson(answer->payload)["serial"], "LT99999");
}

TEST_F(SimFaultTest, DiscoveryReplyShapeAndDelayPerAddress)
{
    const struct
    {
        const char* faults;
        int delayFromLan;
        int delayFromTether;
        bool hasName;
        bool hasSerial;
    } cases[] = {
        {"{}", 0, 0, true, true},
        {"{\"discovery_delay_ms\":150}", 150, 150, true, true},
        {"{\"discovery_delay_ms\":{\"192.168.42.129\":250}}", 0, 250, true, true},
        {"{\"omit_terminate_name\":true}", 0, 0, false, true},
        {"{\"omit_serial\":true}", 0, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        SetFaults(c.faults);
        const auto lan = sim.Display(kFaulty).AnswerDiscovery("127.0.0.31");
        const auto tether = sim.Display(kFaulty).AnswerDiscovery("192.168.42.129");
        ASSERT_TRUE(lan.has_value() && tether.has_value());
        EXPECT_EQ(lan->delayMs, c.delayFromLan);
        EXPECT_EQ(tether->delayMs, c.delayFromTether);
        const Json::Value reply = ParsedJson(lan->payload);
        EXPECT_EQ(reply.isMember("serial"), c.hasSerial);
        EXPECT_EQ(reply.isMember("terminateName"), c.hasName);
    }
    // Pads the reply to exactly 256 bytes while it still parses with the real serial.
    SetFaults("{\"reply_bytes\":256}");
    const auto padded = sim.Display(kFaulty).AnswerDiscovery("127.0.0.31");
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(padded->payload.size(), 256u);
    EXPECT_EQ(ParsedJson(padded->payload)["serial"], kFaulty);
}

} // namespace
