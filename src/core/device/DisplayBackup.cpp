// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/DisplayBackup.h"

#include "core/device/SettingRules.h"
#include "core/util/GlobalUtils.h"
#include "core/util/Utf8.h"

#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest text of one value: names, serials, addresses and program names of
// a display are far shorter.
constexpr size_t kMaxText = 4096;
// Upper bound of each number in "dimension" and "offset"; the target display's own limits are
// checked later, by OutOfBounds.
constexpr int32_t kMaxPixels = 65535;
// A fleet of thousands of displays with hundreds of programs each.
constexpr size_t kMaxValues = 4000000;
// Start of every reason for a file that is a backup but cannot be used.
constexpr const char* kDamaged = "the backup file is damaged";

// Serials are compared through this, so "ab12" and "AB12" name one display, both in the duplicate
// check and in Find.
std::string Upper(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Each program keeps only name, md5 and size; size goes out as a 64-bit JSON integer.
Json::Value ProgramsJson(const std::vector<BackupProgram>& programs)
{
    Json::Value list(Json::arrayValue);
    for (const BackupProgram& program : programs) {
        Json::Value entry;
        entry["name"] = program.name;
        entry["md5"] = program.md5;
        entry["size"] = static_cast<Json::Int64>(program.size);
        list.append(entry);
    }
    return list;
}

// The kind is written as its name and read back by KindOf; operstate is not written, and
// ReadInterface clears it.
Json::Value NetworkJson(const std::vector<NetworkInterface>& network)
{
    Json::Value list(Json::arrayValue);
    for (const NetworkInterface& n : network) {
        Json::Value entry;
        entry["kind"] = NetworkKindName(n.kind);
        entry["type"] = n.type;
        entry["enabled"] = n.enabled;
        entry["ip"] = n.ip;
        entry["mask"] = n.mask;
        entry["gateway"] = n.gateway;
        entry["ssid"] = n.ssid;
        entry["channel"] = n.channel;
        list.append(entry);
    }
    return list;
}

// Reads the members of one JSON object, each optional, and keeps the first
// reason to refuse it.
class Reader
{
public:
    // Holds a reference to the object, which must outlive the reader; only the first refusal is
    // kept, prefixed with where.
    Reader(const Json::Value& object, std::string where)
        : m_object(object), m_where(std::move(where))
    {
    }

    const std::string& Error() const { return m_error; }
    bool Ok() const { return m_error.empty(); }

    // A member set to null counts as present, so it reaches the type checks and is refused rather
    // than skipped.
    bool Has(const char* key) const { return m_object.isMember(key); }

    // Names the object in later reasons, once it is known which it is.
    void Rename(std::string where) { m_where = std::move(where); }

    // Refuses the member with the reason a rule gave, if it gave one.
    void Check(const char* key, const std::string& reason)
    {
        // An empty reason means the rule passed.
        if (!reason.empty()) {
            Refuse(std::string("\"") + key + "\": " + reason);
        }
    }

    void Refuse(const std::string& why)
    {
        // Later refusals are dropped, so the message names the first problem met in reading order.
        if (m_error.empty()) {
            m_error = m_where + ": " + why;
        }
    }

    // A missing member leaves out unset, and a refused one leaves it as it was.
    void Text(const char* key, std::optional<std::string>& out)
    {
        if (!Has(key)) {
            return;
        }
        const Json::Value& value = m_object[key];
        if (!value.isString() || value.asString().size() > kMaxText || !IsUtf8(value.asString())) {
            Refuse(std::string("\"") + key + "\" is not a UTF-8 text of at most " +
                   std::to_string(kMaxText) + " bytes");
            return;
        }
        out = value.asString();
    }

    void Text(const char* key, std::string& out)
    {
        std::optional<std::string> value;
        Text(key, value);
        // Here a missing or refused member gives "", so the field never keeps an earlier value.
        out = value.value_or("");
    }

    void Flag(const char* key, bool& out)
    {
        // A missing flag leaves out unchanged, so the field keeps its default.
        if (!Has(key)) {
            return;
        }
        if (!m_object[key].isBool()) {
            Refuse(std::string("\"") + key + "\" is neither true nor false");
            return;
        }
        out = m_object[key].asBool();
    }

    void Number(const char* key, int32_t low, int32_t high, std::optional<int32_t>& out)
    {
        if (!Has(key)) {
            return;
        }
        const Json::Value& value = m_object[key];
        // Bounds are inclusive, and true or false is refused as a number.
        if (value.isBool() || !value.isInt() || value.asInt() < low || value.asInt() > high) {
            Refuse(std::string("\"") + key + "\" is not a whole number from " +
                   std::to_string(low) + " to " + std::to_string(high));
            return;
        }
        out = value.asInt();
    }

    // A member {"a": N, "b": N} of two numbers, both or neither.
    void Pair(const char* key, const char* a, const char* b, int32_t high,
              std::optional<int32_t>& first, std::optional<int32_t>& second)
    {
        if (!Has(key)) {
            return;
        }
        const Json::Value& value = m_object[key];
        if (!value.isObject()) {
            Refuse(std::string("\"") + key + "\" is not an object");
            return;
        }
        // The inner reader's reasons name the pair after the outer object, such as the display
        // followed by "dimension".
        Reader inner(value, m_where + ": \"" + key + "\"");
        inner.Number(a, 0, high, first);
        inner.Number(b, 0, high, second);
        // When reading succeeds, first and second are both set or both unset: {"width": 10} alone
        // is refused.
        if (inner.Ok() && (!first || !second)) {
            inner.Refuse(std::string("needs both \"") + a + "\" and \"" + b + "\"");
        }
        // The inner reason is copied only when the outer reader has none, keeping the
        // first-problem rule.
        if (!inner.Ok() && Ok()) {
            m_error = inner.Error();
        }
    }

    // An array member whose elements are objects, each read by `each`.
    template <typename T>
    void List(const char* key, std::optional<std::vector<T>>& out,
              const std::function<void(Reader&, T&)>& each)
    {
        if (!Has(key)) {
            return;
        }
        const Json::Value& value = m_object[key];
        if (!value.isArray()) {
            Refuse(std::string("\"") + key + "\" is not a list");
            return;
        }
        std::vector<T> items;
        // Reading stops at the first refused element and out stays unset, so a partly read list
        // never reaches the caller.
        for (Json::ArrayIndex i = 0; i < value.size() && Ok(); ++i) {
            if (!value[i].isObject()) {
                Refuse(std::string("\"") + key + "\" holds something that is not an object");
                return;
            }
            // Each element's reasons name its index, such as "displays"[3], until ReadEntry
            // renames the reader after the serial.
            Reader item(value[i], m_where + ": \"" + key + "\"[" + std::to_string(i) + "]");
            T record;
            each(item, record);
            if (!item.Ok()) {
                m_error = item.Error();
                return;
            }
            items.push_back(std::move(record));
        }
        out = std::move(items);
    }

private:
    const Json::Value& m_object;
    std::string m_where;
    std::string m_error;
};

// The reverse of NetworkKindName over the four named kinds; any other name gives
// NETWORK_KIND_UNKNOWN.
int32_t KindOf(const std::string& name)
{
    for (int32_t kind : {NETWORK_KIND_ACCESS_POINT, NETWORK_KIND_WIFI_CLIENT, NETWORK_KIND_LAN_DHCP,
                         NETWORK_KIND_LAN_STATIC}) {
        if (name == NetworkKindName(kind)) {
            return kind;
        }
    }
    return NETWORK_KIND_UNKNOWN;
}

void ReadProgram(Reader& reader, BackupProgram& program)
{
    std::optional<std::string> name;
    reader.Text("name", name);
    // A program needs a non-empty name; md5 and size are optional, and missing ones give "" and 0.
    if (reader.Ok() && (!name || name->empty())) {
        reader.Refuse("a program without a name");
    }
    program.name = name.value_or("");
    reader.Text("md5", program.md5);
    std::optional<int32_t> size;
    reader.Number("size", 0, std::numeric_limits<int32_t>::max(), size);
    program.size = size.value_or(0);
}

void ReadInterface(Reader& reader, NetworkInterface& n)
{
    std::optional<std::string> kind;
    reader.Text("kind", kind);
    n.kind = KindOf(kind.value_or(""));
    // A missing kind, or the text "unknown", leaves NETWORK_KIND_UNKNOWN without complaint; any
    // other unmatched name is refused.
    if (reader.Ok() && kind && n.kind == NETWORK_KIND_UNKNOWN && *kind != "unknown") {
        reader.Refuse("unknown network kind");
    }
    reader.Text("type", n.type);
    reader.Flag("enabled", n.enabled);
    reader.Text("ip", n.ip);
    reader.Text("mask", n.mask);
    reader.Text("gateway", n.gateway);
    reader.Text("ssid", n.ssid);
    std::optional<int32_t> channel;
    reader.Number("channel", 0, 255, channel);
    // A missing channel keeps the value the field already had.
    n.channel = channel.value_or(n.channel);
    n.operstate.clear();
    // Address rules run only when every member was read, so a type error is the reason reported,
    // not a rule that follows from it.
    if (!reader.Ok()) {
        return;
    }
    // What a restore writes takes the rules of the command that sets it;
    // the addresses it only shows are addresses all the same.
    const bool fixed = n.enabled && n.kind == NETWORK_KIND_LAN_STATIC;
    // For an enabled static LAN every address must be IPv4, even an empty one; otherwise only a
    // non-empty address is checked, so a DHCP entry with ip "" passes.
    for (const auto& [key, address] : {std::pair{"ip", &n.ip}, std::pair{"mask", &n.mask},
                                       std::pair{"gateway", &n.gateway}}) {
        if ((fixed || !address->empty()) && !CSettingRules::IsAddress(*address)) {
            reader.Check(key, "\"" + *address + "\" is not an IPv4 address");
        }
    }
    // The combined rule for address, mask and gateway is reported under "mask", and only once each
    // address has parsed.
    if (reader.Ok() && fixed) {
        reader.Check("mask", CSettingRules::StaticLan(n.ip, n.mask, n.gateway));
    }
    // Only an enabled access point has its channel checked; other kinds keep any channel from 0 to
    // 255.
    if (n.enabled && n.kind == NETWORK_KIND_ACCESS_POINT) {
        reader.Check("channel", CSettingRules::Channel(n.channel));
    }
}

void ReadEntry(Reader& reader, DisplayBackupEntry& e)
{
    std::optional<std::string> sn;
    reader.Text("sn", sn);
    // Without a serial the entry can be neither named nor matched, so reading stops here.
    if (reader.Ok() && (!sn || sn->empty())) {
        reader.Refuse("a display without a serial number");
    }
    e.sn = sn.value_or("");
    if (!reader.Ok()) {
        return;
    }
    // From here on, reasons name the display by its serial rather than by its place in the list.
    reader.Rename(std::string(kDamaged) + ": the display " + e.sn);
    reader.Text("model", e.model);
    reader.Text("ip", e.ip);
    if (reader.Ok() && !e.ip.empty() && !CSettingRules::IsAddress(e.ip)) {
        reader.Check("ip", "\"" + e.ip + "\" is not an IPv4 address");
    }
    reader.Text("name", e.name);
    // The name rule also gets the serial.
    if (reader.Ok() && e.name) {
        reader.Check("name", CSettingRules::Name(e.sn, *e.name));
    }
    reader.Number("brightness", 0, 255, e.brightness);
    // Any 32-bit value is read, so an unsuitable temperature is refused by the ColorTemp rule with
    // its own reason rather than by a bare range.
    reader.Number("colorTemp", std::numeric_limits<int32_t>::min(),
                  std::numeric_limits<int32_t>::max(), e.colorTemp);
    if (reader.Ok() && e.colorTemp) {
        reader.Check("colorTemp", CSettingRules::ColorTemp(*e.colorTemp));
    }
    reader.Text("input", e.input);
    if (reader.Ok() && e.input && *e.input != "hdmi" && *e.input != "dvi") {
        reader.Refuse("\"input\" is neither \"hdmi\" nor \"dvi\"");
    }
    reader.Pair("dimension", "width", "height", kMaxPixels, e.dimensionWidth, e.dimensionHeight);
    // After Pair both halves are set or neither, so testing the width suffices; Pair allows 0, but
    // a size needs both halves above 0, so 0x1080 is refused.
    if (reader.Ok() && e.dimensionWidth && (*e.dimensionWidth == 0 || *e.dimensionHeight == 0)) {
        reader.Refuse("\"dimension\" is not a size");
    }
    // Unlike a dimension, an offset of 0,0 is accepted.
    reader.Pair("offset", "x", "y", kMaxPixels, e.offsetX, e.offsetY);
    reader.Text("program", e.program);
    reader.List<BackupProgram>("programs", e.programs, ReadProgram);
    reader.List<NetworkInterface>("network", e.network, ReadInterface);
}

// Joins two halves for showing: 10,20 for an offset, 1920x1080 for a dimension; an unset half
// shows as 0.
std::string Shown(const std::optional<int32_t>& x, const std::optional<int32_t>& y, char joint)
{
    return std::to_string(x.value_or(0)) + joint + std::to_string(y.value_or(0));
}

std::string NetworkText(const NetworkInterface* n)
{
    // Interfaces are compared through this text, so only the kind and the members shown for it
    // count; a DHCP LAN shows its kind alone, and its addresses never make a difference.
    if (n == nullptr) {
        return "no enabled interface";
    }
    std::string text = NetworkKindName(n->kind);
    if (n->kind == NETWORK_KIND_LAN_STATIC) {
        text += " " + n->ip + "/" + n->mask + " via " + n->gateway;
    } else if (n->kind == NETWORK_KIND_WIFI_CLIENT) {
        text += " ssid " + n->ssid;
    } else if (n->kind == NETWORK_KIND_ACCESS_POINT) {
        text += " ssid " + n->ssid + " channel " + std::to_string(n->channel);
    }
    return text;
}

// The document and nothing after it but white space: text behind it is no
// part of what this program wrote.
bool ParseWhole(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    // failIfExtra refuses any text after the document, and comments are refused too, so only plain
    // JSON passes.
    builder["failIfExtra"] = true;
    builder["allowComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        // No error text is collected: callers give their own reason.
        return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    } catch (const std::exception&) {
        // Nesting beyond the reader's stack limit.
        return false;
    }
}

} // namespace

