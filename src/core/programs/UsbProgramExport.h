// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/FileOpResult.h"

#include <string>

// Writes a library program onto a drive in the form a display plays straight
// from the drive: the XML program file NAME.vsn, the assets in NAME%.files/
// and the marker DMBConfig.cfg, all in the drive's root.
class CUsbProgramExport
{
public:
    // The XML program file of a library program, one line of UTF-8. A name
    // not in the library, or an index that cannot be read, gives an empty
    // program of size 0 x 0.
    static std::string BuildVsnXml(const std::string& name);
    // Exports the program to the drive mounted at driveRoot, replacing files
    // of earlier exports. Fails for a program that is not in the library, an
    // index that cannot be read, and a drive that is no longer mounted or
    // cannot be written. `progress` is told before each file.
    static FileOpResult ExportToDrive(const std::string& name, const std::string& driveRoot,
                                      const FileProgress& progress = {});
};
