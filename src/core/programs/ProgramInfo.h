// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Kinds of playlist entry; text items occur only in the system program texts.
enum ProgramItemType : int32_t
{
    PROGRAM_ITEM_PICTURE = 2,
    PROGRAM_ITEM_VIDEO = 3,
    PROGRAM_ITEM_TEXT = 5,
};

// One entry of a playlist. `path` is a full path when handed in for saving and
// the asset's file name alone when read back from the library.
struct ProgramItem
{
    std::string path;
    std::string md5;
    // Display time and in-transition code: used for the program text only,
    // never stored in the index.
    int32_t duration = 0;
    int32_t inEffectType = 0;
    int32_t type = 0;
};

// One program of the library: a playlist for one target resolution.
struct ProgramInfo
{
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    // As stored in the index ("288 x 972"); shown in the program list.
    std::string resolution;
    // Total bytes of the asset files, as stored in the index.
    int64_t size = 0;
    std::vector<ProgramItem> items;
};
