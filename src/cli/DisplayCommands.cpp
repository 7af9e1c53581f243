// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/DisplayCommands.h"

#include "cli/CliOutput.h"
#include "core/app/ProgressSink.h"
#include "core/device/Brightness.h"
#include "core/device/SettingRules.h"
#include "core/net/FactoryReset.h"
#include "core/net/TerminalInterface.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

namespace {

// The display's clock text, local time.
constexpr const char* kClockFormat = "%Y-%m-%d %H:%M:%S";
// How far the clock read back may be from the one sent: the display's
// clock runs on meanwhile.
constexpr long kClockTolerance = 60;

bool ParseInt(const std::string& text, int32_t& value)
{
    // from_chars takes no leading '+' or spaces, and the text must be used up. "12" parses, while
    // "12a", " 12" and "" do not. "-5" parses, so callers check the range themselves.
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && next == end && !text.empty();
}

// A program on a display as both `show` and `program list` print it.
Json::Value ProgramJson(const DeviceProgram& program)
{
    Json::Value entry;
    entry["name"] = program.shortName;
    entry["source"] = program.source;
    entry["size"] = program.size;
    entry["md5"] = program.md5;
    entry["playing"] = program.playing;
    return entry;
}

std::string Size(int32_t width, int32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

Json::Value SizeJson(int32_t width, int32_t height)
{
    Json::Value size;
    size["width"] = width;
    size["height"] = height;
    return size;
}

void Report(TargetResult& result, const SetAssignment& a, bool ok, const std::string& failure,
            bool skipped = false)
{
    // One entry per assignment, in the order given. "skipped" tells a cascade member's pass-over
    // apart from real success.
    Json::Value entry;
    entry["key"] = a.key;
    entry["value"] = a.value;
    entry["ok"] = ok;
    entry["skipped"] = skipped;
    if (!ok) {
        entry["error"] = failure;
    }
    result.json["results"].append(entry);
    // The value goes through Shown for the reader's line. The JSON above keeps it raw.
    const std::string assignment = a.key + "=" + Shown(a.value);
    if (!ok) {
        result.Fail(assignment + ": " + failure);
    } else {
        result.lines.push_back(result.label + ": " + assignment +
                               (skipped ? ": skipped (cascade member)" : ": ok"));
    }
}

// Whether the display answers at all: an empty program list means nothing
// without it.
bool Answers(CTerminalInterface& terminal)
{
    int32_t brightness = 0;
    int32_t colorTemp = 0;
    // A successful brightness read is the cheapest proof that the display is there. The values
    // themselves are thrown away.
    return terminal.GetBrightnessAndColorTemp(brightness, colorTemp);
}

// Why the display refused to act on a program, when its list tells: it
// has no program of that name, and these are the ones it has.
std::string ProgramRefusal(CTerminalInterface& terminal, const std::string& name,
                           const std::string& refused)
{
    const std::vector<DeviceProgram> programs = terminal.ListDevicePrograms();
    // An empty list only means something if the display also answers the brightness read. If it
    // does not, the refusal is put down to silence.
    if (programs.empty() && !Answers(terminal)) {
        return "the display does not answer";
    }
    std::string names;
    for (const DeviceProgram& program : programs) {
        // System programs are neither matched against the name nor offered to the user.
        if (program.system) {
            continue;
        }
        // The display does have a program of that name, so the caller's own reason stands. The
        // match is exact, so case counts.
        if (program.shortName == name) {
            return refused;
        }
        names += (names.empty() ? "\"" : ", \"") + Shown(program.shortName) + "\"";
    }
    // For programs "a" and "b", asking for "c" gives: the display has no program "c" (it has "a",
    // "b").
    return "the display has no program \"" + Shown(name) + "\" (" +
           (names.empty() ? std::string("it has none") : "it has " + names) + ")";
}

// The computer's local time as the display takes it, and the zone as whole
// hours east of UTC (the display knows no other; the time itself is exact).
void LocalClock(std::string& time, int32_t& zone)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills tm_gmtoff, the zone's offset in seconds east of UTC, which the zone below
    // is taken from.
    localtime_r(&now, &local);
    char text[32] = "";
    std::strftime(text, sizeof text, kClockFormat, &local);
    time = text;
    // Dividing drops the fraction toward zero, so +5:30 (19800 s) gives 5 and -3:30 gives -3.
    // Zones beyond ±12 hours are held at 12 or -12.
    zone = static_cast<int32_t>(std::clamp<long>(local.tm_gmtoff / 3600, -12, 12));
}

// Seconds between two clock texts; nullopt when either is not one.
std::optional<long> ClockDifference(const std::string& a, const std::string& b)
{
    std::tm first{};
    std::tm second{};
    const char* endA = strptime(a.c_str(), kClockFormat, &first);
    const char* endB = strptime(b.c_str(), kClockFormat, &second);
    // Both texts must be used up by the format. A reply with extra characters, or an empty one, is
    // not a clock.
    if (endA == nullptr || *endA != '\0' || endB == nullptr || *endB != '\0') {
        return std::nullopt;
    }
    // Both texts are read as UTC on purpose. They name the same local wall time, so the zone
    // cancels out and only the seconds between them remain.
    return static_cast<long>(timegm(&first) - timegm(&second));
}

// Sets the display's clock to the computer's and reads it back.
bool SetClock(CTerminalInterface& terminal, std::string& failure)
{
    std::string time;
    int32_t zone = 0;
    LocalClock(time, zone);
    // The set call's result is not checked. Success is judged only by reading the clock back.
    terminal.SetRtc(time, zone, 0, 0);
    Json::Value reply;
    // A reply that is not a JSON object is taken as no answer.
    if (!CGlobalUtils::ParseJson(terminal.GetRtc(), reply) || !reply.isObject()) {
        failure = "the display does not answer";
        return false;
    }
    const std::string now = CGlobalUtils::GetJsonString(reply, "time", "");
    const std::optional<long> difference = ClockDifference(now, time);
    // The reading may drift up to kClockTolerance seconds either way. An unreadable time fails
    // just like one too far off.
    if (!difference || std::labs(*difference) > kClockTolerance) {
        failure = "the display reports the time \"" + Shown(now) + "\" instead of " + time;
        return false;
    }
    return true;
}

// Where the factory reset reports: only its final message is kept.
class CResetMessage : public IProgressSink
{
public:
    void ReportProgress(int value, const std::string& text) override
    {
        // Interim progress is dropped. Only the text sent with PROGRESS_FINISHED is kept as the
        // reset's outcome.
        if (value == PROGRESS_FINISHED) {
            message = text;
        }
    }
    std::string message;
};

} // namespace

