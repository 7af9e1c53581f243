// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/TerminalInterface.h"

#include "core/app/Log.h"
#include "core/net/FtpSession.h"
#include "core/net/HttpClient.h"
#include "core/net/UploadProgress.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/ProgramTexts.h"
#include "core/util/GlobalUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace {

// What a display answers to a configuration write it accepted.
constexpr const char* kAccepted = "{}\n";
// Files whose names start with this prefix are marked as system programs by ListDevicePrograms.
// ShowIdentity and ShowTestColour post their screens under names that carry it.
constexpr const char* kSystemPrefix = "$SYS$";

// Guards g_timings, which SetTimings writes and which every request reads through Timings() from
// whichever worker thread runs it.
std::mutex g_timingsMutex;
TerminalTimings g_timings;

// The elements of the member `key`: an array's elements, or an object's
// members in key order; nothing for any other value or a missing member.
// A view into object, never a copy: a program list may hold thousands.
const Json::Value& Elements(const Json::Value& object, const std::string& key)
{
    // Returned when there is nothing to walk. It is static so the returned reference stays valid
    // after the call, and it is an empty array so a range-for over it runs zero times.
    static const Json::Value kNone(Json::arrayValue);
    // find returns null for a missing member, and a non-object skips the lookup, so both cases end
    // at kNone below.
    const Json::Value* member =
        object.isObject() ? object.find(key.data(), key.data() + key.size()) : nullptr;
    // A scalar member such as "contents": 5 counts as no elements, the same as a missing one.
    return member != nullptr && (member->isArray() || member->isObject()) ? *member : kNone;
}

// The first element is returned by value, or a null Value when there is none; GetSendingCardStart
// reads its start from it.
Json::Value FirstElement(const Json::Value& object, const std::string& key)
{
    const Json::Value& elements = Elements(object, key);
    return elements.begin() == elements.end() ? Json::Value() : *elements.begin();
}

// Values a program list may hold per program before its tree is built: the
// members a display lists and room for a few more.
constexpr size_t kListValuesPerProgram = 16;

// Counts entries across every source, walking the same nesting as ListDevicePrograms: sources of 3
// and 4 entries give 7. Entries without a name count too, although the listing later skips them.
size_t ProgramCount(const Json::Value& list)
{
    size_t count = 0;
    for (const Json::Value& source : Elements(list, "contents")) {
        count += Elements(source, "content").size();
    }
    return count;
}

// Blocks the calling worker, and with it the display's lane, for the whole duration.
void Pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

// One net area the size of the whole panel (the record's width and height), placed at (x, y).
Json::Value NetArea(const DeviceInfo& device, int32_t x, int32_t y)
{
    Json::Value area(Json::objectValue);
    area["height"] = device.height;
    area["startx"] = x;
    area["starty"] = y;
    area["width"] = device.width;
    return area;
}

// One identical area per port: a record with port_count 2 gets two areas, both at (x, y). A count
// of zero or less gives an empty array.
Json::Value NetAreas(const DeviceInfo& device, int32_t x, int32_t y)
{
    Json::Value areas(Json::arrayValue);
    for (int32_t port = 0; port < device.port_count; ++port) {
        areas.append(NetArea(device, x, y));
    }
    return areas;
}

// CHttpClient gives an empty reply for no answer and for a status of 400 or
// more; every write the display accepts has a body.
bool Answered(const std::string& reply)
{
    // Only checks that a body came back, not what it says. Writes that need the exact "{}" reply
    // compare with kAccepted instead.
    return !reply.empty();
}

// The base of every interface the network setters send: enabled, with an empty ips object that
// LanStaticInterface fills in. isStatic is 1 only for a static LAN.
Json::Value InterfaceObject(const char* type, int32_t isStatic)
{
    Json::Value object(Json::objectValue);
    object["type"] = type;
    object["enabled"] = 1;
    object["isstatic"] = isStatic;
    object["ips"] = Json::Value(Json::objectValue);
    return object;
}

} // namespace

