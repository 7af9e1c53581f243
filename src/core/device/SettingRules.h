// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The values a display takes for the settings the client writes. The
// commands that set them and the backup reader check with the same rules,
// so a file cannot carry what a command would refuse. Each check gives the
// reason a value is refused, or empty when it is taken.
class CSettingRules
{
public:
    static constexpr int32_t kMinColorTemp = 2000;
    static constexpr int32_t kMaxColorTemp = 10000;
    static constexpr int32_t kMinChannel = 1;
    static constexpr int32_t kMaxChannel = 165;

    static std::string ColorTemp(int32_t kelvin);
    // The Wi-Fi channel of a hotspot.
    static std::string Channel(int32_t channel);
    // The display announces its name beside its serial in one discovery
    // reply: a name is refused when both do not fit.
    static std::string Name(const std::string& serial, const std::string& name);
    static bool IsAddress(const std::string& text);
    // A wired LAN with a fixed address: three IPv4 addresses, the mask one
    // run of ones from the top.
    static std::string StaticLan(const std::string& ip, const std::string& mask,
                                 const std::string& gateway);
    // Within the maximum the display's page reports.
    static std::string Dimension(int32_t width, int32_t height, const DeviceInfo& page);
    static std::string Offset(int32_t x, int32_t y, const DeviceInfo& page);
};