std::string CDisplayCommands::ParseAssignment(const std::string& text, SetAssignment& out)
{
    // The split is at the first '=', so "name=a=b" gives the key "name" and the value "a=b".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return "expected KEY=VALUE, got \"" + text + "\"";
    }
    out.key = text.substr(0, equals);
    out.value = text.substr(equals + 1);
    // Each known key returns "" when the value is usable, and otherwise a reason the user can
    // read. Values are only checked for form here; the display is not contacted.
    if (out.key == "name") {
        return out.value.empty() ? "name= needs a name" : "";
    }
    if (out.key == "program") {
        return out.value.empty() ? "program= needs a program name" : "";
    }
    if (out.key == "brightness") {
        // The percentage is stored in number. Set turns it into the display's own brightness
        // scale.
        return ParseInt(out.value, out.number) && out.number >= 0 && out.number <= 100
                   ? ""
                   : "brightness= takes a percentage from 0 to 100";
    }
    if (out.key == "colortemp") {
        // CSettingRules::ColorTemp returns an empty text when the kelvin value is in range.
        return ParseInt(out.value, out.number) && CSettingRules::ColorTemp(out.number).empty()
                   ? ""
                   : "colortemp= takes kelvin from " +
                         std::to_string(CSettingRules::kMinColorTemp) + " to " +
                         std::to_string(CSettingRules::kMaxColorTemp);
    }
    if (out.key == "input") {
        return out.value == "hdmi" || out.value == "dvi" ? "" : "input= takes hdmi or dvi";
    }
    if (out.key == "offset") {
        // "10,20" sets number to 10 and y to 20. "10,20,30" fails, because "20,30" is not one
        // whole number, and so does a negative part.
        const size_t comma = out.value.find(',');
        return comma != std::string::npos && ParseInt(out.value.substr(0, comma), out.number) &&
                       ParseInt(out.value.substr(comma + 1), out.y) && out.number >= 0 && out.y >= 0
                   ? ""
                   : "offset= takes X,Y (two whole numbers, 0 or more)";
    }
    if (out.key == "clock") {
        return out.value == "now" ? "" : "clock= takes now (the computer's clock)";
    }
    // Keys are matched exactly, so "Brightness" lands here as unknown.
    return "unknown key \"" + out.key +
           "\" (known: name, brightness, colortemp, input, offset, program, clock)";
}