// Replaces all three timings together under the lock, so a reader never sees a mix of old and new
// fields.
void CTerminalInterface::SetTimings(const TerminalTimings& timings)
{
    std::lock_guard lock(g_timingsMutex);
    g_timings = timings;
}

// Returns a copy taken under the lock. Each use calls it again, so a change made mid-sequence
// applies from the next pause or request on.
TerminalTimings CTerminalInterface::Timings()
{
    std::lock_guard lock(g_timingsMutex);
    return g_timings;
}

std::string CTerminalInterface::BaseUrl() const
{
    // The address is read from the bound record at each call, so SetDevice or an edit of ip
    // redirects the next request.
    return "http://" + m_device->ip;
}

std::string CTerminalInterface::HttpGet(const std::string& url) const
{
    // The time-out goes over as a plain count of milliseconds: 3000 with the default timings.
    return CHttpClient::GetPageDirect(url, static_cast<int>(Timings().readTimeout.count()));
}

bool CTerminalInterface::GetJson(const std::string& path, Json::Value& reply) const
{
    // A failed GET gives an empty body, which goes to ParseJson like any other text; every failure
    // therefore shows only as false.
    return CGlobalUtils::ParseJson(HttpGet(BaseUrl() + path), reply);
}

std::string CTerminalInterface::ProgramUrl(const std::string& path,
                                           const std::string& fileName) const
{
    // Only the file name is encoded as a path segment. The fixed path ends in a slash, so the name
    // lands as the last segment after it.
    return BaseUrl() + path + CHttpClient::EncodePathSegment(fileName);
}

bool CTerminalInterface::SetTerminalName(const std::string& name)
{
    // The name is escaped, so a quote cannot end the string early, and the
    // body grows with it: a long name is neither cut nor refused.
    const std::string body =
        "{\"name\": \"" + CGlobalUtils::JsonStringContents(name) + "\",\"leddescription\" : \"\"}";
    // Compared with the exact "{}\n" body, so any other answer counts as failure, even one with a
    // success status.
    return CHttpClient::SendPutRequest(BaseUrl() + "/api/terminal", "", body) == kAccepted;
}

bool CTerminalInterface::DisableToasts()
{
    // Any non-empty reply counts as success; the body itself is not inspected.
    return Answered(
        CHttpClient::SendPostRequest(BaseUrl() + "/api/showtoast", "", "{\"showToast\":0}"));
}

bool CTerminalInterface::GetBrightnessAndColorTemp(int32_t& brightness, int32_t& colorTemp)
{
    Json::Value root;
    // Returns before touching the outputs, so callers keep their previous values.
    if (!GetJson("/api/brightnessandcolortemp.json", root)) {
        return false;
    }
    // A reply that parses but lacks a member gives the default 0 passed here, and the call still
    // returns true.
    brightness = CGlobalUtils::GetJsonInt(root, "brightness", 0);
    colorTemp = CGlobalUtils::GetJsonInt(root, "colortemperature", 0);
    return true;
}

bool CTerminalInterface::SetBrightness(int32_t value)
{
    // The value goes into the body as a bare JSON number: 50 gives {"brightness":50}.
    return SetAndSave("/api/brightness", "{\"brightness\":" + std::to_string(value) + "}");
}

bool CTerminalInterface::SetColorTemp(int32_t value)
{
    return SetAndSave("/api/colortemp", "{\"colortemp\":" + std::to_string(value) + "}");
}

bool CTerminalInterface::SetAndSave(const std::string& path, const std::string& body)
{
    // The save below is sent even when this set was not answered.
    const bool set = Answered(CHttpClient::SendPutRequest(BaseUrl() + path, "", body));
    // The settle pause, 200 ms by default, separates the set from the save.
    Pause(Timings().settlePause);
    const bool saved = Answered(
        CHttpClient::SendPutRequest(BaseUrl() + "/api/savebrightnessandcolortemp", "", ""));
    // Both requests must be answered: a set that was answered followed by an unanswered save gives
    // false.
    return set && saved;
}

