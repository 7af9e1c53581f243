// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/watch/DisplayWatch.h"

#include <string>

// One event of lumadesk-cli watch as the line it prints, line feed included:
// a JSON object (time, sn, event and what it concerns, the display's texts
// as they are), or time, serial, event and what it concerns for a reader,
// the display's texts Shown(). The watch holds the event's display.
std::string WatchEventLine(const WatchEvent& event, const CDisplayWatch& watch, bool json,
                           const std::string& time);
