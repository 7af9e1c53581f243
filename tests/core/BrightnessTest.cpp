// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/Brightness.h"

#include <gtest/gtest.h>

// Conversion to percent rounds to the nearest whole percent: 1 is 0.39 percent and gives 0, 2 is
// 0.78 and gives 1, 127 and 128 both give 50.
TEST(BrightnessTest, DisplayValuesShowAsTheNearestPercent)
{
    const struct
    {
        int32_t value;
        int32_t percent;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {127, 50}, {128, 50}, {254, 100}, {255, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(BrightnessToPercent(c.value), c.percent) << c.value;
    }
}

// The other direction truncates: 1 percent is 2.55 and is sent as 2, 50 is 127.5 and is sent as
// 127, 99 is 252.45 and is sent as 252.
TEST(BrightnessTest, PercentIsSentTruncated)
{
    const struct
    {
        int32_t percent;
        int32_t value;
    } cases[] = {{0, 0}, {1, 2}, {50, 127}, {99, 252}, {100, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(PercentToBrightness(c.percent), c.value) << c.percent;
    }
}

TEST(BrightnessTest, EveryPercentSurvivesTheRoundTrip)
{
    // A truncated value is less than one unit, under 0.4 percent, below the exact one, so rounding
    // back recovers every percent from 0 to 100.
    for (int32_t percent = 0; percent <= 100; ++percent) {
        EXPECT_EQ(BrightnessToPercent(PercentToBrightness(percent)), percent);
    }
}