void CDisplayCommands::Info(CliTarget& target, TargetResult& result)
{
    DeviceItem& d = target.device;
    CTerminalInterface terminal(d);
    int32_t brightness = 0;
    int32_t colorTemp = 0;
    // This first read decides whether the display answers. The reads after it are not checked one
    // by one.
    if (!terminal.GetBrightnessAndColorTemp(brightness, colorTemp)) {
        result.Fail("the display does not answer");
        return;
    }
    // The device record is updated as it goes, so DisplayJson and the lines below show what was
    // just read.
    d.brightness = brightness;
    d.colorTemp = colorTemp;
    d.inputMode = terminal.GetInputMode();
    terminal.GetDimension(d.dimensionWidth, d.dimensionHeight);
    terminal.GetSendingCardDimension(d.sendingCardWidth, d.sendingCardHeight);
    terminal.GetSendingCardStart(d.startX, d.startY);
    d.programs = terminal.ListDevicePrograms();
    const std::vector<NetworkInterface> network = terminal.GetNetworkStatus();

    Json::Value& j = result.json;
    j["page"] = DisplayJson(d);
    j["brightness"] = brightness;
    j["brightnessPercent"] = BrightnessToPercent(brightness);
    j["colorTemp"] = colorTemp;
    // Input mode 2 is shown as hdmi, and every other value as dvi.
    j["input"] = d.inputMode == 2 ? "hdmi" : "dvi";
    j["dimension"] = SizeJson(d.dimensionWidth, d.dimensionHeight);
    j["sendingCard"] = SizeJson(d.sendingCardWidth, d.sendingCardHeight);
    j["offset"]["x"] = d.startX;
    j["offset"]["y"] = d.startY;
    Json::Value& programs = j["programs"] = Json::Value(Json::arrayValue);
    std::string programLine;
    for (const DeviceProgram& program : d.programs) {
        // System programs are left out of both the JSON and the reader's line.
        if (program.system) {
            continue;
        }
        programs.append(ProgramJson(program));
        programLine += (programLine.empty() ? "" : ", ") + Shown(program.shortName) +
                       (program.playing ? " (playing)" : "");
    }
    Json::Value& interfaces = j["network"] = Json::Value(Json::arrayValue);
    std::vector<std::string> networkLines;
    for (const NetworkInterface& n : network) {
        Json::Value entry;
        entry["kind"] = NetworkKindName(n.kind);
        entry["type"] = n.type;
        entry["enabled"] = n.enabled;
        entry["operstate"] = n.operstate;
        entry["ip"] = n.ip;
        entry["mask"] = n.mask;
        entry["gateway"] = n.gateway;
        entry["mac"] = n.mac;
        entry["ssid"] = n.ssid;
        interfaces.append(entry);
        networkLines.push_back("  network:      " + std::string(NetworkKindName(n.kind)) +
                               (n.enabled ? " (enabled) " : " (disabled) ") + Shown(n.operstate) +
                               (n.ip.empty() ? "" : " " + Shown(n.ip + "/" + n.mask)) +
                               (n.ssid.empty() ? "" : " ssid " + Shown(n.ssid)));
    }

    // The label stands alone as a heading, and the indented lines after it describe the display.
    // Network lines come last.
    result.lines.push_back(result.label);
    result.lines.push_back("  name:         " + Shown(d.name));
    result.lines.push_back("  model:        " + Shown(d.model) + ", " + Size(d.width, d.height) +
                           ", controller " + Shown(d.controller) + ", " +
                           std::to_string(d.port_count) + " ports");
    result.lines.push_back("  connection:   " + std::string(ConnectionName(d.connectionType)));
    result.lines.push_back("  brightness:   " + std::to_string(BrightnessToPercent(brightness)) +
                           " % (" + std::to_string(brightness) + ")");
    result.lines.push_back("  colour temp.: " + std::to_string(colorTemp) + " K");
    result.lines.push_back("  input:        " + std::string(d.inputMode == 2 ? "hdmi" : "dvi"));
    result.lines.push_back("  dimension:    " + Size(d.dimensionWidth, d.dimensionHeight));
    result.lines.push_back("  sending card: " + Size(d.sendingCardWidth, d.sendingCardHeight) +
                           ", offset " + std::to_string(d.startX) + "," + std::to_string(d.startY));
    result.lines.push_back("  programs:     " + (programLine.empty() ? "none" : programLine));
    result.lines.insert(result.lines.end(), networkLines.begin(), networkLines.end());
}

