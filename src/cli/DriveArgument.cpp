// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/DriveArgument.h"

#include "core/util/GlobalUtils.h"

#include <filesystem>
#include <system_error>

std::string FindDrive(const std::string& argument, std::string& error)
{
    std::error_code failed;
    // canonical resolves links, "." parts and a trailing slash, and fails when the path does not
    // exist, so "DRIVE/", "./DRIVE" and a link to it all reduce to one spelling before any
    // comparison.
    const std::filesystem::path wanted = std::filesystem::canonical(argument, failed);
    if (failed) {
        error = "\"" + argument + "\" does not exist";
        return {};
    }
    if (!std::filesystem::is_directory(wanted, failed)) {
        error = "\"" + argument + "\" is not a folder";
        return {};
    }
    // Mount points are listed as the kernel spells them, canonical.
    if (CGlobalUtils::IsRemovableDriveMounted(wanted.string())) {
        return wanted.string();
    }
    // Each listed mount point is made canonical as well, and on a match the list's own spelling is
    // returned rather than the argument's; a mount point that cannot be made canonical sets failed
    // and does not match.
    for (const auto& [mountPoint, label] : CGlobalUtils::GetRemovableDrives()) {
        if (std::filesystem::canonical(mountPoint, failed) == wanted && !failed) {
            return mountPoint;
        }
    }
    error = "\"" + argument + "\" is not a USB drive (\"lumadesk-cli usb list\" lists them)";
    return {};
}