std::string CDisplayBackup::ToText(const DisplayBackup& backup)
{
    Json::Value root;
    root["format"] = kFormat;
    root["version"] = kVersion;
    root["created"] = backup.created;
    // A reference into root, so the entries appended below land in the document.
    Json::Value& displays = root["displays"] = Json::Value(Json::arrayValue);
    for (const DisplayBackupEntry& e : backup.displays) {
        Json::Value entry;
        entry["sn"] = e.sn;
        entry["model"] = e.model;
        entry["ip"] = e.ip;
        // Optional members are written only when set, so reading the text back leaves the same
        // members unset.
        if (e.name) {
            entry["name"] = *e.name;
        }
        if (e.brightness) {
            entry["brightness"] = *e.brightness;
        }
        if (e.colorTemp) {
            entry["colorTemp"] = *e.colorTemp;
        }
        if (e.input) {
            entry["input"] = *e.input;
        }
        // Dimension and offset are written only with both halves, matching the both-or-neither
        // rule of Pair.
        if (e.dimensionWidth && e.dimensionHeight) {
            entry["dimension"]["width"] = *e.dimensionWidth;
            entry["dimension"]["height"] = *e.dimensionHeight;
        }
        if (e.offsetX && e.offsetY) {
            entry["offset"]["x"] = *e.offsetX;
            entry["offset"]["y"] = *e.offsetY;
        }
        if (e.program) {
            entry["program"] = *e.program;
        }
        if (e.programs) {
            entry["programs"] = ProgramsJson(*e.programs);
        }
        if (e.network) {
            entry["network"] = NetworkJson(*e.network);
        }
        displays.append(entry);
    }
    // Readable by a person who wants to check what a restore would write.
    return root.toStyledString();
}

