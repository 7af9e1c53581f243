// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimDisplayState.h"

#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <variant>

namespace {

using Field = std::variant<int*, std::string*>;

bool ReadInt(const Json::Value& value, int& out)
{
    // Only values JsonCpp counts as int are accepted, and never a boolean, so a real outside int
    // range or a string fails; out is left as it was on failure.
    if (value.isBool() || !value.isInt()) {
        return false;
    }
    out = value.asInt();
    return true;
}

bool ReadString(const Json::Value& value, std::string& out)
{
    // Accepts only a JSON string, so a number or null for a text field makes the caller's whole
    // merge fail.
    if (!value.isString()) {
        return false;
    }
    out = value.asString();
    return true;
}

// Sets the named fields from an object's members; every member must be one
// of the fields and of its type.
bool ReadFields(const Json::Value& value, const std::map<std::string, Field>& fields)
{
    // Members not in the object keep the target's current value. Targets are written one by one
    // before a later member may fail, so callers pass fields of a copy they can discard.
    if (!value.isObject()) {
        return false;
    }
    for (const auto& key : value.getMemberNames()) {
        auto field = fields.find(key);
        // Any member outside the given fields fails the whole read: {"width":1,"depth":2} for a
        // dimension is rejected.
        if (field == fields.end()) {
            return false;
        }
        // The variant picks the reader by the field's pointer type at compile time, so a string
        // field given a number fails just as an unknown member does.
        const bool ok = std::visit(
            [&](auto* target) {
                if constexpr (std::is_same_v<decltype(target), int*>) {
                    return ReadInt(value[key], *target);
                } else {
                    return ReadString(value[key], *target);
                }
            },
            field->second);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool ReadNetAreas(const Json::Value& value, std::vector<SimNetArea>& out)
{
    // Builds a fresh list and assigns out only after every element reads, so on failure the
    // current areas stay as they were.
    if (!value.isArray()) {
        return false;
    }
    std::vector<SimNetArea> areas;
    for (const auto& element : value) {
        // Each element starts from a zeroed area, so {"width":64} yields an area at 0,0 of width
        // 64 and height 0.
        SimNetArea area;
        if (!ReadFields(element, {{"startx", &area.startx},
                                  {"starty", &area.starty},
                                  {"width", &area.width},
                                  {"height", &area.height}})) {
            return false;
        }
        areas.push_back(area);
    }
    out = std::move(areas);
    return true;
}

bool ReadProgram(const Json::Value& value, SimProgram& out)
{
    // A program must carry a non-empty string name; the other members are optional and keep
    // SimProgram's defaults, so complete stays true unless given.
    if (!value.isObject() || !value["name"].isString() || value["name"].asString().empty()) {
        return false;
    }
    out.name = value["name"].asString();
    for (const auto& key : value.getMemberNames()) {
        const Json::Value& member = value[key];
        if (key == "name") {
            continue;
        }
        // Only size, md5, text and complete can be set here; error, assets, missing and mismatched
        // cannot come in through this path, and any other member, or one of the wrong type, fails.
        if (key == "size" && member.isIntegral() && !member.isBool()) {
            out.size = member.asInt64();
        } else if (key == "md5" && member.isString()) {
            out.md5 = member.asString();
        } else if (key == "text" && member.isString()) {
            out.text = member.asString();
        } else if (key == "complete" && member.isBool()) {
            out.complete = member.asBool();
        } else {
            return false;
        }
    }
    return true;
}

bool ReadPrograms(const Json::Value& value,
                  std::map<std::string, std::vector<SimProgram>>& programs)
{
    // Keys must be one of the three sources known to IsSource and each value an array.
    if (!value.isObject()) {
        return false;
    }
    for (const auto& source : value.getMemberNames()) {
        const Json::Value& list = value[source];
        if (!SimDisplayState::IsSource(source) || !list.isArray()) {
            return false;
        }
        std::vector<SimProgram> read;
        for (const auto& element : list) {
            SimProgram program;
            if (!ReadProgram(element, program)) {
                return false;
            }
            read.push_back(std::move(program));
        }
        // Only the sources named are replaced, each as a whole list; sources left out keep their
        // programs. A failure after this line leaves earlier sources written, which Merge discards
        // with its copy.
        programs[source] = std::move(read);
    }
    return true;
}

Json::Value StringList(const std::vector<std::string>& items)
{
    Json::Value out(Json::arrayValue);
    for (const auto& item : items) {
        out.append(item);
    }
    return out;
}

// The factory interface list: an access point named after the display's serial with an empty pass
// and disabled, a disabled wifi client with no SSID, and an enabled LAN on a non-static address,
// each with an empty "ips" object.
Json::Value DefaultNetwork(const std::string& serial)
{
    Json::Value network(Json::objectValue);
    Json::Value& types = network["types"] = Json::Value(Json::arrayValue);
    Json::Value ap(Json::objectValue);
    ap["type"] = "wifi ap";
    ap["SSID"] = serial;
    ap["pass"] = "";
    ap["channel"] = 6;
    ap["enabled"] = 0;
    ap["isstatic"] = 0;
    ap["ips"] = Json::Value(Json::objectValue);
    types.append(ap);
    Json::Value wifi(Json::objectValue);
    wifi["type"] = "wifi";
    wifi["SSID"] = "";
    wifi["pass"] = "";
    wifi["channel"] = 0;
    wifi["enabled"] = 0;
    wifi["isstatic"] = 0;
    wifi["ips"] = Json::Value(Json::objectValue);
    types.append(wifi);
    Json::Value lan(Json::objectValue);
    lan["type"] = "lan";
    lan["enabled"] = 1;
    lan["isstatic"] = 0;
    lan["ips"] = Json::Value(Json::objectValue);
    types.append(lan);
    return network;
}

} // namespace

// The short form with name, size and md5 only; ToJson and the state's program list build on it.
Json::Value SimProgram::ListJson() const
{
    Json::Value out(Json::objectValue);
    out["name"] = name;
    out["size"] = static_cast<Json::Int64>(size);
    out["md5"] = md5;
    return out;
}

Json::Value SimProgram::ToJson() const
{
    // Adds the text and the results of the asset check to the list entry, for the control path.
    Json::Value out = ListJson();
    out["text"] = text;
    out["complete"] = complete;
    out["error"] = error;
    out["assets"] = StringList(assets);
    out["missing"] = StringList(missing);
    out["mismatched"] = StringList(mismatched);
    return out;
}

SimDisplayState SimDisplayState::Defaults(const std::string& serial, const std::string& name,
                                          const Json::Value& record)
{
    SimDisplayState state;
    state.name = name;
    // The canvas comes from the device record, falling back to 1920x1080, and the sending card
    // starts the same size.
    state.dimensionWidth = CGlobalUtils::GetJsonInt(record, "default_canvas_width", 1920);
    state.dimensionHeight = CGlobalUtils::GetJsonInt(record, "default_canvas_height", 1080);
    state.cardWidth = state.dimensionWidth;
    state.cardHeight = state.dimensionHeight;
    SimNetArea area;
    area.width = CGlobalUtils::GetJsonInt(record, "width", 0);
    area.height = CGlobalUtils::GetJsonInt(record, "height", 0);
    // One area per port, each at the origin with the record's width and height: port_count 2,
    // width 256, height 128 gives two areas of 256x128 at 0,0. A negative port_count is clamped to
    // no areas.
    state.netAreas.assign(
        static_cast<size_t>(std::max(0, CGlobalUtils::GetJsonInt(record, "port_count", 0))), area);
    state.network = DefaultNetwork(serial);
    // Using operator[] creates an empty list for each source, so ToJson always lists all three,
    // even with no programs.
    for (const char* source : {"lan", "usb", "usb-synced"}) {
        state.programs[source];
    }
    return state;
}

bool SimDisplayState::IsSource(const std::string& source)
{
    return source == "lan" || source == "usb" || source == "usb-synced";
}

Json::Value SimDisplayState::ToJson() const
{
    Json::Value out(Json::objectValue);
    out["name"] = name;
    out["leddescription"] = ledDescription;
    out["showToast"] = showToast;
    out["brightness"] = brightness;
    out["colortemperature"] = colorTemperature;
    out["saved"]["brightness"] = savedBrightness;
    out["saved"]["colortemperature"] = savedColorTemperature;
    out["rtc"]["time"] = rtcTime;
    out["rtc"]["timezone"] = rtcTimezone;
    out["rtc"]["isautotimezone"] = rtcAutoTimezone;
    out["rtc"]["isautotime"] = rtcAutoTime;
    out["inputmode"] = inputMode;
    out["dimension"]["width"] = dimensionWidth;
    out["dimension"]["height"] = dimensionHeight;
    out["dimension"]["dclk"] = dimensionDclk;
    out["dimension"]["hsync"] = dimensionHsync;
    // Merge reads back this nesting, "sendingcard" with "dimension" and "netareas", in the same
    // shape.
    Json::Value& card = out["sendingcard"];
    card["dimension"]["width"] = cardWidth;
    card["dimension"]["height"] = cardHeight;
    card["netareas"] = Json::Value(Json::arrayValue);
    for (const auto& area : netAreas) {
        Json::Value element(Json::objectValue);
        element["startx"] = area.startx;
        element["starty"] = area.starty;
        element["width"] = area.width;
        element["height"] = area.height;
        card["netareas"].append(element);
    }
    out["network"] = network;
    for (const auto& [source, list] : programs) {
        Json::Value& entries = out["programs"][source] = Json::Value(Json::arrayValue);
        for (const auto& program : list) {
            // Program entries carry the list form plus complete, without text or check results;
            // those are only in SimProgram::ToJson.
            Json::Value entry = program.ListJson();
            entry["complete"] = program.complete;
            entries.append(entry);
        }
    }
    out["playing"]["source"] = playingSource;
    out["playing"]["name"] = playingName;
    out["shown"]["name"] = shownName;
    out["shown"]["text"] = shownText;
    out["reboot_ms"] = rebootMs;
    out["reply_delay_ms"] = replyDelayMs;
    out["reboots"] = reboots;
    // Written as an object even when empty, so the member is always present.
    out["clears"] = Json::Value(Json::objectValue);
    for (const auto& [kind, count] : clears) {
        out["clears"][kind] = count;
    }
    return out;
}

bool SimDisplayState::Merge(const Json::Value& members, std::string& error)
{
    if (!members.isObject()) {
        error = "state must be a JSON object";
        return false;
    }
    // All members are applied to a copy that replaces this state only at the end, so a bad member
    // anywhere leaves the whole state unchanged, as the header promises.
    SimDisplayState next = *this;
    for (const auto& key : members.getMemberNames()) {
        const Json::Value& value = members[key];
        bool ok = false;
        if (key == "name") {
            ok = ReadString(value, next.name);
        } else if (key == "leddescription") {
            ok = ReadString(value, next.ledDescription);
        } else if (key == "showToast") {
            ok = ReadInt(value, next.showToast);
        } else if (key == "brightness") {
            ok = ReadInt(value, next.brightness);
        } else if (key == "colortemperature") {
            ok = ReadInt(value, next.colorTemperature);
        } else if (key == "saved") {
            ok = ReadFields(value, {{"brightness", &next.savedBrightness},
                                    {"colortemperature", &next.savedColorTemperature}});
        } else if (key == "rtc") {
            ok = ReadFields(value, {{"time", &next.rtcTime},
                                    {"timezone", &next.rtcTimezone},
                                    {"isautotimezone", &next.rtcAutoTimezone},
                                    {"isautotime", &next.rtcAutoTime}});
        } else if (key == "inputmode") {
            ok = ReadString(value, next.inputMode);
        } else if (key == "dimension") {
            ok = ReadFields(value, {{"width", &next.dimensionWidth},
                                    {"height", &next.dimensionHeight},
                                    {"dclk", &next.dimensionDclk},
                                    {"hsync", &next.dimensionHsync}});
        } else if (key == "sendingcard") {
            // Each part is read only while ok holds; an empty object passes and changes nothing,
            // while any part other than dimension or netareas fails.
            ok = value.isObject();
            for (const auto& part : ok ? value.getMemberNames() : std::vector<std::string>()) {
                if (part == "dimension") {
                    ok = ok && ReadFields(value[part], {{"width", &next.cardWidth},
                                                        {"height", &next.cardHeight}});
                } else if (part == "netareas") {
                    ok = ok && ReadNetAreas(value[part], next.netAreas);
                } else {
                    ok = false;
                }
            }
        } else if (key == "network") {
            // The network is taken whole as long as it is an object with a "types" array; the
            // interface objects inside are not checked.
            ok = value.isObject() && value["types"].isArray();
            if (ok) {
                next.network = value;
            }
        } else if (key == "programs") {
            ok = ReadPrograms(value, next.programs);
        } else if (key == "playing") {
            ok = ReadFields(value, {{"source", &next.playingSource}, {"name", &next.playingName}});
        } else if (key == "shown") {
            ok = ReadFields(value, {{"name", &next.shownName}, {"text", &next.shownText}});
        } else if (key == "reboot_ms") {
            // ReadInt stores the value before the sign check, but a negative figure still fails
            // the merge and the copy is dropped.
            ok = ReadInt(value, next.rebootMs) && next.rebootMs >= 0;
        } else if (key == "reply_delay_ms") {
            ok = ReadInt(value, next.replyDelayMs) && next.replyDelayMs >= 0;
        } else if (key == "reboots") {
            ok = ReadInt(value, next.reboots);
        } else if (key == "clears") {
            // The given object replaces every count, so {} clears them all, and a missing kind is
            // gone afterwards rather than kept.
            ok = value.isObject();
            std::map<std::string, int> clears;
            for (const auto& kind : ok ? value.getMemberNames() : std::vector<std::string>()) {
                ok = ok && ReadInt(value[kind], clears[kind]);
            }
            next.clears = clears;
        } else if (key == "rebooting") {
            ok = true; // shown by the display, not set: a restart comes from a new dimension
        } else {
            error = "unknown state member \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = "state member \"" + key + "\" has the wrong form";
            return false;
        }
    }
    *this = std::move(next);
    return true;
}

// The first program with that name in the source wins. The pointer points into the source's vector
// and is valid only until that vector changes.
SimProgram* SimDisplayState::FindProgram(const std::string& source, const std::string& name)
{
    // An unknown source gives nullptr rather than creating an empty list.
    auto list = programs.find(source);
    if (list == programs.end()) {
        return nullptr;
    }
    for (auto& program : list->second) {
        if (program.name == name) {
            return &program;
        }
    }
    return nullptr;
}
