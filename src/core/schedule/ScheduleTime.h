// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/schedule/ScheduleFile.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace date {
class time_zone;
struct local_t;
} // namespace date

// When a schedule file's entries start, in real time: local times in the
// file's zone (daylight saving included) and the sun's rise and set at the
// file's location. The instant to judge is always passed in, so a caller
// (and a test) owns the clock. Safe to use from several threads.
class CScheduleTime
{
public:
    using Instant = std::chrono::sys_seconds;
    // A day of the zone's calendar, as days since 1970-01-01.
    using LocalDay = std::chrono::time_point<std::chrono::system_clock, std::chrono::days>;

    // The file must have been read without errors (its zone exists).
    explicit CScheduleTime(const ScheduleFile& file);

    const std::string& ZoneName() const;
    LocalDay DayOf(Instant instant) const;
    // The day's first instant (midnight, or when a jump over it ends).
    Instant DayStart(LocalDay day) const;
    // Monday = 0.
    static int Weekday(LocalDay day);

    // The instant the entry starts on that local day, if it runs then. A
    // clock time the zone skips (the spring night) starts when the clock
    // jumps past it; one the zone has twice (the autumn night) starts at the
    // first. A sun entry on a day the sun does not rise or set starts not.
    std::optional<Instant> StartOn(const ScheduleEntry& entry, LocalDay day) const;

    struct Sun
    {
        std::optional<Instant> rise;
        std::optional<Instant> set;
    };
    Sun SunOn(LocalDay day) const;

    // What holds for a display at `now` under the given schedules of the
    // file (indices, in file order): per field, the value of the entry that
    // started last, a later entry in the file winning a tie. Entries from up
    // to eight days back count, so a weekly entry always holds.
    struct Held
    {
        std::string value;
        Instant since;
        size_t schedule = 0;
        size_t entry = 0;
    };
    std::map<std::string, Held> WhatHolds(const std::vector<size_t>& schedules, Instant now) const;

    // "2027-03-28 03:00 CEST".
    std::string LocalText(Instant instant) const;

private:
    Instant LocalInstant(std::chrono::time_point<date::local_t, std::chrono::seconds> local) const;

    Sun ComputeSun(LocalDay day) const;

    const ScheduleFile& m_file;
    const date::time_zone* m_zone = nullptr;
    // The sun's times per day, worked out once: a round asks for the same
    // few days for every display.
    mutable std::mutex m_sunMutex;
    mutable std::map<LocalDay, Sun> m_sun;
};
