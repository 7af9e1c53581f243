// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/DeviceInfo.h"

#include "core/app/Log.h"
#include "core/util/GlobalUtils.h"

#include <json/writer.h>

Json::Value DeviceInfo::ToJson() const
{
    // Every field but notified is written, each under its own name; DeviceItem's added fields are
    // not among them.
    Json::Value json(Json::objectValue);
    json["sn"] = sn;
    json["model"] = model;
    json["width"] = width;
    json["height"] = height;
    json["controller"] = controller;
    json["port_count"] = port_count;
    json["max_width"] = max_width;
    json["max_height"] = max_height;
    json["default_canvas_width"] = default_canvas_width;
    json["default_canvas_height"] = default_canvas_height;
    json["ip"] = ip;
    json["name"] = name;
    json["type"] = type;
    json["action"] = action;
    json["connectionType"] = connectionType;
    json["missingHeartBeatCount"] = missingHeartBeatCount;
    return json;
}

bool DeviceInfo::FromJson(const Json::Value& value)
{
    // Anything but an object cannot describe a record; reading members of it
    // would make JsonCpp throw.
    if (!value.isObject()) {
        return false;
    }
    // Fallbacks come from a fresh record, not from this one: a missing "default_canvas_width"
    // gives 1920, not the width held before.
    const DeviceInfo defaults;
    auto text = [&value](const char* key) { return CGlobalUtils::GetJsonString(value, key, ""); };
    auto number = [&value](const char* key, int32_t fallback) {
        return CGlobalUtils::GetJsonInt(value, key, fallback);
    };
    sn = text("sn");
    model = text("model");
    width = number("width", defaults.width);
    height = number("height", defaults.height);
    controller = text("controller");
    // port_count first takes the integer reading; the check below then replaces any number outside
    // 0..kMaxPortCount, true or false excepted, with the nearer bound: 100 gives 64, -3 gives 0.
    port_count = number("port_count", defaults.port_count);
    // Any number counts here, also one beyond 32 bits: it is out of range.
    const Json::Value& ports = value["port_count"];
    if (ports.isNumeric() && !ports.isBool() &&
        (ports.asDouble() < 0 || ports.asDouble() > kMaxPortCount)) {
        port_count = ports.asDouble() < 0 ? 0 : kMaxPortCount;
        LOG_ERR << "port_count " << Json::valueToString(ports.asDouble()) << " of " << sn
                << " out of range, taken as " << port_count;
    }
    max_width = number("max_width", defaults.max_width);
    max_height = number("max_height", defaults.max_height);
    default_canvas_width = number("default_canvas_width", defaults.default_canvas_width);
    default_canvas_height = number("default_canvas_height", defaults.default_canvas_height);
    ip = text("ip");
    name = text("name");
    type = number("type", defaults.type);
    connectionType = number("connectionType", defaults.connectionType);
    missingHeartBeatCount = number("missingHeartBeatCount", defaults.missingHeartBeatCount);
    action = number("action", defaults.action);
    // An unknown action such as 7 becomes DEVICE_ACTION_NONE, so action holds only the three enum
    // values.
    if (action != DEVICE_ACTION_PRESENT && action != DEVICE_ACTION_LOST) {
        action = DEVICE_ACTION_NONE;
    }
    return true;
}

bool DeviceInfo::FromJsonText(const std::string& text)
{
    Json::Value value;
    // A text that does not parse returns before FromJson, so no field is touched; a parsed
    // non-object is refused there and also leaves the record as it was.
    if (!CGlobalUtils::ParseJson(text, value)) {
        return false;
    }
    return FromJson(value);
}
