// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>

// Told by a device refresh what changed on a display: a bit mask of change
// bits and the display's serial number. Returns once the change is handled;
// the text lives only for the call.
class IDeviceChangedSink
{
public:
    virtual ~IDeviceChangedSink() = default;
    virtual void OnDeviceChanged(int changes, const std::string& sn) = 0;
};
