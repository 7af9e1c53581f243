#include "cli/CliApp.h"

#include "cli/DisplayCommands.h"
#include "cli/DriveArgument.h"
#include "cli/Interrupt.h"
#include "cli/ProgressBar.h"
#include "cli/SecretInput.h"
#include "cli/TargetRun.h"
#include "core/app/Startup.h"
#include "core/device/Brightness.h"
#include "core/device/GroupStore.h"
#include "core/programs/NetworkConfigFile.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/UsbProgramExport.h"
#include "core/util/GlobalUtils.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace {

constexpr int kUsageError = 2;

void AddTargetOptions(CLI::App* command, TargetOptions& options)
{
    command
        ->add_option("--display", options.displays,
                     "A display by serial number (found by discovery) or by IPv4 address "
                     "(read directly, also across subnets); repeatable")
        ->allow_extra_args(false)
        ->type_name("SN|ADDRESS");
    command->add_flag("--all", options.all, "Every display that answers one discovery cycle");
    command
        ->add_option("--group", options.groups,
                     "The members of a stored group or cascade, by name or serial; repeatable")
        ->allow_extra_args(false)
        ->type_name("NAME|SN");
}

// Whether every member of the group took the assignment at index; a
// cascade member that skips it counts as taking it.
bool MembersTook(const GroupItem& group, size_t index, const std::vector<TargetResult>& results)
{
    for (const DeviceItem& member : group.devices) {
        const auto result =
            std::find_if(results.begin(), results.end(), [&member](const TargetResult& r) {
                return CCliTargets::SerialKey(r.json["sn"].asString()) ==
                       CCliTargets::SerialKey(member.sn);
            });
        if (result == results.end() ||
            !result->json["results"][static_cast<Json::ArrayIndex>(index)]["ok"].asBool()) {
            return false;
        }
    }
    return true;
}

} // namespace

int CCliApp::Run(int argc, char** argv)
{
    // Known before parsing, so that a command line that does not parse is
    // answered in JSON too.
    for (int i = 1; i < argc; ++i) {
        m_json = m_json || std::string(argv[i]) == "--json";
    }
    m_out.SetJson(m_json);
    CliInterrupt::Install([this] {
        m_out.Error(CliInterrupt::kStatus, "interrupted");
        m_out.End(CliInterrupt::kStatus);
    });
    const int status = m_out.End(Dispatch(argc, argv));
    CliInterrupt::Finished();
    return status;
}

int CCliApp::UsageError(const std::string& message)
{
    return m_out.Error(kUsageError, message);
}

