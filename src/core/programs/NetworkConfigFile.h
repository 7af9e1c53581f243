// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/FileOpResult.h"

#include <string>

// How a display plugged into the drive sets up its Wi-Fi.
enum class NetworkConfigMode
{
    Hotspot,    // the display runs its own hotspot
    WifiClient, // the display joins a Wi-Fi network
};

// The "config.txt" a display reads from a USB drive to take its network
// settings: one "key = value" line per setting, CR LF after each.
class CNetworkConfigFile
{
public:
    static std::string BuildText(NetworkConfigMode mode, const std::string& ssid,
                                 const std::string& password);
    // Checks the user's answers in the order the dialog reports them, then
    // writes config.txt into the drive's root. An empty drive means none was
    // chosen. The error is the message to show.
    static FileOpResult WriteToDrive(const std::string& driveRoot, NetworkConfigMode mode,
                                     const std::string& ssid, const std::string& password);
};
