#include "tests/sim/SimTestSupport.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace simtest;

namespace {

// Runs the simulator binary; the test's own loopback addresses and ports
// the system picks.
class SimProcess
{
public:
    explicit SimProcess(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), LUMATILE_SIM_BINARY);
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~SimProcess()
    {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit status after SIGTERM; -1 when it did not end in time.
    int Terminate()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
        m_exited = ended;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
};

std::string Captured(const std::string& path)
{
    std::string text;
    CGlobalUtils::ReadFileToString(path, text);
    return text;
}

TEST(SimProcessTest, RunsDisplaysFromAConfigFileUntilTerminated)
{
    TempDir dir;
    const std::string config = R"({"http_port": 0, "ftp_port": 0, "udp_port": 0,
        "udp_bind": "each", "storage": ")" +
                               dir.Path() + R"(",
        "displays": [
          {"serial": "LT50001", "name": "Lobby", "addresses": ["127.0.0.61"],
           "record": {"model": "Lumatile2.5", "width": 348},
           "state": {"brightness": 99}},
          {"serial": "LTXLEG00ABCD", "addresses": ["127.0.0.62"], "legacy": true,
           "faults": {"status_500": ["/api/vsns.json"]}}]})";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "sim.json", config));
    SimProcess sim({"--config", dir / "sim.json", "--ready-file", dir / "ready"});
    ASSERT_TRUE(WaitFor([&] { return CGlobalUtils::PathExists(dir / "ready"); }));

    const Json::Value ready = ParsedJson(Captured(dir / "ready"));
    ASSERT_EQ(ready["displays"].size(), 2u);
    auto url = [&](int index, const std::string& path) {
        const Json::Value& display = ready["displays"][index];
        return "http://" + display["addresses"][0].asString() + ":" +
               std::to_string(display["http_port"].asInt()) + path;
    };
    const Json::Value record = ParsedJson(Http("GET", url(0, "/device_info.html")).body);
    EXPECT_EQ(record["model"], "Lumatile2.5");
    EXPECT_EQ(record["width"], 348);
    EXPECT_EQ(record["height"], 972);
    EXPECT_EQ(
        ParsedJson(Http("GET", url(0, "/api/brightnessandcolortemp.json")).body)["brightness"], 99);
    EXPECT_EQ(Http("GET", url(1, "/device_info.html")).status, 404);
    EXPECT_EQ(Http("GET", url(1, "/api/vsns.json")).status, 500);
    EXPECT_TRUE(CGlobalUtils::IsDirectory(dir / "LT50001/program"));

    EXPECT_EQ(sim.Terminate(), 0);
}

TEST(SimProcessTest, StartsDisplaysFromTheCommandLine)
{
    TempDir dir;
    SimProcess sim(
        {"--display", "serial=LT50002,name=Hall,ip=127.0.0.63,ip=127.0.0.64,reply_delay_ms=40",
         "--display", "serial=LT50003,ip=127.0.0.65,legacy", "--http-port", "0", "--ftp-port", "0",
         "--udp-port", "0", "--udp-bind", "each", "--ready-file", dir / "ready"});
    ASSERT_TRUE(WaitFor([&] { return CGlobalUtils::PathExists(dir / "ready"); }));
    const Json::Value ready = ParsedJson(Captured(dir / "ready"));
    ASSERT_EQ(ready["displays"].size(), 2u);
    const Json::Value& hall = ready["displays"][0];
    const std::string port = std::to_string(hall["http_port"].asInt());
    for (const char* address : {"127.0.0.63", "127.0.0.64"}) {
        const HttpResult info =
            Http("GET", std::string("http://") + address + ":" + port + "/api/info.json");
        EXPECT_EQ(ParsedJson(info.body)["info"]["serialno"], "LT50002") << address;
    }
    const HttpResult state = Http("GET", "http://127.0.0.63:" + port + "/_sim/state");
    EXPECT_EQ(ParsedJson(state.body)["reply_delay_ms"], 40);
    EXPECT_TRUE(ready["displays"][1]["legacy"].asBool());
    EXPECT_EQ(sim.Terminate(), 0);
}

TEST(SimProcessTest, HelpAndUsageErrors)
{
    TempDir dir;
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, {"--display", "--config", "--ready-file", "/_sim/faults", "legacy"}},
        {{}, 2, {"no display"}},
        {{"--bogus", "1"}, 2, {"unknown option --bogus"}},
        {{"--display", "serial=A,ip=300.1.1.1"}, 2, {"no IPv4 address"}},
        {{"--display", "serial=A,ip=127.0.0.66,reply_delay_ms=soon"}, 2, {"reply_delay_ms"}},
        {{"--display", "serial=A,ip=127.0.0.66", "--display", "serial=A,ip=127.0.0.67"},
         2,
         {"given twice"}},
        {{"--config", dir / "missing.json"}, 2, {"not a readable JSON file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
        const std::string out = dir / "out.txt";
        std::vector<std::string> arguments = {"/bin/sh", "-c",
                                              std::string("exec \"$0\" \"$@\" >") + out + " 2>&1",
                                              LUMATILE_SIM_BINARY};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string text = Captured(out);
        for (const auto& mention : c.mentions) {
            EXPECT_NE(text.find(mention), std::string::npos) << mention << " in " << text;
        }
    }
}

TEST(SimConfigTest, RefusesConfigurationsItCannotRun)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"displays": [{"serial": "A", "addresses": ["127.0.0.1"], "colour": 1}]})",
         "unknown display member \"colour\""},
        {R"({"http_port": 70000, "displays": []})", "\"http_port\" has the wrong form"},
        {R"({"displays": [{"serial": "A", "addresses": []}]})", "has no address"},
        {R"({"displays": [{"addresses": ["127.0.0.1"]}]})", "has no serial number"},
        {R"({"displays": [{"serial": "A", "addresses": ["127.0.0.1"]},
                          {"serial": "B", "addresses": ["127.0.0.1"]}]})",
         "given to two displays"},
        {R"({"udp_bind": "some", "displays": []})", "\"udp_bind\" has the wrong form"},
    };
    for (const auto& [text, problem] : cases) {
        CSimConfig config;
        std::string error;
        const bool ok = config.Load(ParsedJson(text), error) && config.Validate(error);
        EXPECT_FALSE(ok) << text;
        EXPECT_NE(error.find(problem), std::string::npos) << error;
    }
    // A display's state and faults are checked when it starts.
    CSimConfig config;
    config.httpPort = config.ftpPort = config.udpPort = 0;
    config.udpBindEach = true;
    config.displays = {Display("LT50009", "127.0.0.68")};
    config.displays[0].state = ParsedJson(R"({"brightness": "high"})");
    CSimHost host(config);
    std::string error;
    EXPECT_FALSE(host.Start(error));
    EXPECT_NE(error.find("brightness"), std::string::npos) << error;
}

} // namespace
