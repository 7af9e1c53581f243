// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 2): calls against a display
// whose replies never end, trickle, or are far too large. Each call runs in a
// child process with its address space capped, so a call that buffers
// without bound dies there instead of taking the test along.
#include "core/app/Log.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/net/TerminalInterface.h"
#include "tests/common/TempDir.h"
#include "tests/lab/SimDisplayFixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Room the child gets beyond what it has mapped at the start of the call:
// far below the hundreds of MiB a reply buffered without bound took.
constexpr rlim_t kHeadroom = 160ull * 1024 * 1024;
// A program list filling the reply ceiling is read, counted and refused in
// far less than the 150 MB the command line's whole run may take.
constexpr rlim_t kListHeadroom = 64ull * 1024 * 1024;

// AddressSanitizer reserves terabytes of shadow memory; there the cap is left off.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCapAddressSpace = false;
#else
constexpr bool kCapAddressSpace = true;
#endif

rlim_t MappedBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
        }
    }
    return 0;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

struct ChildOutcome
{
    // "returned the failure value", "returned something else", or how it died.
    std::string result;
    Clock::duration elapsed{};
};

// Runs call in a child process; gives up (and kills it) after timeout.
ChildOutcome RunCapped(const std::function<bool()>& call, Clock::duration timeout,
                       rlim_t headroom = kHeadroom)
{
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (kCapAddressSpace) {
            const rlim_t cap = MappedBytes() + headroom;
            const rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::_exit(call() ? 0 : 1);
    }
    if (child < 0) {
        return {"fork failed", {}};
    }
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() - start > timeout) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return {"still running when killed", Clock::now() - start};
        }
        std::this_thread::sleep_for(20ms);
    }
    const auto elapsed = Clock::now() - start;
    if (WIFEXITED(status)) {
        return {WEXITSTATUS(status) == 0 ? "returned the failure value" : "returned something else",
                elapsed};
    }
    return {"died of signal " + std::to_string(WTERMSIG(status)), elapsed};
}

class HostileDisplayLabTest : public SimDisplayTest
{
protected:
    void TearDown() override
    {
        CHttpClient::SetExchangeLimit(30s);
        SimDisplayTest::TearDown();
    }
};

