// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/schedule/ScheduleTime.h"

#include <date/tz.h>
#include <libnova/julian_day.h>
#include <libnova/solar.h>

#include <sstream>

namespace {

// Julian day of an instant (the Unix epoch is JD 2440587.5).
double JulianDay(CScheduleTime::Instant instant)
{
    // Seconds since the epoch divided by 86400 give days, so an instant 43200 seconds after the
    // epoch becomes 2440588.0.
    return 2440587.5 + static_cast<double>(instant.time_since_epoch().count()) / 86400.0;
}

// This is the inverse of JulianDay. Adding 0.5 before truncating rounds to the nearest second, so
// 2440588.0 gives 43200 seconds.
CScheduleTime::Instant FromJulianDay(double jd)
{
    return CScheduleTime::Instant(
        std::chrono::seconds(static_cast<long long>((jd - 2440587.5) * 86400.0 + 0.5)));
}

} // namespace

// Only a reference to the file is kept, so the file must outlive this object. The zone is looked
// up once here, and an unknown name makes locate_zone throw.
CScheduleTime::CScheduleTime(const ScheduleFile& file)
    : m_file(file),
      m_zone(file.timeZone.empty() ? date::current_zone() : date::locate_zone(file.timeZone))
{
}

const std::string& CScheduleTime::ZoneName() const
{
    return m_zone->name();
}

CScheduleTime::LocalDay CScheduleTime::DayOf(Instant instant) const
{
    const auto local = m_zone->to_local(instant);
    // Flooring the local time, not the UTC time, puts 23:30 local on its own calendar day even
    // where UTC has already reached the next day.
    return LocalDay(date::floor<date::days>(local).time_since_epoch());
}

CScheduleTime::Instant CScheduleTime::DayStart(LocalDay day) const
{
    return LocalInstant(date::local_seconds{day.time_since_epoch()});
}

int CScheduleTime::Weekday(LocalDay day)
{
    // iso_encoding counts Monday 1 to Sunday 7, so subtracting 1 indexes entry.days from Monday 0.
    return static_cast<int>(date::weekday(date::sys_days(day.time_since_epoch())).iso_encoding()) -
           1;
}

std::optional<CScheduleTime::Instant> CScheduleTime::StartOn(const ScheduleEntry& entry,
                                                             LocalDay day) const
{
    // The weekday is tested first, so no sun times are worked out for a day the entry skips.
    if (!entry.days[static_cast<size_t>(Weekday(day))]) {
        return std::nullopt;
    }
    if (entry.anchor != ScheduleAnchor::Clock) {
        const Sun sun = SunOn(day);
        const auto& at = entry.anchor == ScheduleAnchor::Sunrise ? sun.rise : sun.set;
        if (!at) {
            return std::nullopt;
        }
        // The offset may be negative, so sunset at 20:10 with minutes -30 starts at 19:40, and the
        // result may fall on a neighbouring local day.
        return *at + std::chrono::minutes(entry.minutes);
    }
    return LocalInstant(
        date::local_seconds{day.time_since_epoch() + std::chrono::minutes(entry.minutes)});
}

CScheduleTime::Instant CScheduleTime::LocalInstant(date::local_seconds local) const
{
    const date::local_info info = m_zone->get_info(local);
    // For an ambiguous time, info.first holds the earlier offset; 02:30 on the autumn night in
    // Europe/Berlin takes +2h and gives 00:30 UTC.
    if (info.result == date::local_info::nonexistent) {
        // The spring night: the clock jumps past this time, at this instant.
        return Instant(info.second.begin.time_since_epoch());
    }
    // The first of two: the autumn night's repeated hour starts once.
    return Instant(local.time_since_epoch() - info.first.offset);
}

CScheduleTime::Sun CScheduleTime::SunOn(LocalDay day) const
{
    // The lock is held through ComputeSun, so threads asking for the same day compute it once.
    std::lock_guard lock(m_sunMutex);
    const auto known = m_sun.find(day);
    if (known != m_sun.end()) {
        return known->second;
    }
    // The cache is emptied whole once it holds more than 1000 days, which bounds its memory.
    if (m_sun.size() > 1000) {
        m_sun.clear();
    }
    return m_sun[day] = ComputeSun(day);
}

CScheduleTime::Sun CScheduleTime::ComputeSun(LocalDay day) const
{
    Sun sun;
    if (!m_file.location) {
        return sun;
    }
    ln_lnlat_posn observer{m_file.location->longitude, m_file.location->latitude};
    // libnova answers for a day in universal time; around the local day's
    // noon, the neighbouring days hold the local day's rise or set when the
    // zone is far from Greenwich.
    const date::local_seconds noon{day.time_since_epoch() + std::chrono::hours(12)};
    const Instant middle = m_zone->to_sys(noon, date::choose::earliest);
    for (int shift = -1; shift <= 1; ++shift) {
        ln_rst_time rst{};
        // A nonzero result gives no times for that shifted day, so that day is skipped.
        if (ln_get_solar_rst(JulianDay(middle) + shift, &observer, &rst) != 0) {
            continue;
        }
        const Instant rise = FromJulianDay(rst.rise);
        const Instant set = FromJulianDay(rst.set);
        // Shifts run from earlier to later, and the first rise that falls on the local day is
        // kept.
        if (!sun.rise && DayOf(rise) == day) {
            sun.rise = rise;
        }
        if (!sun.set && DayOf(set) == day) {
            sun.set = set;
        }
    }
    return sun;
}

std::map<std::string, CScheduleTime::Held>
CScheduleTime::WhatHolds(const std::vector<size_t>& schedules, Instant now) const
{
    std::map<std::string, Held> held;
    const LocalDay today = DayOf(now);
    // Day -1 is tomorrow, whose sun entry with a negative offset can start before now.
    for (int back = 8; back >= -1; --back) {
        const LocalDay day = today - std::chrono::days(back);
        for (size_t s : schedules) {
            const Schedule& schedule = m_file.schedules.at(s);
            for (size_t e = 0; e < schedule.entries.size(); ++e) {
                const auto start = StartOn(schedule.entries[e], day);
                if (!start || *start > now) {
                    continue;
                }
                for (const ScheduleSetting& setting : schedule.entries[e].settings) {
                    const auto found = held.find(setting.field);
                    // A strictly later start wins. On an equal start, the larger (schedule index,
                    // entry index) pair wins, whatever order the indices were passed in.
                    const bool later =
                        found == held.end() || *start > found->second.since ||
                        (*start == found->second.since &&
                         std::pair(s, e) > std::pair(found->second.schedule, found->second.entry));
                    if (later) {
                        held[setting.field] = Held{setting.value, *start, s, e};
                    }
                }
            }
        }
    }
    return held;
}

std::string CScheduleTime::LocalText(Instant instant) const
{
    // The time is formatted in the file's zone as date, hour:minute and the zone's abbreviation.
    return date::format("%F %R %Z", date::zoned_time<std::chrono::seconds>(m_zone, instant));
}
