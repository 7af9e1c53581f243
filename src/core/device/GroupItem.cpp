// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/GroupItem.h"

#include "core/util/GlobalUtils.h"

// Only name, sn, model and ip are written for each member, so the members' other fields do not
// survive a round trip through FromJson. The settings key "priotize_hdmi" is spelled the way
// FromJson reads it.
Json::Value GroupItem::ToJson() const
{
    Json::Value json(Json::objectValue);
    json["name"] = name;
    json["sn"] = sn;
    json["model"] = model;
    json["ip"] = ip;
    json["type"] = type;
    json["action"] = action;

    Json::Value& settings = json["settings"] = Json::Value(Json::objectValue);
    settings["brightness"] = brightness;
    settings["colorTemp"] = colorTemp;
    settings["inputMode"] = inputMode;
    settings["priotize_hdmi"] = priotize_hdmi;
    settings["program"] = program;

    Json::Value& members = json["devices"] = Json::Value(Json::arrayValue);
    for (const DeviceItem& device : devices) {
        Json::Value member(Json::objectValue);
        member["name"] = device.name;
        member["sn"] = device.sn;
        member["model"] = device.model;
        member["ip"] = device.ip;
        members.append(member);
    }
    return json;
}

bool GroupItem::FromJson(const Json::Value& value)
{
    // When the inherited fields cannot be read, the group's own fields and members are left
    // untouched and false is returned.
    if (!DeviceInfo::FromJson(value)) {
        return false;
    }
    // A missing or non-object "settings" gives the defaults.
    const Json::Value settings = CGlobalUtils::GetJsonPath(value, {"settings"});
    brightness = CGlobalUtils::GetJsonInt(settings, "brightness", 0);
    colorTemp = CGlobalUtils::GetJsonInt(settings, "colorTemp", 0);
    priotize_hdmi = CGlobalUtils::GetJsonInt(settings, "priotize_hdmi", 0);
    inputMode = CGlobalUtils::GetJsonInt(settings, "inputMode", 0);
    // Any value other than 0 or 1 is folded into 2, so 5 and -1 both read back as 2.
    if (inputMode != 0 && inputMode != 1) {
        inputMode = 2;
    }
    program = CGlobalUtils::GetJsonString(settings, "program", "");

    const Json::Value members = CGlobalUtils::GetJsonPath(value, {"devices"});
    // A "devices" that is absent or is no array adds no members, and the record still counts as
    // read.
    if (members.isArray()) {
        for (const Json::Value& member : members) {
            // A member that is no object still takes its place, with defaults.
            DeviceItem device;
            device.FromJson(member);
            devices.push_back(device);
        }
    }
    return true;
}
