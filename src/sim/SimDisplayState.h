// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

// One program stored on a simulated display, with what the display found
// when it checked the program's assets.
struct SimProgram
{
    std::string name; // as the display lists it: "My Show.vsn"
    int64_t size = 0;
    std::string md5;
    std::string text;
    bool complete = true;
    std::string error;
    std::vector<std::string> assets;     // storage paths the text names
    std::vector<std::string> missing;    // named but not stored
    std::vector<std::string> mismatched; // stored with content other than the MD5 named

    // The entry of /api/vsns.json.
    Json::Value ListJson() const;
    // Everything, for the control path.
    Json::Value ToJson() const;
};

// One output port's window of the sending card.
struct SimNetArea
{
    int startx = 0;
    int starty = 0;
    int width = 0;
    int height = 0;
};

// Everything a simulated display remembers. Its JSON form is what
// /_sim/state shows and merges.
struct SimDisplayState
{
    std::string name;
    std::string ledDescription;
    int showToast = 1;
    int brightness = 127;
    int colorTemperature = 6500;
    // What the display returns to after a restart.
    int savedBrightness = 127;
    int savedColorTemperature = 6500;
    std::string rtcTime; // empty: the display reports its own clock
    int rtcTimezone = 0;
    int rtcAutoTimezone = 1;
    int rtcAutoTime = 1;
    std::string inputMode = "dvi";
    int dimensionWidth = 1920;
    int dimensionHeight = 1080;
    int dimensionDclk = 0;
    int dimensionHsync = 0;
    int cardWidth = 1920;
    int cardHeight = 1080;
    std::vector<SimNetArea> netAreas;
    Json::Value network; // {"types":[interface objects as the client sent them]}
    // Programs by source: "lan", "usb", "usb-synced".
    std::map<std::string, std::vector<SimProgram>> programs;
    std::string playingSource;
    std::string playingName;
    // What the screen shows: the playing program, or a system program shown
    // at once, with its text.
    std::string shownName;
    std::string shownText;
    int rebootMs = 3000;
    // Added before every reply of the display's HTTP and FTP servers: the
    // round trip of a slow link.
    int replyDelayMs = 0;
    int reboots = 0;
    std::map<std::string, int> clears; // clearing requests by kind

    // The factory state of a display described by a device record.
    static SimDisplayState Defaults(const std::string& serial, const std::string& name,
                                    const Json::Value& record);
    static bool IsSource(const std::string& source);

    Json::Value ToJson() const;
    // Merges the given members; on a wrong member nothing changes and
    // error tells which.
    bool Merge(const Json::Value& members, std::string& error);

    SimProgram* FindProgram(const std::string& source, const std::string& name);
};