std::string CTerminalInterface::GetRtc()
{
    // Returns the raw text unparsed; an empty string means no answer.
    return HttpGet(BaseUrl() + "/api/rtc.json");
}

void CTerminalInterface::SetRtc(const std::string& time, int32_t timezone, int32_t isautotimezone,
                                int32_t isautotime)
{
    // The body is built as a JSON object so the serializer escapes time. The reply is not checked,
    // so a failed write shows only in CHttpClient's log.
    Json::Value body(Json::objectValue);
    body["isautotime"] = isautotime;
    body["isautotimezone"] = isautotimezone;
    body["time"] = time;
    body["timezone"] = timezone;
    CHttpClient::SendPutRequest(BaseUrl() + "/api/rtc", "", CGlobalUtils::ToJsonText(body));
}

bool CTerminalInterface::SetInputModeHdmi()
{
    return CHttpClient::SendPutRequest(BaseUrl() + "/api/inputmode", "",
                                       "{\"inputmode\":\"hdmi\"}") == kAccepted;
}

bool CTerminalInterface::SetInputModeDvi()
{
    return CHttpClient::SendPutRequest(BaseUrl() + "/api/inputmode", "",
                                       "{\"inputmode\":\"dvi\"}") == kAccepted;
}

int32_t CTerminalInterface::GetInputMode()
{
    const std::string reply = HttpGet(BaseUrl() + "/api/inputmode.json");
    // Any value other than "hdmi", including "dvi", a missing member or no reply at all, maps to
    // 0.
    return CGlobalUtils::GetJsonStringFromText(reply, "inputmode", "") == "hdmi" ? 2 : 0;
}

bool CTerminalInterface::ClearStorage()
{
    // Each of the three DELETEs is sent whatever happened to the ones before, and the result is
    // true only when all three were answered.
    bool answered = Answered(CHttpClient::SendDeleteRequest(BaseUrl() + "/api/clrresunused", ""));
    Pause(Timings().settlePause);
    // The new request sits on the left of &&, so it runs even when answered is already false.
    // Swapping the operands would short-circuit and skip the request.
    answered =
        Answered(CHttpClient::SendDeleteRequest(BaseUrl() + "/api/clrcache", "")) && answered;
    Pause(Timings().settlePause);
    answered =
        Answered(CHttpClient::SendDeleteRequest(BaseUrl() + "/api/clrprgms", "")) && answered;
    return answered;
}

std::vector<NetworkInterface> CTerminalInterface::GetNetworkStatus()
{
    std::vector<NetworkInterface> result;
    Json::Value root;
    // An unreadable status gives an empty list, the same as a display that reports no interfaces.
    if (!GetJson("/api/ifstatus.json", root)) {
        return result;
    }
    // One entry per element of "types", in the order the display lists them.
    for (const Json::Value& element : Elements(root, "types")) {
        NetworkInterface entry;
        entry.enabled = CGlobalUtils::GetJsonInt(element, "enabled", 0) != 0;
        entry.operstate = CGlobalUtils::GetJsonString(element, "operstate", "");
        entry.type = CGlobalUtils::GetJsonString(element, "type", "");
        if (entry.type == "wifi ap") {
            entry.kind = NETWORK_KIND_ACCESS_POINT;
            entry.ssid = CGlobalUtils::GetJsonString(element, "SSID", "");
            entry.pass = CGlobalUtils::GetJsonString(element, "pass", "");
            entry.channel = CGlobalUtils::GetJsonInt(element, "channel", 0);
        } else if (entry.type == "wifi") {
            entry.kind = NETWORK_KIND_WIFI_CLIENT;
            entry.ssid = CGlobalUtils::GetJsonString(element, "currentap", "");
            // The list shows "*" as a client's password; the reply's own value for it is not read.
            entry.pass = "*";
        } else if (entry.type == "lan") {
            // A LAN whose mode is missing or anything but "static" counts as DHCP. An unknown type
            // leaves kind at its default.
            entry.kind = CGlobalUtils::GetJsonString(element, "mode", "") == "static"
                             ? NETWORK_KIND_LAN_STATIC
                             : NETWORK_KIND_LAN_DHCP;
        }
        // Addresses are read only from an object that has an ips member; otherwise they stay
        // empty.
        if (element.isObject() && element.isMember("ips")) {
            const Json::Value& ips = element["ips"];
            entry.ip = CGlobalUtils::GetJsonString(ips, "ip", "");
            entry.mask = CGlobalUtils::GetJsonString(ips, "mask", "");
            entry.gateway = CGlobalUtils::GetJsonString(ips, "gateway", "");
            entry.broadcast = CGlobalUtils::GetJsonString(ips, "broadcast", "");
        }
        entry.mac = CGlobalUtils::GetJsonString(element, "mac", "");
        result.push_back(entry);
    }
    return result;
}