void CDisplayCommands::Set(CliTarget& target, const std::vector<SetAssignment>& assignments,
                           TargetResult& result)
{
    CTerminalInterface terminal(target.device);
    // Set up before the loop, so that no assignments still give an empty "results" array.
    result.json["results"] = Json::Value(Json::arrayValue);
    for (const SetAssignment& a : assignments) {
        // Cascade members after the first take neither the program nor the input. They are
        // reported as skipped and ok.
        if ((a.key == "program" || a.key == "input") && !target.lead) {
            Report(result, a, true, "", true);
            continue;
        }
        bool ok = false;
        // This default reason stands for keys whose set call alone decides success, such as name
        // and input.
        std::string failure = "the display did not accept it";
        if (a.key == "name") {
            if (std::string refused = CSettingRules::Name(target.device.sn, a.value);
                !refused.empty()) {
                failure = refused;
            } else {
                ok = terminal.SetTerminalName(a.value);
            }
        } else if (a.key == "program") {
            ok = terminal.ActivateLanProgram(a.value);
            if (!ok) {
                // ProgramRefusal may replace the reason with the display's silence or with the
                // list of programs it really has.
                failure = ProgramRefusal(terminal, a.value, failure);
            }
        } else if (a.key == "input") {
            ok = a.value == "hdmi" ? terminal.SetInputModeHdmi() : terminal.SetInputModeDvi();
        } else if (a.key == "brightness" || a.key == "colortemp") {
            const bool isBrightness = a.key == "brightness";
            // Brightness is compared on the display's own scale. A percentage of 50 is turned into
            // that raw value, and the read-back must equal it exactly.
            const int32_t wanted = isBrightness ? PercentToBrightness(a.number) : a.number;
            // The set call's result is ignored. Only the read-back below decides ok.
            isBrightness ? terminal.SetBrightness(wanted) : terminal.SetColorTemp(wanted);
            int32_t brightness = -1;
            int32_t colorTemp = -1;
            if (!terminal.GetBrightnessAndColorTemp(brightness, colorTemp)) {
                failure = "the display does not answer";
            } else {
                const int32_t now = isBrightness ? brightness : colorTemp;
                ok = now == wanted;
                // The reason is built even on success, but Report uses it only when ok is false.
                failure = "the display reports " + std::to_string(now) + " instead of " +
                          std::to_string(wanted);
            }
        } else if (a.key == "clock") {
            ok = SetClock(terminal, failure);
        } else if (a.key == "offset") {
            // As with brightness, the offset counts as set only when the read-back gives both
            // coordinates sent.
            terminal.SetSendingCardStart(a.number, a.y);
            int32_t x = -1;
            int32_t y = -1;
            terminal.GetSendingCardStart(x, y);
            ok = x == a.number && y == a.y;
            failure =
                "the display reports the offset " + std::to_string(x) + "," + std::to_string(y);
        }
        Report(result, a, ok, failure);
    }
}

