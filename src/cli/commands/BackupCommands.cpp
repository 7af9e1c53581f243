// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/DisplayCommands.h"
#include "cli/Interrupt.h"
#include "cli/SecretInput.h"
#include "cli/commands/Commands.h"
#include "core/device/DisplayBackup.h"
#include "core/device/SettingRules.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct BackupOptions
{
    TargetOptions targets;
    std::string file;
    bool dryRun = false;
    bool network = false;
    std::string from;
    std::string passwordFile;
};

// A restarted display answers again within this long.
constexpr std::chrono::seconds kRestartLimit{60};
// All a restore of one display may take, its uploads and restart included:
// a display that trickles its replies cannot hold the run for long.
constexpr std::chrono::minutes kRestoreLimit{3};
constexpr const char* kSilent = "the display stopped answering";

// Reads what a backup keeps of the display, or with `only` the one setting
// of that key (as CDisplayBackup::Differences names it; "name" is asked the
// way discovery asks it). False when an exchange went unanswered; a setting
// the display does not report stays empty.
bool ReadEntry(CliTarget& target, DisplayBackupEntry& entry, const std::string& only = {},
               DeviceDiscover* discover = nullptr)
{
    // ReadEntry builds a fresh terminal on the target's own device item, so a caller that changes
    // the address, as Write does for a moved display, reads from the new address.
    DeviceItem& d = target.device;
    CTerminalInterface terminal(d);
    // The per-thread count of unanswered exchanges is taken before any exchange. The return at the
    // end compares against it, so a getter whose own result is not checked (input mode, offset,
    // network) still makes the read fail when its exchange went unanswered.
    const unsigned unanswered = CHttpClient::ThreadTally().unanswered;
    // With `only` empty every setting is read. Otherwise only the groups naming that key are read:
    // `only` = "colortemp" reads brightness as well, because one call returns both.
    const auto wants = [&only](std::initializer_list<const char*> keys) {
        return only.empty() || std::find(keys.begin(), keys.end(), only) != keys.end();
    };
    // Serial, model and address are copied from the target as it is known, not asked of the
    // display. A full read takes the name the same way, while a one-key "name" read asks over
    // discovery, so a rename just written is seen.
    entry.sn = d.sn;
    entry.model = d.model;
    entry.ip = d.ip;
    if (only.empty()) {
        entry.name = d.name;
    } else if (only == "name") {
        std::string name;
        // A one-key name read without a discoverer counts as unanswered.
        if (discover == nullptr || !discover->AskName(d.ip, name)) {
            return false;
        }
        entry.name = name;
    }
    if (wants({"brightness", "colortemp"})) {
        int32_t brightness = 0;
        int32_t colorTemp = 0;
        if (!terminal.GetBrightnessAndColorTemp(brightness, colorTemp)) {
            return false;
        }
        entry.brightness = brightness;
        entry.colorTemp = colorTemp;
    }
    if (wants({"input"})) {
        // Any input mode other than 2 is recorded as "dvi". An unanswered exchange here is still
        // caught by the tally check at the end.
        entry.input = terminal.GetInputMode() == 2 ? "hdmi" : "dvi";
    }
    if (wants({"dimension"})) {
        int32_t width = 0;
        int32_t height = 0;
        // A dimension is kept only when the call succeeds with both sides positive. Otherwise both
        // fields stay unset, so Differences sees no dimension to compare.
        if (terminal.GetDimension(width, height) && width > 0 && height > 0) {
            entry.dimensionWidth = width;
            entry.dimensionHeight = height;
        }
    }
    if (wants({"offset"})) {
        int32_t x = 0;
        int32_t y = 0;
        // The call's result is not checked. The offset recorded is whatever x and y hold
        // afterwards, which is 0, 0 when the call leaves them untouched.
        terminal.GetSendingCardStart(x, y);
        entry.offsetX = x;
        entry.offsetY = y;
    }
    if (wants({"programs", "program"})) {
        // A refused listing leaves programs unset, which means unknown, not an empty list. A
        // listing that succeeds sets program to "" first, so "nothing playing" is recorded
        // explicitly.
        bool refused = false;
        const std::vector<DeviceProgram> programs = terminal.ListDevicePrograms(&refused);
        if (!refused) {
            entry.programs.emplace();
            entry.program = "";
            for (const DeviceProgram& program : programs) {
                // System programs are never backed up or compared.
                if (program.system) {
                    continue;
                }
                entry.programs->push_back({program.shortName, program.md5, program.size});
                if (program.playing) {
                    entry.program = program.shortName;
                }
            }
        }
    }
    if (wants({"network"})) {
        std::vector<NetworkInterface> network = terminal.GetNetworkStatus();
        if (!network.empty()) {
            for (NetworkInterface& n : network) {
                // Passwords are cleared before the interfaces are kept: a backup never holds them,
                // and a Wi-Fi restore asks for one instead.
                n.pass.clear();
            }
            entry.network = std::move(network);
        }
    }
    // True only when no exchange of this read went unanswered.
    return CHttpClient::ThreadTally().unanswered == unanswered;
}