std::string CDisplayBackup::FromText(const std::string& text, DisplayBackup& backup)
{
    const std::string damaged = kDamaged;
    // The tree of a file of tiny values would take many times its size.
    if (CGlobalUtils::JsonValuesAtMost(text) > kMaxValues) {
        return damaged + ": it holds more than " + std::to_string(kMaxValues) + " values";
    }
    Json::Value root;
    if (!ParseWhole(text, root) || !root.isObject()) {
        return damaged + ": it is not one JSON object (with nothing after it)";
    }
    // The format is checked before the version, so a JSON file of another kind is called no backup
    // rather than damaged.
    if (!root["format"].isString() || root["format"].asString() != kFormat) {
        return "the file is no display backup (its \"format\" is not \"" + std::string(kFormat) +
               "\")";
    }
    // Version 0, negatives, true and non-integers count as damage; a version above kVersion gets
    // its own message, as that file may be sound but newer.
    if (root["version"].isBool() || !root["version"].isInt() || root["version"].asInt() < 1) {
        return damaged + ": its \"version\" is not a whole number from 1";
    }
    if (root["version"].asInt() > kVersion) {
        return "the backup file has format version " + std::to_string(root["version"].asInt()) +
               ", written by a newer lumadesk-cli; this one reads version " +
               std::to_string(kVersion) + " only";
    }
    // Read into a local record and moved into backup only at the end, so on any refusal the
    // caller's backup is unchanged.
    Reader top(root, damaged);
    DisplayBackup read;
    top.Text("created", read.created);
    std::optional<std::vector<DisplayBackupEntry>> displays;
    // An empty list is accepted and gives a backup of no displays; when top is still Ok after
    // List, displays has been set, so the dereference below holds.
    if (!top.Has("displays")) {
        top.Refuse("it lists no displays");
    }
    top.List<DisplayBackupEntry>("displays", displays, ReadEntry);
    if (!top.Ok()) {
        return top.Error();
    }
    read.displays = std::move(*displays);
    std::vector<std::string> serials;
    for (const DisplayBackupEntry& e : read.displays) {
        serials.push_back(Upper(e.sn));
    }
    // Sorting puts equal serials side by side, so one adjacent_find finds any duplicate; it is
    // named in capitals, so "ab1" and "AB1" are reported as AB1.
    std::sort(serials.begin(), serials.end());
    if (const auto twice = std::adjacent_find(serials.begin(), serials.end());
        twice != serials.end()) {
        return damaged + ": it lists the display " + *twice + " twice";
    }
    backup = std::move(read);
    return "";
}

