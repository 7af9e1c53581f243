// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/schedule/ScheduleFile.h"

#include <arpa/inet.h>
#include <date/tz.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

// 1 << 20 is 1,048,576 bytes, the 1 MiB named in Read's message; the size is checked before any
// parsing.
constexpr size_t kMaxText = 1 << 20;
// Byte limit for every text String reads; the message "1 to 100 bytes" must change with it.
constexpr size_t kMaxName = 100;
// Far more than a site needs, and few enough that checking every pair of
// entries for a shared start stays instant.
constexpr size_t kMaxEntries = 2000;
// Index 0 is Monday; DayIndex returns these positions, which are also the indices of an entry's
// days array, and ranges wrap from sun back to mon.
constexpr std::array<const char*, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// The order must match ScheduleTarget::Kind: ReadTarget casts the index to a Kind and
// ScheduleTargetKey casts a Kind back to an index.
constexpr std::array<const char*, 4> kTargetKeys = {"serial", "address", "group", "scan"};

// Casting to unsigned char before std::tolower keeps bytes above 0x7f from being passed as
// negative values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Rejects bytes below 0x20 and 0x7f; bytes above 0x7f, such as those of UTF-8 sequences, pass.
bool Printable(const std::string& text)
{
    return std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// "HH:MM" with HH up to maxHours; minutes or -1.
// A member's name as a place shows it: control characters as \xNN, so a
// problem stays one line.
std::string MemberName(const std::string& name)
{
    // Example: a name holding a tab between a and b is shown as "a\x09b"; all other bytes are
    // copied as they are.
    std::string shown;
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            // High nibble then low nibble, always two lower-case hex digits.
            shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// Accepts exactly five characters (two digits, a colon, two digits) and returns hours*60+minutes,
// or -1 when hours exceed maxHours or minutes exceed 59; example: "07:45" gives 465, "24:00" with
// maxHours 23 gives -1, "7:45" gives -1.
int ParseClock(const std::string& text, int maxHours)
{
    if (text.size() != 5 || text[2] != ':' || !std::isdigit(static_cast<unsigned char>(text[0])) ||
        !std::isdigit(static_cast<unsigned char>(text[1])) ||
        !std::isdigit(static_cast<unsigned char>(text[3])) ||
        !std::isdigit(static_cast<unsigned char>(text[4]))) {
        return -1;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    return hours <= maxHours && minutes < 60 ? hours * 60 + minutes : -1;
}

// Exact match against the lower-case names, so callers lower the text first; returns 0 (mon) to 6
// (sun), or -1.
int DayIndex(const std::string& name)
{
    for (size_t i = 0; i < kDayNames.size(); ++i) {
        if (name == kDayNames[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Collects problems as it goes, so one pass reports every problem it can find instead of stopping
// at the first. It keeps references to the text and the checks, which must outlive it, and Read
// moves the result out, so each reader reads once.
class CReader
{
public:
    CReader(const std::string& text, const ScheduleChecks& checks) : m_text(text), m_checks(checks)
    {
    }

    ScheduleReadResult Read();

private:
    ScheduleProblem Problem(const Json::Value& value, const std::string& path,
                            const std::string& message, bool warning) const;
    void Error(const Json::Value& value, const std::string& path, const std::string& message);
    void Warn(const Json::Value& value, const std::string& path, const std::string& message);
    void OnlyKnownMembers(const Json::Value& object, const std::string& path,
                          std::initializer_list<const char*> known);
    std::optional<std::string> String(const Json::Value& object, const char* key,
                                      const std::string& path, bool required);
    void ReadLocation(const Json::Value& value, ScheduleFile& file);
    std::optional<Schedule> ReadSchedule(const Json::Value& value, const std::string& path,
                                         bool haveLocation);
    std::optional<ScheduleTarget> ReadTarget(const Json::Value& value, const std::string& path);
    std::optional<ScheduleEntry> ReadEntry(const Json::Value& value, const std::string& path,
                                           bool haveLocation);
    void WarnSameStart(const ScheduleFile& file, const Json::Value& root);

    const std::string& m_text;
    const ScheduleChecks& m_checks;
    // Problems accumulate here; Read sets the file only when none of them is an error.
    ScheduleReadResult m_result;
};

ScheduleProblem CReader::Problem(const Json::Value& value, const std::string& path,
                                 const std::string& message, bool warning) const
{
    const size_t offset =
        std::min<size_t>(static_cast<size_t>(value.getOffsetStart()), m_text.size());
    ScheduleProblem problem;
    problem.line = 1 + static_cast<size_t>(std::count(
                           m_text.begin(), m_text.begin() + static_cast<long>(offset), '\n'));
    // offset - 1 would wrap for offset 0, so that case skips the search.
    const size_t lineStart = offset == 0 ? std::string::npos : m_text.rfind('\n', offset - 1);
    problem.column = lineStart == std::string::npos ? offset + 1 : offset - lineStart;
    problem.path = path;
    problem.message = message;
    problem.warning = warning;
    return problem;
}

// Errors keep the file from being returned; warnings do not (see HasErrors).
void CReader::Error(const Json::Value& value, const std::string& path, const std::string& message)
{
    m_result.problems.push_back(Problem(value, path, message, false));
}

void CReader::Warn(const Json::Value& value, const std::string& path, const std::string& message)
{
    m_result.problems.push_back(Problem(value, path, message, true));
}

// Reports one error per unknown member, placed at that member's value and named through MemberName
// so control characters stay readable; at the root the path has no leading dot.
void CReader::OnlyKnownMembers(const Json::Value& object, const std::string& path,
                               std::initializer_list<const char*> known)
{
    for (const std::string& name : object.getMemberNames()) {
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
            Error(object[name], path + (path.empty() ? "" : ".") + MemberName(name),
                  "is no member of this object");
        }
    }
}

// Gives the text only when it is present, a string, 1 to kMaxName bytes and free of control
// characters. An absent optional member gives nullopt with no problem, so a caller that must tell
// absent from rejected tests isMember first, as ReadEntry does for program. A missing required
// member is reported at the containing object, since an absent member has no position.
std::optional<std::string> CReader::String(const Json::Value& object, const char* key,
                                           const std::string& path, bool required)
{
    const Json::Value& value = object[key];
    const std::string place = path + "." + key;
    if (value.isNull()) {
        if (required) {
            Error(object, place, "is missing");
        }
        return std::nullopt;
    }
    if (!value.isString()) {
        Error(value, place, "must be a text");
        return std::nullopt;
    }
    const std::string text = value.asString();
    if (text.empty() || text.size() > kMaxName || !Printable(text)) {
        Error(value, place, "must be 1 to 100 bytes without control characters");
        return std::nullopt;
    }
    return text;
}

// Stops early only when nothing further could be checked (too large, unparsable, not an object);
// past that point it reads every part and collects every problem.
ScheduleReadResult CReader::Read()
{
    if (m_text.size() > kMaxText) {
        Error(Json::Value(), "", "the file is larger than 1 MiB");
        return std::move(m_result);
    }
    Json::Value root;
    // strictMode rejects comments and any root that is not an object or array; the last parse
    // argument turns off comment collection.
    Json::Reader reader(Json::Features::strictMode());
    bool parsed = false;
    try {
        parsed = reader.parse(m_text.data(), m_text.data() + m_text.size(), root, false);
    } catch (const std::exception&) {
        // JsonCpp throws past its nesting limit.
        Error(Json::Value(), "", "the JSON is nested too deeply");
        return std::move(m_result);
    }
    // Each parse error becomes a problem at its own offset, by way of an empty value carrying only
    // that offset, since Problem reads positions from values.
    if (!parsed) {
        for (const auto& error : reader.getStructuredErrors()) {
            Json::Value at;
            at.setOffsetStart(error.offset_start);
            Error(at, "", error.message);
        }
        return std::move(m_result);
    }
    if (!root.isObject()) {
        Error(root, "", "the file must hold one JSON object");
        return std::move(m_result);
    }
    // Unknown root members are errors, but reading goes on.
    OnlyKnownMembers(root, "", {"version", "time_zone", "location", "schedules"});
    if (!root["version"].isInt() || root["version"].asInt() != 1) {
        // A missing version is reported at the root object, which has a position, instead of at
        // the null value.
        Error(root["version"].isNull() ? root : root["version"], "version", "must be 1");
    }

    ScheduleFile file;
    // time_zone is optional; date::locate_zone throws for an unknown name, and only a name it
    // finds is stored, so file.timeZone stays empty otherwise.
    if (const auto zone = String(root, "time_zone", "", false)) {
        try {
            date::locate_zone(*zone);
            file.timeZone = *zone;
        } catch (const std::exception&) {
            Error(root["time_zone"], "time_zone", "\"" + *zone + "\" is no known time zone");
        }
    }
    // Read before the schedules because a sunrise or sunset start is accepted only when the
    // location was read without error.
    if (!root["location"].isNull()) {
        ReadLocation(root["location"], file);
    }

    const Json::Value& schedules = root["schedules"];
    if (!schedules.isArray()) {
        Error(schedules.isNull() ? root : schedules, "schedules", "must be a list");
    } else {
        // Names of schedules that read without error; a repeated name is an error, yet that
        // schedule is still kept, so its entries count toward the total below.
        std::set<std::string> names;
        for (Json::ArrayIndex i = 0; i < schedules.size(); ++i) {
            const std::string path = "schedules[" + std::to_string(i) + "]";
            auto schedule = ReadSchedule(schedules[i], path, file.location.has_value());
            if (schedule && !names.insert(schedule->name).second) {
                Error(schedules[i]["name"], path + ".name",
                      "\"" + schedule->name + "\" names an earlier schedule too");
            }
            if (schedule) {
                file.schedules.push_back(std::move(*schedule));
            }
        }
    }
    // Only entries of schedules that read without error are counted; more than kMaxEntries in all
    // refuses the file.
    size_t entries = 0;
    for (const Schedule& schedule : file.schedules) {
        entries += schedule.entries.size();
    }
    if (entries > kMaxEntries) {
        Error(schedules, "schedules", "holds more than 2000 entries in all");
    }
    // With no errors every schedule and entry was kept in file order, so indices in file still
    // name the same objects in root; WarnSameStart relies on that to place its warnings.
    if (!m_result.HasErrors()) {
        WarnSameStart(file, root);
        m_result.file = std::move(file);
    }
    return std::move(m_result);
}

// Both values must be numbers within range, and the location is set only when both are, so one bad
// value leaves the file without a location. Example: latitude 91 gives "must be a number of
// degrees from -90 to 90".
void CReader::ReadLocation(const Json::Value& value, ScheduleFile& file)
{
    if (!value.isObject()) {
        Error(value, "location", "must be an object with latitude and longitude");
        return;
    }
    OnlyKnownMembers(value, "location", {"latitude", "longitude"});
    const auto degrees = [&](const char* key, double limit) -> std::optional<double> {
        const Json::Value& v = value[key];
        if (!v.isNumeric() || v.asDouble() < -limit || v.asDouble() > limit) {
            Error(v.isNull() ? value : v, std::string("location.") + key,
                  "must be a number of degrees from " + std::to_string(static_cast<int>(-limit)) +
                      " to " + std::to_string(static_cast<int>(limit)));
            return std::nullopt;
        }
        return v.asDouble();
    };
    const auto latitude = degrees("latitude", 90);
    const auto longitude = degrees("longitude", 180);
    if (latitude && longitude) {
        file.location = ScheduleLocation{*latitude, *longitude};
    }
}

// Reads every target and entry even after a failure, so all their problems are reported; ok
// records any failure, and one failure drops the whole schedule.
std::optional<Schedule> CReader::ReadSchedule(const Json::Value& value, const std::string& path,
                                              bool haveLocation)
{
    if (!value.isObject()) {
        Error(value, path, "must be an object with name, targets and entries");
        return std::nullopt;
    }
    OnlyKnownMembers(value, path, {"name", "targets", "entries"});
    Schedule schedule;
    const auto name = String(value, "name", path, true);
    bool ok = name.has_value();
    if (name) {
        schedule.name = *name;
    }
    for (const char* list : {"targets", "entries"}) {
        const Json::Value& items = value[list];
        // An absent, non-list or empty list is one error, placed at the schedule when the member
        // is absent.
        if (!items.isArray() || items.empty()) {
            Error(items.isNull() ? value : items, path + "." + list,
                  "must be a list of at least one");
            ok = false;
            continue;
        }
        for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
            const std::string itemPath = path + "." + list + "[" + std::to_string(i) + "]";
            // list is a const char*, so it is compared as a std::string instead of by address.
            if (list == std::string("targets")) {
                auto target = ReadTarget(items[i], itemPath);
                ok = ok && target;
                if (target) {
                    schedule.targets.push_back(std::move(*target));
                }
            } else {
                auto entry = ReadEntry(items[i], itemPath, haveLocation);
                ok = ok && entry;
                if (entry) {
                    schedule.entries.push_back(std::move(*entry));
                }
            }
        }
    }
    return ok ? std::optional<Schedule>(std::move(schedule)) : std::nullopt;
}

// A target is an object with exactly one member; the size check runs first, so an object with two
// members gets only that one error.
std::optional<ScheduleTarget> CReader::ReadTarget(const Json::Value& value, const std::string& path)
{
    if (!value.isObject() || value.size() != 1) {
        Error(value, path, "must be an object with one of serial, address, group or scan");
        return std::nullopt;
    }
    OnlyKnownMembers(value, path, {"serial", "address", "group", "scan"});
    // The index k of the key found becomes the target's Kind. When the one member is unknown,
    // OnlyKnownMembers has reported it and no key matches, so the function ends in nullopt.
    for (size_t k = 0; k < kTargetKeys.size(); ++k) {
        if (!value.isMember(kTargetKeys[k])) {
            continue;
        }
        const auto text = String(value, kTargetKeys[k], path, true);
        if (!text) {
            return std::nullopt;
        }
        const auto kind = static_cast<ScheduleTarget::Kind>(k);
        const Json::Value& at = value[kTargetKeys[k]];
        const std::string place = path + "." + kTargetKeys[k];
        in_addr address{};
        if (kind == ScheduleTarget::Kind::Address &&
            inet_pton(AF_INET, text->c_str(), &address) != 1) {
            Error(at, place, "\"" + *text + "\" is no IPv4 address");
            return std::nullopt;
        }
        // groupKnown and rangeError are optional; without them any group or scan text that String
        // accepts is taken.
        if (kind == ScheduleTarget::Kind::Group && m_checks.groupKnown &&
            !m_checks.groupKnown(*text)) {
            Error(at, place, "there is no group \"" + *text + "\"");
            return std::nullopt;
        }
        if (kind == ScheduleTarget::Kind::Scan && m_checks.rangeError) {
            if (const std::string why = m_checks.rangeError(*text); !why.empty()) {
                Error(at, place, why);
                return std::nullopt;
            }
        }
        return ScheduleTarget{kind, *text};
    }
    return std::nullopt;
}

// Settings are collected in the order input, program, brightness whatever their order in the file,
// and ScheduleFileText writes them back in that order.
std::optional<ScheduleEntry> CReader::ReadEntry(const Json::Value& value, const std::string& path,
                                                bool haveLocation)
{
    if (!value.isObject()) {
        Error(value, path, "must be an object with days, start and what holds from then on");
        return std::nullopt;
    }
    OnlyKnownMembers(value, path, {"days", "start", "brightness", "program", "input"});
    ScheduleEntry entry;
    bool ok = true;
    if (const auto days = String(value, "days", path, true)) {
        entry.daysText = *days;
        if (const std::string why = ParseScheduleDays(*days, entry.days); !why.empty()) {
            Error(value["days"], path + ".days", why);
            ok = false;
        }
    } else {
        ok = false;
    }
    if (const auto start = String(value, "start", path, true)) {
        entry.startText = *start;
        if (const std::string why = ParseScheduleStart(*start, entry.anchor, entry.minutes);
            !why.empty()) {
            Error(value["start"], path + ".start", why);
            ok = false;
        } else if (entry.anchor != ScheduleAnchor::Clock && !haveLocation) {
            Error(value["start"], path + ".start", "sunrise and sunset need the file's location");
            ok = false;
        }
    } else {
        ok = false;
    }

    // An explicit null counts as an absent member.
    if (const Json::Value& input = value["input"]; !input.isNull()) {
        if (input.isString() && (input.asString() == "hdmi" || input.asString() == "dvi")) {
            entry.settings.push_back({"input", input.asString()});
        } else {
            Error(input, path + ".input", "must be \"hdmi\" or \"dvi\"");
            ok = false;
        }
    }
    // isMember is used so that "program": null reaches String and is reported as missing instead
    // of being skipped.
    if (value.isMember("program")) {
        if (const auto program = String(value, "program", path, true)) {
            if (m_checks.programKnown && !m_checks.programKnown(*program)) {
                Error(value["program"], path + ".program",
                      "there is no program \"" + *program + "\"");
                ok = false;
            } else {
                entry.settings.push_back({"program", *program});
            }
        } else {
            ok = false;
        }
    }
    if (const Json::Value& brightness = value["brightness"]; !brightness.isNull()) {
        if (brightness.isIntegral() && brightness.asInt64() >= 0 && brightness.asInt64() <= 100) {
            // Stored as decimal text; ScheduleFileText turns it back into a number.
            entry.settings.push_back({"brightness", std::to_string(brightness.asInt64())});
        } else {
            Error(brightness, path + ".brightness",
                  "must be a whole number of per cent from 0 to 100");
            ok = false;
        }
    }
    // Checked only when nothing else failed, so an entry with a bad field does not also get this
    // error.
    if (ok && entry.settings.empty()) {
        Error(value, path, "sets nothing: give brightness, program or input");
        ok = false;
    }
    return ok ? std::optional<ScheduleEntry>(std::move(entry)) : std::nullopt;
}

// True when the two entries share at least one weekday, the same anchor and minute offset, and at
// least one field. Example: mon-fri 07:00 and sat 07:00, both setting brightness, share no day and
// give false; a sunrise start and 06:00 never match, because the anchors differ.
bool SharesDayAndField(const ScheduleEntry& a, const ScheduleEntry& b)
{
    bool day = false;
    for (size_t d = 0; d < 7; ++d) {
        day = day || (a.days[d] && b.days[d]);
    }
    if (!day || a.anchor != b.anchor || a.minutes != b.minutes) {
        return false;
    }
    return std::any_of(a.settings.begin(), a.settings.end(), [&](const ScheduleSetting& s) {
        return std::any_of(b.settings.begin(), b.settings.end(),
                           [&](const ScheduleSetting& t) { return s.field == t.field; });
    });
}

// True when some target of a also appears in b. Targets are compared as written, so two different
// targets that reach the same display do not count.
bool ShareTarget(const Schedule& a, const Schedule& b)
{
    return std::any_of(a.targets.begin(), a.targets.end(), [&](const ScheduleTarget& t) {
        return std::find(b.targets.begin(), b.targets.end(), t) != b.targets.end();
    });
}

// Two entries that start together for one display: the later in the file
// wins, which is allowed but seldom meant.
void CReader::WarnSameStart(const ScheduleFile& file, const Json::Value& root)
{
    // For each entry, checks every earlier entry: all entries of earlier schedules that share a
    // target, and the entries before it in its own schedule. Each matching pair is warned once, at
    // the later entry; with at most kMaxEntries entries that is about two million pair checks at
    // most.
    for (size_t s = 0; s < file.schedules.size(); ++s) {
        for (size_t e = 0; e < file.schedules[s].entries.size(); ++e) {
            for (size_t t = 0; t <= s; ++t) {
                if (t != s && !ShareTarget(file.schedules[s], file.schedules[t])) {
                    continue;
                }
                // In its own schedule only the entries before e; in an earlier schedule all of
                // them.
                const size_t before = t == s ? e : file.schedules[t].entries.size();
                for (size_t f = 0; f < before; ++f) {
                    if (!SharesDayAndField(file.schedules[s].entries[e],
                                           file.schedules[t].entries[f])) {
                        continue;
                    }
                    const std::string path =
                        "schedules[" + std::to_string(s) + "].entries[" + std::to_string(e) + "]";
                    // Indexing root by the same s and e relies on file and root holding the same
                    // schedules and entries in the same order.
                    Warn(root["schedules"][static_cast<Json::ArrayIndex>(s)]["entries"]
                             [static_cast<Json::ArrayIndex>(e)],
                         path,
                         "starts together with schedules[" + std::to_string(t) + "].entries[" +
                             std::to_string(f) + "] for the same display; this later one wins");
                }
            }
        }
    }
}

} // namespace

std::string ScheduleProblem::Place() const
{
    return std::to_string(line) + ":" + std::to_string(column) + (path.empty() ? "" : ": " + path);
}

// Warnings alone do not count.
bool ScheduleReadResult::HasErrors() const
{
    return std::any_of(problems.begin(), problems.end(),
                       [](const ScheduleProblem& p) { return !p.warning; });
}

// The reader is a temporary that ends with this statement, so text and checks outlive it.
ScheduleReadResult ReadScheduleText(const std::string& text, const ScheduleChecks& checks)
{
    return CReader(text, checks).Read();
}

// Example: "Mon-Wed,sat" marks days 0, 1, 2 and 5; "fri-mon" wraps and marks fri, sat, sun and
// mon; "mon-mon" marks only Monday. Case is ignored but spaces are not: "mon, tue" fails on "
// tue".
std::string ParseScheduleDays(const std::string& text, std::array<bool, 7>& days)
{
    // Cleared first so that a successful parse marks only the days named.
    days = {};
    const std::string lower = Lower(text);
    if (lower == "daily") {
        days.fill(true);
        return "";
    }
    std::stringstream items(lower);
    std::string item;
    bool any = false;
    // getline drops a trailing empty item, so "mon," reads as mon, while ",mon" yields an empty
    // first item that fails DayIndex. Empty text yields no item at all and fails through any.
    while (std::getline(items, item, ',')) {
        const size_t dash = item.find('-');
        const int first = DayIndex(item.substr(0, dash));
        // Without a dash first equals last and the item marks one day.
        const int last = dash == std::string::npos ? first : DayIndex(item.substr(dash + 1));
        if (first < 0 || last < 0) {
            return "\"" + text +
                   "\" are no days: write daily, or days and ranges such as mon-fri,sun";
        }
        // Walks forward from first, wrapping after sun, and stops at last; since last is 0 to 6 it
        // stops within seven steps.
        for (int d = first;; d = (d + 1) % 7) {
            days[static_cast<size_t>(d)] = true;
            if (d == last) {
                break;
            }
        }
        any = true;
    }
    return any ? ""
               : "\"" + text +
                     "\" are no days: write daily, or days and ranges such as mon-fri,sun";
}

// Example: "sunset+00:30" gives Sunset and 30, "SUNRISE-01:15" gives Sunrise and -75, "sunrise"
// alone gives Sunrise and 0, and "18:05" gives Clock and 1085. Offsets run up to 23:59 either way.
std::string ParseScheduleStart(const std::string& text, ScheduleAnchor& anchor, int& minutes)
{
    const std::string lower = Lower(text);
    for (const auto& [word, which] : {std::pair{"sunrise", ScheduleAnchor::Sunrise},
                                      std::pair{"sunset", ScheduleAnchor::Sunset}}) {
        const std::string name = word;
        // rfind from position 0 tests for a prefix, so "sunsetx" matches sunset and then fails on
        // its offset.
        if (lower.rfind(name, 0) != 0) {
            continue;
        }
        anchor = which;
        const std::string rest = lower.substr(name.size());
        if (rest.empty()) {
            minutes = 0;
            return "";
        }
        // The offset must be a sign followed by HH:MM, six characters in all.
        const int offset = rest.size() == 6 && (rest[0] == '+' || rest[0] == '-')
                               ? ParseClock(rest.substr(1), 23)
                               : -1;
        if (offset < 0) {
            return "\"" + text +
                   "\" is no start: the offset is written +HH:MM or -HH:MM, as in sunset+00:30";
        }
        minutes = rest[0] == '-' ? -offset : offset;
        return "";
    }
    // Anything not starting with sunrise or sunset is read as a clock time; on failure anchor is
    // still Clock and minutes is -1.
    anchor = ScheduleAnchor::Clock;
    minutes = ParseClock(lower, 23);
    return minutes < 0
               ? "\"" + text + "\" is no start: write HH:MM (00:00 to 23:59), sunrise or sunset"
               : "";
}

// The reverse of ReadTarget's index-to-Kind cast, so it depends on the same order.
std::string ScheduleTargetKey(ScheduleTarget::Kind kind)
{
    return kTargetKeys[static_cast<size_t>(kind)];
}

// Writes the file back from what was read: days and start go out as the texts given, not rebuilt
// from the parsed days, anchor and minutes.
std::string ScheduleFileText(const ScheduleFile& file)
{
    Json::Value root(Json::objectValue);
    root["version"] = 1;
    // An empty timeZone, which Read leaves for an absent or unknown zone, omits the member.
    if (!file.timeZone.empty()) {
        root["time_zone"] = file.timeZone;
    }
    if (file.location) {
        root["location"]["latitude"] = file.location->latitude;
        root["location"]["longitude"] = file.location->longitude;
    }
    root["schedules"] = Json::Value(Json::arrayValue);
    for (const Schedule& schedule : file.schedules) {
        Json::Value s(Json::objectValue);
        s["name"] = schedule.name;
        s["targets"] = Json::Value(Json::arrayValue);
        for (const ScheduleTarget& target : schedule.targets) {
            Json::Value t(Json::objectValue);
            t[ScheduleTargetKey(target.kind)] = target.value;
            s["targets"].append(t);
        }
        s["entries"] = Json::Value(Json::arrayValue);
        for (const ScheduleEntry& entry : schedule.entries) {
            Json::Value e(Json::objectValue);
            e["days"] = entry.daysText;
            e["start"] = entry.startText;
            for (const ScheduleSetting& setting : entry.settings) {
                // brightness is the one setting stored as text but written as a JSON number; the
                // reader stores it only as the decimal text of a whole number from 0 to 100, which
                // stoi reads back.
                if (setting.field == "brightness") {
                    e[setting.field] = std::stoi(setting.value);
                } else {
                    e[setting.field] = setting.value;
                }
            }
            s["entries"].append(e);
        }
        root["schedules"].append(s);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    // Ten significant digits for latitude and longitude.
    builder["precision"] = 10;
    // The text always ends with a line feed.
    return Json::writeString(builder, root) + "\n";
}
