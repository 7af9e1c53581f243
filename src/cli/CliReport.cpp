// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliReport.h"

#include "cli/CliOutput.h"
#include "cli/CliTarget.h"
#include "core/device/DeviceInfo.h"

#include <algorithm>

void TargetResult::Fail(const std::string& what)
{
    // The line repeats the failure text behind the label. Interrupted relies on this exact form to
    // find the line again and remove it.
    failures.push_back(what);
    lines.push_back(label + ": " + what);
}

void TargetResult::Interrupted()
{
    for (const std::string& failure : failures) {
        const auto line = std::find(lines.begin(), lines.end(), label + ": " + failure);
        if (line != lines.end()) {
            lines.erase(line);
        }
    }
    failures.clear();
    // Added after the clear, so "interrupted" is the only failure left and Ok() turns false.
    Fail("interrupted");
}

Json::Value TargetResult::ToJson() const
{
    Json::Value entry = json;
    entry["ok"] = Ok();
    // A result from NotStarted reads "not started" here, not "failed", although it also carries a
    // failure.
    entry["status"] = !started ? "not started" : Ok() ? "done" : "failed";
    Json::Value& list = entry["failures"] = Json::Value(Json::arrayValue);
    for (const std::string& failure : failures) {
        list.append(failure);
    }
    return entry;
}

TargetResult TargetResult::For(const CliTarget& target)
{
    TargetResult result;
    // When the display's record has no serial, the label falls back to what the user typed.
    const std::string& serial = target.device.sn.empty() ? target.given : target.device.sn;
    result.label = Shown(target.device.ip.empty() || target.device.ip == serial
                             ? serial
                             : serial + " (" + target.device.ip + ")");
    result.json["sn"] = target.device.sn;
    result.json["ip"] = target.device.ip;
    result.json["name"] = target.device.name;
    result.json["target"] = target.given;
    return result;
}

TargetResult TargetResult::NotStarted(const CliTarget& target)
{
    TargetResult result = For(target);
    result.started = false;
    // Fail comes after started is cleared, so Ok() is false and the result still gets a line for a
    // reader.
    result.Fail("not started");
    return result;
}

Json::Value DisplayJson(const DeviceInfo& record)
{
    Json::Value json(Json::objectValue);
    json["sn"] = record.sn;
    json["name"] = record.name;
    json["model"] = record.model;
    json["ip"] = record.ip;
    json["connection"] = ConnectionName(record.connectionType);
    json["width"] = record.width;
    json["height"] = record.height;
    json["controller"] = record.controller;
    json["ports"] = record.port_count;
    json["maxWidth"] = record.max_width;
    json["maxHeight"] = record.max_height;
    json["defaultCanvasWidth"] = record.default_canvas_width;
    json["defaultCanvasHeight"] = record.default_canvas_height;
    return json;
}

const char* ConnectionName(int32_t connectionType)
{
    switch (connectionType) {
    case CONNECTION_USB:
        return "usb";
    case CONNECTION_HOTSPOT:
        return "hotspot";
    case CONNECTION_NETWORK:
        return "network";
    // Any other value, including one this switch does not list, prints as "unknown" instead of
    // failing.
    default:
        return "unknown";
    }
}