int CCliApp::Dispatch(int argc, char** argv)
{
    CLI::App app{"Finds, reads and changes Lumatile displays from the command line: one "
                 "display, a group, or every display on the network.",
                 "lumadesk-cli"};
    app.fallthrough();
    app.require_subcommand(1);
    app.footer("Exit status: 0 when every display succeeded, 1 when any failed (listed on "
               "standard error), 2 for a wrong command line.\nSee 'lumadesk-cli COMMAND --help'.");
    app.add_flag("--json", m_json, "Print one JSON document for scripts instead of text");
    app.set_version_flag("--version", "lumadesk-cli " LUMADESK_VERSION);
    app.add_option("--jobs", m_jobs, "Displays handled at the same time")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    std::string logLevel;
    app.add_option("--log-level", logLevel,
                   "Log threshold as the window takes it: 1 to 4 (more detail upwards)")
        ->check(CLI::IsMember({"1", "2", "3", "4"}));

    int cycles = 1;
    CLI::App* discover = app.add_subcommand(
        "discover", "Broadcast for displays and list serial, name, model, address, connection");
    discover->add_option("--cycles", cycles, "Discovery cycles to run")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));

    TargetOptions targets;
    CLI::App* info = app.add_subcommand(
        "info", "Show page, brightness, colour temperature, input, dimension, sending card, "
                "programs and network of displays");
    AddTargetOptions(info, targets);

    std::vector<std::string> assignments;
    CLI::App* set = app.add_subcommand(
        "set", "Change displays: name=TEXT brightness=PERCENT colortemp=KELVIN input=hdmi|dvi "
               "offset=X,Y program=NAME");
    AddTargetOptions(set, targets);
    set->add_option("KEY=VALUE", assignments, "Settings to change, in this order")->required();

    std::string programName;
    CLI::App* program = app.add_subcommand("program", "Programs of the library and on displays");
    program->require_subcommand(1);
    CLI::App* programList = program->add_subcommand(
        "list", "List the library, or with targets the programs on the displays");
    AddTargetOptions(programList, targets);
    std::map<std::string, CLI::App*> programActions;
    for (const auto& [action, help] : std::vector<std::pair<std::string, std::string>>{
             {"upload", "Send a library program: missing assets by FTP, then its text"},
             {"activate", "Play a program stored on the displays"},
             {"delete", "Delete a program from the displays"}}) {
        CLI::App* command = program->add_subcommand(action, help);
        command->add_option("NAME", programName, "Program name")->required();
        AddTargetOptions(command, targets);
        programActions[action] = command;
    }

    std::string file;
    std::string folder;
    CLI::App* library = app.add_subcommand("library", "Import and export library programs");
    library->require_subcommand(1);
    CLI::App* libraryImport = library->add_subcommand(
        "import", "Add a program file and the files of the \"assets\" folder beside it");
    libraryImport->add_option("FILE", file, "The program file (NAME.vsn)")
        ->required()
        ->check(CLI::ExistingFile);
    CLI::App* libraryExport =
        library->add_subcommand("export", "Copy a program into FOLDER/NAME with its assets");
    libraryExport->add_option("NAME", programName, "Program name")->required();
    libraryExport->add_option("FOLDER", folder, "Where to put it")
        ->required()
        ->check(CLI::ExistingDirectory);

    std::string drive;
    std::string ssid;
    std::string passwordFile;
    bool hotspot = false;
    bool wifi = false;
    CLI::App* usb = app.add_subcommand("usb", "USB drives for displays");
    usb->require_subcommand(1);
    CLI::App* usbList = usb->add_subcommand("list", "List removable drives: mount point, label");
    CLI::App* usbExport = usb->add_subcommand(
        "export", "Write a library program onto a drive for a display to play from it");
    usbExport->add_option("NAME", programName, "Program name")->required();
    usbExport->add_option("DRIVE", drive, "The drive's mount point")->required();
    CLI::App* usbNetwork = usb->add_subcommand(
        "network", "Write config.txt: the network a display plugged into the drive sets up. "
                   "The password comes from standard input or --password-file.");
    CLI::Option* usbHotspot =
        usbNetwork->add_flag("--hotspot", hotspot, "The display runs its own hotspot");
    CLI::Option* usbWifi =
        usbNetwork->add_flag("--wifi", wifi, "The display joins a Wi-Fi network");
    usbHotspot->excludes(usbWifi);
    usbNetwork->add_option("--ssid", ssid, "Network name")->required();
    usbNetwork->add_option("--password-file", passwordFile,
                           "Read the password from this file's first line ('-': standard input)");
    usbNetwork->add_option("DRIVE", drive, "The drive's mount point")->required();

    NetworkChange change;
    std::vector<std::string> staticAddress;
    bool dhcp = false;
    CLI::App* network = app.add_subcommand(
        "network", "Change the network of displays, then look for them for up to two discovery "
                   "cycles and print where they are now. Wi-Fi and hotspot passwords come from "
                   "standard input or --password-file.");
    AddTargetOptions(network, targets);
    CLI::Option_group* mode = network->add_option_group("mode", "One of");
    mode->add_flag("--dhcp", dhcp, "Wired LAN with an address from DHCP");
    mode->add_option("--static", staticAddress, "Wired LAN with a fixed address")
        ->expected(3)
        ->type_name("IP MASK GATEWAY");
    mode->add_option("--wifi", change.ssid, "Join this Wi-Fi network")->type_name("SSID");
    CLI::Option* hotspotOption =
        mode->add_option("--hotspot", change.ssid, "Run a hotspot with this network name");
    hotspotOption->type_name("SSID");
    mode->require_option(1);
    network->add_option("--password-file", passwordFile,
                        "Read the password from this file's first line ('-': standard input)");
    network->add_option("--channel", change.channel, "Hotspot channel")
        ->capture_default_str()
        ->check(CLI::Range(1, 165));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (!m_json) {
            const int status = app.exit(error);
            return status == 0 ? 0 : kUsageError;
        }
        std::ostringstream text;
        std::ostringstream problem;
        if (app.exit(error, text, problem) != 0) {
            return UsageError(error.what());
        }
        // Help and version, as a document.
        Json::Value answer;
        answer["ok"] = true;
        if (error.get_name() == "CallForVersion") {
            answer["version"] = LUMADESK_VERSION;
        } else {
            answer["help"] = text.str();
        }
        m_out.Document(answer);
        return 0;
    }

    CStartup::PrepareLog(logLevel);
    m_discover.emplace();
    m_targets.emplace(*m_discover);

    const std::string name = programName;
    if (discover->parsed()) {
        return Discover(cycles);
    }
    if (info->parsed()) {
        return RunAndPrint(targets, CDisplayCommands::Info);
    }
    if (set->parsed()) {
        return Set(targets, assignments);
    }
    if (programList->parsed()) {
        return ProgramList(targets);
    }
    if (programActions["upload"]->parsed()) {
        return ProgramUpload(name, targets);
    }
    if (programActions["activate"]->parsed()) {
        return RunAndPrint(targets, [&](CliTarget& target, TargetResult& result) {
            CDisplayCommands::Activate(target, name, result);
        });
    }
    if (programActions["delete"]->parsed()) {
        return RunAndPrint(targets, [&](CliTarget& target, TargetResult& result) {
            CDisplayCommands::Delete(target, name, result);
        });
    }
    if (libraryImport->parsed()) {
        return LibraryImport(file);
    }
    if (libraryExport->parsed()) {
        return LibraryExport(name, folder);
    }
    if (usbList->parsed()) {
        return UsbList();
    }
    if (usbExport->parsed()) {
        return UsbExport(name, drive);
    }
    if (usbNetwork->parsed()) {
        if (!hotspot && !wifi) {
            return UsageError("usb network needs --hotspot or --wifi");
        }
        return UsbNetwork(hotspot, ssid, passwordFile, drive);
    }
    if (network->parsed()) {
        if (dhcp) {
            change.mode = NetworkChange::Mode::Dhcp;
        } else if (!staticAddress.empty()) {
            change.mode = NetworkChange::Mode::Static;
            change.ip = staticAddress[0];
            change.mask = staticAddress[1];
            change.gateway = staticAddress[2];
            for (const std::string& address : staticAddress) {
                if (!CCliTargets::IsAddress(address)) {
                    return UsageError("--static takes three IPv4 addresses, not \"" + address +
                                      "\"");
                }
            }
        } else {
            change.mode = hotspotOption->count() > 0 ? NetworkChange::Mode::Hotspot
                                                     : NetworkChange::Mode::WifiClient;
        }
        return Network(targets, change, passwordFile);
    }
    return UsageError("no command");
}

