// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/SettingRules.h"

#include "core/discovery/DeviceDiscover.h"
#include "core/util/GlobalUtils.h"

#include <arpa/inet.h>

namespace {

std::string Pair(int32_t a, int32_t b, char joint)
{
    // Pair(1920, 1080, 'x') gives "1920x1080"; with ',' it gives "1920,1080".
    return std::to_string(a) + joint + std::to_string(b);
}

} // namespace

std::string CSettingRules::ColorTemp(int32_t kelvin)
{
    // Both bounds are inclusive: 2000 and 10000 K are taken, 1999 is refused.
    return kelvin >= kMinColorTemp && kelvin <= kMaxColorTemp
               ? ""
               : "the colour temperature is " + std::to_string(kelvin) + " K; displays take " +
                     std::to_string(kMinColorTemp) + " to " + std::to_string(kMaxColorTemp);
}

std::string CSettingRules::Channel(int32_t channel)
{
    return channel >= kMinChannel && channel <= kMaxChannel
               ? ""
               : "the hotspot channel is " + std::to_string(channel) + "; displays take " +
                     std::to_string(kMinChannel) + " to " + std::to_string(kMaxChannel);
}

std::string CSettingRules::Name(const std::string& serial, const std::string& name)
{
    Json::Value reply;
    reply["serial"] = serial;
    reply["terminateName"] = "";
    // The overhead is the serialised length of the reply with an empty name, less one character.
    // It counts the serial, the keys and the quotes.
    const size_t overhead = CGlobalUtils::ToJsonText(reply).size() - 1;
    reply["terminateName"] = name;
    // The name's share is measured after JSON escaping, so a quote or backslash in the name counts
    // as two bytes, and a non-ASCII character counts as its encoded bytes. A serial longer than
    // the reply itself leaves a limit of 0, so only an empty name is taken.
    const size_t length = CGlobalUtils::ToJsonText(reply).size() - 1 - overhead;
    const size_t limit =
        DeviceDiscover::kMaxReplyBytes > overhead ? DeviceDiscover::kMaxReplyBytes - overhead : 0;
    if (length <= limit) {
        return "";
    }
    return "the name takes " + std::to_string(length) +
           " bytes as the display announces it; this display takes at most " +
           std::to_string(limit) + " (its serial and name share one " +
           std::to_string(DeviceDiscover::kMaxReplyBytes) + "-byte reply)";
}

bool CSettingRules::IsAddress(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string CSettingRules::StaticLan(const std::string& ip, const std::string& mask,
                                     const std::string& gateway)
{
    for (const std::string* address : {&ip, &mask, &gateway}) {
        if (!IsAddress(*address)) {
            return "\"" + *address + "\" is not an IPv4 address";
        }
    }
    in_addr bits{};
    ::inet_pton(AF_INET, mask.c_str(), &bits);
    // Converted to host order so that the bit test runs from the top octet down.
    const uint32_t value = ntohl(bits.s_addr);
    // Ones from the top, then zeros only: ~value + 1 is then a power of two.
    const uint32_t hosts = ~value;
    if (value == 0 || (hosts & (hosts + 1)) != 0) {
        return "\"" + mask + "\" is not a network mask";
    }
    return "";
}

std::string CSettingRules::Dimension(int32_t width, int32_t height, const DeviceInfo& page)
{
    // Width and height may reach the page's maximum, inclusive. Zero or a negative value is
    // refused.
    if (width >= 1 && height >= 1 && width <= page.max_width && height <= page.max_height) {
        return "";
    }
    return "the dimension " + Pair(width, height, 'x') +
           " is beyond what the display takes (1x1 to " +
           Pair(page.max_width, page.max_height, 'x') + ")";
}

std::string CSettingRules::Offset(int32_t x, int32_t y, const DeviceInfo& page)
{
    // Unlike the dimension, an offset may be 0, and it may also equal the maximum itself.
    if (x >= 0 && y >= 0 && x <= page.max_width && y <= page.max_height) {
        return "";
    }
    return "the offset " + Pair(x, y, ',') + " is beyond what the display takes (0,0 to " +
           Pair(page.max_width, page.max_height, ',') + ")";
}
