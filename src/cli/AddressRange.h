// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The IPv4 ranges a scan reads, as CIDR (10.78.0.0/22) or single addresses.
namespace AddressRange {

// Most addresses one run scans over all its ranges (a /20): at about a
// second per silent address and the scan's bound, a larger range takes
// minutes and is more likely a typing slip than a site.
constexpr size_t kMaxAddresses = 4096;

// Appends the host addresses of each range, in order and each once: the
// network and broadcast addresses of ranges of /30 and wider are left out,
// host bits given in the range are ignored. False, with the reason, for a
// range that is not one or when the ranges hold more than kMaxAddresses.
bool Expand(const std::vector<std::string>& ranges, std::vector<std::string>& addresses,
            std::string& error);

} // namespace AddressRange
