// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/DriveArgument.h"
#include "cli/SecretInput.h"
#include "cli/commands/Commands.h"
#include "core/programs/NetworkConfigFile.h"
#include "core/programs/UsbProgramExport.h"
#include "core/util/GlobalUtils.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace {

// Registers the "usb" command group with three subcommands: list, export and network. All three
// share one UsbOptions object; CLI11 parses arguments into its fields and the registered callbacks
// read them. The export and network handlers resolve the drive with FindDrive, perform one core
// file operation, and report through context.Finish along with a JSON object holding the drive.
// Listing prints each drive's mount point and label as a tab-separated line, or, in JSON mode, as
// one "drives" array.
struct UsbOptions
{
    std::string name;
    std::string drive;
    std::string ssid;
    std::string passwordFile;
    bool hotspot = false;
    bool wifi = false;
};

// In JSON mode the entries are collected and set only once after the loop, so no removable drives
// still yields an empty "drives" array; in text mode that case prints nothing and still returns 0.
int UsbList(CCliContext& context)
{
    Json::Value array(Json::arrayValue);
    for (const auto& [mountPoint, label] : CGlobalUtils::GetRemovableDrives()) {
        if (context.Json()) {
            Json::Value entry;
            entry["drive"] = mountPoint;
            entry["label"] = label;
            array.append(entry);
        } else {
            context.Out().Line(Shown(mountPoint) + '\t' + Shown(label));
        }
    }
    if (context.Json()) {
        context.Out().Set("drives", array);
    }
    return 0;
}

int UsbExport(CCliContext& context, const UsbOptions& options)
{
    std::string error;
    const std::string drive = FindDrive(options.drive, error);
    // FindDrive signals failure with an empty result and leaves its reason in error, which becomes
    // the failure message.
    if (drive.empty()) {
        return context.Finish(false, error);
    }
    const FileOpResult result = CUsbProgramExport::ExportToDrive(options.name, drive);
    Json::Value json;
    json["drive"] = drive;
    // The JSON with the drive is passed on success and on failure alike; only the message switches
    // between the success text and result.error.
    return context.Finish(result.Ok(),
                          result.Ok() ? "Program \"" + options.name + "\" was exported to " + drive
                                      : result.error,
                          json);
}

int UsbNetwork(CCliContext& context, const UsbOptions& options)
{
    // The flags exclude each other at parse time, so only the case where neither is given is left
    // to check here.
    if (!options.hotspot && !options.wifi) {
        return context.UsageError("usb network needs --hotspot or --wifi");
    }
    std::string error;
    const std::string drive = FindDrive(options.drive, error);
    if (drive.empty()) {
        return context.Finish(false, error);
    }
    std::string password;
    // A password that cannot be read is reported as a usage error, not as a failed write.
    if (!ReadSecret(options.passwordFile, password, error)) {
        return context.UsageError(error);
    }
    // --hotspot is tested first, but since both flags can never be set together, exactly one mode
    // applies here.
    const FileOpResult result = CNetworkConfigFile::WriteToDrive(
        drive, options.hotspot ? NetworkConfigMode::Hotspot : NetworkConfigMode::WifiClient,
        options.ssid, password);
    Json::Value json;
    json["drive"] = drive;
    return context.Finish(result.Ok(),
                          result.Ok() ? "Network settings were written to " + drive : result.error,
                          json);
}

} // namespace

void AddUsbCommands(CLI::App& app, CCliContext& context)
{
    // The options live in a shared_ptr so that the callbacks, which run after this function
    // returns, keep them alive. export and network both bind DRIVE to the same field.
    auto options = std::make_shared<UsbOptions>();
    CLI::App* usb = app.add_subcommand("usb", "USB drives for displays");
    CLI::App* list = usb->add_subcommand("list", "List removable drives: mount point, label");
    context.Register(list, [&context] { return UsbList(context); });

    CLI::App* exportCommand = usb->add_subcommand(
        "export", "Write a library program onto a drive for a display to play from it");
    exportCommand->add_option("NAME", options->name, "Program name")->required();
    exportCommand->add_option("DRIVE", options->drive, "The drive's mount point")->required();
    context.Register(exportCommand, [&context, options] { return UsbExport(context, *options); });

    CLI::App* network = usb->add_subcommand(
        "network", "Write config.txt: the network a display plugged into the drive sets up. "
                   "The password comes from standard input or --password-file.");
    CLI::Option* hotspot =
        network->add_flag("--hotspot", options->hotspot, "The display runs its own hotspot");
    CLI::Option* wifi =
        network->add_flag("--wifi", options->wifi, "The display joins a Wi-Fi network");
    // Giving both flags fails in parsing; UsbNetwork rejects giving neither.
    hotspot->excludes(wifi);
    network->add_option("--ssid", options->ssid, "Network name")->required();
    network
        ->add_option("--password-file", options->passwordFile,
                     "Read the password from this file's first line ('-': standard input)")
        ->type_name("FILE");
    network->add_option("DRIVE", options->drive, "The drive's mount point")->required();
    context.Register(network, [&context, options] { return UsbNetwork(context, *options); });
}
