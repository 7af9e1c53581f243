#include "cli/CliApp.h"

#include "cli/DisplayCommands.h"
#include "cli/FleetRunner.h"
#include "cli/ProgressBar.h"
#include "cli/SecretInput.h"
#include "core/app/Startup.h"
#include "core/device/Brightness.h"
#include "core/device/GroupStore.h"
#include "core/programs/NetworkConfigFile.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/UsbProgramExport.h"
#include "core/util/GlobalUtils.h"

#include <CLI/CLI.hpp>

#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr int kUsageError = 2;

int UsageError(const std::string& message)
{
    std::cerr << "lumadesk-cli: " << message << "\n";
    return kUsageError;
}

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

} // namespace

int CCliApp::Run(int argc, char** argv)
{
    CLI::App app{"Finds, reads and changes Lumatile displays from the command line: one "
                 "display, a group, or every display on the network.",
                 "lumadesk-cli"};
    app.fallthrough();
    app.require_subcommand(1);
    app.footer("Exit status: 0 when every display succeeded, 1 when any failed (listed on "
               "standard error), 2 for a wrong command line.\nSee 'lumadesk-cli COMMAND --help'.");
    app.add_flag("--json", m_json, "Print JSON for scripts instead of text");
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
        const int status = app.exit(error);
        return status == 0 ? 0 : kUsageError;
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
                           std::vector<TargetResult>& results)
{
    if (options.Empty()) {
        UsageError("name the displays with --display, --all or --group");
        return false;
    }
    if (m_showProgress) {
        m_progress = std::make_unique<CProgressBar>();
    }
    // Displays that discovery finds start while the cycle waits out its quiet
    // window; deques keep their elements in place while the jobs fill them.
    std::deque<CliTarget> early;
    std::deque<TargetResult> earlyResults;
    std::map<std::string, size_t> earlyBySerial;
    std::vector<CliTarget> targets;
    CFleetRunner fleet(m_jobs);
    const auto start = [&](CliTarget& target, TargetResult& result) {
        if (m_progress) {
            m_progress->AddDisplay();
        }
        fleet.Add([this, &job, target = &target, result = &result] {
            const bool reachable = m_targets->Prepare(*target);
            *result = TargetResult::For(*target);
            if (!reachable) {
                result->Fail(target->error);
                return;
            }
            job(*target, *result);
        });
    };
    std::string error;
    const bool resolved = m_targets->Resolve(options, targets, error, [&](CliTarget found) {
        earlyBySerial[found.device.sn] = early.size();
        early.push_back(std::move(found));
        earlyResults.emplace_back();
        start(early.back(), earlyResults.back());
    });
    if (!resolved) {
        fleet.Wait();
        m_progress.reset();
        UsageError(error);
        return false;
    }
    results.assign(targets.size(), TargetResult());
    std::vector<std::pair<size_t, size_t>> startedEarly;
    for (size_t index = 0; index < targets.size(); ++index) {
        const auto found = targets[index].device.sn.empty()
                               ? earlyBySerial.end()
                               : earlyBySerial.find(targets[index].device.sn);
        if (found != earlyBySerial.end()) {
            startedEarly.emplace_back(index, found->second);
        } else {
            start(targets[index], results[index]);
        }
    }
    fleet.Wait();
    for (const auto& [index, earlyIndex] : startedEarly) {
        results[index] = std::move(earlyResults[earlyIndex]);
    }
    // Ends the bar's line before the results are printed.
    m_progress.reset();
    return true;
}

int CCliApp::RunAndPrint(const TargetOptions& options, const TargetJob& job)
{
    std::vector<TargetResult> results;
    if (!RunOnTargets(options, job, results)) {
        return kUsageError;
    }
    if (results.empty()) {
        std::cerr << "lumadesk-cli: failed: no display found\n";
        return 1;
    }
    return PrintResults(results, m_json);
}

int CCliApp::Finish(bool ok, const std::string& message, Json::Value json)
{
    if (m_json) {
        json["ok"] = ok;
        json["message"] = message;
        PrintJson(json);
    } else if (ok) {
        std::cout << message << "\n";
    }
    if (!ok) {
        std::cerr << "lumadesk-cli: failed: " << message << "\n";
    }
    return ok ? 0 : 1;
}