bool CCliApp::RunOnTargets(const TargetOptions& options, const TargetJob& job,
                           std::vector<TargetResult>& results, int& status)
{
    std::string error;
    if (!m_targets->Check(options, error)) {
        status = UsageError(error);
        return false;
    }
    if (m_showProgress) {
        m_progress = std::make_unique<CProgressBar>();
    }
    CTargetRun run(*m_targets, m_jobs, m_progress.get());
    if (run.Run(options, job, results) == CTargetRun::Outcome::Interrupted) {
        // Jobs still running may draw on the bar: it stays.
        std::fputc('\n', stderr);
        m_out.Results(results);
        m_out.Error(CliInterrupt::kStatus, "interrupted");
        std::fflush(stdout);
        std::fflush(stderr);
        // Jobs that did not end in time are still inside the network
        // library: leave without running destructors that would wait for them.
        std::_Exit(CliInterrupt::kStatus);
    }
    // Ends the bar's line before the results are printed.
    m_progress.reset();
    if (results.empty()) {
        status = m_out.Failure("no display found");
        return false;
    }
    return true;
}

int CCliApp::RunAndPrint(const TargetOptions& options, const TargetJob& job)
{
    std::vector<TargetResult> results;
    int status = 0;
    if (!RunOnTargets(options, job, results, status)) {
        return status;
    }
    return m_out.Results(results);
}

int CCliApp::Finish(bool ok, const std::string& message, Json::Value json)
{
    if (!ok) {
        m_out.Failure(message);
    }
    if (m_json) {
        json["ok"] = ok;
        json[ok ? "message" : "error"] = message;
        m_out.Document(json);
    } else if (ok) {
        m_out.Line(Shown(message));
    }
    return ok ? 0 : 1;
}

int CCliApp::Discover(int cycles)
{
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const CliInterrupt::FleetPhase phase;
        CliInterrupt::SetOnRequest([this] { m_discover->Stop(); });
        m_discover->DiscoverOnce();
        if (CliInterrupt::Requested()) {
            return m_out.Error(CliInterrupt::kStatus, "interrupted");
        }
    }
    Json::Value array(Json::arrayValue);
    for (const auto& [serial, record] : m_discover->DiscoveredDevices()) {
        if (m_json) {
            array.append(DisplayJson(record));
        } else {
            m_out.Line(Shown(record.sn) + '\t' + Shown(record.name) + '\t' + Shown(record.model) +
                       '\t' + Shown(record.ip) + '\t' + ConnectionName(record.connectionType));
        }
    }
    if (m_json) {
        m_out.Document(array);
    }
    if (m_discover->DiscoveredDevices().empty()) {
        m_out.Error(0, "no display answered the discovery broadcast (a display on another subnet "
                       "is reached with --display ADDRESS)");
    }
    return 0;
}

