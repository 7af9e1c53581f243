#include "cli/DriveArgument.h"

#include "core/util/GlobalUtils.h"

#include <filesystem>
#include <system_error>

std::string FindDrive(const std::string& argument, std::string& error)
{
    std::error_code failed;
    const std::filesystem::path wanted = std::filesystem::canonical(argument, failed);
    if (failed || !std::filesystem::is_directory(wanted, failed)) {
        error = "\"" + argument + "\" is not a folder";
        return {};
    }
    std::string drives;
    for (const auto& [mountPoint, label] : CGlobalUtils::GetRemovableDrives()) {
        if (std::filesystem::canonical(mountPoint, failed) == wanted && !failed) {
            return mountPoint;
        }
        drives += (drives.empty() ? "" : ", ") + mountPoint;
    }
    error = "\"" + argument + "\" is not a USB drive (" +
            (drives.empty() ? std::string("no removable drive is mounted")
                            : "removable drives: " + drives) +
            ")";
    return {};
}
