// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"

#include <cstdint>
#include <string>
#include <vector>

// A group or cascade: its own identity in the inherited fields (type 1 or 2),
// its member displays and the settings applied to all of them.
struct GroupItem : DeviceInfo
{
    // Writes the identity, "settings" and "devices" (name, sn, model and ip of
    // each member); the other inherited fields are left out.
    Json::Value ToJson() const override;
    // Appends the members to `devices` without clearing it first: read into a
    // fresh record.
    bool FromJson(const Json::Value& value) override;

    std::vector<DeviceItem> devices;
    int32_t brightness = 0;
    int32_t colorTemp = 0;
    // Non-zero: the members show the HDMI input first.
    int32_t priotize_hdmi = 0;
    // 0, 1 or 2.
    int32_t inputMode = 0;
    std::string program;
};
