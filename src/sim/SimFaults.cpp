// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimFaults.h"

namespace {

bool ReadPathSet(const Json::Value& value, SimPathSet& out)
{
    // Reset first, so a set read from a boolean carries no paths and one read from an array starts
    // with all false.
    out = SimPathSet();
    if (value.isBool()) {
        out.all = value.asBool();
        return true;
    }
    if (!value.isArray()) {
        return false;
    }
    for (const auto& path : value) {
        if (!path.isString()) {
            return false;
        }
        out.paths.push_back(path.asString());
    }
    return true;
}

Json::Value PathSetJson(const SimPathSet& set)
{
    // A set with all or with no paths is written as a plain boolean, so both true and [] read back
    // to an equal set.
    if (set.all || set.paths.empty()) {
        return Json::Value(set.all);
    }
    Json::Value out(Json::arrayValue);
    for (const auto& path : set.paths) {
        out.append(path);
    }
    return out;
}

// The largest UDP payload over IPv4: 65535 bytes less the 20-byte IP header and the 8-byte UDP
// header.
constexpr int kMaxDatagram = 65507;

// Takes any non-negative int; besides delays it also reads byte counts, the reply size limit and
// the number of fake serials.
bool ReadDelay(const Json::Value& value, int& out)
{
    if (!value.isInt() || value.isBool() || value.asInt() < 0) {
        return false;
    }
    out = value.asInt();
    return true;
}

} // namespace

bool SimPathSet::Matches(const std::string& rawPath, const std::string& decodedPath) const
{
    if (all) {
        return true;
    }
    for (const auto& pattern : paths) {
        if (!pattern.empty() && pattern.back() == '*') {
            const std::string prefix = pattern.substr(0, pattern.size() - 1);
            if (rawPath.starts_with(prefix) || decodedPath.starts_with(prefix)) {
                return true;
            }
        } else if (pattern == rawPath || pattern == decodedPath) {
            return true;
        }
    }
    return false;
}

Json::Value SimFaults::ToJson() const
{
    Json::Value out(Json::objectValue);
    out["silent"] = silent;
    // The delay is written as one number or, when any address has its own, as an object by
    // address; FromJson reads both forms.
    if (discoveryDelayByAddress.empty()) {
        out["discovery_delay_ms"] = discoveryDelayMs;
    } else {
        Json::Value byAddress(Json::objectValue);
        for (const auto& [address, delayMs] : discoveryDelayByAddress) {
            byAddress[address] = delayMs;
        }
        out["discovery_delay_ms"] = byAddress;
    }
    out["oversized_reply"] = oversizedReply;
    out["omit_terminate_name"] = omitTerminateName;
    out["omit_serial"] = omitSerial;
    out["reply_bytes"] = replyBytes;
    out["http"] = http;
    out["http_delay_ms"] = httpDelayMs;
    out["status_500"] = PathSetJson(status500);
    out["malformed"] = PathSetJson(malformed);
    out["endless"] = PathSetJson(endless);
    out["trickle"] = PathSetJson(trickle);
    out["oversized_json"] = PathSetJson(oversizedJson);
    out["program_list_bytes"] = programListBytes;
    out["ftp_drop"] = PathSetJson(ftpDrop);
    out["ftp"] = ftp;
    out["ftp_refuse"] = PathSetJson(ftpRefuse);
    out["junk_flood_ms"] = junkFloodMs;
    out["fake_serials"] = fakeSerials;
    out["claim_group"] = claimGroup;
    out["port_count"] = portCount;
    out["serial"] = serial;
    out["clear_after_ms"] = clearAfterMs;
    return out;
}

bool SimFaults::FromJson(const Json::Value& value, std::string& error)
{
    if (!value.isObject()) {
        error = "faults must be a JSON object";
        return false;
    }
    // Starts from defaults, not from the current faults, so every fault left out of the object is
    // cleared; a bad member leaves the current faults untouched.
    SimFaults next;
    for (const auto& key : value.getMemberNames()) {
        const Json::Value& member = value[key];
        bool ok = true;
        if (key == "silent") {
            ok = member.isBool();
            next.silent = ok && member.asBool();
        } else if (key == "oversized_reply") {
            ok = member.isBool();
            next.oversizedReply = ok && member.asBool();
        } else if (key == "reply_bytes") {
            // Beyond what one datagram carries the reply could never be sent.
            ok = ReadDelay(member, next.replyBytes) && next.replyBytes <= kMaxDatagram;
        } else if (key == "omit_serial") {
            ok = member.isBool();
            next.omitSerial = ok && member.asBool();
        } else if (key == "omit_terminate_name") {
            ok = member.isBool();
            next.omitTerminateName = ok && member.asBool();
        } else if (key == "discovery_delay_ms" && member.isObject()) {
            for (const auto& address : member.getMemberNames()) {
                ok = ok && ReadDelay(member[address], next.discoveryDelayByAddress[address]);
            }
        } else if (key == "discovery_delay_ms") {
            ok = ReadDelay(member, next.discoveryDelayMs);
        } else if (key == "http_delay_ms") {
            ok = ReadDelay(member, next.httpDelayMs);
        } else if (key == "clear_after_ms") {
            ok = ReadDelay(member, next.clearAfterMs);
        } else if (key == "http") {
            ok = member.isString() && (member.asString() == "up" || member.asString() == "refuse" ||
                                       member.asString() == "hang");
            next.http = ok ? member.asString() : "up";
        } else if (key == "status_500") {
            ok = ReadPathSet(member, next.status500);
        } else if (key == "malformed") {
            ok = ReadPathSet(member, next.malformed);
        } else if (key == "endless") {
            ok = ReadPathSet(member, next.endless);
        } else if (key == "trickle") {
            ok = ReadPathSet(member, next.trickle);
        } else if (key == "oversized_json") {
            ok = ReadPathSet(member, next.oversizedJson);
        } else if (key == "program_list_bytes") {
            ok = ReadDelay(member, next.programListBytes);
        } else if (key == "ftp_drop") {
            ok = ReadPathSet(member, next.ftpDrop);
        } else if (key == "ftp") {
            ok = member.isString() && (member.asString() == "up" || member.asString() == "hang");
            next.ftp = ok ? member.asString() : "up";
        } else if (key == "ftp_refuse") {
            ok = ReadPathSet(member, next.ftpRefuse);
        } else if (key == "fake_serials") {
            ok = ReadDelay(member, next.fakeSerials);
        } else if (key == "junk_flood_ms") {
            ok = ReadDelay(member, next.junkFloodMs);
        } else if (key == "claim_group") {
            ok = member.isBool();
            next.claimGroup = ok && member.asBool();
        } else if (key == "port_count") {
            // Kept as a raw JSON value: null or any non-boolean number, whole or not.
            ok = member.isNull() || (member.isNumeric() && !member.isBool());
            next.portCount = ok ? member : Json::Value();
        } else if (key == "serial") {
            ok = member.isString();
            next.serial = ok ? member.asString() : "";
        } else {
            error = "unknown fault \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = "fault \"" + key + "\" has the wrong form";
            return false;
        }
    }
    *this = next;
    return true;
}

int SimFaults::DiscoveryDelayFrom(const std::string& address) const
{
    // Falls back to the single delay for addresses not in the map: with one address set to 200,
    // that address waits 200 ms and every other address waits discoveryDelayMs.
    const auto it = discoveryDelayByAddress.find(address);
    return it != discoveryDelayByAddress.end() ? it->second : discoveryDelayMs;
}
