// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/Brightness.h"

int32_t BrightnessToPercent(int32_t value)
{
    // Adding 255, half of 510, rounds to nearest: 127 gives 25655 / 510, which is 50.
    return (value * 200 + 255) / 510;
}

int32_t PercentToBrightness(int32_t percent)
{
    return percent * 255 / 100;
}
