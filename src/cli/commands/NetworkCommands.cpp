// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/DisplayCommands.h"
#include "cli/SecretInput.h"
#include "cli/commands/Commands.h"
#include "core/device/SettingRules.h"

#include <CLI/CLI.hpp>

#include <map>
#include <memory>

namespace {

// Storage that CLI11 fills while parsing the network subcommand; Run reads it afterwards and
// builds the final NetworkChange from it.
struct NetworkOptions
{
    TargetOptions targets;
    NetworkChange change;
    // Holds exactly three strings when --static is given, because expected(3) makes the parser
    // demand three values; Run reads them by index as IP, mask and gateway.
    std::vector<std::string> staticAddress;
    bool dhcp = false;
    // --wifi and --hotspot both write the SSID into change.ssid, so the option handle is kept:
    // only its count() tells which of the two the user gave.
    CLI::Option* hotspot = nullptr;
    std::string passwordFile;
};

// Reads the password where one is needed, applies the change on every target, then runs up to two
// discovery rounds to report the address each changed display answers at now.
int Network(CCliContext& context, const TargetOptions& options, NetworkChange change,
            const std::string& passwordFile)
{
    // DHCP and static modes take no password, so nothing is read from the file or standard input
    // for them.
    if (change.mode == NetworkChange::Mode::WifiClient ||
        change.mode == NetworkChange::Mode::Hotspot) {
        std::string error;
        if (!ReadSecret(passwordFile, change.password, error)) {
            // A failed password read stops the command before any display is touched.
            return context.UsageError(error);
        }
    }
    std::vector<TargetResult> results;
    int status = 0;
    // When RunOnTargets returns false, its status is returned as is and no discovery runs.
    if (!context.RunOnTargets(
            options,
            [&](CliTarget& target, TargetResult& result) {
                CDisplayCommands::ChangeNetwork(target, change, result);
            },
            results, status)) {
        return status;
    }

    // A display may move with its new settings: look for it by serial.
    DeviceDiscover& discover = context.Discover();
    // Serial number to IP, taken from discovery records whose action is DEVICE_ACTION_PRESENT.
    std::map<std::string, std::string> foundAt;
    // Holds once every successful result with a serial has an address; failed results and results
    // without a serial never keep the search going.
    const auto allFound = [&] {
        for (const TargetResult& result : results) {
            const std::string serial = result.json["sn"].asString();
            if (result.Ok() && !serial.empty() && foundAt.count(serial) == 0) {
                return false;
            }
        }
        return true;
    };
    // Discovery runs at most twice and stops early once allFound holds. If no result qualifies,
    // allFound is true at once and discovery does not run.
    for (int cycle = 0; cycle < 2 && !allFound(); ++cycle) {
        discover.DiscoverOnce();
        for (const auto& [serial, record] : discover.DiscoveredDevices()) {
            if (record.action == DEVICE_ACTION_PRESENT) {
                // When a serial shows up in both rounds, the second round's address replaces the
                // first.
                foundAt[serial] = record.ip;
            }
        }
    }
    for (TargetResult& result : results) {
        const std::string serial = result.json["sn"].asString();
        // Failed and serial-less results get no nowAt field and no extra line.
        if (!result.Ok() || serial.empty()) {
            continue;
        }
        const auto found = foundAt.find(serial);
        if (found != foundAt.end()) {
            result.json["nowAt"] = found->second;
            result.lines.push_back(result.label + ": now at " + Shown(found->second));
        } else {
            // A null nowAt still puts the key in the JSON when the display was not seen.
            result.json["nowAt"] = Json::Value();
            result.lines.push_back(result.label +
                                   ": not found by two discovery cycles after the change");
        }
    }
    // Output and exit status come from Results over all results, failed ones included.
    return context.Out().Results(results);
}

// The mode group's require_option(1) means exactly one of --dhcp, --static, --wifi and --hotspot
// is set, so the final else covers Wi-Fi and hotspot.
int Run(CCliContext& context, NetworkOptions& options)
{
    NetworkChange& change = options.change;
    if (options.dhcp) {
        change.mode = NetworkChange::Mode::Dhcp;
    } else if (!options.staticAddress.empty()) {
        change.mode = NetworkChange::Mode::Static;
        change.ip = options.staticAddress[0];
        change.mask = options.staticAddress[1];
        change.gateway = options.staticAddress[2];
        // StaticLan returns an empty string for an accepted set, otherwise a reason, which is
        // appended to the usage error.
        if (std::string refused = CSettingRules::StaticLan(change.ip, change.mask, change.gateway);
            !refused.empty()) {
            return context.UsageError("--static takes an address, a network mask and a gateway: " +
                                      refused);
        }
    } else {
        // Any use of --hotspot selects hotspot mode; otherwise --wifi must have been the option
        // given.
        change.mode = options.hotspot->count() > 0 ? NetworkChange::Mode::Hotspot
                                                   : NetworkChange::Mode::WifiClient;
    }
    return Network(context, options.targets, change, options.passwordFile);
}

} // namespace

void AddNetworkCommands(CLI::App& app, CCliContext& context)
{
    // Shared so that the storage bound to the options lives on in the registered callback after
    // this function returns.
    auto options = std::make_shared<NetworkOptions>();
    CLI::App* network = app.add_subcommand(
        "network", "Change the network of displays, then look for them for up to two discovery "
                   "cycles and print where they are now. Wi-Fi and hotspot passwords come from "
                   "standard input or --password-file.");
    AddTargetOptions(network, options->targets);
    CLI::Option_group* mode = network->add_option_group("mode", "One of");
    mode->add_flag("--dhcp", options->dhcp, "Wired LAN with an address from DHCP");
    mode->add_option("--static", options->staticAddress, "Wired LAN with a fixed address")
        ->expected(3)
        ->type_name("IP MASK GATEWAY");
    mode->add_option("--wifi", options->change.ssid, "Join this Wi-Fi network")->type_name("SSID");
    options->hotspot =
        mode->add_option("--hotspot", options->change.ssid, "Run a hotspot with this network name");
    options->hotspot->type_name("SSID");
    mode->require_option(1);
    network
        ->add_option("--password-file", options->passwordFile,
                     "Read the password from this file's first line ('-': standard input)")
        ->type_name("FILE");
    // --channel is accepted with any mode. Without it, the channel keeps NetworkChange's initial
    // value, which capture_default_str shows in the help. Values outside kMinChannel..kMaxChannel
    // are refused while parsing.
    network->add_option("--channel", options->change.channel, "Hotspot channel")
        ->capture_default_str()
        ->check(CLI::Range(CSettingRules::kMinChannel, CSettingRules::kMaxChannel));
    // The context is captured by reference, so it must outlive the parsed app.
    context.Register(network, [&context, options] { return Run(context, *options); });
}
