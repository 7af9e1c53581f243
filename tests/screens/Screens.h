// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"
#include "tests/lab/LabDisplays.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a picture is drawn from: the lab's displays and their records as the
// client learns them. The first display is a plain LAN display.
struct ScreenLab
{
    std::vector<LabDisplay> displays;
    // Records of the displays, in the order of `displays`. Entries outlive
    // every widget drawn, as the main window's records do.
    std::vector<DeviceItem> items;

    // Replaces members of a display's simulated state; false when refused.
    bool PutState(size_t display, const std::string& json) const;
};

// One picture: the file name (without ".png") and how to make the widget,
// filled with real data from the lab, as the user would see it.
struct Screen
{
    std::string name;
    std::function<std::unique_ptr<QWidget>(ScreenLab& lab)> make;
};

// Every dialog of the application, one entry each.
std::vector<Screen> AllScreens();