TEST_F(HostileDisplayLabTest, EveryCallFailsWithinItsLimitAndBoundedMemory)
{
    // The overall limit of small exchanges is shortened, as the read time-out
    // of reads is by default 3 s; both are what a trickled reply meets.
    constexpr auto kExchangeLimit = 3s;
    CHttpClient::SetExchangeLimit(kExchangeLimit);
    const std::string base = "http://" + m_address;
    const std::function<bool()> listPrograms = [this] {
        return CTerminalInterface(m_device).ListDevicePrograms().empty();
    };
    const std::function<bool()> setHdmi = [this] {
        return !CTerminalInterface(m_device).SetInputModeHdmi();
    };
    const std::function<bool()> readPage = [base] {
        return CHttpClient::GetPageDirect(base + "/device_info.html", 3000).empty();
    };
    // Either page holds the display's record in valid JSON: its length, or
    // its lack of an end, alone makes it no display.
    const std::function<bool()> readRecord = [this] {
        DeviceInfo record;
        return !DeviceDiscover().FetchDeviceInfo(m_address, record);
    };
    const std::function<bool()> listFolder = [this] {
        return CHttpClient::ListFolder("ftp://" + m_address + "/program/Show.files").empty();
    };
    const std::function<bool()> clearCache = [base] {
        std::string headers, body, statusText;
        return CHttpClient::HttpRequest(base + "/api/clrcache", "DELETE", "", headers, body,
                                        statusText) == 0 &&
               body.empty();
    };
    const struct
    {
        const char* name;
        std::string faults;
        std::function<bool()> call;
        Clock::duration limit;
    } cases[] = {
        {"endless program list", R"({"endless":["/api/vsns.json"]})", listPrograms, 3s},
        {"endless reply to a PUT", R"({"endless":["/api/inputmode"]})", setHdmi, kExchangeLimit},
        {"endless page", R"({"endless":["/device_info.html"]})", readPage, 3s},
        {"endless page as a display", R"({"endless":["/device_info.html"]})", readRecord, 3s},
        {"oversized page as a display", R"({"oversized_json":["/device_info.html"]})", readRecord,
         3s},
        {"endless reply to a DELETE", R"({"endless":["/api/clrcache"]})", clearCache,
         kExchangeLimit},
        {"trickled program list", R"({"trickle":["/api/vsns.json"]})", listPrograms, 3s},
        {"trickled reply to a PUT", R"({"trickle":["/api/inputmode"]})", setHdmi, kExchangeLimit},
        {"trickled reply to a DELETE", R"({"trickle":["/api/clrcache"]})", clearCache,
         kExchangeLimit},
        {"endless FTP listing", R"({"endless":["/program/*"]})", listFolder, kExchangeLimit},
        {"oversized program list", R"({"oversized_json":["/api/vsns.json"]})", listPrograms, 3s},
        {"oversized reply to a PUT", R"({"oversized_json":["/api/inputmode"]})", setHdmi,
         kExchangeLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFaults(c.faults);
        const ChildOutcome outcome = RunCapped(c.call, c.limit + 30s);
        EXPECT_EQ(outcome.result, "returned the failure value");
        // Slack for a loaded machine: the limit is what the call waits for.
        EXPECT_LT(outcome.elapsed, c.limit + 3s);
    }
}

TEST_F(HostileDisplayLabTest, LongProgramListsAreRefusedInBoundedMemory)
{
    TempDir dir;
    LogFilePath = dir / "client.log";
    LogThreshold = LOG_LEVEL_ERR;
    // The simulated list takes 33 bytes a program and 66 around them: exactly
    // the most programs a list may hold, one more, and the 8 MiB the reply
    // ceiling lets through (about 254,000 programs).
    const struct
    {
        int bytes;
        bool refused;
        size_t programs;
    } cases[] = {
        {66 + 33 * 10000, false, 10000},
        {66 + 33 * 10001, true, 0},
        {static_cast<int>(CHttpClient::kReplyCeiling), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        SetFaults(R"({"program_list_bytes":)" + std::to_string(c.bytes) + "}");
        const ChildOutcome outcome = RunCapped(
            [this, &c] {
                bool refused = !c.refused;
                const auto programs = CTerminalInterface(m_device).ListDevicePrograms(&refused);
                return refused == c.refused && programs.size() == c.programs;
            },
            60s, kListHeadroom);
        EXPECT_EQ(outcome.result, "returned the failure value");
    }
    std::string log;
    CGlobalUtils::ReadFileToString(LogFilePath, log);
    LogFilePath.clear();
    LogThreshold = 0;
    EXPECT_EQ(Count(log, "Hostile reply from http://" + m_address +
                             "/api/vsns.json: a program list of more than 10000 programs, ignored"),
              2u)
        << log;
}

TEST_F(HostileDisplayLabTest, HugePortCountsSizeNothingBeyondTheBound)
{
    SetFaults(R"({"port_count":2147483647,"claim_group":true})");
    const ChildOutcome outcome = RunCapped(
        [this] {
            DeviceDiscover discover;
            DeviceItem record;
            if (!discover.FetchDeviceInfo(m_address, record) ||
                record.port_count != DeviceInfo::kMaxPortCount ||
                record.type != DEVICE_TYPE_DISPLAY) {
                return false;
            }
            record.ip = m_address;
            CTerminalInterface(record).SetSendingCardStart(0, 0);
            return true;
        },
        30s);
    EXPECT_EQ(outcome.result, "returned the failure value");
    const std::vector<SimRequestSeen> requests = Received();
    ASSERT_EQ(requests.size(), 2u);
    Json::Value body;
    ASSERT_TRUE(CGlobalUtils::ParseJson(requests[1].body, body)) << requests[1].body;
    EXPECT_EQ(body["netareas"].size(), static_cast<Json::ArrayIndex>(DeviceInfo::kMaxPortCount));
}

} // namespace
