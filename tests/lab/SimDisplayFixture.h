// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "tests/lab/LabDisplays.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// One request as the simulated display received it. Binary bodies show as
// "md5:" and their digest. The arrival time does not take part in ==.
struct SimRequestSeen
{
    std::string proto;
    std::string method;
    std::string path;
    std::string body;
    int64_t timeMs = 0;
    Json::Value entry;

    bool operator==(const SimRequestSeen& other) const
    {
        return method == other.method && path == other.path && body == other.body;
    }
};

inline void PrintTo(const SimRequestSeen& request, std::ostream* out)
{
    *out << request.method << " " << request.path << " [" << request.body << "]";
}

// An HTTP request as a test expects it.
inline SimRequestSeen Http(const std::string& method, const std::string& path,
                           const std::string& body = {})
{
    return SimRequestSeen{"http", method, path, body, 0, {}};
}

// The first display of the lab, with its record as the simulator describes
// it, reset to no faults and an empty journal before each test. The second
// display carries the control requests, so the first can be switched off.
class SimDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        const std::vector<LabDisplay> displays = LabDisplays();
        ASSERT_GE(displays.size(), 2u) << "run through scripts/lab --displays 2";
        m_serial = displays[0].serial;
        m_address = displays[0].addresses.front();
        m_control = displays[1].addresses.front();
        m_secondSerial = displays[1].serial;

        // A display restarting after an earlier test comes back by itself.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            ready = SimControlPut(m_control, "faults", "{}", m_serial) &&
                    !State()["rebooting"].asBool() && HttpAnswers();
            if (!ready) {
                std::this_thread::sleep_for(50ms);
            }
        }
        ASSERT_TRUE(ready) << m_serial << " did not come back";
        ASSERT_TRUE(ClearSimJournal(m_control, m_serial));

        m_device.sn = m_serial;
        m_device.ip = m_address;
        m_device.width = 288;
        m_device.height = 972;
        m_device.port_count = 6;
        m_device.max_width = 1920;
        m_device.max_height = 1080;
        CTerminalInterface::SetTimings({});
    }

    void TearDown() override
    {
        SimControlPut(m_control, "faults", "{}", m_serial);
        CTerminalInterface::SetTimings({});
        CHttpClient::SetStallLimits(std::chrono::milliseconds(10000), std::chrono::seconds(20));
    }

    Json::Value State() const { return SimControlGet(m_control, "state", m_serial); }

    void PutState(const std::string& json) const
    {
        ASSERT_TRUE(SimControlPut(m_control, "state", json, m_serial)) << json;
    }

    void SetFaults(const std::string& json) const
    {
        ASSERT_TRUE(SimControlPut(m_control, "faults", json, m_serial)) << json;
    }

    // Whether the display's own HTTP listener answers (control requests are
    // not journaled).
    bool HttpAnswers() const { return SimControlGet(m_address, "faults").isObject(); }

    // The simulator opens and closes listeners shortly after a fault changes.
    bool WaitForHttp(bool up) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (HttpAnswers() != up) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void ClearJournal() const { ASSERT_TRUE(ClearSimJournal(m_control, m_serial)); }

    // What the display received since the journal was last cleared, in
    // arrival order; only the given protocol.
    std::vector<SimRequestSeen> Received(const std::string& proto = "http") const
    {
        std::vector<SimRequestSeen> requests;
        for (const Json::Value& entry : SimControlGet(m_control, "journal", m_serial)) {
            if (entry["proto"].asString() != proto) {
                continue;
            }
            SimRequestSeen seen{proto,
                                entry["method"].asString(),
                                entry["path"].asString(),
                                entry.isMember("body_md5") ? "md5:" + entry["body_md5"].asString()
                                                           : entry["body"].asString(),
                                entry["time_ms"].asInt64(),
                                entry};
            requests.push_back(seen);
        }
        return requests;
    }

    std::string m_serial;
    std::string m_address;
    std::string m_control;
    std::string m_secondSerial;
    DeviceItem m_device;
};
