// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>

// The removable drive a DRIVE argument names, spelled as the drive list
// spells its mount point, so that "DRIVE/", "./DRIVE", a relative path or a
// link to it all name the same drive. Empty, with the reason, when the
// argument is no folder or a folder that is not a removable drive.
std::string FindDrive(const std::string& argument, std::string& error);
