// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// Values of DeviceInfo::type.
enum DeviceType
{
    DEVICE_TYPE_DISPLAY = 0,
    DEVICE_TYPE_GROUP = 1,
    DEVICE_TYPE_CASCADE = 2,
};

// Values of DeviceInfo::action.
enum DeviceAction
{
    DEVICE_ACTION_NONE = 0,
    // The display answered or passed the alive check; a group was made or changed.
    DEVICE_ACTION_PRESENT = 1,
    // The display failed the alive check; a group was dissolved.
    DEVICE_ACTION_LOST = 2,
};

// Values of DeviceInfo::connectionType.
enum ConnectionType
{
    CONNECTION_UNSET = 0,
    CONNECTION_USB = 1,
    CONNECTION_HOTSPOT = 2,
    CONNECTION_NETWORK = 3,
};

// What the client knows about one display, group or cascade. Its JSON form is
// the only form in which a record crosses threads or reaches a file; the keys
// of that form are the field names.
struct DeviceInfo
{
    // Most net areas (sending-card ports) a display may claim; "port_count"
    // sizes lists, so a value beyond 0..kMaxPortCount is taken as the bound.
    static constexpr int32_t kMaxPortCount = 64;

    virtual ~DeviceInfo() = default;

    virtual Json::Value ToJson() const;
    // False for a null (or non-object) value, leaving the record unchanged.
    // Otherwise every serialised field is set; a missing or wrongly typed
    // member takes the field's default, a "port_count" out of range (logged)
    // the nearest bound.
    virtual bool FromJson(const Json::Value& value);
    // False when the text does not parse, leaving the record unchanged.
    bool FromJsonText(const std::string& text);

    std::string sn;
    std::string model;
    int32_t width = 0;
    int32_t height = 0;
    std::string controller;
    int32_t port_count = 0;
    int32_t max_width = 0;
    int32_t max_height = 0;
    int32_t default_canvas_width = 1920;
    int32_t default_canvas_height = 1080;
    std::string ip;
    int32_t connectionType = CONNECTION_UNSET;
    std::string name;
    int32_t type = DEVICE_TYPE_DISPLAY;
    // Discovery cycles without a reply; a record never heard from counts as absent.
    int32_t missingHeartBeatCount = 10;
    int32_t action = DEVICE_ACTION_NONE;
    // A found notice went out for this record in the current discovery cycle.
    // Not part of the JSON form.
    bool notified = false;
};