NetworkWrite CTerminalInterface::SetWifiAp(const std::string& ssid, const std::string& pass,
                                           int32_t channel, NetworkMerge merge)
{
    // Only the access point passes merge through. The other setters use kOverRead, so they send
    // nothing when the current configuration cannot be read.
    return SetNetworkInterface(WifiApInterface(ssid, pass, channel), merge);
}

NetworkWrite CTerminalInterface::SetWifiClient(const std::string& ssid, const std::string& pass)
{
    return SetNetworkInterface(WifiClientInterface(ssid, pass), NetworkMerge::kOverRead);
}

NetworkWrite CTerminalInterface::SetLanDhcp()
{
    return SetNetworkInterface(LanDhcpInterface(), NetworkMerge::kOverRead);
}

NetworkWrite CTerminalInterface::SetLanStatic(const std::string& ip, const std::string& mask,
                                              const std::string& gateway)
{
    return SetNetworkInterface(LanStaticInterface(ip, mask, gateway), NetworkMerge::kOverRead);
}

// The builders are static and contact no display. A caller can build the object, call
// MergeNetworkInterface, and stop before SendNetworkConfiguration.
Json::Value CTerminalInterface::WifiApInterface(const std::string& ssid, const std::string& pass,
                                                int32_t channel)
{
    Json::Value object = InterfaceObject("wifi ap", 0);
    object["SSID"] = ssid;
    object["pass"] = pass;
    object["channel"] = channel;
    return object;
}

Json::Value CTerminalInterface::WifiClientInterface(const std::string& ssid,
                                                    const std::string& pass)
{
    Json::Value object = InterfaceObject("wifi", 0);
    object["SSID"] = ssid;
    object["pass"] = pass;
    object["channel"] = 0;
    return object;
}

Json::Value CTerminalInterface::LanDhcpInterface()
{
    return InterfaceObject("lan", 0);
}

Json::Value CTerminalInterface::LanStaticInterface(const std::string& ip, const std::string& mask,
                                                   const std::string& gateway)
{
    Json::Value object = InterfaceObject("lan", 1);
    // operator[] fills the ips object that InterfaceObject created, in place.
    object["ips"]["ip"] = ip;
    object["ips"]["mask"] = mask;
    object["ips"]["gateway"] = gateway;
    return object;
}

std::optional<Json::Value> CTerminalInterface::MergeNetworkInterface(const Json::Value& object,
                                                                     NetworkMerge merge)
{
    // The type decides which current entry is replaced: a "wifi" object drops the display's "wifi"
    // entry but keeps its "wifi ap" and "lan" entries.
    const std::string replaceType = CGlobalUtils::GetJsonString(object, "type", "");
    Json::Value document(Json::objectValue);
    // Built in the shape {"types": [...]}, the same shape the display's configuration is read in.
    Json::Value& types = document["types"] = Json::Value(Json::arrayValue);
    Json::Value current;
    if (GetJson("/api/network.json", current)) {
        // Example: a display holding lan and wifi ap, given a wifi object, yields lan (disabled),
        // wifi ap (disabled), then wifi.
        for (const Json::Value& element : Elements(current, "types")) {
            // Only interface objects can be sent along disabled.
            if (!element.isObject() ||
                CGlobalUtils::GetJsonString(element, "type", "") == replaceType) {
                continue;
            }
            Json::Value kept = element;
            // An entry that lacks ips gets an empty one, like every interface InterfaceObject
            // builds.
            if (!kept.isMember("ips")) {
                kept["ips"] = Json::Value(Json::objectValue);
            }
            // Every kept entry is disabled, so only the appended object is sent enabled.
            kept["enabled"] = 0;
            types.append(kept);
        }
    } else if (merge == NetworkMerge::kOverRead) {
        LOG_ERR << "network configuration of " << m_device->ip
                << " could not be read; nothing was sent";
        return std::nullopt;
    }
    types.append(object);
    return document;
}