int CCliApp::Set(const TargetOptions& options, const std::vector<std::string>& texts)
{
    std::vector<SetAssignment> assignments;
    for (const std::string& text : texts) {
        SetAssignment assignment;
        if (std::string error = CDisplayCommands::ParseAssignment(text, assignment);
            !error.empty()) {
            return UsageError(error);
        }
        assignments.push_back(assignment);
    }
    std::vector<TargetResult> results;
    int status = 0;
    if (!RunOnTargets(
            options,
            [&](CliTarget& target, TargetResult& result) {
                CDisplayCommands::Set(target, assignments, result);
            },
            results, status)) {
        return status;
    }
    status = m_out.Results(results);
    // A group keeps the settings its members took, as its panel stores them.
    for (const GroupItem& group : m_targets->Groups()) {
        std::vector<SetAssignment> taken;
        for (size_t index = 0; index < assignments.size(); ++index) {
            const SetAssignment& a = assignments[index];
            if (a.key == "name" || a.key == "offset") {
                continue;
            }
            if (MembersTook(group, index, results)) {
                taken.push_back(a);
            } else {
                std::cerr << "lumadesk-cli: the group \"" << Shown(group.name)
                          << "\" keeps its stored " << a.key << ": not every member took " << a.key
                          << "=" << Shown(a.value) << "\n";
            }
        }
        // Changed as stored now, so that the window's changes made meanwhile
        // stay, and a group removed meanwhile is not stored again.
        const CGroupStore::Update stored =
            CGroupStore::UpdateGroup(group.sn, [&taken](GroupItem& record) {
                for (const SetAssignment& a : taken) {
                    if (a.key == "brightness") {
                        record.brightness = PercentToBrightness(a.number);
                    } else if (a.key == "colortemp") {
                        record.colorTemp = a.number;
                    } else if (a.key == "input") {
                        record.priotize_hdmi = a.value == "hdmi" ? 1 : 0;
                    } else if (a.key == "program") {
                        record.program = a.value;
                    }
                }
            });
        if (stored == CGroupStore::Update::Missing) {
            status = m_out.Failure("the group \"" + group.name + "\" is no longer stored in " +
                                   CGroupStore::FilePath());
        } else if (stored == CGroupStore::Update::Failed) {
            status = m_out.Failure("the settings of \"" + group.name +
                                   "\" could not be stored in " + CGroupStore::FilePath());
        }
    }
    return status;
}

int CCliApp::ProgramList(const TargetOptions& options)
{
    if (!options.Empty()) {
        return RunAndPrint(options, CDisplayCommands::ListPrograms);
    }
    std::vector<ProgramInfo> programs;
    if (FileOpResult read = CProgramInterface::ListPrograms(programs); !read.Ok()) {
        return Finish(false, read.error);
    }
    Json::Value array(Json::arrayValue);
    for (const ProgramInfo& program : programs) {
        if (m_json) {
            Json::Value entry;
            entry["name"] = program.name;
            entry["resolution"] = program.resolution;
            entry["size"] = static_cast<Json::Int64>(program.size);
            entry["items"] = static_cast<Json::UInt64>(program.items.size());
            array.append(entry);
        } else {
            m_out.Line(Shown(program.name) + '\t' + Shown(program.resolution) + '\t' +
                       CGlobalUtils::FormatSizeKB(program.size));
        }
    }
    if (m_json) {
        m_out.Document(array);
    }
    return 0;
}

int CCliApp::ProgramUpload(const std::string& name, const TargetOptions& options)
{
    ProgramInfo program;
    if (FileOpResult read = CProgramInterface::FindProgram(name, program); !read.Ok()) {
        return Finish(false, read.error);
    }
    if (program.name.empty()) {
        return Finish(false, "there is no program \"" + name + "\" in the library");
    }
    std::string text;
    const std::string path = CGlobalUtils::JoinPath(
        CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), name), name + ".vsn");
    if (CGlobalUtils::ReadFileToString(path, text) == 0) {
        return Finish(false, "cannot read the program text " + path);
    }
    m_showProgress = true;
    return RunAndPrint(options, [&](CliTarget& target, TargetResult& result) {
        CProgressBar::Meter meter(*m_progress);
        CDisplayCommands::Upload(target, name, text, &meter, result);
        m_progress->DisplayDone();
    });
}

