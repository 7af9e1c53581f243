// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimDisplay.h"

#include "core/programs/ProgramTexts.h"
#include "core/util/GlobalUtils.h"
#include "sim/SimMultipart.h"
#include "sim/SimProgramCheck.h"
#include "sim/SimSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Pads an oversized discovery reply well past the client's 256-byte buffer.
constexpr size_t kOversizedPadding = 300;
// The client reads discovery replies into a buffer of this size.
constexpr size_t kDiscoveryReplyLimit = 256;

// Succeeds only when the body parses and the result is a JSON object, so a body holding an array,
// a number or a string is refused just like malformed text.
bool BodyObject(const SimRequest& request, Json::Value& value)
{
    return CGlobalUtils::ParseJson(request.body, value) && value.isObject();
}

// Fails when the key is absent, is a boolean, or is a number jsoncpp's isInt refuses, such as a
// value outside the int range; out is written only on success.
bool IntMember(const Json::Value& object, const char* key, int& out)
{
    // find returns nullptr for a missing key, so an absent member and a member set to null stay
    // distinct cases here.
    const Json::Value* member = object.find(key, key + std::strlen(key));
    if (member == nullptr || member->isBool() || !member->isInt()) {
        return false;
    }
    out = member->asInt();
    return true;
}

// Refuses the empty name, "." and "..", and any name holding a slash or a NUL byte, so a program
// or asset name can never leave its folder; "a/b" is refused while "..x" passes.
bool IsPlainName(const std::string& name)
{
    // The two-byte std::string is needed because a plain "/\0" literal would end at the NUL and
    // search for the slash only.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string Broadcast(const std::string& ip, const std::string& mask)
{
    in_addr address{};
    in_addr netmask{};
    if (!CSimSocket::ParseIPv4(ip, address) || !CSimSocket::ParseIPv4(mask, netmask)) {
        return std::string();
    }
    // Both values are in network byte order, and OR with the inverted mask works byte by byte, so
    // the order does not matter.
    address.s_addr |= ~netmask.s_addr;
    return CSimSocket::FormatIPv4(address);
}

// A stable locally administered hardware address per display and interface.
std::string MacAddress(const std::string& serial, int index)
{
    const std::string digest =
        CGlobalUtils::Md5OfBytes(serial.data(), static_cast<int32_t>(serial.size()));
    // Four octets come from the first eight hex digits of the serial's digest and the last from
    // the interface index, so the interfaces of one display differ only in that final octet; index
    // 256 wraps to ":00" like index 0.
    std::string mac = "02";
    for (size_t i = 0; i < 4; ++i) {
        mac.append(1, ':').append(digest, i * 2, 2);
    }
    char last[4];
    std::snprintf(last, sizeof last, ":%02x", index & 0xff);
    return mac + last;
}

// Local wall-clock time in the same "YYYY-MM-DD HH:MM:SS" shape the RTC reply uses for a stored
// time.
std::string NowText()
{
    char text[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

// Addresses, legacy flag and record are copied as configured; the mutable state starts from the
// defaults built from the serial, name and record.
CSimDisplay::CSimDisplay(const SimDisplayConfig& config, const std::string& storageRoot)
    : m_serial(config.serial), m_addresses(config.addresses), m_legacy(config.legacy),
      m_record(config.record), m_root(storageRoot),
      m_state(SimDisplayState::Defaults(config.serial, config.name, config.record))
{
}

// Drops a trailing ".vsn" only when something precedes it, then encodes the rest and appends
// ".files": "show.vsn" gives EncodeName("show") + ".files", while ".vsn" alone keeps its suffix.
// The match is case-sensitive, so "SHOW.VSN" keeps its ending.
std::string CSimDisplay::AssetFolderName(const std::string& programName)
{
    const bool vsn = programName.size() > 4 && programName.ends_with(".vsn");
    return CProgramTexts::EncodeName(programName.substr(0, programName.size() - (vsn ? 4 : 0))) +
           ".files";
}

SimReply CSimDisplay::HandleApi(const SimRequest& request)
{
    // The table is built once, on the first call, and shared by every display; each entry is a
    // member-function pointer invoked on this display.
    static const std::map<std::string, Handler> routes = {
        {"GET /device_info.html", &CSimDisplay::GetDeviceInfo},
        {"GET /api/info.json", &CSimDisplay::GetInfo},
        {"GET /api/brightnessandcolortemp.json", &CSimDisplay::GetBrightness},
        {"GET /api/rtc.json", &CSimDisplay::GetRtc},
        {"GET /api/inputmode.json", &CSimDisplay::GetInputMode},
        {"GET /api/dimension.json", &CSimDisplay::GetDimension},
        {"GET /api/sendingcard.json", &CSimDisplay::GetSendingCard},
        {"GET /api/network.json", &CSimDisplay::GetNetwork},
        {"GET /api/ifstatus.json", &CSimDisplay::GetIfStatus},
        {"GET /api/vsns.json", &CSimDisplay::GetPrograms},
        {"PUT /api/terminal", &CSimDisplay::PutTerminal},
        {"POST /api/showtoast", &CSimDisplay::PostShowToast},
        {"PUT /api/brightness", &CSimDisplay::PutBrightness},
        {"PUT /api/colortemp", &CSimDisplay::PutColorTemp},
        {"PUT /api/savebrightnessandcolortemp", &CSimDisplay::PutSave},
        {"PUT /api/rtc", &CSimDisplay::PutRtc},
        {"PUT /api/inputmode", &CSimDisplay::PutInputMode},
        {"PUT /api/dimension", &CSimDisplay::PutDimension},
        {"PUT /api/sendingcard", &CSimDisplay::PutSendingCard},
        {"POST /api/network", &CSimDisplay::PostNetwork},
        {"DELETE /api/clrresunused", &CSimDisplay::DeleteResUnused},
        {"DELETE /api/clrcache", &CSimDisplay::DeleteCache},
        {"DELETE /api/clrprgms", &CSimDisplay::DeletePrograms},
    };
    // Exact routes match on method, one space and the decoded path; anything else falls through to
    // the segment checks below.
    auto route = routes.find(request.method + " " + request.decodedPath);
    if (route != routes.end()) {
        return (this->*route->second)(request);
    }
    const auto& s = request.segments;
    // POST /api/program/<name> uploads a program; the name segment is checked for plainness inside
    // PostProgram.
    if (s.size() == 3 && s[0] == "api" && s[1] == "program" && request.method == "POST") {
        return PostProgram(s[2], request);
    }
    // Matches /api/vsns/sources/<source>/vsns/<name>, with an optional "activated" segment. The
    // size check comes first so that s[4] is in range; any other method or length on such a path
    // gets the 404 below.
    if (s.size() >= 6 && s[0] == "api" && s[1] == "vsns" && s[2] == "sources" && s[4] == "vsns") {
        if (s.size() == 7 && s[6] == "activated" && request.method == "PUT") {
            return ActivateProgram(s[3], s[5]);
        }
        if (s.size() == 6 && request.method == "DELETE") {
            return DeleteProgram(s[3], s[5]);
        }
    }
    return SimReply::Error(404, "no such page");
}

// Takes no lock of its own; each caller in this file holds m_mutex when calling it. A non-empty
// serial fault replaces the configured serial everywhere it is reported.
std::string CSimDisplay::ReportedSerial() const
{
    return m_faults.serial.empty() ? m_serial : m_faults.serial;
}

SimReply CSimDisplay::GetDeviceInfo(const SimRequest&)
{
    // Legacy displays answer this page with 404, before any lock is taken.
    if (m_legacy) {
        return SimReply::Error(404, "no such page");
    }
    std::lock_guard lock(m_mutex);
    // Works on a copy, so fault overrides appear in the reply without ever changing the stored
    // record.
    Json::Value record = m_record;
    if (!m_faults.serial.empty()) {
        record["sn"] = m_faults.serial;
    }
    if (m_faults.claimGroup) {
        record["type"] = 1;
    }
    if (!m_faults.portCount.isNull()) {
        record["port_count"] = m_faults.portCount;
    }
    SimReply reply = SimReply::Json(record);
    // The body is JSON, but the page goes out labelled as HTML.
    reply.contentType = "text/html";
    return reply;
}

SimReply CSimDisplay::GetInfo(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    Json::Value reply(Json::objectValue);
    reply["info"]["serialno"] = ReportedSerial();
    return SimReply::Json(reply);
}

SimReply CSimDisplay::GetBrightness(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    Json::Value reply(Json::objectValue);
    reply["brightness"] = m_state.brightness;
    reply["colortemperature"] = m_state.colorTemperature;
    return SimReply::Json(reply);
}

SimReply CSimDisplay::GetRtc(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    Json::Value reply(Json::objectValue);
    // An empty stored time means the display shows the live local clock.
    reply["time"] = m_state.rtcTime.empty() ? NowText() : m_state.rtcTime;
    // The display reports the zone as text, though it is written as a number.
    reply["timezone"] = std::to_string(m_state.rtcTimezone);
    reply["isautotimezone"] = m_state.rtcAutoTimezone;
    reply["isautotime"] = m_state.rtcAutoTime;
    return SimReply::Json(reply);
}

SimReply CSimDisplay::GetInputMode(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    Json::Value reply(Json::objectValue);
    reply["inputmode"] = m_state.inputMode;
    return SimReply::Json(reply);
}

SimReply CSimDisplay::GetDimension(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    Json::Value reply(Json::objectValue);
    reply["width"] = m_state.dimensionWidth;
    reply["height"] = m_state.dimensionHeight;
    reply["dclk"] = m_state.dimensionDclk;
    reply["hsync"] = m_state.dimensionHsync;
    return SimReply::Json(reply);
}

SimReply CSimDisplay::GetSendingCard(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    // Builds the full state JSON and keeps only its "sendingcard" member, so this reply has the
    // same shape MergeState and PutSendingCard accept.
    return SimReply::Json(m_state.ToJson()["sendingcard"]);
}

SimReply CSimDisplay::GetNetwork(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    return SimReply::Json(m_state.network);
}

SimReply CSimDisplay::GetIfStatus(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    Json::Value reply(Json::objectValue);
    // Every configured interface yields one status entry, in the configured order, whether or not
    // it is enabled.
    Json::Value& types = reply["types"] = Json::Value(Json::arrayValue);
    int index = 0;
    for (const auto& configured : m_state.network["types"]) {
        const std::string type = CGlobalUtils::GetJsonString(configured, "type", "");
        const bool enabled = CGlobalUtils::GetJsonInt(configured, "enabled", 0) != 0;
        Json::Value status(Json::objectValue);
        status["type"] = type;
        status["enabled"] = enabled ? 1 : 0;
        status["operstate"] = enabled ? "up" : "down";
        // index counts every entry, enabled or not, so an interface's MAC follows its position in
        // the list.
        status["mac"] = MacAddress(m_serial, index++);
        Json::Value ips(Json::objectValue);
        if (type == "wifi ap") {
            status["SSID"] = CGlobalUtils::GetJsonString(configured, "SSID", "");
            status["pass"] = CGlobalUtils::GetJsonString(configured, "pass", "");
            status["channel"] = CGlobalUtils::GetJsonInt(configured, "channel", 0);
            if (enabled) {
                // An enabled access point always reports this same fixed subnet, whatever the
                // configuration holds.
                ips["ip"] = "192.168.43.1";
                ips["mask"] = "255.255.255.0";
                ips["gateway"] = "";
                ips["broadcast"] = "192.168.43.255";
            }
        } else if (type == "wifi") {
            status["SSID"] = CGlobalUtils::GetJsonString(configured, "SSID", "");
            status["pass"] = CGlobalUtils::GetJsonString(configured, "pass", "");
            // The current access point is the configured SSID while enabled and empty otherwise.
            status["currentap"] = enabled ? status["SSID"].asString() : "";
        } else if (type == "lan") {
            const bool isStatic = CGlobalUtils::GetJsonInt(configured, "isstatic", 0) != 0;
            status["mode"] = isStatic ? "static" : "dhcp";
            if (enabled && isStatic) {
                const Json::Value given = CGlobalUtils::GetJsonPath(configured, {"ips"});
                ips["ip"] = CGlobalUtils::GetJsonString(given, "ip", "");
                ips["mask"] = CGlobalUtils::GetJsonString(given, "mask", "");
                ips["gateway"] = CGlobalUtils::GetJsonString(given, "gateway", "");
                ips["broadcast"] = Broadcast(ips["ip"].asString(), ips["mask"].asString());
            } else if (enabled && !m_addresses.empty()) {
                ips["ip"] = m_addresses.front();
                ips["mask"] = "255.255.255.0";
                ips["gateway"] = "";
                ips["broadcast"] = Broadcast(m_addresses.front(), "255.255.255.0");
            }
        }
        // An interface with no addresses, such as a disabled one or plain wifi, gets no "ips"
        // member at all.
        if (!ips.empty()) {
            status["ips"] = ips;
        }
        types.append(status);
    }
    return SimReply::Json(reply);
}

SimReply CSimDisplay::GetPrograms(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    // A positive size fault replaces the real list with generated filler of roughly that many
    // bytes.
    if (m_faults.programListBytes > 0) {
        return LongProgramList(static_cast<size_t>(m_faults.programListBytes));
    }
    Json::Value reply(Json::objectValue);
    reply["playing"]["name"] = m_state.playingName;
    Json::Value& contents = reply["contents"] = Json::Value(Json::arrayValue);
    // All three sources always appear, in this order, even when a source holds no programs.
    for (const char* source : {"lan", "usb", "usb-synced"}) {
        Json::Value entry(Json::objectValue);
        entry["type"] = source;
        entry["content"] = Json::Value(Json::arrayValue);
        for (const auto& program : m_state.programs[source]) {
            entry["content"].append(program.ListJson());
        }
        contents.append(entry);
    }
    return SimReply::Json(reply);
}

// Sizes the body up front and produces any byte range on demand. The frame is 25 head bytes plus
// 40 tail bytes, and each entry takes 33 bytes, the first one 32 because it has no comma. For 1000
// bytes: (1001 - 65) / 33 = 28 entries, giving 65 + 28 * 33 - 1 = 988 bytes. Below 97 bytes no
// entries fit and the body is just the 65-byte frame.
SimReply CSimDisplay::LongProgramList(size_t bytes)
{
    // Written as it goes out: held whole (let alone as a tree), the list
    // would cost the simulator what the fault means to cost the client.
    static constexpr std::string_view kHead = "{\"contents\":[{\"content\":[";
    static constexpr std::string_view kTail = "],\"type\":\"lan\"}],\"playing\":{\"name\":\"\"}}\n";
    // Every entry but the first follows a comma; names repeat after ten
    // million, so every entry has the same length.
    static constexpr size_t kEntry = sizeof(",{\"name\":\"P0000000.vsn\",\"size\":1}") - 1;
    const size_t frame = kHead.size() + kTail.size();
    const size_t programs = bytes + 1 >= frame + kEntry ? (bytes + 1 - frame) / kEntry : 0;
    SimReply reply;
    reply.generatedSize = programs == 0 ? frame : frame + programs * kEntry - 1;
    // Rebuilds only the entries that overlap [offset, offset + count), giving AppendOverlap each
    // piece with its start position in the body.
    reply.generate = [programs](size_t offset, size_t count, std::string& out) {
        SimReply::AppendOverlap(kHead, 0, offset, count, out);
        // The first entry that reaches into the stretch, and where it starts.
        size_t index = offset < kHead.size() + kEntry ? 0 : (offset - kHead.size() + 1) / kEntry;
        // Past the last entry, index equals programs, and at then lands on the tail's first byte,
        // including the case with no entries, where it is 25.
        index = std::min(index, programs);
        size_t at = index == 0 ? kHead.size() : kHead.size() + index * kEntry - 1;
        // The loop stops once an entry begins at or past the stretch's end, so the cost depends on
        // count, not on the size of the body.
        for (; index < programs && at < offset + count; ++index) {
            char entry[kEntry + 1];
            const int length =
                std::snprintf(entry, sizeof entry, "%s{\"name\":\"P%07zu.vsn\",\"size\":1}",
                              index == 0 ? "" : ",", index % 10000000);
            SimReply::AppendOverlap(std::string_view(entry, static_cast<size_t>(length)), at,
                                    offset, count, out);
            at += static_cast<size_t>(length);
        }
        // The tail is considered only once every entry has been passed; if the loop stopped
        // earlier, the tail lies beyond the stretch anyway.
        if (index == programs) {
            SimReply::AppendOverlap(kTail, at, offset, count, out);
        }
    };
    return reply;
}

SimReply CSimDisplay::PutTerminal(const SimRequest& request)
{
    Json::Value body;
    // The name must be a JSON string; a number or a missing member is refused.
    if (!BodyObject(request, body) || !body["name"].isString()) {
        return SimReply::Error(400, "expected {\"name\": text}");
    }
    std::lock_guard lock(m_mutex);
    Json::Value answer(Json::objectValue);
    answer["serial"] = ReportedSerial();
    answer["terminateName"] = body["name"];
    // Without its closing line feed, as discovery sends it.
    if (CGlobalUtils::ToJsonText(answer).size() - 1 > kDiscoveryReplyLimit) {
        return SimReply::Error(400, "the name is too long for the discovery reply");
    }
    m_state.name = body["name"].asString();
    // A missing "leddescription" clears the stored description rather than keeping the old one.
    m_state.ledDescription = CGlobalUtils::GetJsonString(body, "leddescription", "");
    return SimReply::Accepted();
}

SimReply CSimDisplay::PostShowToast(const SimRequest& request)
{
    Json::Value body;
    int show = 0;
    if (!BodyObject(request, body) || !IntMember(body, "showToast", show)) {
        return SimReply::Error(400, "expected {\"showToast\": number}");
    }
    std::lock_guard lock(m_mutex);
    m_state.showToast = show;
    return SimReply::Accepted();
}

SimReply CSimDisplay::PutBrightness(const SimRequest& request)
{
    // Bounds are inclusive: 255 is accepted, 256 is refused.
    return SetBounded(request, "brightness", 0, 255, &SimDisplayState::brightness);
}

SimReply CSimDisplay::PutColorTemp(const SimRequest& request)
{
    return SetBounded(request, "colortemp", 2000, 10000, &SimDisplayState::colorTemperature);
}

// Validates before locking; the reply text names the key and its range, for example expected
// {"colortemp": 2000..10000}. The pointer to member lets one body serve every bounded integer
// field.
SimReply CSimDisplay::SetBounded(const SimRequest& request, const char* key, int lowest,
                                 int highest, int SimDisplayState::*field)
{
    Json::Value body;
    int value = 0;
    if (!BodyObject(request, body) || !IntMember(body, key, value) || value < lowest ||
        value > highest) {
        return SimReply::Error(400, std::string("expected {\"") + key +
                                        "\": " + std::to_string(lowest) + ".." +
                                        std::to_string(highest) + "}");
    }
    std::lock_guard lock(m_mutex);
    m_state.*field = value;
    return SimReply::Accepted();
}

SimReply CSimDisplay::PutSave(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    // Saved values are what Advance restores when a restart ends, so brightness changed without a
    // save is lost after a reboot.
    m_state.savedBrightness = m_state.brightness;
    m_state.savedColorTemperature = m_state.colorTemperature;
    return SimReply::Accepted();
}

SimReply CSimDisplay::PutRtc(const SimRequest& request)
{
    // The body is parsed straight into members["rtc"], so Merge sees {"rtc": body}. The lock is
    // taken before parsing because Merge writes m_state directly, and any Merge error is replaced
    // by a fixed message.
    Json::Value members(Json::objectValue);
    std::string error;
    std::lock_guard lock(m_mutex);
    if (!BodyObject(request, members["rtc"]) || !m_state.Merge(members, error)) {
        return SimReply::Error(
            400, "expected {\"isautotime\", \"isautotimezone\", \"time\", \"timezone\"}");
    }
    return SimReply::Accepted();
}

SimReply CSimDisplay::PutInputMode(const SimRequest& request)
{
    Json::Value body;
    // A body that is not an object gives an empty mode, which the check below refuses.
    const std::string mode = BodyObject(request, body)
                                 ? CGlobalUtils::GetJsonString(body, "inputmode", "")
                                 : std::string();
    if (mode != "hdmi" && mode != "dvi") {
        return SimReply::Error(400, "expected {\"inputmode\": \"hdmi\" or \"dvi\"}");
    }
    std::lock_guard lock(m_mutex);
    m_state.inputMode = mode;
    return SimReply::Accepted();
}

SimReply CSimDisplay::PutDimension(const SimRequest& request)
{
    Json::Value body;
    int width = 0;
    int height = 0;
    int dclk = 0;
    int hsync = 0;
    // Width and height are required and must be positive; dclk and hsync are optional, and a
    // missing one is stored as 0 rather than kept.
    if (!BodyObject(request, body) || !IntMember(body, "width", width) ||
        !IntMember(body, "height", height) || width <= 0 || height <= 0 ||
        (body.isMember("dclk") && !IntMember(body, "dclk", dclk)) ||
        (body.isMember("hsync") && !IntMember(body, "hsync", hsync))) {
        return SimReply::Error(400, "expected {\"dclk\", \"height\", \"hsync\", \"width\"}");
    }
    {
        std::lock_guard lock(m_mutex);
        m_state.dimensionWidth = width;
        m_state.dimensionHeight = height;
        m_state.dimensionDclk = dclk;
        m_state.dimensionHsync = hsync;
        // A new output dimension takes a restart; the reply still goes out
        // before the listeners close.
        m_rebootEnds = Clock::now() + std::chrono::milliseconds(m_state.rebootMs);
        ++m_state.reboots;
    }
    // Called after the lock is released, because NotifyChange locks m_mutex itself and std::mutex
    // is not recursive.
    NotifyChange();
    return SimReply::Accepted();
}

SimReply CSimDisplay::PutSendingCard(const SimRequest& request)
{
    Json::Value body;
    // At least one of the two keys is required; any other member of the body is ignored.
    if (!BodyObject(request, body) || (!body.isMember("dimension") && !body.isMember("netareas"))) {
        return SimReply::Error(400, "expected {\"dimension\": {...}, \"netareas\": [...]}");
    }
    Json::Value card(Json::objectValue);
    for (const char* key : {"dimension", "netareas"}) {
        if (body.isMember(key)) {
            card[key] = body[key];
        }
    }
    Json::Value members(Json::objectValue);
    members["sendingcard"] = card;
    std::lock_guard lock(m_mutex);
    // Merging into a copy means a failed merge or a failed check below leaves the live state
    // untouched; it is replaced only at the end.
    SimDisplayState next = m_state;
    std::string error;
    if (!next.Merge(members, error)) {
        return SimReply::Error(400, error);
    }
    for (const auto& area : next.netAreas) {
        if (area.startx < 0 || area.starty < 0 || area.width < 0 || area.height < 0) {
            return SimReply::Error(400, "net areas take no negative figures");
        }
    }
    if (next.cardWidth <= 0 || next.cardHeight <= 0) {
        return SimReply::Error(400, "the sending card dimension must be positive");
    }
    m_state = std::move(next);
    return SimReply::Accepted();
}

SimReply CSimDisplay::PostNetwork(const SimRequest& request)
{
    Json::Value body;
    bool ok = BodyObject(request, body) && body["types"].isArray();
    // When the body is not an object, the loop runs over an empty array, so nothing indexes a
    // value jsoncpp cannot index by key.
    for (const auto& type : ok ? body["types"] : Json::Value(Json::arrayValue)) {
        ok = ok && type.isObject() && type["type"].isString();
    }
    if (!ok) {
        return SimReply::Error(400, "expected {\"types\": [{\"type\": ...}, ...]}");
    }
    std::lock_guard lock(m_mutex);
    // The whole network object is replaced, so an empty "types" array is accepted and leaves no
    // interfaces.
    m_state.network = body;
    return SimReply::Accepted();
}

SimReply CSimDisplay::DeleteResUnused(const SimRequest&)
{
    std::set<std::string> used;
    {
        std::lock_guard lock(m_mutex);
        ++m_state.clears["clrresunused"];
        // Only LAN programs keep folders alive: each one's own asset folder and the first path
        // segment of each asset, so "/program/show.files/a.png" keeps "show.files".
        for (const auto& program : m_state.programs["lan"]) {
            used.insert(AssetFolderName(program.name));
            for (const auto& asset : program.assets) {
                // "/program/<folder>/<file>"
                const size_t start = std::string("/program/").size();
                used.insert(asset.substr(start, asset.find('/', start) - start));
            }
        }
    }
    std::vector<std::string> unused;
    std::error_code ec;
    // Directory errors end the scan quietly. Only ".files" directories not in use are collected,
    // and the lock is already released, so no program change is blocked by the file work.
    for (fs::directory_iterator it(ProgramFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string folder = it->path().filename().string();
        if (it->is_directory(ec) && folder.ends_with(".files") && used.count(folder) == 0) {
            unused.push_back(it->path().string());
        }
    }
    // Deleting happens after the scan, so the directory iterator never sees entries vanish under
    // it.
    for (const auto& folder : unused) {
        CGlobalUtils::DeletePathRecursive(folder);
    }
    return SimReply::Accepted();
}

SimReply CSimDisplay::DeleteCache(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    ++m_state.clears["clrcache"];
    return SimReply::Accepted();
}

SimReply CSimDisplay::DeletePrograms(const SimRequest&)
{
    std::lock_guard lock(m_mutex);
    ++m_state.clears["clrprgms"];
    // Only the LAN source is emptied; USB programs stay.
    m_state.programs["lan"].clear();
    // The playing and shown program are cleared only when they came from LAN.
    if (m_state.playingSource == "lan") {
        m_state.playingSource.clear();
        m_state.playingName.clear();
        m_state.shownName.clear();
        m_state.shownText.clear();
    }
    return SimReply::Accepted();
}

SimReply CSimDisplay::StoreMultipart(const std::string& name, const SimRequest& request,
                                     std::string& text)
{
    std::vector<SimMultipartPart> parts;
    std::string error;
    if (!CSimMultipart::Parse(request.contentType, request.body, parts, error)) {
        return SimReply::Error(400, error);
    }
    const std::string folderName = AssetFolderName(name);
    const std::string encodedName = CProgramTexts::EncodeName(name);
    const SimMultipartPart* textPart = nullptr;
    // The first part named with the encoded or the raw program name carries the program text;
    // every other part is an asset.
    for (const auto& part : parts) {
        if (part.name == encodedName || part.name == name) {
            textPart = &part;
            break;
        }
    }
    if (textPart == nullptr) {
        return SimReply::Error(400, "no part carries the program text " + encodedName);
    }
    const std::string folder = ProgramFolder() + "/" + folderName;
    for (const auto& part : parts) {
        if (&part == textPart) {
            continue;
        }
        // An asset's file name comes from the part's filename, or from its field name when
        // filename is empty, and must pass the same plainness check as program names.
        const std::string fileName = part.filename.empty() ? part.name : part.filename;
        if (!IsPlainName(fileName)) {
            return SimReply::Error(400, "an asset part has no plain file name: " + fileName);
        }
        if (!CGlobalUtils::WriteStringToFile(folder + "/" + fileName, part.data)) {
            return SimReply::Error(500, "cannot store " + fileName);
        }
    }
    // text is filled only after every asset has been stored.
    text = textPart->data;
    return SimReply::Accepted();
}

SimReply CSimDisplay::PostProgram(const std::string& name, const SimRequest& request)
{
    if (!IsPlainName(name)) {
        return SimReply::Error(400, "a program name must be a plain file name");
    }
    SimProgram program;
    program.name = name;
    if (request.contentType.starts_with("multipart/form-data")) {
        SimReply stored = StoreMultipart(name, request, program.text);
        // Any status other than 200 from the multipart path goes back to the client unchanged.
        if (stored.status != 200) {
            return stored;
        }
    } else {
        program.text = request.body;
    }
    // Size and digest describe the program text only, not its assets.
    program.size = static_cast<int64_t>(program.text.size());
    program.md5 =
        CGlobalUtils::Md5OfBytes(program.text.data(), static_cast<int32_t>(program.text.size()));
    // Digests of large assets are read outside the lock.
    CSimProgramCheck::Check(program, ProgramFolder(),
                            [this](const std::string& path) { return Md5Of(path); });

    std::lock_guard lock(m_mutex);
    auto& lan = m_state.programs["lan"];
    SimProgram* existing = m_state.FindProgram("lan", name);
    // A program already present under the same name is replaced in place, so the list never holds
    // that name twice.
    if (existing != nullptr) {
        *existing = program;
    } else {
        lan.push_back(program);
    }
    // A "$SYS$" program starts playing from LAN the moment it is stored.
    if (name.starts_with("$SYS$")) {
        m_state.playingSource = "lan";
        m_state.playingName = name;
        m_state.shownName = name;
        m_state.shownText = program.text;
    }
    return SimReply::Accepted();
}

SimReply CSimDisplay::ActivateProgram(const std::string& source, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    std::string playingSource = source;
    SimProgram* program = m_state.FindProgram(source, name);
    // "usb.vsn" stands for the USB drive's program, whatever its name.
    if (program == nullptr && source == "usb" && name == "usb.vsn") {
        // The first non-empty list wins: "usb" before "usb-synced". playingSource records where
        // the program was actually found.
        for (const char* usbSource : {"usb", "usb-synced"}) {
            auto& list = m_state.programs[usbSource];
            if (program == nullptr && !list.empty()) {
                program = &list.front();
                playingSource = usbSource;
            }
        }
    }
    if (program == nullptr) {
        return SimReply::Error(404, "no program " + name + " in source " + source);
    }
    m_state.playingSource = playingSource;
    m_state.playingName = program->name;
    m_state.shownName = program->name;
    m_state.shownText = program->text;
    return SimReply::Accepted();
}

SimReply CSimDisplay::DeleteProgram(const std::string& source, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (m_state.FindProgram(source, name) == nullptr) {
        return SimReply::Error(404, "no program " + name + " in source " + source);
    }
    // Every LAN entry with this name is removed, not just the first one found.
    std::erase_if(m_state.programs[source],
                  [&](const SimProgram& program) { return program.name == name; });
    if (m_state.playingSource == source && m_state.playingName == name) {
        m_state.playingSource.clear();
        m_state.playingName.clear();
        m_state.shownName.clear();
        m_state.shownText.clear();
    }
    return SimReply::Accepted();
}

std::optional<CSimDisplay::DiscoveryAnswer>
CSimDisplay::AnswerDiscovery(const std::string& from) const
{
    std::lock_guard lock(m_mutex);
    // A restarting or silenced display sends nothing; the caller gets no answer to queue.
    if (m_rebootEnds || m_faults.silent) {
        return std::nullopt;
    }
    Json::Value reply(Json::objectValue);
    if (!m_faults.omitSerial) {
        reply["serial"] = ReportedSerial();
    }
    if (!m_faults.omitTerminateName) {
        reply["terminateName"] = m_state.name;
    }
    if (m_faults.oversizedReply) {
        reply["padding"] = std::string(kOversizedPadding, 'x');
    }
    DiscoveryAnswer answer;
    answer.payload = CGlobalUtils::ToJsonText(reply);
    // Discovery replies go out without the line feed that ToJsonText ends with.
    if (!answer.payload.empty() && answer.payload.back() == '\n') {
        answer.payload.pop_back();
    }
    // "padding" sorts first: {"padding":"xx…", then the rest of the reply.
    static constexpr size_t kPaddingFrame = sizeof("\"padding\":\"\",") - 1;
    const auto wanted = static_cast<size_t>(m_faults.replyBytes);
    // The padding is sized so the whole payload equals replyBytes. A 40-byte reply with replyBytes
    // 100 gets 100 - 40 - 13 = 47 x characters, and 40 + 13 + 47 = 100. A target smaller than the
    // reply plus the 13-byte frame adds nothing, so 0 turns the fault off.
    if (wanted >= answer.payload.size() + kPaddingFrame) {
        answer.payload.insert(
            1, "\"padding\":\"" + std::string(wanted - answer.payload.size() - kPaddingFrame, 'x') +
                   "\",");
    }
    // The delay can depend on the asking address.
    answer.delayMs = m_faults.DiscoveryDelayFrom(from);
    answer.junkFloodMs = m_faults.junkFloodMs;
    // Fake answers are numbered from 1, with serials like "<serial>F1" and names like "Fake 1",
    // and each drops its line feed like the main payload.
    for (int index = 1; index <= m_faults.fakeSerials; ++index) {
        Json::Value fake(Json::objectValue);
        fake["serial"] = ReportedSerial() + "F" + std::to_string(index);
        fake["terminateName"] = "Fake " + std::to_string(index);
        std::string text = CGlobalUtils::ToJsonText(fake);
        text.pop_back();
        answer.fakes.push_back(std::move(text));
    }
    return answer;
}

SimFaults CSimDisplay::Faults() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

bool CSimDisplay::HttpListening() const
{
    std::lock_guard lock(m_mutex);
    // HTTP is closed while the display stops or restarts, or while the http fault is "refuse"; FTP
    // ignores that fault.
    return !m_stopping && !m_rebootEnds && m_faults.http != "refuse";
}

bool CSimDisplay::FtpListening() const
{
    std::lock_guard lock(m_mutex);
    return !m_stopping && !m_rebootEnds;
}

bool CSimDisplay::Rebooting() const
{
    std::lock_guard lock(m_mutex);
    return m_rebootEnds.has_value();
}

void CSimDisplay::WaitWhileHanging()
{
    std::unique_lock lock(m_mutex);
    // Blocks the calling connection while the http fault is "hang". SetFaults, Advance and
    // Shutdown each notify m_wake, so clearing the fault or stopping releases it.
    m_wake.wait(lock, [this] { return m_stopping || m_faults.http != "hang"; });
}

void CSimDisplay::WaitWhileFtpHangs()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stopping || m_faults.ftp != "hang"; });
}

void CSimDisplay::Sleep(int ms)
{
    std::unique_lock lock(m_mutex);
    // Returns early only on shutdown; a wake-up from a fault change rechecks m_stopping and keeps
    // waiting until the time is up.
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void CSimDisplay::DelayReply()
{
    std::unique_lock lock(m_mutex);
    // The delay is read when the wait starts, so a later change applies only to the next reply.
    m_wake.wait_for(lock, std::chrono::milliseconds(m_state.replyDelayMs),
                    [this] { return m_stopping; });
}

// Ends a restart or a fault period whose deadline has passed, then returns the earliest deadline
// still pending, or nullopt when none is. With the restart ending at t+2s and faults at t+5s, t+2s
// comes back.
std::optional<CSimDisplay::Clock::time_point> CSimDisplay::Advance(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_rebootEnds && now >= *m_rebootEnds) {
        // Back from the restart: unsaved brightness is gone, the screen
        // shows the playing program again.
        m_rebootEnds.reset();
        m_state.brightness = m_state.savedBrightness;
        m_state.colorTemperature = m_state.savedColorTemperature;
        m_state.shownName = m_state.playingName;
        const SimProgram* playing = m_state.FindProgram(m_state.playingSource, m_state.playingName);
        m_state.shownText = playing != nullptr ? playing->text : std::string();
    }
    if (m_faultsEnd && now >= *m_faultsEnd) {
        m_faultsEnd.reset();
        m_faults = SimFaults();
        // Waiters blocked on a hang fault are released now that the faults are reset.
        m_wake.notify_all();
    }
    std::optional<Clock::time_point> next = m_rebootEnds;
    if (m_faultsEnd && (!next || *m_faultsEnd < *next)) {
        next = m_faultsEnd;
    }
    return next;
}

void CSimDisplay::SetChangeListener(std::function<void()> listener)
{
    std::lock_guard lock(m_mutex);
    m_onChange = std::move(listener);
}

// The listener is copied under the lock and called outside it, so it may call back into methods of
// this display that lock m_mutex.
void CSimDisplay::NotifyChange()
{
    std::function<void()> listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_onChange;
    }
    if (listener) {
        listener();
    }
}