// Gives the current UTC time as text such as YYYY-MM-DDTHH:MM:SSZ. These 20 characters and the
// terminator fit in the 32-byte buffer.
std::string Today()
{
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

int Backup(CCliContext& context, const BackupOptions& options)
{
    // "-" as the --out file means standard output. That output must hold the backup alone, so
    // --json, which prints its own document there, is refused.
    const bool toOutput = options.file == "-";
    if (toOutput && context.Json()) {
        return context.UsageError("--out - writes the backup to standard output, which --json "
                                  "keeps for its document: name a file");
    }
    // Refused before any display is read.
    if (FileOpResult target = CDisplayBackup::CheckTarget(options.file);
        !toOutput && !target.Ok()) {
        return context.Finish(false, target.error);
    }
    // The job lambda locks before it writes `read`, so jobs for several displays may fill the map
    // at once.
    std::mutex mutex;
    std::map<std::string, DisplayBackupEntry> read;
    std::vector<TargetResult> results;
    int status = 0;
    if (!context.RunOnTargets(
            options.targets,
            [&](CliTarget& target, TargetResult& result) {
                DisplayBackupEntry entry;
                if (!ReadEntry(target, entry)) {
                    result.Fail("the display does not answer");
                    return;
                }
                result.lines.push_back(result.label + ": read, " +
                                       std::to_string(entry.programs ? entry.programs->size() : 0) +
                                       " programs");
                const std::lock_guard lock(mutex);
                // Entries are keyed by SerialKey, the same key the loop below builds from each
                // result's "sn".
                read[CCliTargets::SerialKey(entry.sn)] = std::move(entry);
            },
            results, status)) {
        // RunOnTargets has already set the status to exit with.
        return status;
    }
    DisplayBackup backup;
    backup.created = Today();
    // Displays enter the backup in the order of the results, not the order the reads finished.
    // Only results that are Ok and have a read entry are taken.
    for (TargetResult& result : results) {
        const auto found = read.find(CCliTargets::SerialKey(result.json["sn"].asString()));
        if (result.Ok() && found != read.end()) {
            backup.displays.push_back(found->second);
        }
    }
    if (toOutput) {
        // Standard output carries the file alone; the failures still reach
        // standard error.
        for (TargetResult& result : results) {
            // The per-display lines are cleared so that Results prints nothing to standard output
            // except what goes to standard error.
            result.lines.clear();
        }
        if (!backup.displays.empty()) {
            std::string text = CDisplayBackup::ToText(backup);
            text.pop_back();
            context.Out().Line(text);
        }
    } else if (!backup.displays.empty()) {
        // When the file cannot be written, the per-display results are still printed before the
        // failure, so the reads are not lost from view.
        if (FileOpResult written = CDisplayBackup::Write(options.file, backup); !written.Ok()) {
            context.Out().Results(results);
            return context.Out().Failure(written.error);
        }
        for (TargetResult& result : results) {
            if (result.Ok()) {
                result.json["file"] = options.file;
            }
        }
    }
    status = context.Out().Results(results);
    // With no display read, the status from Results is replaced by a failure, even though every
    // failure was already printed.
    if (backup.displays.empty()) {
        return context.Out().Failure("no display could be read: nothing was written");
    }
    const std::string written = std::to_string(backup.displays.size()) +
                                (backup.displays.size() == 1 ? " display" : " displays") +
                                " written to ";
    if (toOutput) {
        // The summary goes to standard error here, because standard output carries the backup
        // document.
        std::cerr << "lumadesk-cli: " << written << "standard output\n";
    } else {
        context.Out().Message(written + options.file);
    }
    return status;
}

// The library program's text for an upload; empty when the library lacks it.
std::string LibraryText(const std::string& name)
{
    ProgramInfo program;
    // A program counts as found only when the lookup succeeds and gives a name. The text is read
    // from <programs folder>/<name>/<name>.vsn.
    if (!CProgramInterface::FindProgram(name, program).Ok() || program.name.empty()) {
        return "";
    }
    std::string text;
    CGlobalUtils::ReadFileToString(
        CGlobalUtils::JoinPath(CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name),
                               name + ".vsn"),
        text);
    return text;
}

