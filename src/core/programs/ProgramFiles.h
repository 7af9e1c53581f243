// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <string>

// What the program editor offers and accepts, for every front end that
// makes programs (the editor, lumadesk-cli).

// A target device: its item text and the size of one display.
struct ProgramTarget
{
    const char* text;
    int32_t width;
    int32_t height;
};

// In the order the editor lists them. A program is as high as one display
// and one to kMaxProgramPanels displays wide.
inline constexpr ProgramTarget kProgramTargets[] = {
    {"LTX560-1.9", 288, 972}, {"LTX560-2.5", 224, 756}, {"LTX640-1.8", 348, 1044},
    {"LTX640-2.0", 320, 960}, {"LTX640-2.5", 256, 768},
};
inline constexpr int kProgramTargetCount = 5;
inline constexpr int kMaxProgramPanels = 6;
// How long a picture shows when nothing else is asked, in milliseconds.
inline constexpr int32_t kPictureDuration = 5000;

class CProgramFiles
{
public:
    // The target whose display is this high; the first one for any other.
    static int TargetIndexOfHeight(int32_t height);
    // The target of that item text; -1 when there is none.
    static int TargetIndexOfText(const std::string& text);

    // By the file's extension, in any case, as the editor's file filters
    // offer them: PROGRAM_ITEM_PICTURE for .jpg .png .bmp .gif .tiff,
    // PROGRAM_ITEM_VIDEO for .mp4 .mpg .avi .mov .vod .dat .flv .rmvb .rm,
    // 0 for anything else.
    static int32_t TypeOfFile(const std::string& path);
    // Why the file cannot be an item of a program, or empty when it can: its
    // extension names a picture or a video kind (TypeOfFile), and it is not
    // empty and starts as a file of that very kind does (a PNG named .gif is
    // refused). Opened as CGlobalUtils::OpenRegularFile opens files.
    static std::string CheckMediaFile(const std::string& path);
    // The editor's message for a file that is no picture.
    static std::string NotAPicture(const std::string& path);
};
