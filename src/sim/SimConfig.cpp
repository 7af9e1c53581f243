// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimConfig.h"

#include "core/device/DeviceInfo.h"
#include "core/util/GlobalUtils.h"
#include "sim/SimSocket.h"

#include <cstdlib>
#include <set>
#include <utility>

namespace {

// Accepts only a JSON integer from 0 to 65535; booleans are refused before the integer test. On
// failure out keeps its previous value. Port 0 passes.
bool ReadPort(const Json::Value& value, int& out)
{
    if (value.isBool() || !value.isInt() || value.asInt() < 0 || value.asInt() > 65535) {
        return false;
    }
    out = value.asInt();
    return true;
}

// The whole string must be decimal digits for a value from 0 to 60000: "250" gives 250, while "",
// "250ms" and "-1" fail, since end must reach the terminator.
bool ReadDelay(const std::string& text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 60000) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

} // namespace

// Each display starts from this record, and "record" members in its configuration overwrite it key
// by key.
Json::Value CSimConfig::DefaultRecord()
{
    Json::Value record(Json::objectValue);
    record["model"] = "Lumatile1.9";
    record["width"] = 288;
    record["height"] = 972;
    record["controller"] = "c7v2";
    record["port_count"] = 6;
    record["max_width"] = 1920;
    record["max_height"] = 1080;
    record["default_canvas_width"] = 1920;
    record["default_canvas_height"] = 1080;
    return record;
}

// A zero result from ReadFileToString counts as failure, so an empty file gets the same error as a
// missing one.
bool CSimConfig::LoadFile(const std::string& path, std::string& error)
{
    std::string text;
    Json::Value root;
    if (CGlobalUtils::ReadFileToString(path, text) == 0 || !CGlobalUtils::ParseJson(text, root)) {
        error = path + ": not a readable JSON file";
        return false;
    }
    return Load(root, error);
}

// Loading stops at the first bad member. Members and displays applied before it stay in this
// object, so a failed load can leave a partial configuration.
bool CSimConfig::Load(const Json::Value& root, std::string& error)
{
    if (!root.isObject()) {
        error = "the configuration must be a JSON object";
        return false;
    }
    for (const auto& key : root.getMemberNames()) {
        const Json::Value& value = root[key];
        bool ok = true;
        if (key == "http_port") {
            ok = ReadPort(value, httpPort);
        } else if (key == "ftp_port") {
            ok = ReadPort(value, ftpPort);
        } else if (key == "udp_port") {
            ok = ReadPort(value, udpPort);
        } else if (key == "storage") {
            ok = value.isString();
            // With the wrong type, storage keeps its old value, and the error below ends the load.
            storage = ok ? value.asString() : storage;
        } else if (key == "udp_bind") {
            // "any" clears udpBindEach and "each" sets it; any other value, a non-string included,
            // is an error.
            ok = value.isString() && (value.asString() == "any" || value.asString() == "each");
            udpBindEach = ok && value.asString() == "each";
        } else if (key == "displays") {
            ok = value.isArray();
            // A non-array is walked as an empty array, so no display is added and the error comes
            // from ok below. Displays are added in order, and the first bad one returns its own
            // error.
            for (const auto& display : ok ? value : Json::Value(Json::arrayValue)) {
                if (!AddDisplay(display, error)) {
                    return false;
                }
            }
        } else {
            // Unknown keys are errors, so a misspelt member is reported, not ignored.
            error = "unknown configuration member \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = "configuration member \"" + key + "\" has the wrong form";
            return false;
        }
    }
    return true;
}

