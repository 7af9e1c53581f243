#pragma once

#include <string>

// Per-user data folders: $XDG_DATA_HOME (or ~/.local/share) + Korvane/Lumatile/...
class CUserFolders
{
public:
    static std::string LocalAppDataFolder();
    static std::string LogsFolder();
    static std::string DevicesFolder();
    static std::string ProgramsFolder();
};