void CSimDisplay::Shutdown()
{
    std::lock_guard lock(m_mutex);
    // Every wait on m_wake ends at once, and from now on both listeners report closed.
    m_stopping = true;
    m_wake.notify_all();
}

Json::Value CSimDisplay::StateJson() const
{
    std::lock_guard lock(m_mutex);
    Json::Value state = m_state.ToJson();
    // The restart flag lives outside m_state, so it is added here.
    state["rebooting"] = m_rebootEnds.has_value();
    return state;
}

// The listener is told only when the merge succeeds, and only after the lock is released.
bool CSimDisplay::MergeState(const Json::Value& members, std::string& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.Merge(members, error)) {
            return false;
        }
    }
    NotifyChange();
    return true;
}

Json::Value CSimDisplay::FaultsJson() const
{
    std::lock_guard lock(m_mutex);
    return m_faults.ToJson();
}

bool CSimDisplay::SetFaults(const Json::Value& faults, std::string& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_faults.FromJson(faults, error)) {
            return false;
        }
        // Each successful call restarts the timer; a clearAfterMs of 0 or less keeps the faults
        // until they are replaced.
        m_faultsEnd.reset();
        if (m_faults.clearAfterMs > 0) {
            m_faultsEnd = Clock::now() + std::chrono::milliseconds(m_faults.clearAfterMs);
        }
        // Hanging connections recheck their mode at once, so a switch away from "hang" takes
        // effect immediately.
        m_wake.notify_all();
    }
    NotifyChange();
    return true;
}