bool AnswersAgain(CTerminalInterface& terminal, const CHttpClient::ThreadDeadline& deadline)
{
    // AnswersAgain polls every 500 ms for up to 60 s, and stops sooner when the restore deadline
    // passes or an interrupt arrives. For example, with 20 s of the display's 3 minutes left, it
    // gives up after 20 s. Each failed poll may add to the unanswered tally, which Write allows
    // for.
    const auto end = std::chrono::steady_clock::now() + kRestartLimit;
    while (std::chrono::steady_clock::now() < end && !deadline.Passed() &&
           !CliInterrupt::Requested()) {
        int32_t brightness = 0;
        int32_t colorTemp = 0;
        if (terminal.GetBrightnessAndColorTemp(brightness, colorTemp)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// Sends one difference; false when the display refused it. What it holds
// afterwards is read back by the caller.
bool Send(CliTarget& target, CTerminalInterface& terminal, const BackupDifference& d,
          const DisplayBackupEntry& wanted, const std::string& password,
          const CHttpClient::ThreadDeadline& deadline, TargetResult& result, std::string& failure)
{
    // Each key maps to one setter. The optional fields of `wanted` are dereferenced without a
    // check, so a difference must only name settings the backup holds.
    if (d.key == "name") {
        return terminal.SetTerminalName(*wanted.name);
    }
    if (d.key == "brightness") {
        return terminal.SetBrightness(*wanted.brightness);
    }
    if (d.key == "colortemp") {
        return terminal.SetColorTemp(*wanted.colorTemp);
    }
    if (d.key == "input") {
        return *wanted.input == "hdmi" ? terminal.SetInputModeHdmi() : terminal.SetInputModeDvi();
    }
    if (d.key == "offset") {
        return terminal.SetSendingCardStart(*wanted.offsetX, *wanted.offsetY);
    }
    if (d.key == "programs") {
        // For "programs", d.wanted is the name of a missing program. Its text comes from the local
        // library, not from the backup.
        const std::string text = LibraryText(d.wanted);
        if (text.empty()) {
            failure = "the library has no program \"" + Shown(d.wanted) + "\" to upload";
            return false;
        }
        // The upload reports into a result of its own, so its lines stay out of this display's
        // output. Only its first failure is carried over as the reason.
        TargetResult upload = TargetResult::For(target);
        CDisplayCommands::Upload(target, d.wanted, text, nullptr, upload);
        failure = upload.Ok() ? "" : upload.failures.front();
        return upload.Ok();
    }
    if (d.key == "program") {
        return terminal.ActivateLanProgram(d.wanted);
    }
    if (d.key == "dimension") {
        if (!terminal.SetDimension(*wanted.dimensionWidth, *wanted.dimensionHeight)) {
            return false;
        }
        // The display restarts with its new dimension; what follows waits.
        result.lines.push_back(result.label + ": restarting with the new dimension");
        if (!AnswersAgain(terminal, deadline)) {
            failure = "the display did not answer after its restart";
            return false;
        }
        return true;
    }
    // The network, last: the display may move.
    const NetworkInterface& n = *CDisplayBackup::EnabledInterface(*wanted.network);
    NetworkWrite write = NetworkWrite::kRefused;
    switch (n.kind) {
    case NETWORK_KIND_LAN_DHCP:
        write = terminal.SetLanDhcp();
        break;
    case NETWORK_KIND_LAN_STATIC:
        write = terminal.SetLanStatic(n.ip, n.mask, n.gateway);
        break;
    case NETWORK_KIND_WIFI_CLIENT:
        // The single password read in Restore serves both Wi-Fi client and access point.
        write = terminal.SetWifiClient(n.ssid, password);
        break;
    case NETWORK_KIND_ACCESS_POINT:
        write = terminal.SetWifiAp(n.ssid, password, n.channel);
        break;
    default:
        break;
    }
    // kUnread gets its own reason. A plain refusal leaves `failure` empty, so Write reports "the
    // display did not accept it".
    if (write == NetworkWrite::kUnread) {
        failure = "the current network settings could not be read; nothing was changed";
    }
    return write == NetworkWrite::kAccepted;
}

// Writes one difference and reads back what the display holds now; the
// reason it is not what the backup holds, or empty when it is. silent is
// set when the display stopped answering.
std::string Write(CliTarget& target, const BackupDifference& d, const DisplayBackupEntry& wanted,
                  const std::string& password, const CHttpClient::ThreadDeadline& deadline,
                  DeviceDiscover& discover, TargetResult& result, bool& silent)
{
    CTerminalInterface terminal(target.device);
    // This is the tally baseline for deciding whether the display fell silent during the write and
    // the read-back.
    unsigned unanswered = CHttpClient::ThreadTally().unanswered;
    std::string failure;
    const bool accepted = Send(target, terminal, d, wanted, password, deadline, result, failure);
    // An interrupt is reported as silence, so RestoreOne sends nothing more to this display.
    if (CliInterrupt::Requested()) {
        silent = true;
        return "interrupted";
    }
    // A display that answers again after its restart was silent on purpose.
    if (accepted && d.key == "dimension") {
        // The baseline is reset after an accepted dimension change, because the polls in
        // AnswersAgain count as unanswered while the display restarts.
        unanswered = CHttpClient::ThreadTally().unanswered;
    }
    DisplayBackupEntry now;
    bool read = false;
    // The read-back is skipped once anything went unanswered. It asks only for d.key.
    if (CHttpClient::ThreadTally().unanswered == unanswered) {
        read = ReadEntry(target, now, d.key, &discover);
    }
    const NetworkInterface* moved =
        d.key == "network" ? CDisplayBackup::EnabledInterface(*wanted.network) : nullptr;
    if (!read && accepted && moved != nullptr && moved->kind == NETWORK_KIND_LAN_STATIC &&
        moved->ip != target.device.ip) {
        // A display given a new fixed address answers there.
        CliTarget there = target;
        there.device.ip = moved->ip;
        unanswered = CHttpClient::ThreadTally().unanswered;
        read = ReadEntry(there, now, d.key, &discover);
    }
    // Silent means something went unanswered since the last baseline, or the display's deadline
    // passed.
    silent = CHttpClient::ThreadTally().unanswered != unanswered || deadline.Passed();
    if (silent) {
        return deadline.Passed()
                   ? std::string(kSilent) + " within the " + std::to_string(kRestoreLimit.count()) +
                         " minutes a display gets"
                   : kSilent;
    }
    if (!read) {
        return "what the display holds now could not be read back";
    }
    // The write took when the same key with the same wanted value no longer appears in a fresh
    // comparison; passing true includes the network. A refused send reports its own reason; an
    // accepted one that still differs reports the value the display holds.
    for (const BackupDifference& left : CDisplayBackup::Differences(now, wanted, true)) {
        if (left.key == d.key && left.wanted == d.wanted) {
            return !accepted ? (failure.empty() ? "the display did not accept it" : failure)
                             : "the display reports " + Shown(left.now) + " instead";
        }
    }
    return "";
}

void RestoreOne(CliTarget& target, const DisplayBackupEntry& wanted, const BackupOptions& options,
                const std::string& password, DeviceDiscover& discover, TargetResult& result)
{
    // One deadline covers every write to this display, uploads and restarts included.
    const CHttpClient::ThreadDeadline deadline(kRestoreLimit);
    // Nothing is sent to a display its entry does not fit.
    if (std::string bad = CDisplayBackup::OutOfBounds(wanted, target.device); !bad.empty()) {
        result.Fail(Shown(bad));
        return;
    }
    if (wanted.name) {
        // The name rule depends on the display's serial, so a name valid in the backup can be
        // refused for a replacement unit.
        if (std::string bad = CSettingRules::Name(target.device.sn, *wanted.name); !bad.empty()) {
            result.Fail("the backup's name does not fit this display: " + bad);
            return;
        }
    }
    DisplayBackupEntry now;
    // One full read is the base for every difference. Network differences are included only with
    // --network.
    if (!ReadEntry(target, now)) {
        result.Fail("the display does not answer");
        return;
    }
    Json::Value& list = result.json["differences"] = Json::Value(Json::arrayValue);
    const std::vector<BackupDifference> differences =
        CDisplayBackup::Differences(now, wanted, options.network);
    // After a signal or silence nothing more is sent; what was written stays listed.
    std::string stopped;
    for (const BackupDifference& d : differences) {
        // The text shown for a change, for example "brightness: 40 -> 80", or "programs: missing
        // \"clock\"".
        const std::string change = d.key + ": " +
                                   (d.key == "programs" ? "missing \"" + Shown(d.wanted) + "\""
                                                        : Shown(d.now) + " -> " + Shown(d.wanted));
        Json::Value entry;
        entry["key"] = d.key;
        entry["now"] = d.now;
        entry["backup"] = d.wanted;
        entry["written"] = false;
        // Interrupts are checked before each difference. Once `stopped` is set, every later
        // difference is listed as not written and fails the result.
        if (stopped.empty() && CliInterrupt::Requested()) {
            stopped = "interrupted";
        }
        // A dry run only lists. It ignores `stopped`, so an interrupt does not turn its lines into
        // failures.
        if (options.dryRun) {
            result.lines.push_back(result.label + ": " + change + " (dry run: not written)");
        } else if (!stopped.empty()) {
            entry["error"] = "not written: " + stopped;
            result.Fail(change + ": not written: " + stopped);
        } else {
            bool silent = false;
            std::string failure =
                Write(target, d, wanted, password, deadline, discover, result, silent);
            // Only silence or an interrupt stops the rest. Any other failure marks just this
            // difference and the loop goes on.
            if (silent) {
                stopped = failure;
            }
            if (failure.empty()) {
                entry["written"] = true;
                result.lines.push_back(result.label + ": " + change + ": written");
            } else {
                entry["error"] = failure;
                result.Fail(change + ": " + failure);
            }
        }
        list.append(entry);
    }
    if (differences.empty()) {
        result.lines.push_back(result.label + ": matches the backup");
    }
}

int Restore(CCliContext& context, BackupOptions options)
{
    DisplayBackup backup;
    if (FileOpResult read = CDisplayBackup::Read(options.file, backup); !read.Ok()) {
        return context.Finish(false, read.error);
    }
    const DisplayBackupEntry* from = nullptr;
    if (!options.from.empty()) {
        // With --from, one backup entry is applied to every target. Targets are then required,
        // since the file's own serials would not fit.
        from = CDisplayBackup::Find(backup, options.from);
        if (from == nullptr) {
            return context.UsageError("the backup holds no display " + options.from);
        }
        if (options.targets.Empty()) {
            return context.UsageError("--from needs the displays to restore onto "
                                      "(--display, --all or --group)");
        }
    }
    // Without targets, every serial in the file becomes a target, with the address it was backed
    // up at as lastSeen.
    if (options.targets.Empty()) {
        // A display discovery does not find, on a routed network, is looked
        // for where it was backed up.
        for (const DisplayBackupEntry& entry : backup.displays) {
            options.targets.displays.push_back(entry.sn);
            if (!entry.ip.empty()) {
                options.targets.lastSeen[CCliTargets::SerialKey(entry.sn)] = entry.ip;
            }
        }
    }
    // One password serves every display that joins or runs a Wi-Fi network.
    std::string password;
    // A password is asked for only when a network restore is really written and a relevant entry's
    // enabled interface is Wi-Fi. With --from, only that entry is relevant.
    if (options.network && !options.dryRun) {
        bool wireless = false;
        for (const DisplayBackupEntry& entry : backup.displays) {
            const NetworkInterface* n =
                entry.network ? CDisplayBackup::EnabledInterface(*entry.network) : nullptr;
            if ((from == nullptr || from == &entry) && n != nullptr &&
                (n->kind == NETWORK_KIND_WIFI_CLIENT || n->kind == NETWORK_KIND_ACCESS_POINT)) {
                wireless = true;
            }
        }
        std::string error;
        if (wireless && !ReadSecret(options.passwordFile, password, error)) {
            return context.UsageError(error);
        }
    }
    return context.RunAndPrint(options.targets, [&](CliTarget& target, TargetResult& result) {
        // Each target gets the --from entry, or else the entry with its own serial.
        const DisplayBackupEntry* wanted =
            from != nullptr ? from : CDisplayBackup::Find(backup, target.device.sn);
        if (wanted == nullptr) {
            result.Fail("the backup holds no entry for this display (--from SN applies another "
                        "display's)");
            return;
        }
        RestoreOne(target, *wanted, options, password, context.Discover(), result);
    });
}

} // namespace

void AddBackupCommands(CLI::App& app, CCliContext& context)
{
    // Both subcommands bind to one shared options object. The registered lambdas hold the
    // shared_ptr, keeping it alive after this function returns, while `context` is captured by
    // reference.
    auto options = std::make_shared<BackupOptions>();

    CLI::App* backup = app.add_subcommand(
        "backup", "Save every setting of displays that can be written back (name, brightness, "
                  "colour temperature, input, dimension, offset, programs, network without "
                  "passwords) to a file, by serial");
    AddTargetOptions(backup, options->targets);
    backup->add_option("--out", options->file, "The backup file to write (JSON)")
        ->required()
        ->type_name("FILE");
    context.Register(backup, [&context, options] { return Backup(context, *options); });

    CLI::App* restore = app.add_subcommand(
        "restore", "Compare displays with a backup and write what differs, printing each "
                   "difference. Without targets: every display of the file, by serial.");
    restore->add_option("FILE", options->file, "A backup file written by backup")->required();
    AddTargetOptions(restore, options->targets);
    restore->add_flag("--dry-run", options->dryRun, "Print the differences, write nothing");
    restore->add_flag("--network", options->network,
                      "Also restore the network settings; a Wi-Fi or hotspot password comes "
                      "from standard input or --password-file");
    restore
        ->add_option("--from", options->from,
                     "Apply this display's entry to the targets (a replacement unit)")
        ->type_name("SN");
    restore
        ->add_option("--password-file", options->passwordFile,
                     "Read the password from this file's first line ('-': standard input)")
        ->type_name("FILE");
    context.Register(restore, [&context, options] { return Restore(context, *options); });
}