int CCliApp::LibraryImport(const std::string& file)
{
    const FileOpResult result = CProgramInterface::ImportProgramFile(file);
    return Finish(result.Ok(), result.Ok() ? "Program imported successfully." : result.error);
}

int CCliApp::LibraryExport(const std::string& name, const std::string& folder)
{
    const FileOpResult result = CProgramInterface::ExportProgram(name, folder);
    const std::string target = CGlobalUtils::JoinPath(folder, name);
    Json::Value json;
    json["folder"] = target;
    return Finish(result.Ok(),
                  result.Ok() ? "Program \"" + name + "\" was exported to " + target : result.error,
                  json);
}

int CCliApp::UsbList()
{
    Json::Value array(Json::arrayValue);
    for (const auto& [mountPoint, label] : CGlobalUtils::GetRemovableDrives()) {
        if (m_json) {
            Json::Value entry;
            entry["drive"] = mountPoint;
            entry["label"] = label;
            array.append(entry);
        } else {
            m_out.Line(Shown(mountPoint) + '\t' + Shown(label));
        }
    }
    if (m_json) {
        m_out.Document(array);
    }
    return 0;
}

int CCliApp::UsbExport(const std::string& name, const std::string& argument)
{
    std::string error;
    const std::string drive = FindDrive(argument, error);
    if (drive.empty()) {
        return Finish(false, error);
    }
    const FileOpResult result = CUsbProgramExport::ExportToDrive(name, drive);
    Json::Value json;
    json["drive"] = drive;
    return Finish(result.Ok(),
                  result.Ok() ? "Program \"" + name + "\" was exported to " + drive : result.error,
                  json);
}

int CCliApp::UsbNetwork(bool hotspot, const std::string& ssid, const std::string& passwordFile,
                        const std::string& argument)
{
    std::string error;
    const std::string drive = FindDrive(argument, error);
    if (drive.empty()) {
        return Finish(false, error);
    }
    std::string password;
    if (!ReadSecret(passwordFile, password, error)) {
        return UsageError(error);
    }
    const FileOpResult result = CNetworkConfigFile::WriteToDrive(
        drive, hotspot ? NetworkConfigMode::Hotspot : NetworkConfigMode::WifiClient, ssid,
        password);
    Json::Value json;
    json["drive"] = drive;
    return Finish(result.Ok(),
                  result.Ok() ? "Network settings were written to " + drive : result.error, json);
}

int CCliApp::Network(const TargetOptions& options, NetworkChange change,
                     const std::string& passwordFile)
{
    if (change.mode == NetworkChange::Mode::WifiClient ||
        change.mode == NetworkChange::Mode::Hotspot) {
        std::string error;
        if (!ReadSecret(passwordFile, change.password, error)) {
            return UsageError(error);
        }
    }
    std::vector<TargetResult> results;
    int status = 0;
    if (!RunOnTargets(
            options,
            [&](CliTarget& target, TargetResult& result) {
                CDisplayCommands::ChangeNetwork(target, change, result);
            },
            results, status)) {
        return status;
    }

    // A display may move with its new settings: look for it by serial.
    std::map<std::string, std::string> foundAt;
    const auto allFound = [&] {
        for (const TargetResult& result : results) {
            const std::string serial = result.json["sn"].asString();
            if (result.Ok() && !serial.empty() && foundAt.count(serial) == 0) {
                return false;
            }
        }
        return true;
    };
    for (int cycle = 0; cycle < 2 && !allFound(); ++cycle) {
        m_discover->DiscoverOnce();
        for (const auto& [serial, record] : m_discover->DiscoveredDevices()) {
            if (record.action == DEVICE_ACTION_PRESENT) {
                foundAt[serial] = record.ip;
            }
        }
    }
    for (TargetResult& result : results) {
        const std::string serial = result.json["sn"].asString();
        if (!result.Ok() || serial.empty()) {
            continue;
        }
        const auto found = foundAt.find(serial);
        if (found != foundAt.end()) {
            result.json["nowAt"] = found->second;
            result.lines.push_back(result.label + ": now at " + Shown(found->second));
        } else {
            result.json["nowAt"] = Json::Value();
            result.lines.push_back(result.label +
                                   ": not found by two discovery cycles after the change");
        }
    }
    return m_out.Results(results);
}
