#include "cli/CliContext.h"
#include "cli/Interrupt.h"
#include "cli/commands/Commands.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace {

int Discover(CCliContext& context, int cycles)
{
    CCliOutput& out = context.Out();
    DeviceDiscover& discover = context.Discover();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const CliInterrupt::FleetPhase phase;
        CliInterrupt::SetOnRequest([&discover] { discover.Stop(); });
        discover.DiscoverOnce();
        if (CliInterrupt::Requested()) {
            return out.Error(CliInterrupt::kStatus, "interrupted");
        }
    }
    Json::Value array(Json::arrayValue);
    for (const auto& [serial, record] : discover.DiscoveredDevices()) {
        if (context.Json()) {
            array.append(DisplayJson(record));
        } else {
            out.Line(Shown(record.sn) + '\t' + Shown(record.name) + '\t' + Shown(record.model) +
                     '\t' + Shown(record.ip) + '\t' + ConnectionName(record.connectionType));
        }
    }
    if (context.Json()) {
        out.Document(array);
    }
    if (discover.DiscoveredDevices().empty()) {
        out.Error(0, "no display answered the discovery broadcast (a display on another subnet "
                     "is reached with --display ADDRESS)");
    }
    return 0;
}

} // namespace

void AddDiscoverCommands(CLI::App& app, CCliContext& context)
{
    auto cycles = std::make_shared<int>(1);
    CLI::App* discover = app.add_subcommand(
        "discover", "Broadcast for displays and list serial, name, model, address, connection");
    discover->add_option("--cycles", *cycles, "Discovery cycles to run")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    context.Register(discover, [&context, cycles] { return Discover(context, *cycles); });
}
