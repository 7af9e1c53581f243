// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/UserFolders.h"

#include "core/util/GlobalUtils.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// $NAME when it is an absolute path, else the home folder's fallback.
std::string XdgFolder(const char* name, const char* fallback)
{
    const char* xdg = std::getenv(name);
    // A relative or empty $NAME is ignored, as the XDG rules ask, and the home folder's fallback
    // is used.
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    std::string homeDir = home != nullptr ? home : "";
    if (homeDir.empty()) {
        // An unset or empty HOME falls back to the account's home folder from the password
        // database.
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) {
            homeDir = entry->pw_dir;
        }
    }
    return CGlobalUtils::JoinPath(homeDir, fallback);
}

} // namespace

std::string CUserFolders::LocalAppDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string CUserFolders::ConfigFolder()
{
    // Configuration sits under the config home, while logs, devices and programs below sit under
    // the data home.
    return CGlobalUtils::JoinPath(XdgFolder("XDG_CONFIG_HOME", ".config"), "Korvane/Lumatile");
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
