// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/schedule/ScheduleFile.h"
#include "core/schedule/ScheduleTime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Instant = CScheduleTime::Instant;
using namespace std::chrono_literals;

// 2027-01-01T00:00:00Z plus an offset, to write instants readably.
Instant Utc(int month, int day, int hour, int minute)
{
    // Days before the first of each month in a year with no 29 February, which holds for 2027.
    // Utc(3, 28, 1, 0) gives 20819 + 59 + 27 = 20905 days, then 20905 * 86400 + 3600 seconds.
    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const long long days = 20819 + kDaysBefore[month - 1] + day - 1; // 2027-01-01 is day 20819
    // Adds no leap day after 2027-01-01, so only 2027 dates come out right.
    return Instant(std::chrono::seconds(days * 86400 + hour * 3600 + minute * 60));
}

// Any error fails the test, naming the first problem's place and message; warnings alone pass.
// With no file, an empty ScheduleFile is returned.
ScheduleFile Read(const std::string& text, const ScheduleChecks& checks = {})
{
    ScheduleReadResult result = ReadScheduleText(text, checks);
    EXPECT_FALSE(result.HasErrors())
        << (result.problems.empty()
                ? ""
                : result.problems[0].Place() + " " + result.problems[0].message);
    return result.file.value_or(ScheduleFile{});
}

// One schedule named Lobby aimed at serial LT1. extra is spliced in after time_zone, so it must
// start with a comma.
std::string OneSchedule(const std::string& zone, const std::string& entries,
                        const std::string& extra = "")
{
    return R"({"version": 1, "time_zone": ")" + zone + "\"" + extra +
           R"(, "schedules": [{"name": "Lobby", "targets": [{"serial": "LT1"}], "entries": [)" +
           entries + "]}]}";
}

// Every case must be refused with no file, and its first problem placed by the JSON path of the
// fault, sometimes preceded by line:column, such as 1:169 for the program member. Places and
// messages are matched as substrings, so "entries[0].start" stands for the full path.
TEST(ScheduleFileTest, RefusesWhatCouldReachADisplayWrongWithItsPlace)
{
    // The checks say which programs and groups exist and test a scan range, returning empty text
    // for a good range and a message otherwise.
    const ScheduleChecks checks{
        [](const std::string& p) { return p == "Breakfast"; },
        [](const std::string& g) { return g == "Lobby"; },
        [](const std::string& r) { return r == "10.0.0.0/24" ? "" : "no range"; }};
    struct Case
    {
        std::string text;
        std::string place;
        std::string message;
    } cases[] = {
        {OneSchedule("Europe/Berlin",
                     R"({"days": "daily", "start": "07:00", "program": "Dinner"})"),
         "1:169: schedules[0].entries[0].program", "there is no program \"Dinner\""},
        {OneSchedule("Europe/Berlin", R"({"days": "daily", "start": "07:00", "brightness": 101})"),
         "schedules[0].entries[0].brightness", "from 0 to 100"},
        {OneSchedule("Europe/Berlin", R"({"days": "daily", "start": "07:00", "brightness": 50.5})"),
         "entries[0].brightness", "whole number"},
        {OneSchedule("Europe/Berlin", R"({"days": "daily", "start": "24:00", "brightness": 5})"),
         "entries[0].start", "\"24:00\" is no start"},
        {OneSchedule("Europe/Berlin",
                     R"({"days": "daily", "start": "sunset+0:30", "brightness": 5})",
                     R"(, "location": {"latitude": 1, "longitude": 2})"),
         "entries[0].start", "offset"},
        {OneSchedule("Europe/Berlin", R"({"days": "daily", "start": "sunset", "brightness": 5})"),
         "entries[0].start", "need the file's location"},
        {OneSchedule("Europe/Berlin", R"({"days": "mon-fry", "start": "07:00", "brightness": 5})"),
         "entries[0].days", "are no days"},
        {OneSchedule("Europe/Berlin", R"({"days": "daily", "start": "07:00"})"),
         "schedules[0].entries[0]", "sets nothing"},
        {OneSchedule("Europe/Berlin", R"({"days": "daily", "start": "07:00", "brightnes": 5})"),
         "entries[0].brightnes", "is no member"},
        {OneSchedule("Mars/Olympus", R"({"days": "daily", "start": "07:00", "brightness": 5})"),
         "time_zone", "\"Mars/Olympus\" is no known time zone"},
        {R"({"version": 1, "schedules": [{"name": "A", "targets": [{"group": "Atrium"}],
            "entries": [{"days": "daily", "start": "07:00", "brightness": 5}]}]})",
         "1:66: schedules[0].targets[0].group", "there is no group \"Atrium\""},
        {R"({"version": 1, "schedules": [{"name": "A", "targets": [{"scan": "10.0.0.0/99"}],
            "entries": [{"days": "daily", "start": "07:00", "brightness": 5}]}]})",
         "schedules[0].targets[0].scan", "no range"},
        {R"({"version": 1, "schedules": [{"name": "A", "targets": [{"address": "10.0.0.300"}],
            "entries": [{"days": "daily", "start": "07:00", "brightness": 5}]}]})",
         "schedules[0].targets[0].address", "no IPv4 address"},
        {R"({"version": 1, "schedules": [{"name": "A", "targets": [],
            "entries": [{"days": "daily", "start": "07:00", "brightness": 5}]}]})",
         "schedules[0].targets", "at least one"},
        {R"({"version": 2, "schedules": []})", "version", "must be 1"},
        {"{\"version\": 1,\n \"schedules\": [}", "2:16", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ScheduleReadResult result = ReadScheduleText(c.text, checks);
        EXPECT_FALSE(result.file.has_value());
        ASSERT_TRUE(result.HasErrors());
        const ScheduleProblem& first = result.problems.front();
        EXPECT_NE(first.Place().find(c.place), std::string::npos) << first.Place();
        // An empty expected message matches any message, as in the 2:16 syntax error case.
        EXPECT_NE(first.message.find(c.message), std::string::npos) << first.message;
    }
}

