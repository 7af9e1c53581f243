// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/AddressRange.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <set>

namespace AddressRange {

namespace {

bool ParseRange(const std::string& text, uint32_t& first, uint32_t& last, std::string& error)
{
    const size_t slash = text.find('/');
    // With no slash, npos makes substr take the whole text, and the prefix stays 32.
    const std::string address = text.substr(0, slash);
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        error = "\"" + text + "\" is no IPv4 range (for example 10.78.0.0/22)";
        return false;
    }
    int prefix = 32;
    if (slash != std::string::npos) {
        const char* begin = text.data() + slash + 1;
        const char* end = text.data() + text.size();
        const auto [stop, problem] = std::from_chars(begin, end, prefix);
        // Rejects an empty prefix, trailing characters such as "/22x", a negative or overflowing
        // number, and any value outside 0 to 32.
        if (begin == end || stop != end || problem != std::errc() || prefix < 0 || prefix > 32) {
            error = "\"" + text + "\" has no prefix length from 0 to 32 after the '/'";
            return false;
        }
    }
    const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    first = ntohl(parsed.s_addr) & mask;
    last = first | ~mask;
    if (prefix <= 30) {
        ++first;
        --last;
    }
    return true;
}

} // namespace

bool Expand(const std::vector<std::string>& ranges, std::vector<std::string>& addresses,
            std::string& error)
{
    // seen drops an address named by two overlapping ranges; found keeps the order in which
    // addresses first appear.
    std::set<uint32_t> seen;
    std::vector<uint32_t> found;
    for (const std::string& range : ranges) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (!ParseRange(range, first, last, error)) {
            return false;
        }
        // Counted before it is expanded: a /0 is refused without a walk.
        if (uint64_t{last} - first + 1 > kMaxAddresses) {
            error = "\"" + range + "\" holds more than " + std::to_string(kMaxAddresses) +
                    " addresses: scan it in parts of /20 or smaller";
            return false;
        }
        for (uint64_t host = first; host <= last; ++host) {
            if (seen.insert(static_cast<uint32_t>(host)).second) {
                found.push_back(static_cast<uint32_t>(host));
            }
        }
        // The total is checked after each range. Nothing is appended to addresses on any failure,
        // because the text conversion runs only after every range has passed.
        if (found.size() > kMaxAddresses) {
            error = "the ranges hold more than " + std::to_string(kMaxAddresses) +
                    " addresses: scan them in several runs";
            return false;
        }
    }
    for (const uint32_t host : found) {
        in_addr address{};
        address.s_addr = htonl(host);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        addresses.emplace_back(text);
    }
    return true;
}

} // namespace AddressRange
