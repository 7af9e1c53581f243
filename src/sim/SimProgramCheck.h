// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimDisplayState.h"

#include <functional>
#include <string>

// Checks that a program text arrived whole: every asset its items name is
// stored in the display's program folder, with the content its MD5 names.
class CSimProgramCheck
{
public:
    // The MD5 of a stored file, as 32 lower-case hex digits.
    using Md5Of = std::function<std::string(const std::string& localPath)>;

    // Fills the program's complete, error, assets, missing and mismatched
    // from its text. programFolder is the local folder that FTP shows as
    // "/program"; asset paths are reported as FTP paths.
    static void Check(SimProgram& program, const std::string& programFolder, const Md5Of& md5Of);

private:
    // ".\My%20Show.files\x.jpg" -> "My%20Show.files/x.jpg"; empty when the
    // path leaves the program folder.
    static std::string RelativeAssetPath(const std::string& filePath);
};