// In schedule A the Monday-to-Friday and Friday-Saturday entries both start Friday 07:00, so one
// warning names entries[1]. Schedule B's Friday entry raises none, and the file is still returned.
TEST(ScheduleFileTest, WarnsOfEntriesStartingTogetherAndKeepsTheFile)
{
    const ScheduleReadResult result = ReadScheduleText(
        R"({"version": 1, "schedules": [
            {"name": "A", "targets": [{"serial": "LT1"}],
             "entries": [{"days": "mon-fri", "start": "07:00", "brightness": 80},
                         {"days": "fri,sat", "start": "07:00", "brightness": 60, "input": "hdmi"}]},
            {"name": "B", "targets": [{"serial": "LT2"}],
             "entries": [{"days": "fri", "start": "07:00", "brightness": 10}]}]})",
        {});
    ASSERT_TRUE(result.file.has_value());
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_TRUE(result.problems[0].warning);
    EXPECT_NE(result.problems[0].Place().find("schedules[0].entries[1]"), std::string::npos);
}

// Text written by ScheduleFileText reads back with the quoted name, all four target kinds, the
// location and the entry intact.
TEST(ScheduleFileTest, WrittenFileReadsBackTheSame)
{
    const ScheduleFile file = Read(R"({"version": 1, "time_zone": "Europe/Berlin",
        "location": {"latitude": -33.87, "longitude": 151.21},
        "schedules": [{"name": "Lobby \"north\"", "targets": [{"serial": "LT1"}, {"group": "G"},
            {"address": "10.0.0.5"}, {"scan": "10.0.0.0/24"}],
          "entries": [{"days": "sat-mon", "start": "sunrise-01:15", "brightness": 0, "program": "P",
                       "input": "dvi"}]}]})");
    const ScheduleFile again = Read(ScheduleFileText(file));
    ASSERT_EQ(again.schedules.size(), 1u);
    EXPECT_EQ(again.timeZone, "Europe/Berlin");
    EXPECT_DOUBLE_EQ(again.location->latitude, -33.87);
    EXPECT_EQ(again.schedules[0].name, "Lobby \"north\"");
    EXPECT_EQ(again.schedules[0].targets, file.schedules[0].targets);
    const ScheduleEntry& entry = again.schedules[0].entries[0];
    // Days are indexed from Monday, so "sat-mon" wraps to Saturday, Sunday and Monday.
    EXPECT_EQ(entry.days, (std::array<bool, 7>{true, false, false, false, false, true, true}));
    EXPECT_EQ(entry.anchor, ScheduleAnchor::Sunrise);
    // sunrise-01:15 is kept as the sunrise anchor with -75 minutes.
    EXPECT_EQ(entry.minutes, -75);
    ASSERT_EQ(entry.settings.size(), 3u);
    // Setting values are kept as text, and a brightness of 0 is still written and read back.
    EXPECT_EQ(entry.settings[2].field, "brightness");
    EXPECT_EQ(entry.settings[2].value, "0");
}

