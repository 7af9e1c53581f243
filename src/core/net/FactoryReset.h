// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"

#include <chrono>
#include <string>

class IProgressSink;

struct FactoryResetOptions
{
    bool setWallpaper = true;
    bool keepNetwork = false;
    // Holds the default wallpaper's pictures; empty when there is none.
    std::string wallpaperFolder;
    // The password of the hotspot the display is given. Never logged.
    std::string hotspotPassword;
    // The wait after each step.
    std::chrono::milliseconds pause{500};
};

// The "Wallpaper" folder beside the executable, else the installed one
// (../share/lumatile/Wallpaper from it); empty when neither exists.
std::string FindWallpaperFolder();
std::string FindWallpaperFolder(const std::string& moduleFolder);

// Returns a display to its factory state: clears its storage, resets colour
// temperature, brightness, name, content offset and on-screen notices,
// optionally uploads the default wallpaper, puts the sending card and the
// canvas back to the default size and, unless the network is kept, turns the
// hotspot on. Runs on a pool thread and reports to the sink: percentages with
// "Resetting device", then the final message at 100 and again with
// PROGRESS_FINISHED. Every step runs whatever the previous one gave; when
// any step failed, the final message says the reset did not complete and
// names the steps the display did not answer apart from those it refused.
// True when every step was answered and accepted.
bool RunFactoryReset(const DeviceItem& device, const FactoryResetOptions& options,
                     IProgressSink& sink);
