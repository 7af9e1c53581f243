// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/WatchSchedule.h"

#include "cli/AddressRange.h"
#include "cli/CliTargets.h"
#include "cli/DisplayCommands.h"
#include "cli/ScheduleStore.h"
#include "core/app/Log.h"
#include "core/device/GroupStore.h"
#include "core/util/GlobalUtils.h"

#include <sys/stat.h>

#include <algorithm>

// An empty path falls back to the store's default location.
CWatchSchedule::CWatchSchedule(std::string path, bool changesOnly)
    : m_path(path.empty() ? ScheduleStore::DefaultPath() : std::move(path)),
      m_changesOnly(changesOnly)
{
}

// Modification time in nanoseconds, size and inode together, so a file replaced by rename is
// noticed even with equal time and size. A failed stat gives the default stamp, so a missing file
// is not reread until it appears.
CWatchSchedule::Stamp CWatchSchedule::FileStamp() const
{
    struct stat st
    {
    };
    if (::stat(m_path.c_str(), &st) != 0) {
        return {};
    }
    return {static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
}

std::string CWatchSchedule::Read(std::shared_ptr<const Loaded>& loaded) const
{
    std::string text;
    std::error_code why;
    // Files over 1 MiB (1 << 20 bytes) are refused; only a failed read fills why, so a size
    // refusal has no reason appended.
    if (CGlobalUtils::GetFileLength(m_path) > (1 << 20) ||
        !CGlobalUtils::ReadFileToString(m_path, text, why)) {
        return "the schedule file " + m_path + " cannot be read" +
               (why ? ": " + why.message() : "");
    }
    // A program is checked on the display when it is written: the watcher's
    // own library (a service's) need not hold the site's programs.
    ScheduleChecks checks = ScheduleStore::Checks();
    checks.programKnown = nullptr;
    ScheduleReadResult result = ReadScheduleText(text, checks);
    if (!result.file) {
        // Only the first problem is reported, with its place in the file.
        const ScheduleProblem& first = result.problems.front();
        return m_path + ":" + first.Place() + ": " + first.message;
    }
    auto next = std::make_shared<Loaded>();
    next->file = std::move(*result.file);
    next->time = std::make_unique<CScheduleTime>(next->file);
    // Group members are resolved at load time and stay fixed until the schedule file changes; a
    // group name not found adds no serials.
    const auto groups = CGroupStore::LoadGroups();
    for (const Schedule& schedule : next->file.schedules) {
        std::set<std::string> serials;
        std::set<std::string> addresses;
        for (const ScheduleTarget& target : schedule.targets) {
            switch (target.kind) {
            case ScheduleTarget::Kind::Serial:
                // Stored as SerialKey so the lookup in Apply, which keys the reading the same way,
                // matches.
                serials.insert(CCliTargets::SerialKey(target.value));
                break;
            case ScheduleTarget::Kind::Address:
                addresses.insert(target.value);
                break;
            case ScheduleTarget::Kind::Group:
                if (const GroupItem* group = CCliTargets::FindGroup(groups, target.value)) {
                    for (const DeviceInfo& member : group->devices) {
                        serials.insert(CCliTargets::SerialKey(member.sn));
                    }
                }
                break;
            case ScheduleTarget::Kind::Scan: {
                std::vector<std::string> range;
                std::string error;
                AddressRange::Expand({target.value}, range, error);
                addresses.insert(range.begin(), range.end());
                break;
            }
            }
        }
        // serials and addresses run parallel to file.schedules; Apply uses one index s for all
        // three.
        next->serials.push_back(std::move(serials));
        next->addresses.push_back(std::move(addresses));
    }
    loaded = std::move(next);
    return "";
}

bool CWatchSchedule::Load(std::string& error)
{
    // Taken before the read, so a write that lands during the read changes the stamp and the next
    // Refresh reads again.
    m_stamp = FileStamp();
    std::shared_ptr<const Loaded> loaded;
    error = Read(loaded);
    if (!error.empty()) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_loaded = std::move(loaded);
    m_valid = true;
    return true;
}

std::string CWatchSchedule::Refresh()
{
    const Stamp stamp = FileStamp();
    if (stamp == m_stamp) {
        return "";
    }
    // Saved even when the read fails, so a broken file is logged once rather than on every call
    // until it changes again.
    m_stamp = stamp;
    std::shared_ptr<const Loaded> loaded;
    const std::string error = Read(loaded);
    std::lock_guard lock(m_mutex);
    // On failure only m_valid drops; m_loaded keeps the last good schedules for Apply.
    m_valid = error.empty();
    if (!m_valid) {
        LOG_ERR << "Schedules: the last good schedule file stays in force: " << error;
        return error;
    }
    m_loaded = std::move(loaded);
    return "";
}

CWatchSchedule::Outcome CWatchSchedule::Apply(CliTarget& target, const DisplayReading& reading,
                                              CScheduleTime::Instant now)
{
    Outcome outcome;
    std::shared_ptr<const Loaded> loaded;
    {
        std::lock_guard lock(m_mutex);
        // Copying the shared pointer under the lock keeps these schedules alive while a concurrent
        // Refresh swaps m_loaded.
        loaded = m_loaded;
    }
    // Without a reachable display and its serial there is nothing to match or write.
    if (!loaded || !reading.reachable || reading.sn.empty()) {
        return outcome;
    }
    const std::string key = CCliTargets::SerialKey(reading.sn);
    std::vector<size_t> schedules;
    for (size_t s = 0; s < loaded->file.schedules.size(); ++s) {
        // A schedule applies when it names the display by serial or group, or by an address that
        // equals the reading's.
        if (loaded->serials[s].count(key) > 0 || loaded->addresses[s].count(reading.ip) > 0) {
            schedules.push_back(s);
        }
    }
    if (schedules.empty()) {
        return outcome;
    }
    const auto held = loaded->time->WhatHolds(schedules, now);
    for (const char* field : kScheduleFields) {
        const auto h = held.find(field);
        if (h == held.end()) {
            continue;
        }
        // Brightness compares as decimal text: a reading of 50 becomes "50" and equals a held
        // value "50".
        const std::string current = std::string(field) == "brightness"
                                        ? std::to_string(reading.brightnessPercent)
                                    : std::string(field) == "input" ? reading.input
                                                                    : reading.program;
        {
            std::lock_guard lock(m_mutex);
            const auto& applied = m_applied[key];
            const auto last = applied.find(field);
            // True when this field was never applied for the serial, or was last applied for an
            // entry that began before the one now in force.
            const bool started = last == applied.end() || last->second < h->second.since;
            // With changesOnly, only a newly begun entry is acted on, so a manual change after it
            // began is left alone; otherwise any difference from the held value is written.
            if (m_changesOnly ? !started : current == h->second.value) {
                continue;
            }
        }
        // Reached in changesOnly mode when a new entry already matches: it is recorded as applied
        // so it is not checked again.
        if (current == h->second.value) {
            // Already so at the entry's start: nothing to write.
            std::lock_guard lock(m_mutex);
            m_applied[key][field] = h->second.since;
            continue;
        }
        SetAssignment assignment;
        CDisplayCommands::ParseAssignment(std::string(field) + "=" + h->second.value, assignment);
        TargetResult result;
        CDisplayCommands::Set(target, {assignment}, result);
        if (!result.Ok()) {
            for (const std::string& failure : result.failures) {
                outcome.failures.push_back(std::string(field) + "=" + h->second.value + ": " +
                                           failure);
            }
            // m_applied stays unchanged, so the next Apply tries the same write again.
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            m_applied[key][field] = h->second.since;
        }
        WatchEvent event;
        event.kind = WatchEvent::Kind::Scheduled;
        event.sn = reading.sn;
        event.field = field;
        if (std::string(field) == "brightness") {
            event.before = reading.brightnessPercent;
            // Brightness events hold integers, so JSON lines show numbers and the text form shows
            // them unquoted.
            event.after = std::stoi(h->second.value);
        } else {
            event.before = current;
            event.after = h->second.value;
        }
        outcome.events.push_back(std::move(event));
    }
    return outcome;
}
