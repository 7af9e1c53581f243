// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "tests/sim/SimTestSupport.h"

#include "core/net/HttpClient.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

using namespace simtest;

namespace {

// Runs the simulator binary; the test's own loopback addresses and ports
// the system picks.
class SimProcess
{
public:
    // The argv pointers point into the strings of arguments, which live until the constructor
    // ends. The forked child works on its own copy and reaches execv with them intact. If exec
    // fails, the child exits with status 127.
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
    // If the process was never reaped, it is killed with SIGKILL and waited for, so no child
    // outlives the test.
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
        // WaitFor polls waitpid without blocking. The call succeeds only once the child has ended
        // and been reaped.
        const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
        // m_exited stays false if SIGTERM did not end the child in time, so the destructor still
        // kills it.
        m_exited = ended;
        // A child ended by a signal also yields -1, because only a normal exit has an exit status.
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid() const { return m_pid; }
    // Blocks until the child ends and returns its exit status, or -1 if a signal ended it.
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // m_pid stays -1 if fork is never reached. In the parent it holds the child's id.
    pid_t m_pid = -1;
    bool m_exited = false;
};

// Reads a whole file into a string. It is used for the ready file and for captured output.
std::string Captured(const std::string& path)
{
    std::string text;
    CGlobalUtils::ReadFileToString(path, text);
    return text;
}

TEST(SimProcessTest, RunsDisplaysFromAConfigFileUntilTerminated)
{
    TempDir dir;
    // Port 0 lets the system choose each port. The second display is legacy and carries a fault
    // that makes /api/vsns.json answer 500.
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
    // The ready file appears once the simulator is listening. Its JSON gives each display's
    // addresses and chosen ports.
    SimProcess sim({"--config", dir / "sim.json", "--ready-file", dir / "ready"});
    ASSERT_TRUE(WaitFor([&] { return CGlobalUtils::PathExists(dir / "ready"); }));

    const Json::Value ready = ParsedJson(Captured(dir / "ready"));
    ASSERT_EQ(ready["displays"].size(), 2u);
    // Builds a URL from the ready file's first address and HTTP port for the display at index.
    auto url = [&](int index, const std::string& path) {
        const Json::Value& display = ready["displays"][index];
        return "http://" + display["addresses"][0].asString() + ":" +
               std::to_string(display["http_port"].asInt()) + path;
    };
    const Json::Value record = ParsedJson(Http("GET", url(0, "/device_info.html")).body);
    EXPECT_EQ(record["model"], "Lumatile2.5");
    EXPECT_EQ(record["width"], 348);
    // The height was not in the configured record, yet it reads back as 972. Only model and width
    // were overridden.
    EXPECT_EQ(record["height"], 972);
    EXPECT_EQ(
        ParsedJson(Http("GET", url(0, "/api/brightnessandcolortemp.json")).body)["brightness"], 99);
    // A legacy display has no device_info page.
    EXPECT_EQ(Http("GET", url(1, "/device_info.html")).status, 404);
    EXPECT_EQ(Http("GET", url(1, "/api/vsns.json")).status, 500);
    // Starting a display creates its storage folder, named by serial, with a program folder
    // inside.
    EXPECT_TRUE(CGlobalUtils::IsDirectory(dir / "LT50001/program"));

    // SIGTERM leads to a normal exit with status 0.
    EXPECT_EQ(sim.Terminate(), 0);
}

// Peak resident memory of a process so far, in bytes.
size_t PeakResident(pid_t pid)
{
    // Reads the kernel's per-process status file. VmHWM is the peak resident size in kB.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            // stoull skips the blanks after the six-character tag and stops at " kB". For example,
            // "VmHWM:   10240 kB" gives 10240 * 1024 = 10485760 bytes.
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    // 0 means no VmHWM line was read.
    return 0;
}

// A reply read to its end without keeping it: its length and its last bytes.
struct Counted
{
    CURLcode code = CURLE_OK;
    size_t bytes = 0;
    std::string tail;
};

// Every chunk adds to bytes, but tail keeps only the last 64 bytes. For example, a 60-byte tail
// plus a 16-byte chunk is 76 bytes, so the first 12 are erased.
size_t CountInto(char* data, size_t size, size_t count, void* target)
{
    auto* counted = static_cast<Counted*>(target);
    counted->bytes += size * count;
    counted->tail.append(data, size * count);
    counted->tail.erase(0, counted->tail.size() > 64 ? counted->tail.size() - 64 : 0);
    // Returning the full chunk size tells libcurl to go on reading.
    return size * count;
}

Counted ReadCounted(const std::string& url)
{
    Counted counted;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // One minute allows a 64 MiB reply to arrive even while several such reads run at once.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountInto);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &counted);
    counted.code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return counted;
}

// Hostile replies of many MiB are written as they go out: several read at
// once, each to its end, leave the simulator's peak resident memory well
// below the length of one of them.
TEST(SimProcessTest, HostileRepliesAreStreamedNotHeld)
{
    // The program list is configured to 64 MiB, far past one reply's ceiling.
    constexpr size_t kListBytes = 64 * 1024 * 1024;
    TempDir dir;
    const std::string config = R"({"http_port": 0, "ftp_port": 0, "udp_port": 0,
        "udp_bind": "each", "storage": ")" +
                               dir.Path() + R"(",
        "displays": [{"serial": "LT50004", "addresses": ["127.0.0.69"],
           "faults": {"oversized_json": ["/device_info.html"],
                      "program_list_bytes": )" +
                               std::to_string(kListBytes) + "}}]}";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "sim.json", config));
    SimProcess sim({"--config", dir / "sim.json", "--ready-file", dir / "ready"});
    ASSERT_TRUE(WaitFor([&] { return CGlobalUtils::PathExists(dir / "ready"); }));
    const Json::Value ready = ParsedJson(Captured(dir / "ready"));
    const std::string base =
        "http://127.0.0.69:" + std::to_string(ready["displays"][0]["http_port"].asInt());

    // One page whole: valid JSON past the client's ceiling, with the record's members.
    const HttpResult page = Http("GET", base + "/device_info.html", "", {}, 60000);
    // The page is read whole into memory once. Its length is the reference for the concurrent
    // reads below.
    EXPECT_GT(page.body.size(), CHttpClient::kReplyCeiling);
    EXPECT_EQ(ParsedJson(page.body)["sn"], "LT50004");
    // Marked maybe_unused because the only check that uses it is compiled out under
    // AddressSanitizer.
    [[maybe_unused]] const size_t before = PeakResident(sim.Pid());

    std::vector<std::future<Counted>> reads;
    // Three rounds over two paths give six concurrent reads, pushed alternately. Even indices are
    // device_info and odd indices are the program list.
    for (int round = 0; round < 3; ++round) {
        for (const char* path : {"/device_info.html", "/api/vsns.json"}) {
            reads.push_back(std::async(std::launch::async, ReadCounted, base + path));
        }
    }
    for (size_t index = 0; index < reads.size(); ++index) {
        const Counted counted = reads[index].get();
        EXPECT_EQ(counted.code, CURLE_OK) << index;
        if (index % 2 == 0) {
            EXPECT_EQ(counted.bytes, page.body.size()) << index;
        } else {
            // The list ends within its last 64 bytes of the configured size, so its length falls
            // between kListBytes - 64 and kListBytes.
            EXPECT_GT(counted.bytes, kListBytes - 64) << index;
            EXPECT_LE(counted.bytes, kListBytes) << index;
            // The tail must close valid JSON, which shows the streamed list was finished rather
            // than cut off.
            EXPECT_TRUE(counted.tail.ends_with(R"(],"type":"lan"}],"playing":{"name":""}})"
                                               "\n"))
                << counted.tail;
        }
    }
#if !defined(__SANITIZE_ADDRESS__) // its quarantine keeps what was freed
    // The peak grows by less than one reply's ceiling even though six large replies were sent.
    EXPECT_LT(PeakResident(sim.Pid()) - before, CHttpClient::kReplyCeiling)
        << "peak before " << before << " bytes";
#endif
    EXPECT_EQ(sim.Terminate(), 0);
}

TEST(SimProcessTest, StartsDisplaysFromTheCommandLine)
{
    TempDir dir;
    // Each --display takes key=value pairs. A repeated ip gives one display several addresses, and
    // a bare "legacy" sets that flag.
    SimProcess sim(
        {"--display", "serial=LT50002,name=Hall,ip=127.0.0.63,ip=127.0.0.64,reply_delay_ms=40",
         "--display", "serial=LT50003,ip=127.0.0.65,legacy", "--http-port", "0", "--ftp-port", "0",
         "--udp-port", "0", "--udp-bind", "each", "--ready-file", dir / "ready"});
    ASSERT_TRUE(WaitFor([&] { return CGlobalUtils::PathExists(dir / "ready"); }));
    const Json::Value ready = ParsedJson(Captured(dir / "ready"));
    ASSERT_EQ(ready["displays"].size(), 2u);
    const Json::Value& hall = ready["displays"][0];
    const std::string port = std::to_string(hall["http_port"].asInt());
    // Both addresses of the first display answer on its one HTTP port with the same serial.
    for (const char* address : {"127.0.0.63", "127.0.0.64"}) {
        const HttpResult info =
            Http("GET", std::string("http://") + address + ":" + port + "/api/info.json");
        EXPECT_EQ(ParsedJson(info.body)["info"]["serialno"], "LT50002") << address;
    }
    // The control path is served on the display's own address and port.
    const HttpResult state = Http("GET", "http://127.0.0.63:" + port + "/_sim/state");
    EXPECT_EQ(ParsedJson(state.body)["reply_delay_ms"], 40);
    EXPECT_TRUE(ready["displays"][1]["legacy"].asBool());
    EXPECT_EQ(sim.Terminate(), 0);
}

TEST(SimProcessTest, HelpAndUsageErrors)
{
    TempDir dir;
    // One command line, the exit status it must give, and the texts its output must contain.
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> mentions;
    };
    // Status 0 is for help, and 2 for every usage or configuration error listed here.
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
        // Each case is traced by its first argument, or "(none)" for the empty command line.
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
        const std::string out = dir / "out.txt";
        // The shell joins stdout and stderr into out.txt and then execs the simulator. Inside the
        // sh -c script, $0 is the simulator binary and "$@" holds the case's arguments.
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
        // The shell's exec replaces it with the simulator, so this is the simulator's own exit
        // status.
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string text = Captured(out);
        for (const auto& mention : c.mentions) {
            EXPECT_NE(text.find(mention), std::string::npos) << mention << " in " << text;
        }
    }
}

TEST(SimConfigTest, RefusesConfigurationsItCannotRun)
{
    // Each configuration is paired with a fragment of the error it must produce.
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
        // Validate runs only if Load succeeded. error holds the message from whichever step
        // failed.
        const bool ok = config.Load(ParsedJson(text), error) && config.Validate(error);
        EXPECT_FALSE(ok) << text;
        EXPECT_NE(error.find(problem), std::string::npos) << error;
    }
    // A display's state and faults are checked when it starts.
    CSimConfig config;
    // This configuration passes Load and Validate. Its bad brightness type is caught only when the
    // host starts the display.
    config.httpPort = config.ftpPort = config.udpPort = 0;
    config.udpBindEach = true;
    config.displays = {Display("LT50009", "127.0.0.68")};
    config.displays[0].state = ParsedJson(R"({"brightness": "high"})");
    CSimHost host(config);
    std::string error;
    // Start returns false and explains the failure in error.
    EXPECT_FALSE(host.Start(error));
    EXPECT_NE(error.find("brightness"), std::string::npos) << error;
}

} // namespace
