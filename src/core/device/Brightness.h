// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>

// Displays take and report brightness as 0..255; people see per cent. Both
// directions work in integers, so 100 % is exactly 255 (255 / 2.55 and
// 100 * 2.55 are not exact in floating point).

// value / 2.55 rounded to the nearest per cent: 255 -> 100, 128 and 127 -> 50.
int32_t BrightnessToPercent(int32_t value);
// percent * 2.55 truncated: 1 -> 2, 50 -> 127, 100 -> 255.
int32_t PercentToBrightness(int32_t percent);
