// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/watch/DisplayWatch.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The watch as Prometheus' text exposition format (version 0.0.4): one
// family per metric with its HELP and TYPE lines, a `lumatile_` prefix and
// base units in the names.
class CMetricsText
{
public:
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // What the watcher itself reports.
    struct Rounds
    {
        uint64_t total = 0;
        std::chrono::duration<double> lastDuration{0};
        // With schedules only: writes done and failed, and whether the
        // schedule file last read was valid.
        bool schedules = false;
        uint64_t scheduleWrites = 0;
        uint64_t scheduleFailures = 0;
        bool scheduleFileValid = true;
    };

    static std::string Write(const CDisplayWatch& watch, const Rounds& rounds);

    // A label value as the format takes it: backslash, double quote and line
    // feed escaped. Text from a display may hold anything: bytes that are not
    // UTF-8 (which the format refuses) and the other control characters
    // (which would act on a terminal showing a scrape) become U+FFFD.
    static std::string LabelValue(std::string_view text);
};