// The nights the clocks change in 2027: a time the clock skips starts when
// it jumps, a time it has twice starts at the first.
TEST(ScheduleTimeTest, DaylightSavingNights)
{
    struct Case
    {
        std::string zone;
        std::string start;
        Instant day; // any instant of the local day
        Instant expected;
    } cases[] = {
        {"Europe/Berlin", "02:30", Utc(3, 28, 12, 0), Utc(3, 28, 1, 0)},    // 03:00 CEST
        {"Europe/Berlin", "02:30", Utc(10, 31, 12, 0), Utc(10, 31, 0, 30)}, // 02:30 CEST, not CET
        {"Europe/Berlin", "03:00", Utc(3, 28, 12, 0), Utc(3, 28, 1, 0)},
        {"Europe/Berlin", "07:00", Utc(3, 27, 12, 0), Utc(3, 27, 6, 0)},     // CET the day before
        {"America/New_York", "02:30", Utc(3, 14, 12, 0), Utc(3, 14, 7, 0)},  // 03:00 EDT
        {"America/New_York", "01:30", Utc(11, 7, 12, 0), Utc(11, 7, 5, 30)}, // 01:30 EDT, not EST
        {"America/New_York", "00:00", Utc(11, 8, 12, 0), Utc(11, 8, 5, 0)},  // EST after
    };
    // Each case starts a daily entry at the given local time on the local day containing day. In
    // Berlin on 28 March, 02:30 does not exist, so the start is 03:00 CEST, which is 01:00 UTC.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone + " " + c.start);
        const ScheduleFile file = Read(OneSchedule(c.zone, R"({"days": "daily", "start": ")" +
                                                               c.start + R"(", "brightness": 5})"));
        const CScheduleTime time(file);
        const auto start = time.StartOn(file.schedules[0].entries[0], time.DayOf(c.day));
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(time.LocalText(*start), time.LocalText(c.expected));
    }
}

// On 31 October Berlin's 02:00 to 03:00 comes twice: first CEST (00:00 to 01:00 UTC), then CET
// (01:00 to 02:00 UTC). The 02:30 entry starts once, at 00:30 UTC, and keeps that start through
// the second 02:30 instead of starting again.
TEST(ScheduleTimeTest, AnEntryInTheRepeatedHourHoldsFromItsOneStart)
{
    const ScheduleFile file = Read(OneSchedule(
        "Europe/Berlin",
        R"({"days": "daily", "start": "00:00", "brightness": 80}, {"days": "daily", "start": "02:30", "brightness": 20})"));
    const CScheduleTime time(file);
    // 02:29 CEST, 02:30 CEST, 02:29 CET, 02:31 CET.
    EXPECT_EQ(time.WhatHolds({0}, Utc(10, 31, 0, 29)).at("brightness").value, "80");
    // 00:29 UTC still has the midnight entry's 80; from 00:30 on, every instant reports 20 since
    // 00:30.
    for (Instant now : {Utc(10, 31, 0, 30), Utc(10, 31, 1, 29), Utc(10, 31, 1, 31)}) {
        const auto held = time.WhatHolds({0}, now).at("brightness");
        EXPECT_EQ(held.value, "20");
        EXPECT_EQ(held.since, Utc(10, 31, 0, 30)) << time.LocalText(now);
    }
}

