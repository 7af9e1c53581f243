// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/value.h>

// Paths a fault applies to: every path, or the listed ones ("/api/x.json";
// a trailing '*' matches any path that starts with the text before it).
struct SimPathSet
{
    bool all = false;
    std::vector<std::string> paths;

    bool Matches(const std::string& rawPath, const std::string& decodedPath) const;
    bool Empty() const { return !all && paths.empty(); }
};

// The faults a display shows on demand. Its JSON form is what tests put to
// /_sim/faults; a member left out is no fault.
struct SimFaults
{
    // Discovery: no reply at all, a reply after a delay, a reply too long
    // for the client's 256-byte buffer.
    bool silent = false;
    int discoveryDelayMs = 0;
    // Per local address, so the replies of a display on two networks can be
    // put in either order.
    std::map<std::string, int> discoveryDelayByAddress;
    bool oversizedReply = false;
    // A reply without "terminateName", or without "serial".
    bool omitTerminateName = false;
    bool omitSerial = false;
    // A reply padded to exactly this many bytes (0: as it comes).
    int replyBytes = 0;
    // HTTP: "up", "refuse" (listener closed) or "hang" (requests are read
    // and never answered); every reply after a delay.
    std::string http = "up";
    int httpDelayMs = 0;
    SimPathSet status500;
    SimPathSet malformed;
    // Hostile replies on the listed paths: a body (or FTP listing) that never ends, one that
    // trickles at two bytes a second and never ends, and valid JSON larger
    // than any reply the client takes.
    SimPathSet endless;
    SimPathSet trickle;
    SimPathSet oversizedJson;
    // "/api/vsns.json" lists tiny programs up to this many bytes of valid
    // JSON (0: the real list).
    int programListBytes = 0;
    // FTP: the control connection (and the data connection) closes in the
    // middle of a STOR to one of these paths, without a reply.
    SimPathSet ftpDrop;
    // FTP: "up", or "hang" (the banner and every reply never come).
    std::string ftp = "up";
    // FTP: a STOR to one of these paths is refused (553) before any data,
    // as by a display whose storage takes no more files.
    SimPathSet ftpRefuse;
    // After its own reply to a discovery datagram, this many replies for
    // made-up serials (its own serial, "F" and a number); with "http":"hang"
    // their pages never answer.
    int fakeSerials = 0;
    // Junk datagrams to whoever sent the latest discovery datagram, one
    // every this many milliseconds while the fault lasts (0: none).
    int junkFloodMs = 0;
    // "/device_info.html" claims "type" 1 (a group), or this "port_count"
    // (any JSON number; null: the record's own).
    bool claimGroup = false;
    Json::Value portCount;
    // Another display at the same address: discovery, "/device_info.html"
    // and "/api/info.json" report this serial number.
    std::string serial;
    // All faults clear themselves this long after they were set (0: never).
    int clearAfterMs = 0;

    Json::Value ToJson() const;
    // Replaces every fault; false with the reason when the form is wrong.
    bool FromJson(const Json::Value& value, std::string& error);

    // The discovery delay for a reply sent from the given local address.
    int DiscoveryDelayFrom(const std::string& address) const;
};
