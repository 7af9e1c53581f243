// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"
#include "cli/DisplayCommands.h"
#include "cli/SecretInput.h"
#include "cli/commands/Commands.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace {

// A hotspot takes a WPA passphrase of these lengths only.
constexpr size_t kMinHotspotPassword = 8;
constexpr size_t kMaxHotspotPassword = 63;

// One instance serves identify, test-pattern and reset. Each subcommand fills targets through
// AddTargetOptions, and the remaining fields belong to test-pattern or reset.
struct ServiceOptions
{
    TargetOptions targets;
    std::string colour;
    std::string program;
    bool factory = false;
    bool yes = false;
    bool keepNetwork = false;
    bool noWallpaper = false;
    std::string passwordFile;
};

// Only the five colours allowed by the IsMember check at registration reach this function. An
// actual colour runs without --program, while off refuses to run without one.
int TestPattern(CCliContext& context, const ServiceOptions& options)
{
    // Without a program, off would have nothing to play again, so it is refused before any display
    // is contacted.
    if (options.colour == "off" && options.program.empty()) {
        return context.UsageError(
            "test-pattern off needs --program NAME: the program to play again");
    }
    return context.RunAndPrint(options.targets, [&](CliTarget& target, TargetResult& result) {
        CDisplayCommands::TestPattern(target, options.colour, options.program, result);
    });
}

int Reset(CCliContext& context, const ServiceOptions& options)
{
    // Refused before anything is read or sent: the reset erases programs
    // and settings, and nothing brings them back.
    if (!options.factory) {
        return context.UsageError("reset needs --factory (the only reset there is)");
    }
    if (!options.yes) {
        return context.UsageError("reset --factory erases the programs and settings of the "
                                  "displays: add --yes to run it");
    }
    ResetChoice choice;
    choice.keepNetwork = options.keepNetwork;
    // Inverts --no-wallpaper, so the default wallpaper is set unless that flag is given.
    choice.setWallpaper = !options.noWallpaper;
    // With --keep-network no hotspot is turned on, so no password is read and none is required.
    if (!choice.keepNetwork) {
        std::string error;
        // A failure to read the secret is reported as a usage error, and nothing is sent to any
        // display.
        if (!ReadSecret(options.passwordFile, choice.hotspotPassword, error)) {
            return context.UsageError(error);
        }
        // std::string::size counts bytes, so a character that takes several bytes in the encoding
        // counts more than once toward the limits.
        const size_t length = choice.hotspotPassword.size();
        // For example, a 7-character password is refused, as is a 64-character one, before any
        // target is touched.
        if (length < kMinHotspotPassword || length > kMaxHotspotPassword) {
            return context.UsageError("the hotspot password the reset turns on needs 8 to 63 "
                                      "characters; nothing was sent");
        }
    }
    return context.RunAndPrint(options.targets, [&](CliTarget& target, TargetResult& result) {
        CDisplayCommands::Reset(target, choice, result);
    });
}

} // namespace

void AddServiceCommands(CLI::App& app, CCliContext& context)
{
    auto options = std::make_shared<ServiceOptions>();

    CLI::App* identify = app.add_subcommand(
        "identify", "Show the identity screen: the name above the serial on grey, as the "
                    "display's panel shows it (the input goes to DVI, the offset to 0,0)");
    AddTargetOptions(identify, options->targets);
    context.Register(identify, [&context, options] {
        // identify needs no options beyond the targets, so CDisplayCommands::Identify is passed
        // straight to RunAndPrint.
        return context.RunAndPrint(options->targets, CDisplayCommands::Identify);
    });

    CLI::App* pattern = app.add_subcommand(
        "test-pattern", "Show a test colour on the whole screen, or with off play a program again");
    // IsMember rejects any colour outside this list while the command line is parsed, before
    // TestPattern runs.
    pattern->add_option("COLOUR", options->colour, "red, green, blue, white or off")
        ->required()
        ->check(CLI::IsMember({"red", "green", "blue", "white", "off"}));
    AddTargetOptions(pattern, options->targets);
    pattern->add_option("--program", options->program,
                        "With off: the program to play again (a colour prints the one it "
                        "replaced)");
    context.Register(pattern, [&context, options] { return TestPattern(context, *options); });

    // --factory and --yes are plain flags checked in Reset, so leaving out either one stops the
    // command before anything is read or sent.
    CLI::App* reset = app.add_subcommand(
        "reset", "Restore displays to factory default: storage cleared, settings reset, the "
                 "default wallpaper, the hotspot on. Runs only with --yes. The hotspot password "
                 "comes from standard input or --password-file.");
    AddTargetOptions(reset, options->targets);
    reset->add_flag("--factory", options->factory, "The factory reset (required)");
    reset->add_flag("--yes", options->yes, "Run it: without, nothing is sent");
    reset->add_flag("--keep-network", options->keepNetwork,
                    "Keep the network settings (no hotspot)");
    reset->add_flag("--no-wallpaper", options->noWallpaper, "Do not set the default wallpaper");
    reset
        ->add_option("--password-file", options->passwordFile,
                     "Read the hotspot password from this file's first line ('-': standard "
                     "input)")
        ->type_name("FILE");
    context.Register(reset, [&context, options] { return Reset(context, *options); });
}
