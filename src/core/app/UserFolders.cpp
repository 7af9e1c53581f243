#include "core/app/UserFolders.h"

#include "core/util/GlobalUtils.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string CUserFolders::LocalAppDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    std::string homeDir = home != nullptr ? home : "";
    if (homeDir.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) {
            homeDir = entry->pw_dir;
        }
    }
    return CGlobalUtils::JoinPath(homeDir, ".local/share");
}

std::string CUserFolders::LogsFolder()
{
    return CGlobalUtils::JoinPath(LocalAppDataFolder(), "Korvane/Lumatile/Logs");
}

std::string CUserFolders::DevicesFolder()
{
    return CGlobalUtils::JoinPath(LocalAppDataFolder(), "Korvane/Lumatile/Devices");
}

std::string CUserFolders::ProgramsFolder()
{
    return CGlobalUtils::JoinPath(LocalAppDataFolder(), "Korvane/Lumatile/Programs");
}
