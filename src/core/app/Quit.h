// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <chrono>

class DeviceDiscover;

// Once the window has gone, the requests already on the displays' lanes
// (the last slider change with its save among them) may still run this long.
inline constexpr std::chrono::milliseconds kQuitDrain{1500};

// The end of the application after its window has gone: queued refreshes
// are dropped, the changes already queued or under way run as whole
// requests for up to `drain`, then every exchange gives up (within a
// second), discovery stops and the workers are joined. A silent display so
// holds the exit for at most `drain` and one second.
void FinishDisplayWork(DeviceDiscover& discovery, std::chrono::milliseconds drain = kQuitDrain);
