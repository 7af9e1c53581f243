// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/programs/ProgramInfo.h"

#include <cstdint>
#include <string>
#include <vector>

// The JSON program texts a display plays: the text of a library program and
// the fixed system texts (colour tests, position numbers, identity).
class CProgramTexts
{
public:
    // The program text of a playlist: one page, one region covering width x
    // height, one item per entry. Compact JSON, every leaf value a string.
    static std::string BuildProgramJson(const std::string& name, int32_t width, int32_t height,
                                        const std::vector<ProgramItem>& items);
    // "$SYS$RGBW" gives the five-colour test; "$SYS$WHITE", "$SYS$RED",
    // "$SYS$GREEN" and "$SYS$BLUE" one colour; any other name an empty colour.
    static std::string BuildTestModeProgramJson(const std::string& colourName);
    static std::string BuildPositionNumbersProgramJson();
    // Grey screen showing `text`; the text may hold any characters, line
    // breaks included.
    static std::string BuildIdentityProgramJson(const std::string& text);

    // The name as it appears in remote paths, program texts and USB folder
    // names: each space becomes "%20", nothing else is encoded.
    static std::string EncodeName(const std::string& name);
    // The name an asset has on a display: its digest plus the lower-cased
    // extension of its file name, or its plain file name when there is no
    // digest or no extension.
    static std::string StoredAssetName(const std::string& path, const std::string& md5);
    // ".\NAME%.files\": the display reads backslash paths relative to the
    // program file.
    static std::string AssetFolderPrefix(const std::string& name);
};
