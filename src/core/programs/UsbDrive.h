// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/FileOpResult.h"
#include "core/util/GlobalUtils.h"

#include <string>

// Succeeds while the drive chosen from the drive list is still mounted. Run
// just before each write: a pulled drive leaves at most an empty mount-point
// folder, and whatever went there would land on the local disk.
inline FileOpResult CheckDrivePresent(const std::string& driveRoot)
{
    if (CGlobalUtils::IsRemovableDriveMounted(driveRoot)) {
        return FileOpResult::Success();
    }
    return FileOpResult::Failure("The USB Drive \"" + driveRoot + "\" is no longer present.");
}