void CDisplayCommands::ListPrograms(CliTarget& target, TargetResult& result)
{
    CTerminalInterface terminal(target.device);
    bool refused = false;
    const std::vector<DeviceProgram> programs = terminal.ListDevicePrograms(&refused);
    // A list longer than kMaxDevicePrograms is refused as a whole. That is reported before any
    // empty-list check, since the list returned is not a real one.
    if (refused) {
        result.Fail("the display lists more than " +
                    std::to_string(CTerminalInterface::kMaxDevicePrograms) +
                    " programs: its list is refused");
        return;
    }
    // The display answered with no programs, as opposed to not answering at all.
    if (programs.empty() && !Answers(terminal)) {
        result.Fail("the display does not answer");
        return;
    }
    Json::Value& list = result.json["programs"] = Json::Value(Json::arrayValue);
    for (const DeviceProgram& program : programs) {
        if (program.system) {
            continue;
        }
        list.append(ProgramJson(program));
        result.lines.push_back(result.label + ": " + Shown(program.shortName) + "\t" +
                               Shown(program.source) + (program.playing ? "\tplaying" : ""));
    }
    // list holds only non-system programs, so a display with only system programs also reads "no
    // programs".
    if (list.empty()) {
        result.lines.push_back(result.label + ": no programs");
    }
}

void CDisplayCommands::Upload(CliTarget& target, const std::string& name, const std::string& text,
                              IUploadProgress* progress, TargetResult& result)
{
    // Cascade members are passed over before any connection is made, and the result stays ok.
    if (!target.lead) {
        result.lines.push_back(result.label + ": skipped (cascade member)");
        return;
    }
    CTerminalInterface terminal(target.device);
    // Checked first, so a silent display fails with one clear reason instead of every file failing
    // to send.
    if (!Answers(terminal)) {
        result.Fail("the display does not answer");
        return;
    }
    // The assets are sent before the program text, and any file that failed stops the upload
    // before the text is posted.
    if (const std::vector<std::string> failed = terminal.UploadProgramAssets(name, progress);
        !failed.empty()) {
        std::string files;
        for (const std::string& file : failed) {
            files += (files.empty() ? "\"" : ", \"") + Shown(file) + "\"";
        }
        result.Fail("these files of \"" + Shown(name) + "\" were not sent: " + files);
        return;
    }
    // The display takes a moment to settle the last asset before the text.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The program text is posted under the name plus ".vsn".
    if (!terminal.PostProgramText(name + ".vsn", text)) {
        result.Fail("the display did not accept the program text of \"" + Shown(name) + "\"");
        return;
    }
    result.lines.push_back(result.label + ": uploaded " + Shown(name));
}

void CDisplayCommands::Activate(CliTarget& target, const std::string& name, TargetResult& result)
{
    CTerminalInterface terminal(target.device);
    // A cascade member is skipped without being asked anything, even though a terminal was built
    // for it.
    if (!target.lead) {
        result.lines.push_back(result.label + ": skipped (cascade member)");
    } else if (terminal.ActivateLanProgram(name)) {
        result.lines.push_back(result.label + ": playing " + Shown(name));
    } else {
        result.Fail(
            ProgramRefusal(terminal, name, "the display did not activate \"" + Shown(name) + "\""));
    }
}

void CDisplayCommands::Delete(CliTarget& target, const std::string& name, TargetResult& result)
{
    CTerminalInterface terminal(target.device);
    // The delete follows the same pattern as Activate: non-lead members are skipped, and a refusal
    // is explained by looking at the program list.
    if (!target.lead) {
        result.lines.push_back(result.label + ": skipped (cascade member)");
    } else if (terminal.DeleteLanProgram(name)) {
        result.lines.push_back(result.label + ": deleted " + Shown(name));
    } else {
        result.Fail(
            ProgramRefusal(terminal, name, "the display did not delete \"" + Shown(name) + "\""));
    }
}

