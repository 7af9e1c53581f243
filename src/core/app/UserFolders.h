// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>

// Per-user data folders: $XDG_DATA_HOME (or ~/.local/share) + Korvane/Lumatile/...
class CUserFolders
{
public:
    static std::string LocalAppDataFolder();
    // Files the user writes by hand: $XDG_CONFIG_HOME (or ~/.config) +
    // Korvane/Lumatile.
    static std::string ConfigFolder();
    static std::string LogsFolder();
    static std::string DevicesFolder();
    static std::string ProgramsFolder();
};
