// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"
#include "core/net/HttpClient.h"
#include "core/util/GlobalUtils.h"

#include <cstdlib>
#include <string>
#include <vector>

// The simulated displays of the lab, as the lab's simulator configuration
// lists them, and the simulator's control path.
struct LabDisplay
{
    std::string serial;
    std::string name;
    std::vector<std::string> addresses;
};

inline std::vector<LabDisplay> LabDisplays()
{
    std::vector<LabDisplay> displays;
    const char* path = std::getenv("LAB_SIM_CONFIG");
    std::string text;
    Json::Value config;
    if (path == nullptr || CGlobalUtils::ReadFileToString(path, text) == 0 ||
        !CGlobalUtils::ParseJson(text, config)) {
        return displays;
    }
    for (const auto& display : config["displays"]) {
        LabDisplay entry{display["serial"].asString(), display["name"].asString(), {}};
        for (const auto& address : display["addresses"]) {
            entry.addresses.push_back(address.asString());
        }
        displays.push_back(entry);
    }
    return displays;
}

// Replaces every fault of the display at address; "{}" clears them. The
// simulator answers with the faults now in force.
inline bool SetSimFaults(const std::string& address, const std::string& faultsJson)
{
    Json::Value faults;
    return CGlobalUtils::ParseJson(
               CHttpClient::SendPutRequest("http://" + address + "/_sim/faults", "", faultsJson),
               faults) &&
           faults.isObject();
}

// The control request "/_sim/<what>" for the display `serial`, sent to
// `address`: any display of the same simulator, so a display whose HTTP is
// down is reached through another one. `what` may carry a query.
inline std::string SimControlUrl(const std::string& address, const std::string& what,
                                 const std::string& serial)
{
    const char* separator = what.find('?') == std::string::npos ? "?" : "&";
    return "http://" + address + "/_sim/" + what +
           (serial.empty() ? "" : separator + std::string("serial=") + serial);
}

// The JSON a control GET answers with; null when there is no answer.
inline Json::Value SimControlGet(const std::string& address, const std::string& what,
                                 const std::string& serial = {})
{
    Json::Value value;
    CGlobalUtils::ParseJson(CHttpClient::GetPageDirect(SimControlUrl(address, what, serial), 5000),
                            value);
    return value;
}

// False when the simulator refused the members or did not answer.
inline bool SimControlPut(const std::string& address, const std::string& what,
                          const std::string& json, const std::string& serial = {})
{
    Json::Value value;
    return CGlobalUtils::ParseJson(
               CHttpClient::SendPutRequest(SimControlUrl(address, what, serial), "", json),
               value) &&
           value.isObject();
}

inline bool ClearSimJournal(const std::string& address, const std::string& serial = {})
{
    return CHttpClient::SendDeleteRequest(SimControlUrl(address, "journal", serial), "") == "{}\n";
}

// The display as the lab started it: no faults, an empty journal, its own
// name. Sent to `control`, another display of the simulator.
inline bool ResetLabDisplay(const std::string& control, const LabDisplay& display)
{
    Json::Value name;
    name["name"] = display.name;
    return SimControlPut(control, "faults", "{}", display.serial) &&
           ClearSimJournal(control, display.serial) &&
           SimControlPut(control, "state", CGlobalUtils::ToJsonText(name), display.serial);
}

// The record of a lab display as the client learns it: its self-description
// page, the address it was found at, and how it is connected there.
inline DeviceItem LabDeviceItem(const LabDisplay& display,
                                int32_t connectionType = CONNECTION_NETWORK,
                                size_t addressIndex = 0)
{
    DeviceItem item;
    const std::string ip = display.addresses.at(addressIndex);
    Json::Value page;
    if (CGlobalUtils::ParseJson(
            CHttpClient::GetPageDirect("http://" + ip + "/device_info.html", 5000), page)) {
        item.FromJson(page);
    }
    item.ip = ip;
    item.name = display.name;
    item.connectionType = connectionType;
    return item;
}
