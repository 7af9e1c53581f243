// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <string>

// Values of NetworkInterface::kind.
enum NetworkInterfaceKind : int32_t
{
    // A "type" the client does not know.
    NETWORK_KIND_UNKNOWN = -1,
    NETWORK_KIND_ACCESS_POINT = 0,
    NETWORK_KIND_WIFI_CLIENT = 1,
    NETWORK_KIND_LAN_DHCP = 2,
    NETWORK_KIND_LAN_STATIC = 3,
};

// "hotspot", "wifi", "lan-dhcp", "lan-static" or "unknown".
inline const char* NetworkKindName(int32_t kind)
{
    switch (kind) {
    case NETWORK_KIND_ACCESS_POINT:
        return "hotspot";
    case NETWORK_KIND_WIFI_CLIENT:
        return "wifi";
    case NETWORK_KIND_LAN_DHCP:
        return "lan-dhcp";
    case NETWORK_KIND_LAN_STATIC:
        return "lan-static";
    default:
        return "unknown";
    }
}

// One network interface of a display as its status page reports it.
struct NetworkInterface
{
    int32_t kind = NETWORK_KIND_UNKNOWN;
    bool enabled = false;
    // "wifi ap", "wifi" or "lan" as the display names it.
    std::string type;
    std::string operstate = "Not Connected";
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string broadcast;
    std::string mac;
    // Access point: its own network name; Wi-Fi client: the network it joined.
    std::string ssid;
    // Access point: its password; Wi-Fi client: always "*".
    std::string pass;
    int32_t channel = 9;
};
