// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceProgram.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A display as the main window tracks it: its record plus the state last read
// from it. The added fields never appear in the JSON form.
struct DeviceItem : DeviceInfo
{
    // 2 when the display reports "hdmi", 0 otherwise.
    int32_t inputMode = 0;
    // Short name of the program the last refresh saw playing.
    std::string playingProgram;
    std::vector<DeviceProgram> programs;
    // 0 to 255, as the display reports it.
    int32_t brightness = 0;
    // Kelvin.
    int32_t colorTemp = 0;
    int32_t sendingCardWidth = 0;
    int32_t sendingCardHeight = 0;
    int32_t dimensionWidth = 0;
    int32_t dimensionHeight = 0;
    // Content offset of the first output port.
    int32_t startX = 0;
    int32_t startY = 0;
};

// Guards the DeviceItem records a window shares with background refreshes. A
// refresh copies the record and stores what it read under it, and never holds
// it while it talks to a display or notifies a window; a window holds it
// while it reads or changes shared records. Recursive, because a window's
// handlers may notify the window itself.
std::recursive_mutex& DeviceRecordsMutex();
