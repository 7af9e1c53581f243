// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "cli/CliReport.h"
#include "cli/CliTarget.h"

#include <cstdint>
#include <string>
#include <vector>

class IUploadProgress;

// One KEY=VALUE of the set command, checked.
struct SetAssignment
{
    std::string key;
    std::string value;
    int32_t number = 0;
    int32_t y = 0;
};

// A change of a display's network: exactly one of the modes.
struct NetworkChange
{
    enum class Mode
    {
        Dhcp,
        Static,
        WifiClient,
        Hotspot,
    } mode = Mode::Dhcp;
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string ssid;
    std::string password;
    int32_t channel = 9;
};

// How a factory reset is run: the options of the panel's reset dialog.
struct ResetChoice
{
    bool keepNetwork = false;
    bool setWallpaper = true;
    // The password of the hotspot the reset turns on, unless the network is kept.
    std::string hotspotPassword;
};

// What a command does on one display, run inside a fleet job. Each call
// talks to target.device.ip through its own CTerminalInterface and fills the
// target's result; nothing is shared between calls.
class CDisplayCommands
{
public:
    // The usage error, or empty when the assignment is one set understands.
    static std::string ParseAssignment(const std::string& text, SetAssignment& out);

    static void Info(CliTarget& target, TargetResult& result);
    // Brightness, colour temperature and offset are read back; the other
    // keys count when the display accepts them. Program and input changes
    // skip the members of a cascade after the first.
    static void Set(CliTarget& target, const std::vector<SetAssignment>& assignments,
                    TargetResult& result);
    static void ListPrograms(CliTarget& target, TargetResult& result);
    // Assets by FTP (those present are skipped), then the program text.
    static void Upload(CliTarget& target, const std::string& name, const std::string& text,
                       IUploadProgress* progress, TargetResult& result);
    static void Activate(CliTarget& target, const std::string& name, TargetResult& result);
    static void Delete(CliTarget& target, const std::string& name, TargetResult& result);
    static void ChangeNetwork(CliTarget& target, const NetworkChange& change, TargetResult& result);
    // The identity screen, as the display's panel shows it.
    static void Identify(CliTarget& target, TargetResult& result);
    // colour: red, green, blue or white; "off" plays the program `program`
    // again. A colour reports the program that was playing before it.
    static void TestPattern(CliTarget& target, const std::string& colour,
                            const std::string& program, TargetResult& result);
    static void Reset(CliTarget& target, const ResetChoice& choice, TargetResult& result);
};