NetworkWrite CTerminalInterface::SendNetworkConfiguration(const Json::Value& configuration)
{
    // Only the exact "{}\n" reply is kAccepted; both no answer and any other reply are kRefused.
    return CHttpClient::SendPostRequest(BaseUrl() + "/api/network", "",
                                        CGlobalUtils::ToJsonText(configuration)) == kAccepted
               ? NetworkWrite::kAccepted
               : NetworkWrite::kRefused;
}

NetworkWrite CTerminalInterface::SetNetworkInterface(const Json::Value& object, NetworkMerge merge)
{
    const std::optional<Json::Value> configuration = MergeNetworkInterface(object, merge);
    // kUnread means that no request was made beyond the read that failed.
    return configuration ? SendNetworkConfiguration(*configuration) : NetworkWrite::kUnread;
}

bool CTerminalInterface::GetDimension(int32_t& width, int32_t& height)
{
    Json::Value root;
    if (!GetJson("/api/dimension.json", root)) {
        return false;
    }
    width = CGlobalUtils::GetJsonInt(root, "width", 0);
    height = CGlobalUtils::GetJsonInt(root, "height", 0);
    return true;
}

bool CTerminalInterface::GetSendingCardDimension(int32_t& width, int32_t& height)
{
    Json::Value root;
    if (!GetJson("/api/sendingcard.json", root)) {
        return false;
    }
    // Width and height are nested under "dimension" in the sending card's reply.
    const Json::Value dimension = CGlobalUtils::GetJsonPath(root, {"dimension"});
    width = CGlobalUtils::GetJsonInt(dimension, "width", 0);
    height = CGlobalUtils::GetJsonInt(dimension, "height", 0);
    return true;
}

int32_t CTerminalInterface::GetSendingCardStart(int32_t& x, int32_t& y)
{
    Json::Value root;
    // When the read fails, x and y keep the caller's values and are still clamped below.
    if (GetJson("/api/sendingcard.json", root)) {
        const Json::Value first = FirstElement(root, "netareas");
        x = CGlobalUtils::GetJsonInt(first, "startx", 0);
        y = CGlobalUtils::GetJsonInt(first, "starty", 0);
    }
    // With max_width 1920, an x of -8 becomes 0 and an x of 2500 becomes 1920.
    x = std::min(std::max(x, 0), m_device->max_width);
    y = std::min(std::max(y, 0), m_device->max_height);
    return 0;
}

bool CTerminalInterface::SetDimension(int32_t width, int32_t height)
{
    Json::Value body(Json::objectValue);
    // dclk and hsync go out as 0 with every new dimension.
    body["dclk"] = 0;
    body["height"] = height;
    body["hsync"] = 0;
    body["width"] = width;
    return Answered(CHttpClient::SendPutRequest(BaseUrl() + "/api/dimension", "",
                                                CGlobalUtils::ToJsonText(body)));
}

bool CTerminalInterface::SetSendingCardStart(int32_t x, int32_t y)
{
    // A display without ports gets a null value: there is no net area to place.
    Json::Value body;
    // Without ports, body stays a null Value and is sent as such.
    if (m_device->port_count > 0) {
        body["netareas"] = NetAreas(*m_device, x, y);
    }
    // Only the exact "{}\n" reply counts as accepted.
    return CHttpClient::SendPutRequest(BaseUrl() + "/api/sendingcard", "",
                                       CGlobalUtils::ToJsonText(body)) == kAccepted;
}

