// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/watch/DisplayWatch.h"

#include <set>

namespace {

// Adds a Changed event only when the two values differ. Passing both sides as Json::Value lets
// strings and integers share one comparison.
void Compare(std::vector<WatchEvent>& events, const std::string& sn, const char* field,
             const Json::Value& before, const Json::Value& after)
{
    if (before != after) {
        WatchEvent event;
        event.kind = WatchEvent::Kind::Changed;
        event.sn = sn;
        event.field = field;
        event.before = before;
        event.after = after;
        events.push_back(std::move(event));
    }
}

// The changes from what was known to what this round read; the REST fields
// only when both sides hold them.
void Changes(std::vector<WatchEvent>& events, const WatchedDisplay& known,
             const DisplayReading& now)
{
    const DisplayReading& was = known.last;
    // An empty name this round means none was announced, so it is not compared. This prevents a
    // false change from "Hall" to "".
    if (!now.name.empty()) {
        Compare(events, now.sn, "name", was.name, now.name);
    }
    Compare(events, now.sn, "model", was.model, now.model);
    Compare(events, now.sn, "ip", was.ip, now.ip);
    // Without an HTTP reading ever made, or one made this round, the REST fields hold defaults,
    // and comparing them would report changes that never happened.
    if (!known.read || !now.reachable) {
        return;
    }
    Compare(events, now.sn, "brightness", was.brightnessPercent, now.brightnessPercent);
    Compare(events, now.sn, "colorTemp", was.colorTemp, now.colorTemp);
    Compare(events, now.sn, "input", was.input, now.input);
    Compare(events, now.sn, "program", was.program, now.program);
    Compare(events, now.sn, "programs", was.programCount, now.programCount);
}

WatchEvent Plain(WatchEvent::Kind kind, const std::string& sn)
{
    WatchEvent event;
    event.kind = kind;
    event.sn = sn;
    return event;
}

} // namespace

const char* WatchEvent::KindName(Kind kind)
{
    switch (kind) {
    case Kind::Appeared:
        return "appeared";
    case Kind::Disappeared:
        return "disappeared";
    case Kind::Unreachable:
        return "unreachable";
    case Kind::Recovered:
        return "recovered";
    case Kind::Changed:
        return "changed";
    case Kind::Scheduled:
        return "scheduled";
    }
    return "";
}

std::vector<WatchEvent> CDisplayWatch::Round(const std::vector<DisplayReading>& seen,
                                             std::chrono::system_clock::time_point now)
{
    // Indexes this round by serial. emplace keeps the first reading of a serial that appears
    // twice.
    std::map<std::string, const DisplayReading*> heard;
    for (const DisplayReading& reading : seen) {
        heard.emplace(reading.sn, &reading);
    }
    // Every serial of this round and of the watch, in order.
    std::set<std::string> serials;
    for (const auto& [sn, display] : m_displays) {
        serials.insert(sn);
    }
    for (const auto& [sn, reading] : heard) {
        serials.insert(sn);
    }

    std::vector<WatchEvent> events;
    for (const std::string& sn : serials) {
        const auto found = heard.find(sn);
        auto known = m_displays.find(sn);
        // A serial missing from this round came from m_displays, so known is valid here.
        if (found == heard.end()) {
            WatchedDisplay& display = known->second;
            // Counts missed rounds, and the third in a row (kMissedRoundsOffline) sets the display
            // offline with one Disappeared event. Once it is offline the count stops, so no
            // further events follow.
            if (display.online && ++display.missedRounds >= kMissedRoundsOffline) {
                display.online = false;
                events.push_back(Plain(WatchEvent::Kind::Disappeared, sn));
            }
            continue;
        }
        const DisplayReading& reading = *found->second;
        if (known == m_displays.end()) {
            // A new display takes its reading as it is, with no Changed events. An unreachable
            // first reading also reports Unreachable.
            known = m_displays.emplace(sn, WatchedDisplay{}).first;
            known->second.last = reading;
            events.push_back(Plain(WatchEvent::Kind::Appeared, sn));
            if (!reading.reachable) {
                events.push_back(Plain(WatchEvent::Kind::Unreachable, sn));
            }
        } else {
            WatchedDisplay& display = known->second;
            // A display that was offline and answers again reports Appeared before its changes.
            const bool returned = !display.online;
            const bool wasReachable = display.last.reachable;
            if (returned) {
                events.push_back(Plain(WatchEvent::Kind::Appeared, sn));
            }
            Changes(events, display, reading);
            // A change in reachability gives Recovered or Unreachable. For a returning display
            // only the Unreachable side is reported. For example, offline and unreachable before
            // and reachable now gives Appeared alone.
            if (reading.reachable != wasReachable && (!returned || !reading.reachable)) {
                events.push_back(Plain(reading.reachable ? WatchEvent::Kind::Recovered
                                                         : WatchEvent::Kind::Unreachable,
                                       sn));
            }
            // Kept so that it can be restored if the new reading carries no name.
            const std::string name = display.last.name;
            if (reading.reachable) {
                display.last = reading;
            } else {
                // What HTTP told last stays, to compare with once it answers again.
                display.last.model = reading.model;
                display.last.ip = reading.ip;
                display.last.reachable = false;
                // This may set an empty name; the step below then puts the old one back.
                display.last.name = reading.name;
            }
            if (display.last.name.empty()) {
                display.last.name = name;
            }
        }
        WatchedDisplay& display = known->second;
        // Any answer, reachable or not, counts as seen and resets the missed rounds.
        display.online = true;
        display.missedRounds = 0;
        display.lastSeen = now;
        // Once any reading has answered over HTTP this stays true, so the REST fields are compared
        // from then on.
        display.read = display.read || reading.reachable;
    }
    return events;
}

std::vector<std::string>
CDisplayWatch::Keep(const std::function<bool(const WatchedDisplay&)>& wanted)
{
    // Serials of the removed displays, in serial order, for the caller to act on.
    std::vector<std::string> forgotten;
    for (auto it = m_displays.begin(); it != m_displays.end();) {
        if (wanted(it->second)) {
            ++it;
            continue;
        }
        forgotten.push_back(it->first);
        // erase returns the next element, which keeps the walk valid while removing.
        it = m_displays.erase(it);
    }
    return forgotten;
}

void CDisplayWatch::Written(const std::string& sn, const std::string& field,
                            const std::string& value)
{
    const auto found = m_displays.find(sn);
    // An unknown serial is ignored.
    if (found == m_displays.end()) {
        return;
    }
    DisplayReading& last = found->second.last;
    // The value is stored into last, so the next round's comparison sees it as unchanged. Field
    // names other than these three change nothing.
    if (field == "brightness") {
        last.brightnessPercent = std::stoi(value);
    } else if (field == "input") {
        last.input = value;
    } else if (field == "program") {
        last.program = value;
    }
}
