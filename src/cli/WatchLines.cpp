// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/WatchLines.h"

#include "cli/CliOutput.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>

namespace {

// Strings are quoted with their contents passed through Shown; numbers and other values come from
// toStyledString, whose trailing line feed the caller strips.
std::string ShownValue(const Json::Value& value)
{
    if (!value.isString()) {
        return value.toStyledString();
    }
    std::string quoted(1, '"');
    quoted += Shown(value.asString());
    quoted += '"';
    return quoted;
}

} // namespace

std::string WatchEventLine(const WatchEvent& event, const CDisplayWatch& watch, bool json,
                           const std::string& time)
{
    const char* kind = WatchEvent::KindName(event.kind);
    // at() throws std::out_of_range when the watch does not hold event.sn, so the caller must keep
    // that display in the watch.
    const DisplayReading& now = watch.Displays().at(event.sn).last;
    if (json) {
        Json::Value line;
        line["time"] = time;
        line["sn"] = event.sn;
        line["event"] = kind;
        // Changed and Scheduled carry the field with old and new values, Appeared the display's
        // name, model and address; every other kind has only time, serial and event.
        if (event.kind == WatchEvent::Kind::Changed || event.kind == WatchEvent::Kind::Scheduled) {
            line["field"] = event.field;
            line["old"] = event.before;
            line["new"] = event.after;
        } else if (event.kind == WatchEvent::Kind::Appeared) {
            line["name"] = now.name;
            line["model"] = now.model;
            line["ip"] = now.ip;
        }
        return CGlobalUtils::ToJsonText(line);
    }
    std::string text = time + ' ' + Shown(event.sn) + ' ' + kind;
    if (event.kind == WatchEvent::Kind::Changed || event.kind == WatchEvent::Kind::Scheduled) {
        text +=
            ' ' + event.field + ' ' + ShownValue(event.before) + " -> " + ShownValue(event.after);
    } else if (event.kind == WatchEvent::Kind::Appeared) {
        text += " \"" + Shown(now.name) + "\" " + Shown(now.model) + ' ' + Shown(now.ip);
    }
    // Numbers come with JsonCpp's line feed.
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text + '\n';
}