FileOpResult CDisplayBackup::CheckTarget(const std::string& path)
{
    struct stat info
    {
    };
    // lstat does not follow a link, so a symbolic link at the path is itself judged and refused; a
    // missing path passes, as the file will be created, and any other error fails with its system
    // message.
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? FileOpResult::Success()
                               : FileOpResult::Failure("the backup cannot be written to " + path +
                                                       ": " + std::strerror(errno));
    }
    // Only a regular file passes; every other type is named in the refusal.
    const char* what = S_ISREG(info.st_mode)                            ? nullptr
                       : S_ISLNK(info.st_mode)                          ? "a symbolic link"
                       : S_ISFIFO(info.st_mode)                         ? "a FIFO"
                       : S_ISDIR(info.st_mode)                          ? "a folder"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                        : "no regular file";
    if (what == nullptr) {
        return FileOpResult::Success();
    }
    return FileOpResult::Failure("the backup is not written to " + path + ": it is " + what +
                                 ", and only a regular file is replaced");
}

FileOpResult CDisplayBackup::Write(const std::string& path, const DisplayBackup& backup)
{
    if (FileOpResult target = CheckTarget(path); !target.Ok()) {
        return target;
    }
    // The target is checked first, so a link, folder, device or FIFO at the path is refused before
    // any writing.
    if (!CGlobalUtils::WriteStringToFile(path, ToText(backup), true)) {
        return FileOpResult::Failure("the backup could not be written to " + path);
    }
    return FileOpResult::Success();
}