bool CTerminalInterface::SetSendingCardDimension(int32_t width, int32_t height)
{
    int32_t x = 0;
    int32_t y = 0;
    // Reads the current offset first so the rewrite below keeps it; the return value carries
    // nothing and is ignored.
    GetSendingCardStart(x, y);
    // cardPause, 100 ms by default, separates the read from the write.
    Pause(Timings().cardPause);
    Json::Value body(Json::objectValue);
    body["dimension"]["height"] = height;
    body["dimension"]["width"] = width;
    // Without ports, only the dimension is sent.
    if (m_device->port_count > 0) {
        body["netareas"] = NetAreas(*m_device, x, y);
    }
    return Answered(CHttpClient::SendPutRequest(BaseUrl() + "/api/sendingcard", "",
                                                CGlobalUtils::ToJsonText(body)));
}

std::vector<DeviceProgram> CTerminalInterface::ListDevicePrograms(bool* refused)
{
    std::vector<DeviceProgram> result;
    // refused is reset first so that it is meaningful after every return below.
    if (refused != nullptr) {
        *refused = false;
    }
    const std::string url = BaseUrl() + "/api/vsns.json";
    const std::string reply = HttpGet(url);
    // Counted before the tree is built, and again exactly after: a list of
    // 8 MiB of tiny entries would cost far more as a tree than as text.
    Json::Value root;
    // The text is bounded before it is parsed: 10000 × 16 = 160000 values at most. Text above that
    // bound is never built into a tree.
    bool tooLong =
        CGlobalUtils::JsonValuesAtMost(reply) > kMaxDevicePrograms * kListValuesPerProgram;
    // Text that does not parse gives an empty list with refused still false, the same as no
    // answer.
    if (!tooLong && !CGlobalUtils::ParseJson(reply, root)) {
        return result;
    }
    // The exact count after parsing catches, for example, 10001 entries with few members each,
    // which pass the first bound but fail here.
    tooLong = tooLong || ProgramCount(root) > kMaxDevicePrograms;
    if (tooLong) {
        LOG_ERR << "Hostile reply from " << url << ": a program list of more than "
                << kMaxDevicePrograms << " programs, ignored";
        if (refused != nullptr) {
            *refused = true;
        }
        return result;
    }
    // When "playing" or its name is missing this is empty, and no program can match it, since
    // nameless entries are skipped.
    const std::string playingName =
        CGlobalUtils::GetJsonString(CGlobalUtils::GetJsonPath(root, {"playing"}), "name", "");
    for (const Json::Value& source : Elements(root, "contents")) {
        const std::string type = CGlobalUtils::GetJsonString(source, "type", "");
        for (const Json::Value& entry : Elements(source, "content")) {
            DeviceProgram program;
            program.fileName = CGlobalUtils::GetJsonString(entry, "name", "");
            // Nameless entries are skipped here but were still counted toward the bound.
            if (program.fileName.empty()) {
                continue;
            }
            program.source = type;
            // Drops the last four characters whatever they are, so "show.vsn" becomes "show". A
            // name shorter than four characters, such as "abc", is kept whole.
            program.shortName = program.fileName.size() < 4
                                    ? program.fileName
                                    : program.fileName.substr(0, program.fileName.size() - 4);
            program.size = CGlobalUtils::GetJsonInt(entry, "size", 0);
            program.md5 = CGlobalUtils::GetJsonString(entry, "md5", "");
            program.playing = program.fileName == playingName;
            // Decided by the prefix of the file name alone.
            program.system = program.fileName.starts_with(kSystemPrefix);
            result.push_back(std::move(program));
        }
    }
    return result;
}

bool CTerminalInterface::ActivateLanProgram(const std::string& name)
{
    // ".vsn" is added before encoding, and "/activated" after the encoded segment.
    return CHttpClient::SendPutRequest(
               ProgramUrl("/api/vsns/sources/lan/vsns/", name + ".vsn") + "/activated", "", "") ==
           kAccepted;
}

