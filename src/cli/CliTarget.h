// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"

#include <string>

// One display a command acts on, in the order the command line named it.
struct CliTarget
{
    // As the user named it: a serial, an address, or a group's member serial.
    std::string given;
    DeviceItem device;
    // The record is to be read from the display's page at device.ip first.
    bool readFirst = false;
    // Why the display cannot be reached; empty when it can.
    std::string error;
    // False for the members of a cascade after the first, which take
    // brightness and colour temperature but not programs or the input.
    bool lead = true;
};
