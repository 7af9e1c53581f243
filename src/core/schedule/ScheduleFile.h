// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The schedule file: what each display's brightness, program and input
// should be from which time on. A JSON text, version 1:
//
//   {"version": 1, "time_zone": "Europe/Berlin",
//    "location": {"latitude": 52.52, "longitude": 13.405},
//    "schedules": [{"name": "Lobby",
//      "targets": [{"serial": "LT1"}, {"address": "10.20.0.31"},
//                  {"group": "Lobby"}, {"scan": "10.20.0.0/22"}],
//      "entries": [{"days": "mon-fri", "start": "07:00", "brightness": 80,
//                   "program": "Breakfast"},
//                  {"days": "daily", "start": "sunset+00:30", "brightness": 30}]}]}
//
// Reading checks everything a display would otherwise be sent: a file with
// any error gives no schedules, only the errors, each with its place.

enum class ScheduleAnchor
{
    Clock,
    Sunrise,
    Sunset
};

struct ScheduleTarget
{
    enum class Kind
    {
        Serial,
        Address,
        Group,
        Scan
    };
    Kind kind = Kind::Serial;
    std::string value;

    bool operator==(const ScheduleTarget&) const = default;
};

// One setting an entry makes hold: the field as `lumadesk-cli set` names it
// ("brightness", "program", "input") and its value as that command takes it.
struct ScheduleSetting
{
    std::string field;
    std::string value;
};

struct ScheduleEntry
{
    // Monday first.
    std::array<bool, 7> days{};
    std::string daysText;
    ScheduleAnchor anchor = ScheduleAnchor::Clock;
    // Minutes after midnight for the clock, else the signed offset from the
    // sun's rise or set.
    int minutes = 0;
    std::string startText;
    std::vector<ScheduleSetting> settings;
};

struct Schedule
{
    std::string name;
    std::vector<ScheduleTarget> targets;
    std::vector<ScheduleEntry> entries;
};

struct ScheduleLocation
{
    double latitude = 0;
    double longitude = 0;
};

struct ScheduleFile
{
    // Empty: the machine's zone.
    std::string timeZone;
    std::optional<ScheduleLocation> location;
    std::vector<Schedule> schedules;
};

struct ScheduleProblem
{
    // Where in the text, from 1.
    size_t line = 1;
    size_t column = 1;
    // The member, as "schedules[0].entries[1].start"; empty for the text.
    std::string path;
    std::string message;
    bool warning = false;

    // "LINE:COLUMN: PATH".
    std::string Place() const;
};

// What the reader cannot know by itself; an empty function checks nothing.
struct ScheduleChecks
{
    std::function<bool(const std::string& program)> programKnown;
    std::function<bool(const std::string& group)> groupKnown;
    // Why a --scan range does not parse, or "".
    std::function<std::string(const std::string& range)> rangeError;
};

struct ScheduleReadResult
{
    std::optional<ScheduleFile> file;
    std::vector<ScheduleProblem> problems;

    bool HasErrors() const;
};

// The settings' fields in the order they are applied.
inline constexpr std::array<const char*, 3> kScheduleFields = {"input", "program", "brightness"};

ScheduleReadResult ReadScheduleText(const std::string& text, const ScheduleChecks& checks);
std::string ScheduleFileText(const ScheduleFile& file);

// Parts of an entry as a command line gives them; "" or the reason.
std::string ParseScheduleDays(const std::string& text, std::array<bool, 7>& days);
std::string ParseScheduleStart(const std::string& text, ScheduleAnchor& anchor, int& minutes);
std::string ScheduleTargetKey(ScheduleTarget::Kind kind);