std::string CTerminalInterface::ActivateUsbProgram()
{
    // The reply is ignored; the method returns "usb" whatever happens.
    CHttpClient::SendPutRequest(BaseUrl() + "/api/vsns/sources/usb/vsns/usb.vsn/activated", "", "");
    return "usb";
}

bool CTerminalInterface::DeleteLanProgram(const std::string& name)
{
    return CHttpClient::SendDeleteRequest(ProgramUrl("/api/vsns/sources/lan/vsns/", name + ".vsn"),
                                          "") == kAccepted;
}

bool CTerminalInterface::ShowIdentity(const std::string& name, const std::string& serial)
{
    // The pause is copied once, so both waits use the same value even if the timings change in
    // between.
    const auto pause = Timings().settlePause;
    // The results of the two preparatory writes are ignored; only the program post decides the
    // return value.
    SetInputModeDvi();
    std::this_thread::sleep_for(pause);
    SetSendingCardStart(0, 0);
    std::this_thread::sleep_for(pause);
    // The name and the serial are joined by a line feed, so they appear on two lines.
    return PostProgramText("$SYS$DEVICE_IDENTITY.vsn",
                           CProgramTexts::BuildIdentityProgramJson(name + "\n" + serial));
}

bool CTerminalInterface::ShowTestColour(const std::string& colourName)
{
    return PostProgramText("$SYS$TEST_MODE.vsn",
                           CProgramTexts::BuildTestModeProgramJson(colourName));
}

bool CTerminalInterface::PostProgramText(const std::string& fileName, const std::string& text)
{
    return CHttpClient::SendPostRequest(ProgramUrl("/api/program/", fileName), "", text) ==
           kAccepted;
}

bool CTerminalInterface::UploadProgramMultipart(const std::string& fileName,
                                                const std::string& text,
                                                const std::vector<std::string>& assetPaths)
{
    // The display finds the program text in the part named like the program's
    // asset folder: spaces as "%20".
    const std::string body = CHttpClient::MultipartPart(CProgramTexts::EncodeName(fileName), text) +
                             CHttpClient::MultipartBody(assetPaths);
    // Here any answer counts as success, not only the exact "{}\n" reply.
    return Answered(CHttpClient::SendPostRequest(ProgramUrl("/api/program/", fileName),
                                                 CHttpClient::MultipartContentTypeHeader(), body));
}