// Published times (rounded to the minute) against the sun's rise and set,
// in the north, the south and far west of Greenwich.
TEST(ScheduleTimeTest, SunriseAndSunsetWithinTwoMinutesOfPublishedTimes)
{
    struct Case
    {
        std::string zone;
        double latitude, longitude;
        Instant day;
        Instant rise, set;
    } cases[] = {
        // Berlin, 21 June: 04:43 and 21:33 CEST.
        {"Europe/Berlin", 52.52, 13.405, Utc(6, 21, 10, 0), Utc(6, 21, 2, 43), Utc(6, 21, 19, 33)},
        // Sydney, 21 June: 07:00 and 16:54 AEST.
        {"Australia/Sydney", -33.8688, 151.2093, Utc(6, 21, 2, 0), Utc(6, 20, 21, 0),
         Utc(6, 21, 6, 54)},
        // New York, 21 December: 07:16 and 16:32 EST.
        {"America/New_York", 40.7128, -74.006, Utc(12, 21, 17, 0), Utc(12, 21, 12, 16),
         Utc(12, 21, 21, 32)},
    };
    // Sunrise and sunset must be within 120 of the published minute, the two minutes of the test's
    // name. A sunset+00:30 entry must start exactly 30 minutes after the computed sunset. Sydney's
    // 07:00 AEST sunrise falls on 20 June in UTC, ten hours behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const ScheduleFile file = Read(
            OneSchedule(c.zone, R"({"days": "daily", "start": "sunset+00:30", "brightness": 5})",
                        R"(, "location": {"latitude": )" + std::to_string(c.latitude) +
                            R"(, "longitude": )" + std::to_string(c.longitude) + "}"));
        const CScheduleTime time(file);
        const CScheduleTime::Sun sun = time.SunOn(time.DayOf(c.day));
        ASSERT_TRUE(sun.rise && sun.set);
        EXPECT_LE(std::abs((*sun.rise - c.rise).count()), 120) << time.LocalText(*sun.rise);
        EXPECT_LE(std::abs((*sun.set - c.set).count()), 120) << time.LocalText(*sun.set);
        const auto start = time.StartOn(file.schedules[0].entries[0], time.DayOf(c.day));
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(*start, *sun.set + 30min);
    }
}

// At 78.22 north the sun does not set around 21 June, so a sunset entry has no start that day,
// while near 21 September it has one.
TEST(ScheduleTimeTest, NoSunsetInThePolarDayStartsNothing)
{
    const ScheduleFile file =
        Read(OneSchedule("Europe/Oslo", R"({"days": "daily", "start": "sunset", "brightness": 5})",
                         R"(, "location": {"latitude": 78.22, "longitude": 15.65})"));
    const CScheduleTime time(file);
    EXPECT_FALSE(
        time.StartOn(file.schedules[0].entries[0], time.DayOf(Utc(6, 21, 12, 0))).has_value());
    EXPECT_TRUE(
        time.StartOn(file.schedules[0].entries[0], time.DayOf(Utc(9, 21, 12, 0))).has_value());
}

// Fields are held one by one: brightness from the Monday entry, and program and input from
// separate 12:00 entries.
TEST(ScheduleTimeTest, WhatHoldsPerFieldWithTheLaterEntryWinningATie)
{
    const ScheduleFile file = Read(R"({"version": 1, "time_zone": "UTC", "schedules": [
        {"name": "A", "targets": [{"serial": "LT1"}],
         "entries": [{"days": "mon", "start": "07:00", "brightness": 80, "program": "Week"},
                     {"days": "daily", "start": "12:00", "program": "Lunch"},
                     {"days": "daily", "start": "12:00", "input": "hdmi"}]},
        {"name": "B", "targets": [{"serial": "LT1"}],
         "entries": [{"days": "daily", "start": "12:00", "program": "Other"}]}]})");
    const CScheduleTime time(file);
    // 2027-01-04 is a Monday; the Monday entry still holds on Sunday the 10th.
    auto held = time.WhatHolds({0}, Utc(1, 10, 11, 0));
    // No later entry sets brightness, so Monday the 4th's 80 still holds on Sunday the 10th, with
    // that start as since. program is Lunch from Saturday 12:00, which is more recent than
    // Monday's Week.
    EXPECT_EQ(held.at("brightness").value, "80");
    EXPECT_EQ(held.at("brightness").since, Utc(1, 4, 7, 0));
    EXPECT_EQ(held.at("program").value, "Lunch");
    EXPECT_EQ(held.at("input").value, "hdmi");
    // On Monday the 11th at 12:00, entries in both schedules set program at once; with both
    // schedules given, the one in schedule 1 wins, and the held value reports its schedule index.
    held = time.WhatHolds({0, 1}, Utc(1, 11, 12, 0));
    EXPECT_EQ(held.at("program").value, "Other");
    EXPECT_EQ(held.at("program").schedule, 1u);
    // A minute before Monday's start, last Monday's still holds.
    EXPECT_EQ(time.WhatHolds({0}, Utc(1, 4, 6, 59)).at("brightness").since,
              Utc(1, 4, 7, 0) - std::chrono::days(7));
}

} // namespace