FileOpResult CDisplayBackup::Read(const std::string& path, DisplayBackup& backup)
{
    std::error_code error;
    const int fd = CGlobalUtils::OpenRegularFile(path, error);
    if (fd < 0) {
        return FileOpResult::Failure("cannot read the backup file " + path + ": " +
                                     (error == std::errc::too_many_symbolic_link_levels
                                          ? std::string("it is a symbolic link")
                                          : error.message()));
    }
    std::string text;
    struct stat info
    {
    };
    // A size from fstat above kMaxFileBytes refuses the file before any read; if fstat fails, the
    // check inside the loop still bounds the text.
    bool tooLarge = ::fstat(fd, &info) == 0 && info.st_size > static_cast<off_t>(kMaxFileBytes);
    bool failed = false;
    char buffer[65536];
    while (!tooLarge && !failed) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        failed = got < 0;
        // 0 is end of file; any other negative count ends reading as a failure.
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        // The file may grow while it is read.
        tooLarge = text.size() > kMaxFileBytes;
    }
    ::close(fd);
    // tooLarge is tested before failed, so an oversized file is reported as such.
    if (tooLarge) {
        return FileOpResult::Failure("the backup file " + path + " is larger than " +
                                     std::to_string(kMaxFileBytes >> 20) + " MB: it is refused");
    }
    if (failed) {
        return FileOpResult::Failure("cannot read the backup file " + path);
    }
    // FromText's reason is prefixed with the path; backup changes only when FromText succeeds.
    if (std::string why = FromText(text, backup); !why.empty()) {
        return FileOpResult::Failure(path + ": " + why);
    }
    return FileOpResult::Success();
}

