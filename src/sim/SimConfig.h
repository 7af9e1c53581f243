// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>
#include <vector>

#include <json/value.h>

// One display of a simulator run, as configured.
struct SimDisplayConfig
{
    std::string serial;
    std::string name;
    std::vector<std::string> addresses;
    bool legacy = false;
    Json::Value record; // device record keys, defaults filled in
    Json::Value state;  // members merged over the factory state
    Json::Value faults; // faults active from the start
};

// What one simulator process runs: ports, storage and displays, read from
// a JSON file and/or --display specifications.
class CSimConfig
{
public:
    int httpPort = 80;
    int ftpPort = 21;
    int udpPort = 9041;
    std::string storage; // empty: a temporary folder, removed at the end
    // Discovery listens on 0.0.0.0 (and hears broadcasts), or only on each
    // display's own addresses (unicast only).
    bool udpBindEach = false;
    std::vector<SimDisplayConfig> displays;

    bool LoadFile(const std::string& path, std::string& error);
    bool Load(const Json::Value& root, std::string& error);
    // "serial=S,name=N,ip=A[,ip=B...][,legacy][,model=M][,reply_delay_ms=D]".
    bool AddDisplaySpec(const std::string& spec, std::string& error);
    bool Validate(std::string& error) const;

    // A 288 x 972 panel with 6 ports on a 1920 x 1080 canvas.
    static Json::Value DefaultRecord();

private:
    bool AddDisplay(const Json::Value& display, std::string& error);
};
