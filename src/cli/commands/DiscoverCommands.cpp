// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/AddressRange.h"
#include "cli/AddressScan.h"
#include "cli/CliContext.h"
#include "cli/Interrupt.h"
#include "cli/commands/Commands.h"
#include "core/net/HttpClient.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

void PrintDisplays(CCliContext& context, const std::vector<DeviceInfo>& records);

// Runs `cycles` discovery rounds, then lists what DiscoveredDevices holds after the last one.
int Discover(CCliContext& context, int cycles)
{
    CCliOutput& out = context.Out();
    DeviceDiscover& discover = context.Discover();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // The phase and the interrupt hook are set per cycle. An interrupt stops the round in
        // progress, and the check after it exits with the interrupt status without listing
        // anything.
        const CliInterrupt::FleetPhase phase;
        CliInterrupt::SetOnRequest([&discover] { discover.Stop(); });
        discover.DiscoverOnce();
        if (CliInterrupt::Requested()) {
            return out.Error(CliInterrupt::kStatus, "interrupted");
        }
    }
    std::vector<DeviceInfo> records;
    for (const auto& [serial, record] : discover.DiscoveredDevices()) {
        records.push_back(record);
    }
    PrintDisplays(context, records);
    // Finding nothing is reported as a message with status 0: the command still exits 0, and the
    // empty list was already printed.
    if (discover.DiscoveredDevices().empty()) {
        out.Error(0, "no display answered the discovery broadcast (a display on another subnet "
                     "is reached with --display ADDRESS)");
    }
    return 0;
}

void PrintDisplays(CCliContext& context, const std::vector<DeviceInfo>& records)
{
    Json::Value array(Json::arrayValue);
    for (const DeviceInfo& record : records) {
        if (context.Json()) {
            array.append(DisplayJson(record));
        } else {
            context.Out().Line(Shown(record.sn) + '\t' + Shown(record.name) + '\t' +
                               Shown(record.model) + '\t' + Shown(record.ip) + '\t' +
                               ConnectionName(record.connectionType));
        }
    }
    if (context.Json()) {
        context.Out().Set("displays", array);
    }
}

int Scan(CCliContext& context, const TargetOptions& options)
{
    std::vector<std::string> addresses;
    std::string error;
    // Ranges and single addresses are expanded into one list. The list's order is the order used
    // for the output.
    if (!AddressRange::Expand(options.scans, addresses, error)) {
        return context.UsageError(error);
    }
    // Checked for the filters alone: the ranges are this command's own.
    TargetOptions filters;
    filters.model = options.model;
    filters.name = options.name;
    filters.all = true;
    CCliTargets& targets = context.Targets();
    if (!targets.Check(filters, error)) {
        return context.UsageError(error);
    }
    std::mutex mutex;
    std::vector<std::pair<size_t, DeviceInfo>> found;
    {
        const CliInterrupt::FleetPhase phase;
        // An interrupt cancels every HTTP request in flight, ending the scan early. The check
        // below is made while the phase is still in force.
        CliInterrupt::SetOnRequest([] { CHttpClient::CancelAll(); });
        CAddressScan::Run(context.Discover(), addresses,
                          [&](size_t index, const DeviceInfo& record) {
                              if (targets.Matches(record)) {
                                  std::lock_guard lock(mutex);
                                  found.emplace_back(index, record);
                              }
                          });
        if (CliInterrupt::Requested()) {
            return context.Out().Error(CliInterrupt::kStatus, "interrupted");
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DeviceInfo> records;
    for (auto& [index, record] : found) {
        records.push_back(std::move(record));
    }
    PrintDisplays(context, records);
    if (records.empty()) {
        context.Out().Error(0, "no display answered in the range (displays that answer only "
                               "discovery are not found by a scan)");
    }
    return 0;
}

} // namespace

void AddDiscoverCommands(CLI::App& app, CCliContext& context)
{
    // The count lives in a shared_ptr so the registered lambda can read the parsed value after
    // this function returns. CLI11 holds it to 1..100.
    auto cycles = std::make_shared<int>(1);
    CLI::App* discover = app.add_subcommand(
        "discover", "Broadcast for displays and list serial, name, model, address, connection");
    discover->add_option("--cycles", *cycles, "Discovery cycles to run")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    context.Register(discover, [&context, cycles] { return Discover(context, *cycles); });

    auto options = std::make_shared<TargetOptions>();
    CLI::App* scan = app.add_subcommand(
        "scan", "Read the page of every address in the ranges, many at once, and list the "
                "displays that answer: serial, name, model, address, connection. Reaches "
                "routed subnets where no broadcast arrives; legacy displays, which answer only "
                "discovery, are not found this way.");
    scan->add_option("CIDR", options->scans,
                     "Ranges such as 10.78.0.0/22, or single addresses; at most " +
                         std::to_string(AddressRange::kMaxAddresses) + " addresses in all")
        ->required();
    AddFilterOptions(scan, *options);
    context.Register(scan, [&context, options] { return Scan(context, *options); });
}
