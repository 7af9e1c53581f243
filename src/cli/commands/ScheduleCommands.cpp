// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/AddressRange.h"
#include "cli/CliContext.h"
#include "cli/CliTargets.h"
#include "cli/ScheduleStore.h"
#include "cli/commands/Commands.h"
#include "core/schedule/ScheduleTime.h"

#include <CLI/CLI.hpp>
#include <date/date.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

namespace {

// Holds the parsed options for every schedule subcommand. AddScheduleCommands creates one instance
// and shares it among all subcommands, so each handler reads only the fields its own subcommand
// registers. days starts at 7, which preview uses when --days is not given.
struct ScheduleOptions
{
    std::string file;
    std::string name;
    std::vector<std::string> serials;
    std::vector<std::string> addresses;
    std::vector<std::string> groups;
    std::vector<std::string> scans;
    std::vector<std::string> entries;
    std::string timeZone;
    std::string location;
    std::string from;
    int days = 7;
};

// Builds the one-line form of a target: its kind key, one space, then the value passed through
// Shown.
std::string TargetText(const ScheduleTarget& target)
{
    return ScheduleTargetKey(target.kind) + " " + Shown(target.value);
}

// Joins the settings as field=value pairs with a single space between them and none in front. An
// empty list gives an empty string, so Show's entry line then ends after the start text and a
// space.
std::string SettingsText(const std::vector<ScheduleSetting>& settings)
{
    std::string text;
    for (const ScheduleSetting& setting : settings) {
        text += (text.empty() ? "" : " ") + setting.field + "=" + Shown(setting.value);
    }
    return text;
}

// Writes days and start exactly as the file has them, then each setting under its own field name.
// If two settings share a field, the later one overwrites the earlier.
Json::Value EntryJson(const ScheduleEntry& entry)
{
    Json::Value json;
    json["days"] = entry.daysText;
    json["start"] = entry.startText;
    for (const ScheduleSetting& setting : entry.settings) {
        json[setting.field] = setting.value;
    }
    return json;
}

// A failed load ends through Finish with the store's error. Otherwise each schedule gives one
// tab-separated text line and one JSON object with the same counts. A file with no schedules
// prints no lines and sets an empty "schedules" array.
int List(CCliContext& context, const ScheduleOptions& options)
{
    ScheduleFile file;
    std::string error;
    if (!ScheduleStore::Load(options.file, file, error)) {
        return context.Finish(false, error);
    }
    Json::Value array(Json::arrayValue);
    for (const Schedule& schedule : file.schedules) {
        Json::Value json;
        json["name"] = schedule.name;
        json["targets"] = static_cast<Json::UInt>(schedule.targets.size());
        json["entries"] = static_cast<Json::UInt>(schedule.entries.size());
        array.append(json);
        context.Out().Line(Shown(schedule.name) + '\t' + std::to_string(schedule.targets.size()) +
                           " targets\t" + std::to_string(schedule.entries.size()) + " entries");
    }
    context.Out().Set("schedules", array);
    return 0;
}

// Searches by exact name and returns the first match, or nullptr. The pointer points into
// file.schedules, so it is valid only while that ScheduleFile lives unchanged.
const Schedule* Find(const ScheduleFile& file, const std::string& name)
{
    const auto found = std::find_if(file.schedules.begin(), file.schedules.end(),
                                    [&](const Schedule& s) { return s.name == name; });
    return found == file.schedules.end() ? nullptr : &*found;
}

// Loads the file, finds the schedule by name and prints name, time zone, targets and entries. Each
// printed line is mirrored into the "schedule" JSON value. An unknown name ends with a failure and
// sets no output value.
int Show(CCliContext& context, const ScheduleOptions& options)
{
    ScheduleFile file;
    std::string error;
    if (!ScheduleStore::Load(options.file, file, error)) {
        return context.Finish(false, error);
    }
    const Schedule* schedule = Find(file, options.name);
    if (schedule == nullptr) {
        return context.Finish(false, "There is no schedule \"" + options.name + "\".");
    }
    Json::Value json;
    json["name"] = schedule->name;
    json["time_zone"] = CScheduleTime(file).ZoneName();
    context.Out().Line("name:      " + Shown(schedule->name));
    context.Out().Line("time zone: " + Shown(CScheduleTime(file).ZoneName()));
    json["targets"] = Json::Value(Json::arrayValue);
    for (const ScheduleTarget& target : schedule->targets) {
        Json::Value t;
        // Each target becomes a one-key object mapping its kind key to its value, the same shape
        // Add writes.
        t[ScheduleTargetKey(target.kind)] = target.value;
        json["targets"].append(t);
        context.Out().Line("target:    " + TargetText(target));
    }
    json["entries"] = Json::Value(Json::arrayValue);
    for (const ScheduleEntry& entry : schedule->entries) {
        json["entries"].append(EntryJson(entry));
        context.Out().Line("entry:     " + Shown(entry.daysText) + " " + Shown(entry.startText) +
                           " " + SettingsText(entry.settings));
    }
    context.Out().Set("schedule", json);
    return 0;
}

// "mon-fri 07:00 brightness=80 program=Breakfast" as the file's entry.
bool ParseEntry(const std::string& text, Json::Value& entry, std::string& error)
{
    // The first two whitespace-separated words are taken as days and start. They are stored as
    // text, not checked here, so "mon-fri 7am" passes this step.
    std::istringstream words(text);
    std::string days;
    std::string start;
    // Fewer than two words fails with a usage hint. Days and start alone succeed and give an entry
    // with no settings.
    if (!(words >> days >> start)) {
        error = "--entry \"" + text +
                "\" needs days, a start and what holds, as in \"mon-fri 07:00 brightness=80\"";
        return false;
    }
    entry["days"] = days;
    entry["start"] = start;
    // The rest is KEY=VALUE; a program's name may hold spaces, so a value runs
    // to the next KEY=.
    std::string rest;
    // The remainder after the start word, including its leading space, is split again below. It is
    // empty when only days and start were given.
    std::getline(words, rest);
    std::string key;
    std::string value;
    // Stores the pending key and value after trimming trailing spaces. A brightness of one to
    // three digits becomes a JSON integer ("080" gives 80); anything else, such as "80%" or
    // "1000", stays a string. Nothing is stored while no key is pending, which is the case at the
    // first KEY=.
    const auto flush = [&] {
        while (!value.empty() && value.back() == ' ') {
            value.pop_back();
        }
        if (key == "brightness") {
            // The limit of three digits keeps std::stoi within int range and never lets it see a
            // non-digit.
            const bool digits = !value.empty() && value.size() <= 3 &&
                                std::all_of(value.begin(), value.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            entry[key] = digits ? Json::Value(std::stoi(value)) : Json::Value(value);
        } else if (!key.empty()) {
            entry[key] = value;
        }
    };
    std::istringstream parts(rest);
    std::string word;
    // Splitting on whitespace collapses runs of spaces inside a program name to one. For example,
    // "program=Good  Morning input=hdmi" gives program "Good Morning" and input "hdmi".
    while (parts >> word) {
        const size_t equals = word.find('=');
        const std::string candidate = equals == std::string::npos ? "" : word.substr(0, equals);
        // Only these three keys start a new value. A repeated key replaces the earlier value when
        // flushed, and a word like "a=b" after program= becomes part of the program name.
        if (candidate == "brightness" || candidate == "program" || candidate == "input") {
            flush();
            key = candidate;
            value = word.substr(equals + 1);
        } else if (!key.empty()) {
            value += " " + word;
        } else {
            error =
                "--entry \"" + text + "\": \"" + word + "\" is no brightness=, program= or input=";
            return false;
        }
    }
    flush();
    return true;
}

// Builds the new schedule as JSON from the options, checks --entry and --location, then hands the
// edit to ScheduleStore::Change. Every usage error returns before Change runs, so a bad entry or
// location writes nothing.
int Add(CCliContext& context, const ScheduleOptions& options)
{
    Json::Value schedule;
    schedule["name"] = options.name;
    schedule["targets"] = Json::Value(Json::arrayValue);
    // Targets are appended grouped by kind: serials first, then addresses, groups and scans, each
    // in command-line order and each as its own one-key object.
    for (const auto& [key, values] :
         {std::pair{"serial", &options.serials}, std::pair{"address", &options.addresses},
          std::pair{"group", &options.groups}, std::pair{"scan", &options.scans}}) {
        for (const std::string& value : *values) {
            Json::Value target;
            target[key] = value;
            schedule["targets"].append(target);
        }
    }
    schedule["entries"] = Json::Value(Json::arrayValue);
    for (const std::string& text : options.entries) {
        Json::Value entry;
        std::string error;
        if (!ParseEntry(text, entry, error)) {
            return context.UsageError(error);
        }
        schedule["entries"].append(entry);
    }
    // --location must be exactly LATITUDE,LONGITUDE. For "52.52,13.405" the stream reads 52.52,
    // then ',', then 13.405, and peek() reaches EOF. A missing comma, a semicolon, or any trailing
    // character fails.
    std::optional<ScheduleLocation> location;
    if (!options.location.empty()) {
        std::istringstream in(options.location);
        ScheduleLocation place;
        char comma = 0;
        if (!(in >> place.latitude >> comma >> place.longitude) || comma != ',' ||
            in.peek() != EOF) {
            return context.UsageError(
                "--location takes LATITUDE,LONGITUDE in degrees, as 52.52,13.405");
        }
        location = place;
    }
    std::vector<ScheduleProblem> problems;
    std::string error;
    // The callback edits the file's root JSON. Returning false with error set means a schedule of
    // that name already exists. Any problems Change reports are printed afterwards whether or not
    // the schedule was added.
    const bool added = ScheduleStore::Change(
        options.file,
        [&](Json::Value& root) {
            // --time-zone and --location set file-wide values, so they replace whatever the file
            // held for every schedule in it.
            if (!options.timeZone.empty()) {
                root["time_zone"] = options.timeZone;
            }
            if (location) {
                root["location"]["latitude"] = location->latitude;
                root["location"]["longitude"] = location->longitude;
            }
            // The duplicate check compares names as JSON values, so the new string name matches
            // only an existing string equal to it.
            for (const Json::Value& existing : root["schedules"]) {
                if (existing["name"] == schedule["name"]) {
                    error =
                        "There is a schedule \"" + options.name + "\" already; remove it first.";
                    return false;
                }
            }
            root["schedules"].append(schedule);
            return true;
        },
        problems, error);
    // Each problem goes to the error output, and warnings carry a "warning: " prefix.
    for (const ScheduleProblem& problem : problems) {
        context.Out().Error(0, (problem.warning ? "warning: " : "") + problem.path + ": " +
                                   problem.message);
    }
    // Finish receives the store's error or the duplicate-name message when nothing was added.
    return context.Finish(added, added ? "Schedule \"" + options.name + "\" was added." : error);
}

// Keeps every schedule whose name differs, so all schedules with that name are removed together. A
// schedule whose name is not a string is always kept.
int Remove(CCliContext& context, const ScheduleOptions& options)
{
    std::vector<ScheduleProblem> problems;
    std::string error;
    const bool removed = ScheduleStore::Change(
        options.file,
        [&](Json::Value& root) {
            Json::Value kept(Json::arrayValue);
            for (const Json::Value& schedule : root["schedules"]) {
                // The isString test keeps asString from being called on a missing or non-string
                // name.
                if (schedule["name"].isString() && schedule["name"].asString() == options.name) {
                    continue;
                }
                kept.append(schedule);
            }
            // If the kept array is as long as the original, nothing matched. Returning false then
            // leaves the file as it was.
            if (kept.size() == root["schedules"].size()) {
                error = "There is no schedule \"" + options.name + "\".";
                return false;
            }
            root["schedules"] = kept;
            return true;
        },
        problems, error);
    return context.Finish(removed,
                          removed ? "Schedule \"" + options.name + "\" was removed." : error);
}

// Prints every problem as file:place: message and also collects them under "problems", whether or
// not the check passed.
int Check(CCliContext& context, const ScheduleOptions& options)
{
    std::vector<ScheduleProblem> problems;
    std::string error;
    ScheduleFile file;
    const bool ok = ScheduleStore::Check(options.file, file, problems, error);
    Json::Value array(Json::arrayValue);
    for (const ScheduleProblem& problem : problems) {
        Json::Value json;
        json["line"] = static_cast<Json::UInt64>(problem.line);
        json["column"] = static_cast<Json::UInt64>(problem.column);
        json["path"] = problem.path;
        json["message"] = problem.message;
        json["warning"] = problem.warning;
        array.append(json);
        context.Out().Line(Shown(options.file) + ":" + Shown(problem.Place()) + ": " +
                           (problem.warning ? "warning: " : "") + Shown(problem.message));
    }
    context.Out().Set("problems", array);
    // A non-empty error wins over ok, but only after the problems found so far have been printed.
    if (!error.empty()) {
        return context.Finish(false, error);
    }
    // On success the message gives the schedule count, for example "holds 3 schedules".
    return context.Finish(ok, ok ? Shown(options.file) + " holds " +
                                       std::to_string(file.schedules.size()) + " schedules"
                                 : Shown(options.file) + " has errors");
}

// The file is loaded before --days is checked, so a load error is reported ahead of a bad --days.
int Preview(CCliContext& context, const ScheduleOptions& options)
{
    ScheduleFile file;
    std::string error;
    if (!ScheduleStore::Load(options.file, file, error)) {
        return context.Finish(false, error);
    }
    // Both ends are inclusive: 1 shows one day and 366 a leap year. Zero and negative values are
    // refused.
    if (options.days < 1 || options.days > 366) {
        return context.UsageError("--days takes 1 to 366");
    }
    const CScheduleTime time(file);
    // By default the preview starts today, taking the current time cut to whole seconds as a day
    // in the file's time zone.
    CScheduleTime::LocalDay from = time.DayOf(
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    if (!options.from.empty()) {
        int y = 0;
        unsigned m = 0;
        unsigned d = 0;
        char tail = 0;
        // sscanf must fill exactly three fields. Any character after the day fills the fourth
        // field, so the count becomes 4 and the date is refused. ok() refuses impossible dates
        // such as 2025-02-30 or month 13.
        if (std::sscanf(options.from.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3 ||
            !date::year_month_day{date::year(y), date::month(m), date::day(d)}.ok()) {
            return context.UsageError("--from takes a date as YYYY-MM-DD");
        }
        // The calendar date's day count since the epoch is used as the local day itself, with no
        // time-zone shift.
        from = CScheduleTime::LocalDay(
            date::sys_days(date::year_month_day{date::year(y), date::month(m), date::day(d)})
                .time_since_epoch());
    }

    // Per target as the file writes it: every entry of every schedule that
    // names it, in the order they start.
    std::vector<std::pair<ScheduleTarget, std::vector<size_t>>> targets;
    // Groups the schedules by target, merging equal targets in order of first appearance. A
    // schedule that names the same target twice is still listed only once under it.
    for (size_t s = 0; s < file.schedules.size(); ++s) {
        for (const ScheduleTarget& target : file.schedules[s].targets) {
            auto found = std::find_if(targets.begin(), targets.end(),
                                      [&](const auto& t) { return t.first == target; });
            if (found == targets.end()) {
                targets.push_back({target, {}});
                found = targets.end() - 1;
            }
            // This check stops a schedule index from being added twice to one target's list.
            if (std::find(found->second.begin(), found->second.end(), s) == found->second.end()) {
                found->second.push_back(s);
            }
        }
    }
    const auto zoneText = [&](CScheduleTime::Instant at) { return time.LocalText(at); };
    Json::Value array(Json::arrayValue);
    context.Out().Line("time zone " + Shown(time.ZoneName()));
    // Prints one sunrise and sunset line per previewed day, but only when the file has a location.
    // A day with no sunrise or no sunset prints "none" in its place.
    for (CScheduleTime::LocalDay day = from; day < from + std::chrono::days(options.days);
         day += std::chrono::days(1)) {
        const CScheduleTime::Sun sun = time.SunOn(day);
        // SunOn runs for every day even without a location; only the printing depends on
        // file.location.
        if (file.location) {
            const std::string date = date::format("%F", date::sys_days(day.time_since_epoch()));
            context.Out().Line(date + " sunrise " +
                               (sun.rise ? zoneText(*sun.rise).substr(11) : "none") + ", sunset " +
                               (sun.set ? zoneText(*sun.set).substr(11) : "none"));
        }
    }
    for (const auto& [target, schedules] : targets) {
        Json::Value json;
        json["target"][ScheduleTargetKey(target.kind)] = target.value;
        json["starts"] = Json::Value(Json::arrayValue);
        context.Out().Line(TargetText(target) + ":");
        // What holds when the preview starts.
        const auto held = time.WhatHolds(schedules, time.DayStart(from));
        std::vector<ScheduleSetting> holding;
        // Walking kScheduleFields fixes the print order of the held settings and skips any field
        // that nothing sets.
        for (const char* field : kScheduleFields) {
            if (const auto h = held.find(field); h != held.end()) {
                holding.push_back({field, h->second.value});
            }
        }
        context.Out().Line("  from the start: " +
                           (holding.empty() ? std::string("nothing") : SettingsText(holding)));
        std::vector<std::tuple<CScheduleTime::Instant, size_t, size_t>> starts;
        // Collects every entry start of this target's schedules on every previewed day. A day on
        // which StartOn returns nothing adds no start.
        for (CScheduleTime::LocalDay day = from; day < from + std::chrono::days(options.days);
             day += std::chrono::days(1)) {
            for (size_t s : schedules) {
                for (size_t e = 0; e < file.schedules[s].entries.size(); ++e) {
                    if (const auto start = time.StartOn(file.schedules[s].entries[e], day)) {
                        starts.emplace_back(*start, s, e);
                    }
                }
            }
        }
        // Tuples sort by instant first, then schedule index, then entry index, so starts at the
        // same moment appear in file order.
        std::sort(starts.begin(), starts.end());
        for (const auto& [start, s, e] : starts) {
            const ScheduleEntry& entry = file.schedules[s].entries[e];
            Json::Value item = EntryJson(entry);
            item["at"] = zoneText(start);
            item["schedule"] = file.schedules[s].name;
            json["starts"].append(item);
            context.Out().Line("  " + zoneText(start) + "  " + SettingsText(entry.settings) +
                               "  (" + Shown(file.schedules[s].name) + ": " +
                               Shown(entry.daysText) + " " + Shown(entry.startText) + ")");
        }
        array.append(json);
    }
    context.Out().Set("time_zone", time.ZoneName());
    context.Out().Set("targets", array);
    return 0;
}

} // namespace

// The shared options object is captured by value in each registered lambda, so it outlives this
// function. The parser writes into it, and the chosen command's handler reads it later. context is
// captured by reference and must outlive the app.
void AddScheduleCommands(CLI::App& app, CCliContext& context)
{
    auto options = std::make_shared<ScheduleOptions>();
    CLI::App* schedule = app.add_subcommand(
        "schedule",
        "Brightness, program and input by time of day, which watch --schedules applies");
    // The local fileOption lambda captures options by reference, which is fine because it runs
    // only while this function does.
    const auto fileOption = [&](CLI::App* command) {
        command
            ->add_option(
                "--file", options->file,
                "The schedule file (default: schedules.json in the per-user configuration folder)")
            ->type_name("FILE");
    };

    CLI::App* list = schedule->add_subcommand("list", "List the schedules: name, targets, entries");
    fileOption(list);
    // Each Register call binds a subcommand to a handler that reads the shared options once
    // parsing has finished.
    context.Register(list, [&context, options] { return List(context, *options); });

    CLI::App* show = schedule->add_subcommand("show", "Show a schedule's targets and entries");
    show->add_option("NAME", options->name, "Schedule name")->required();
    fileOption(show);
    context.Register(show, [&context, options] { return Show(context, *options); });

    CLI::App* add = schedule->add_subcommand(
        "add",
        "Add a schedule; refused, with the place of each error, unless the whole file checks");
    add->add_option("NAME", options->name, "Schedule name")->required();
    add->add_option("--serial", options->serials, "A display by serial")->type_name("SERIAL");
    add->add_option("--address", options->addresses, "A display by address")->type_name("ADDRESS");
    add->add_option("--group", options->groups, "Every member of a group")->type_name("NAME");
    add->add_option("--scan", options->scans, "Every display in a range (CIDR or an address)")
        ->type_name("RANGE");
    add->add_option(
           "--entry", options->entries,
           "DAYS START KEY=VALUE...: days (daily, mon-fri, sat,sun), a start (HH:MM, sunrise, "
           "sunset-00:30) and what holds from then on (brightness=PERCENT, program=NAME, "
           "input=hdmi|dvi)")
        ->type_name("ENTRY")
        ->required();
    add->add_option("--time-zone", options->timeZone,
                    "The file's time zone (IANA, as Europe/Berlin)")
        ->type_name("ZONE");
    add->add_option("--location", options->location, "The file's place for sunrise and sunset")
        ->type_name("LAT,LON");
    fileOption(add);
    context.Register(add, [&context, options] { return Add(context, *options); });

    CLI::App* remove = schedule->add_subcommand("remove", "Remove a schedule");
    remove->add_option("NAME", options->name, "Schedule name")->required();
    fileOption(remove);
    context.Register(remove, [&context, options] { return Remove(context, *options); });

    CLI::App* check = schedule->add_subcommand(
        "check", "Check a schedule file and print every problem with its place");
    // check takes the file as a required positional FILE, unlike the other subcommands, which use
    // the optional --file.
    check->add_option("FILE", options->file, "The schedule file")->required();
    context.Register(check, [&context, options] { return Check(context, *options); });

    CLI::App* preview = schedule->add_subcommand(
        "preview",
        "What holds when, per target, in the file's local time, with the sunrise and sunset used");
    preview->add_option("--from", options->from, "First day (default: today)")
        ->type_name("YYYY-MM-DD");
    // The range of --days is not checked here; Preview accepts only 1 to 366.
    preview->add_option("--days", options->days, "Days to show (default: 7)")->type_name("N");
    fileOption(preview);
    context.Register(preview, [&context, options] { return Preview(context, *options); });
}