int CCliApp::Discover(int cycles)
{
    for (int cycle = 0; cycle < cycles; ++cycle) {
        m_discover->DiscoverOnce();
    }
    Json::Value array(Json::arrayValue);
    for (const auto& [serial, record] : m_discover->DiscoveredDevices()) {
        if (m_json) {
            array.append(record.ToJson());
        } else {
            std::cout << record.sn << '\t' << record.name << '\t' << record.model << '\t'
                      << record.ip << '\t' << ConnectionName(record.connectionType) << '\n';
        }
    }
    if (m_json) {
        PrintJson(array);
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
    if (!RunOnTargets(
            options,
            [&](CliTarget& target, TargetResult& result) {
                CDisplayCommands::Set(target, assignments, result);
            },
            results)) {
        return kUsageError;
    }
    // A group keeps the settings given to it, as its panel stores them.
    bool groupsStored = true;
    for (GroupItem group : m_targets->Groups()) {
        for (const SetAssignment& a : assignments) {
            if (a.key == "brightness") {
                group.brightness = PercentToBrightness(a.number);
            } else if (a.key == "colortemp") {
                group.colorTemp = a.number;
            } else if (a.key == "input") {
                group.priotize_hdmi = a.value == "hdmi" ? 1 : 0;
            } else if (a.key == "program") {
                group.program = a.value;
            }
        }
        if (!CGroupStore::SaveGroup(group)) {
            std::cerr << "lumadesk-cli: failed: the settings of \"" << group.name
                      << "\" could not be stored in " << CGroupStore::FilePath() << "\n";
            groupsStored = false;
        }
    }
    if (results.empty()) {
        std::cerr << "lumadesk-cli: failed: no display found\n";
        return 1;
    }
    const int status = PrintResults(results, m_json);
    return groupsStored ? status : 1;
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
            std::cout << program.name << '\t' << program.resolution << '\t'
                      << CGlobalUtils::FormatSizeKB(program.size) << '\n';
        }
    }
    if (m_json) {
        PrintJson(array);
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
    return Finish(result.Ok(), result.Ok() ? "Program imported sucessfully!" : result.error);
}

int CCliApp::LibraryExport(const std::string& name, const std::string& folder)
{
    const FileOpResult result = CProgramInterface::ExportProgram(name, folder);
    const std::string target = CGlobalUtils::JoinPath(folder, name);
    Json::Value json;
    json["folder"] = target;
    return Finish(result.Ok(),
                  result.Ok() ? "Program \"" + name + "\" was sucessfully exported to " + target
                              : result.error,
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
            std::cout << mountPoint << '\t' << label << '\n';
        }
    }
    if (m_json) {
        PrintJson(array);
    }
    return 0;
}

int CCliApp::UsbExport(const std::string& name, const std::string& drive)
{
    const FileOpResult result = CUsbProgramExport::ExportToDrive(name, drive);
    return Finish(result.Ok(),
                  result.Ok() ? "Program \"" + name + "\" was exported to " + drive : result.error);
}

int CCliApp::UsbNetwork(bool hotspot, const std::string& ssid, const std::string& passwordFile,
                        const std::string& drive)
{
    std::string password;
    std::string error;
    if (!ReadSecret(passwordFile, password, error)) {
        return UsageError(error);
    }
    const FileOpResult result = CNetworkConfigFile::WriteToDrive(
        drive, hotspot ? NetworkConfigMode::Hotspot : NetworkConfigMode::WifiClient, ssid,
        password);
    return Finish(result.Ok(),
                  result.Ok() ? "Network settings were written to " + drive : result.error);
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
    if (!RunOnTargets(
            options,
            [&](CliTarget& target, TargetResult& result) {
                CDisplayCommands::ChangeNetwork(target, change, result);
            },
            results)) {
        return kUsageError;
    }
    if (results.empty()) {
        std::cerr << "lumadesk-cli: failed: no display found\n";
        return 1;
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
            result.lines.push_back(result.label + ": now at " + found->second);
        } else {
            result.json["nowAt"] = Json::Value();
            result.lines.push_back(result.label +
                                   ": not found by two discovery cycles after the change");
        }
    }
    return PrintResults(results, m_json);
}