void CDisplayCommands::ChangeNetwork(CliTarget& target, const NetworkChange& change,
                                     TargetResult& result)
{
    CTerminalInterface terminal(target.device);
    // Stays kRefused if the mode matches no case, which reports as not accepted.
    NetworkWrite write = NetworkWrite::kRefused;
    switch (change.mode) {
    case NetworkChange::Mode::Dhcp:
        write = terminal.SetLanDhcp();
        break;
    case NetworkChange::Mode::Static:
        write = terminal.SetLanStatic(change.ip, change.mask, change.gateway);
        break;
    case NetworkChange::Mode::WifiClient:
        write = terminal.SetWifiClient(change.ssid, change.password);
        break;
    case NetworkChange::Mode::Hotspot:
        write = terminal.SetWifiAp(change.ssid, change.password, change.channel);
        break;
    }
    // Scripts see "accepted" even when it is false. The failure text then tells an unread state
    // from a refusal.
    result.json["accepted"] = write == NetworkWrite::kAccepted;
    if (write == NetworkWrite::kAccepted) {
        result.lines.push_back(result.label + ": network settings accepted");
    } else if (write == NetworkWrite::kUnread) {
        // kUnread means the current settings could not be read, and nothing was written.
        result.Fail("the current network settings could not be read; nothing was changed");
    } else {
        result.Fail("the display did not accept the network settings");
    }
}

void CDisplayCommands::Identify(CliTarget& target, TargetResult& result)
{
    CTerminalInterface terminal(target.device);
    // The display is asked to show the name and serial its record holds, so a name changed on the
    // display afterwards is not seen here.
    if (!terminal.ShowIdentity(target.device.name, target.device.sn)) {
        result.Fail("the display did not show its identity");
        return;
    }
    result.lines.push_back(result.label + ": showing \"" + Shown(target.device.name) + "\" and " +
                           Shown(target.device.sn));
}

void CDisplayCommands::TestPattern(CliTarget& target, const std::string& colour,
                                   const std::string& program, TargetResult& result)
{
    CTerminalInterface terminal(target.device);
    // "off" switches the pattern off by playing the given program, not by restoring whatever was
    // playing before.
    if (colour == "off") {
        if (!terminal.ActivateLanProgram(program)) {
            result.Fail("the display did not play \"" + Shown(program) +
                        "\": " + ProgramRefusal(terminal, program, "it refused"));
            return;
        }
        result.json["playing"] = program;
        result.lines.push_back(result.label + ": test pattern off, playing \"" + Shown(program) +
                               "\"");
        return;
    }
    // Told before the pattern replaces it, so that off can bring it back.
    std::string before;
    for (const DeviceProgram& listed : terminal.ListDevicePrograms()) {
        // The last playing non-system program in list order wins. If none is playing, before stays
        // empty.
        if (listed.playing && !listed.system) {
            before = listed.shortName;
        }
    }
    std::string upper = colour;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The colour is upper-cased and given the system prefix, so "red" is sent as "$SYS$RED".
    if (!terminal.ShowTestColour("$SYS$" + upper)) {
        result.Fail("the display did not show the test pattern");
        return;
    }
    // null when nothing was playing, so a script can tell that apart from a program name.
    result.json["wasPlaying"] = before.empty() ? Json::Value() : Json::Value(before);
    result.lines.push_back(result.label + ": " + colour +
                           (before.empty() ? "" : " (was playing \"" + Shown(before) + "\")"));
}

void CDisplayCommands::Reset(CliTarget& target, const ResetChoice& choice, TargetResult& result)
{
    FactoryResetOptions options;
    options.keepNetwork = choice.keepNetwork;
    options.setWallpaper = choice.setWallpaper;
    options.wallpaperFolder = FindWallpaperFolder();
    options.hotspotPassword = choice.hotspotPassword;
    CResetMessage sink;
    const bool ok = RunFactoryReset(target.device, options, sink);
    // The finishing message goes into the JSON whether the reset worked or not. On failure it also
    // becomes the reason.
    result.json["message"] = sink.message;
    if (!ok) {
        result.Fail(sink.message);
        return;
    }
    result.lines.push_back(result.label + ": " + Shown(sink.message));
}
