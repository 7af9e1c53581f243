// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/AddressRange.h"

#include <gtest/gtest.h>

namespace {

// Bundles the three outputs of AddressRange::Expand so that each table case can check the result,
// the addresses and the message together.
struct Expanded
{
    bool ok = false;
    std::vector<std::string> addresses;
    std::string error;
};

// Passes fresh, empty vectors and strings, so whatever the test sees in addresses or error was put
// there by this one call.
Expanded Expand(const std::vector<std::string>& ranges)
{
    Expanded result;
    result.ok = AddressRange::Expand(ranges, result.addresses, result.error);
    return result;
}

TEST(AddressRangeTest, RangesGiveTheirHostAddressesInOrderEachOnce)
{
    struct Case
    {
        std::vector<std::string> ranges;
        size_t count;
        std::string first;
        std::string last;
    };
    const std::vector<Case> cases{
        // Network and broadcast addresses are no hosts.
        {{"10.78.0.0/22"}, 1022, "10.78.0.1", "10.78.3.254"},
        {{"192.168.1.0/24"}, 254, "192.168.1.1", "192.168.1.254"},
        // Host bits in the range are ignored.
        {{"192.168.1.77/24"}, 254, "192.168.1.1", "192.168.1.254"},
        {{"10.0.0.4/30"}, 2, "10.0.0.5", "10.0.0.6"},
        // Point-to-point ranges and single addresses are all hosts.
        {{"10.0.0.4/31"}, 2, "10.0.0.4", "10.0.0.5"},
        {{"10.0.0.9/32"}, 1, "10.0.0.9", "10.0.0.9"},
        {{"10.0.0.9"}, 1, "10.0.0.9", "10.0.0.9"},
        // Overlapping ranges: each address once, where it first came.
        {{"10.0.0.0/30", "10.0.0.0/29", "10.0.0.2"}, 6, "10.0.0.1", "10.0.0.6"},
        // The largest range taken.
        {{"10.16.0.0/20"}, 4094, "10.16.0.1", "10.16.15.254"},
        {{"255.255.255.252/30"}, 2, "255.255.255.253", "255.255.255.254"},
    };
    // The size is checked with ASSERT before front() and back() are read, so an empty or short
    // result stops the test rather than reading past the vector.
    for (const Case& c : cases) {
        const Expanded result = Expand(c.ranges);
        ASSERT_TRUE(result.ok) << c.ranges.front() << ": " << result.error;
        ASSERT_EQ(result.addresses.size(), c.count) << c.ranges.front();
        EXPECT_EQ(result.addresses.front(), c.first) << c.ranges.front();
        EXPECT_EQ(result.addresses.back(), c.last) << c.ranges.front();
    }
    // Checks the full order: the /30's hosts come first, then the /29's new hosts in ascending
    // order, with no repeats.
    const Expanded overlap = Expand({"10.0.0.0/30", "10.0.0.0/29"});
    EXPECT_EQ(overlap.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3",
                                                           "10.0.0.4", "10.0.0.5", "10.0.0.6"}));
}

// The refusals fall into three groups: a bad prefix after the '/', a bad address part, and too
// many addresses, counted per range and then over all the ranges.
TEST(AddressRangeTest, WhatIsNoRangeOrTooLargeIsRefusedWithItsReason)
{
    // The last case fails only on the total. Counted by hosts (4094 + 254) or by addresses (4096 +
    // 256), the two ranges exceed 4096 together, while each range passes alone.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"10.78.0.0/33"}, "\"10.78.0.0/33\" has no prefix length from 0 to 32 after the '/'"},
        {{"10.78.0.0/"}, "\"10.78.0.0/\" has no prefix length from 0 to 32 after the '/'"},
        {{"10.78.0.0/-1"}, "\"10.78.0.0/-1\" has no prefix length from 0 to 32 after the '/'"},
        {{"10.78.0.0/22x"}, "\"10.78.0.0/22x\" has no prefix length from 0 to 32 after the '/'"},
        {{"10.78.0/22"}, "\"10.78.0/22\" is no IPv4 range (for example 10.78.0.0/22)"},
        {{"10.78.0.300/24"}, "\"10.78.0.300/24\" is no IPv4 range (for example 10.78.0.0/22)"},
        {{"lobby"}, "\"lobby\" is no IPv4 range (for example 10.78.0.0/22)"},
        {{""}, "\"\" is no IPv4 range (for example 10.78.0.0/22)"},
        // A display's name pasted by mistake is quoted as it is; the output
        // escapes it once.
        {{"\x1b]0;x\x07/24"}, "\"\x1b]0;x\x07/24\" is no IPv4 range (for example 10.78.0.0/22)"},
        {{"10.0.0.0/8"},
         "\"10.0.0.0/8\" holds more than 4096 addresses: scan it in parts of /20 or smaller"},
        {{"0.0.0.0/0"},
         "\"0.0.0.0/0\" holds more than 4096 addresses: scan it in parts of /20 or smaller"},
        {{"10.16.0.0/19"},
         "\"10.16.0.0/19\" holds more than 4096 addresses: scan it in parts of /20 or smaller"},
        // Each range fits, together they do not.
        {{"10.16.0.0/20", "10.17.0.0/24"},
         "the ranges hold more than 4096 addresses: scan them in several runs"},
    };
    // ranges.back() labels a failure because, in the two-range case, the second range is the one
    // that tips the total over the limit.
    for (const auto& [ranges, error] : cases) {
        const Expanded result = Expand(ranges);
        EXPECT_FALSE(result.ok) << ranges.back();
        EXPECT_EQ(result.error, error) << ranges.back();
    }
}

} // namespace