// Appends one display only after every member has passed; any error leaves displays unchanged.
bool CSimConfig::AddDisplay(const Json::Value& display, std::string& error)
{
    if (!display.isObject()) {
        error = "a display must be a JSON object";
        return false;
    }
    SimDisplayConfig config;
    config.record = DefaultRecord();
    for (const auto& key : display.getMemberNames()) {
        const Json::Value& value = display[key];
        bool ok = true;
        if (key == "serial" || key == "name") {
            // The ternary picks the field that takes the string; a non-string clears it and then
            // fails below.
            ok = value.isString();
            (key == "serial" ? config.serial : config.name) = ok ? value.asString() : "";
        } else if (key == "addresses") {
            ok = value.isArray();
            for (const auto& address : ok ? value : Json::Value(Json::arrayValue)) {
                ok = ok && address.isString();
                config.addresses.push_back(address.asString());
            }
        } else if (key == "legacy") {
            ok = value.isBool();
            config.legacy = ok && value.asBool();
        } else if (key == "record") {
            ok = value.isObject();
            // Given members replace only their own keys: {"record":{"width":64}} keeps the default
            // height of 972 and the rest of DefaultRecord.
            for (const auto& member : ok ? value.getMemberNames() : std::vector<std::string>()) {
                config.record[member] = value[member];
            }
        } else if (key == "state" || key == "faults") {
            // state and faults are kept whole; here they are only checked to be objects.
            ok = value.isObject();
            (key == "state" ? config.state : config.faults) = value;
        } else {
            error = "unknown display member \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = "display member \"" + key + "\" has the wrong form";
            return false;
        }
    }
    // Without a name the serial serves as the name, and without "sn" in the record the serial is
    // copied there, so the record names the display's serial unless the configuration gives its
    // own sn.
    if (config.name.empty()) {
        config.name = config.serial;
    }
    if (!config.record.isMember("sn")) {
        config.record["sn"] = config.serial;
    }
    // The port count sizes the net areas: out of range, the client's nearest
    // bound (logged), so no configuration can exhaust memory at start.
    const Json::Value& ports = std::as_const(config.record)["port_count"];
    // Only a numeric, non-boolean port_count goes through DeviceInfo::FromJson and is replaced by
    // the value it yields; other forms stay as given.
    if (ports.isNumeric() && !ports.isBool()) {
        DeviceInfo checked;
        checked.FromJson(config.record);
        config.record["port_count"] = checked.port_count;
    }
    displays.push_back(std::move(config));
    return true;
}

bool CSimConfig::AddDisplaySpec(const std::string& spec, std::string& error)
{
    Json::Value display(Json::objectValue);
    display["addresses"] = Json::Value(Json::arrayValue);
    size_t start = 0;
    // The <= lets the item after the last comma be read; at the end comma equals size, start
    // becomes size + 1 and the loop stops. Empty items such as ",," are skipped.
    while (start <= spec.size()) {
        size_t comma = spec.find(',', start);
        if (comma == std::string::npos) {
            comma = spec.size();
        }
        const std::string item = spec.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) {
            continue;
        }
        const size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        // "legacy" counts only without "="; "legacy=1" falls through to the unknown-item error.
        if (key == "legacy" && equals == std::string::npos) {
            display["legacy"] = true;
        } else if (key == "serial" || key == "name") {
            display[key] = value;
        } else if (key == "ip") {
            display["addresses"].append(value);
        } else if (key == "model") {
            // The model goes into the record, overriding the default model.
            display["record"]["model"] = value;
        } else if (key == "reply_delay_ms") {
            int delayMs = 0;
            if (!ReadDelay(value, delayMs)) {
                error = "reply_delay_ms takes milliseconds in --display " + spec;
                return false;
            }
            // The delay goes into state, which is kept with the display config.
            display["state"]["reply_delay_ms"] = delayMs;
        } else {
            error = "unknown item \"" + item + "\" in --display " + spec;
            return false;
        }
    }
    return AddDisplay(display, error);
}

// Runs once all sources are added and stops at the first problem: there must be at least one
// display, every serial must be non-empty and unique, and each display needs at least one address,
// each a parsable IPv4 address not given to another display.
bool CSimConfig::Validate(std::string& error) const
{
    if (displays.empty()) {
        error = "no display to run: give --config FILE or --display ...";
        return false;
    }
    std::set<std::string> serials;
    std::set<std::string> addresses;
    for (const auto& display : displays) {
        if (display.serial.empty()) {
            error = "a display has no serial number";
            return false;
        }
        if (!serials.insert(display.serial).second) {
            error = "serial number " + display.serial + " is given twice";
            return false;
        }
        if (display.addresses.empty()) {
            error = "display " + display.serial + " has no address";
            return false;
        }
        for (const auto& address : display.addresses) {
            in_addr parsed{};
            if (!CSimSocket::ParseIPv4(address, parsed)) {
                error = "display " + display.serial + ": \"" + address + "\" is no IPv4 address";
                return false;
            }
            if (!addresses.insert(address).second) {
                error = "address " + address + " is given to two displays";
                return false;
            }
        }
    }
    return true;
}
