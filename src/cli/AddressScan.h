// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class DeviceDiscover;

// Reads the description page of every address of a list, many at once, and
// reports the displays that answer with their name. Displays that answer
// only discovery (legacy ones) have no such page and are not found.
class CAddressScan
{
public:
    // Addresses read at the same time: an address where nothing answers
    // holds its thread for kConnectTimeout, so an empty /22 takes about
    // 1024 / kParallel of those.
    static constexpr int kParallel = 256;
    // A display on a LAN or a routed site network accepts well within this.
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};

    // index: the address's position in the list. Called on the scan's
    // threads, one call at a time per display, any number at once.
    using Found = std::function<void(size_t index, const DeviceInfo& record)>;

    // Returns once every address was read or a signal ended the scan.
    static void Run(DeviceDiscover& discover, const std::vector<std::string>& addresses,
                    const Found& found);

    // Whether anything accepts a connection where an address's page is read,
    // given up after kConnectTimeout as a scan gives it up.
    static bool Connects(const std::string& address);
};
