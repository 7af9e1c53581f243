// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/Version.h"

#include <gtest/gtest.h>

namespace {

// Each pair is checked in both directions, so the result must flip sign. Numbers compare by value:
// 01 equals 1, 10 beats 9, and 20-digit parts past the 64-bit range still compare. An extra part
// makes a version greater. Other text compares by bytes, so "b" beats "a".
TEST(VersionTest, NumbersCompareByValueAndTheRestByBytes)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"v2.1", "v2.1", 0},
        {"v2.1", "v2.2", -1},
        {"v2.1", "v10.0", -1},
        {"v2.10", "v2.9", 1},
        {"v2.1", "v2.10", -1},
        {"v2.01", "v2.1", 0},
        {"v2.1", "v2.1.1", -1},
        {"v3", "v2.99", 1},
        {"v99999999999999999999.0", "v100000000000000000000.0", -1},
        {"v2.1", "", 1},
        {"v2.1", "<html>", 1},
        {"v2.1b", "v2.1a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.expected);
    }
}

} // namespace