std::vector<std::string> CTerminalInterface::UploadProgramAssets(const std::string& name,
                                                                 IUploadProgress* progress,
                                                                 AssetUploadStop* stop)
{
    ProgramInfo program;
    // A failure to find the program is only logged; the checks below then go by program's items as
    // FindProgram left them.
    if (FileOpResult read = CProgramInterface::FindProgram(name, program); !read.Ok()) {
        LOG_ERR << read.error;
    }
    const int count = static_cast<int>(program.items.size());
    const std::string assets = CGlobalUtils::JoinPath(
        CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name), "assets");
    // Every item must be a file of the program's own assets folder that is
    // there: the display could not play the program without it. The index
    // names an asset by its file name; anything else would reach outside.
    std::vector<std::string> failed;
    // Holds one size per item, index for index with program.items. A failed lstat leaves the
    // zeroed size, but any failure returns before sizes is used.
    std::vector<int64_t> sizes;
    for (const ProgramItem& item : program.items) {
        struct stat info = {};
        // lstat does not follow links, so a symbolic link fails the regular-file check instead of
        // reaching the file it points to.
        if (!CProgramInterface::IsAssetName(item.path) ||
            ::lstat(CGlobalUtils::JoinPath(assets, item.path).c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            failed.push_back(item.path);
        }
        sizes.push_back(static_cast<int64_t>(info.st_size));
    }
    // All or nothing: every failing item is returned and no network request is made.
    if (!failed.empty()) {
        LOG_ERR << "The program \"" << name << "\" lacks " << failed.size()
                << " of its files on this computer; nothing is sent to " << m_device->ip;
        return failed;
    }

    // The folder's name on the display is literally the space-encoded name.
    const std::string folderUrl =
        "ftp://" + m_device->ip + "/program/" + CProgramTexts::EncodeName(name) + ".files";
    // One login for the listing, the folder and every file.
    CFtpSession ftp;
    // Lost connections in a row: after the first, the next operation logs in
    // again; when that one loses it too, the display is taken as gone.
    int lostInARow = 0;
    // Called right after each FTP operation: a lost connection extends the run, and any other
    // outcome resets it to 0.
    const auto noteConnection = [&ftp, &lostInARow] {
        lostInARow = ftp.ConnectionLost() ? lostInARow + 1 : 0;
    };
    // lost, lost gives 2 and the display counts as gone; lost, answered, lost gives only 1.
    const auto displayGone = [&lostInARow] { return lostInARow >= 2; };
    const std::vector<std::string> entries = ftp.ListFolder(folderUrl);
    noteConnection();
    // Digest -> the entry of the display's folder stored under it.
    std::map<std::string, std::string> present;
    // An empty listing (a missing folder, an empty one, or a failed listing) leads to a create
    // attempt. Its result is not checked; the uploads show whether the folder is usable.
    if (entries.empty()) {
        ftp.CreateFolder(folderUrl);
        noteConnection();
    }
    for (const std::string& entry : entries) {
        // Keyed by each entry's title. emplace keeps the first entry when two entries share a
        // title.
        present.emplace(CGlobalUtils::GetFileTitle(entry), entry);
    }

    for (int index = 0; index < count; ++index) {
        const ProgramItem& item = program.items[static_cast<size_t>(index)];
        // Stopped: not a request more, so the display's lane is free at once.
        if (stop != nullptr && stop->cancel.IsCancelled()) {
            failed.push_back(item.path);
            continue;
        }
        // An empty digest names no stored file. A transfer that broke off can
        // leave part of a file under its final name: only a file of the whole
        // size counts as there.
        if (const auto stored = item.md5.empty() ? present.end() : present.find(item.md5);
            stored != present.end() && !displayGone()) {
            const int64_t remoteSize = ftp.FileSize(stored->second);
            noteConnection();
            // Equal sizes skip the upload; any other size falls through to a fresh upload.
            if (remoteSize == sizes[static_cast<size_t>(index)]) {
                continue;
            }
        }
        // Once the display is gone, remaining items are recorded as not sent without a request.
        if (displayGone()) {
            failed.push_back(item.path);
            continue;
        }
        const std::string local = CGlobalUtils::JoinPath(assets, item.path);
        const std::string remote =
            folderUrl + "/" + CProgramTexts::StoredAssetName(local, item.md5);
        if (progress != nullptr) {
            // The file index is zero-based, out of count.
            progress->SetCurrentFile(index, count);
        }
        const CFtpSession::Upload upload = ftp.UploadFile(remote, local, progress);
        // Only Sent counts as delivered; noting the connection here also resets the run of losses.
        if (upload == CFtpSession::Upload::Sent) {
            noteConnection();
            continue;
        }
        failed.push_back(item.path);
        // Outcomes other than Sent and Failed are recorded as not sent, but they are neither
        // counted for the connection nor cleaned up.
        if (upload == CFtpSession::Upload::Failed) {
            noteConnection();
            // Part of the file may be there under its final name; the size
            // check of the next upload would also catch it.
            if (!displayGone()) {
                // Removing the partial file is best effort, and a lost connection during the
                // removal still counts.
                ftp.RemoveFile(remote);
                noteConnection();
            }
        }
    }
    if (displayGone()) {
        LOG_ERR << "The upload to " << m_device->ip << " stopped: the display does not answer.";
        if (stop != nullptr) {
            // Set only when a stop was given; the list of files not sent is returned either way.
            stop->displayGone = true;
        }
    }
    return failed;
}