std::string CDisplayBackup::OutOfBounds(const DisplayBackupEntry& entry, const DeviceInfo& page)
{
    std::string reason;
    const char* key = "dimension";
    // Checked against the target display's page: dimension first, offset only when the dimension
    // passes, so at most one reason is given, under the key that failed; with neither set the
    // result is "".
    if (entry.dimensionWidth && entry.dimensionHeight) {
        reason = CSettingRules::Dimension(*entry.dimensionWidth, *entry.dimensionHeight, page);
    }
    if (reason.empty() && entry.offsetX && entry.offsetY) {
        key = "offset";
        reason = CSettingRules::Offset(*entry.offsetX, *entry.offsetY, page);
    }
    return reason.empty() ? reason
                          : std::string(kDamaged) + ": the display " + entry.sn + ": \"" + key +
                                "\": " + reason;
}

const DisplayBackupEntry* CDisplayBackup::Find(const DisplayBackup& backup, const std::string& sn)
{
    // Case-insensitive, first match; FromText has already refused duplicates under this same
    // comparison.
    const std::string key = Upper(sn);
    for (const DisplayBackupEntry& e : backup.displays) {
        if (Upper(e.sn) == key) {
            return &e;
        }
    }
    return nullptr;
}

const NetworkInterface*
CDisplayBackup::EnabledInterface(const std::vector<NetworkInterface>& network)
{
    // The first enabled interface is taken, and null when none is enabled.
    const auto found = std::find_if(network.begin(), network.end(),
                                    [](const NetworkInterface& n) { return n.enabled; });
    return found == network.end() ? nullptr : &*found;
}

std::vector<BackupDifference> CDisplayBackup::Differences(const DisplayBackupEntry& now,
                                                          const DisplayBackupEntry& wanted,
                                                          bool network)
{
    std::vector<BackupDifference> differences;
    // A member held on only one side is no difference, as only values both sides hold are
    // compared: brightness 128 now and 200 wanted gives {"brightness", "128", "200"}.
    const auto text = [&](const char* key, const std::optional<std::string>& a,
                          const std::optional<std::string>& b) {
        if (a && b && *a != *b) {
            differences.push_back({key, *a, *b});
        }
    };
    const auto number = [&](const char* key, const std::optional<int32_t>& a,
                            const std::optional<int32_t>& b) {
        if (a && b && *a != *b) {
            differences.push_back({key, std::to_string(*a), std::to_string(*b)});
        }
    };
    text("name", now.name, wanted.name);
    number("brightness", now.brightness, wanted.brightness);
    // The key here is "colortemp", not the file's "colorTemp".
    number("colortemp", now.colorTemp, wanted.colorTemp);
    text("input", now.input, wanted.input);
    // Testing offsetX on both sides suffices, since both halves are set or neither; the offsets
    // differ when either half does.
    if (now.offsetX && wanted.offsetX &&
        (now.offsetX != wanted.offsetX || now.offsetY != wanted.offsetY)) {
        differences.push_back({"offset", Shown(now.offsetX, now.offsetY, ','),
                               Shown(wanted.offsetX, wanted.offsetY, ',')});
    }
    // Programs first: the one to play may be among those missing.
    if (now.programs && wanted.programs) {
        // Programs are matched by exact name; programs on the display that the backup lacks are
        // not reported.
        for (const BackupProgram& program : *wanted.programs) {
            const bool held =
                std::any_of(now.programs->begin(), now.programs->end(),
                            [&program](const BackupProgram& p) { return p.name == program.name; });
            if (!held) {
                differences.push_back({"programs", "missing", program.name});
            }
        }
    }
    // A display that played nothing is not stopped: there is no request for it.
    if (wanted.program && !wanted.program->empty()) {
        text("program", now.program, wanted.program);
    }
    if (now.dimensionWidth && wanted.dimensionWidth &&
        (now.dimensionWidth != wanted.dimensionWidth ||
         now.dimensionHeight != wanted.dimensionHeight)) {
        differences.push_back({"dimension", Shown(now.dimensionWidth, now.dimensionHeight, 'x'),
                               Shown(wanted.dimensionWidth, wanted.dimensionHeight, 'x')});
    }
    if (network && now.network && wanted.network) {
        const NetworkInterface* a = EnabledInterface(*now.network);
        const NetworkInterface* b = EnabledInterface(*wanted.network);
        // There is no difference when the backup has no enabled interface or its kind is unknown;
        // otherwise the two texts are compared, and a display with none enabled shows "no enabled
        // interface" on the left.
        if (b != nullptr && b->kind != NETWORK_KIND_UNKNOWN && NetworkText(a) != NetworkText(b)) {
            differences.push_back({"network", NetworkText(a), NetworkText(b)});
        }
    }
    return differences;
}
