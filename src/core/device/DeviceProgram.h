// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <string>

// One program stored on a display, as the display lists it.
struct DeviceProgram
{
    // "lan", "usb" or "usb-synced".
    std::string source;
    // fileName without its ".vsn" extension.
    std::string shortName;
    std::string fileName;
    int32_t size = 0;
    std::string md5;
    bool playing = false;
    // A system program: test pattern, identity or position numbers ("$SYS$...").
    bool system = false;
};
