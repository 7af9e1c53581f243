// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "cli/CliTarget.h"
#include "core/schedule/ScheduleTime.h"
#include "core/watch/DisplayWatch.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The schedules a watch applies: at each round, every display that answers
// gets what its schedules say should hold now, written only where it
// differs (or, with changesOnly, only once per entry start). The file is
// read again when it changes; a damaged one leaves the last good one in
// force.
class CWatchSchedule
{
public:
    CWatchSchedule(std::string path, bool changesOnly);

    // The first reading. False, with the first problem, when it fails.
    bool Load(std::string& error);
    // Reads the file again if it changed since; "" or why it was refused
    // (then the last good schedules stay).
    std::string Refresh();
    bool Valid() const { return m_valid; }

    struct Outcome
    {
        std::vector<WatchEvent> events;
        std::vector<std::string> failures;
    };
    // Runs inside the display's job, after its reading: writes what differs
    // from what holds; an event for each setting written. Safe to call for
    // many displays at once.
    Outcome Apply(CliTarget& target, const DisplayReading& reading, CScheduleTime::Instant now);

private:
    struct Loaded
    {
        ScheduleFile file;
        std::unique_ptr<CScheduleTime> time;
        // Per schedule: the serials (as keys) and addresses it names, its
        // groups and scans resolved when the file was read.
        std::vector<std::set<std::string>> serials;
        std::vector<std::set<std::string>> addresses;
    };
    struct Stamp
    {
        int64_t modified = 0;
        int64_t size = -1;
        uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    std::string Read(std::shared_ptr<const Loaded>& loaded) const;
    Stamp FileStamp() const;

    const std::string m_path;
    const bool m_changesOnly;
    std::shared_ptr<const Loaded> m_loaded;
    Stamp m_stamp;
    bool m_valid = false;
    std::mutex m_mutex;
    // Per display and field, the start of the entry last written.
    std::map<std::string, std::map<std::string, CScheduleTime::Instant>> m_applied;
};