Json::Value CSimDisplay::ProgramsJson() const
{
    std::lock_guard lock(m_mutex);
    Json::Value out(Json::arrayValue);
    for (const auto& [source, list] : m_state.programs) {
        for (const auto& program : list) {
            Json::Value entry = program.ToJson();
            // Programs from all sources come out as one flat list, each entry tagged with its
            // source.
            entry["source"] = source;
            out.append(entry);
        }
    }
    return out;
}

// Remembers the file's size and nanosecond modification time along with its digest, so Md5Of can
// skip reading the file while both stay the same. A file that cannot be stat-ed is not recorded.
void CSimDisplay::NoteStoredFile(const std::string& localPath, const std::string& md5)
{
    struct stat info
    {
    };
    if (::stat(localPath.c_str(), &info) != 0) {
        return;
    }
    std::lock_guard lock(m_digestMutex);
    m_digests[localPath] = {info.st_size, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                            md5};
}

// Returns the empty string when the file cannot be stat-ed. A cached digest is used only when both
// size and modification time match the stat just taken.
std::string CSimDisplay::Md5Of(const std::string& localPath)
{
    struct stat info
    {
    };
    if (::stat(localPath.c_str(), &info) != 0) {
        return std::string();
    }
    const int64_t mtime = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    {
        std::lock_guard lock(m_digestMutex);
        auto known = m_digests.find(localPath);
        if (known != m_digests.end() && known->second.size == info.st_size &&
            known->second.mtime == mtime) {
            return known->second.md5;
        }
    }
    // The digest lock is released while the file is read, so other lookups do not wait on a large
    // file; two callers hashing the same file each store their own result.
    const std::string md5 = CGlobalUtils::Md5OfFile(localPath);
    std::lock_guard lock(m_digestMutex);
    m_digests[localPath] = {info.st_size, mtime, md5};
    return md5;
}
