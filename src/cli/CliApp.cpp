// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliApp.h"

#include "cli/Interrupt.h"
#include "cli/commands/Commands.h"
#include "core/app/Startup.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>

int CCliApp::Run(int argc, char** argv)
{
    // Known before parsing, so that a command line that does not parse is
    // answered in JSON too.
    bool json = false;
    // Any argument equal to "--json" switches the mode, wherever it stands.
    for (int i = 1; i < argc; ++i) {
        json = json || std::string(argv[i]) == "--json";
    }
    CCliOutput& out = m_context.Out();
    out.SetJson(json);
    // Guard runs before the handler is installed, so both the handler and the normal path write
    // the document to the real standard output.
    out.Guard();
    // On SIGINT or SIGTERM the handler records the error and prints the document. End prints only
    // once, so the later End on the normal path adds nothing.
    CliInterrupt::Install([&out] {
        out.Error(CliInterrupt::kStatus, "interrupted");
        out.End(CliInterrupt::kStatus);
    });
    const int status = out.End(Dispatch(argc, argv));
    CliInterrupt::Finished();
    return status;
}

void CCliApp::Define(CLI::App& app, CCliContext& context, GlobalOptions& options)
{
    app.description("Finds, reads and changes Lumatile displays from the command line: one "
                    "display, a group, or every display on the network.");
    // fallthrough lets the global options also be given after a subcommand's name.
    app.fallthrough();
    app.footer("Exit status: 0 when every display succeeded, 1 when any failed (listed on "
               "standard error), 2 for a wrong command line, 130 after Ctrl-C (SIGINT) or "
               "SIGTERM, with the results so far (watch ends with 0).\nSee 'lumadesk-cli COMMAND "
               "--help'.");
    app.add_flag("--json", options.json, "Print one JSON document for scripts instead of text");
    app.set_version_flag("--version", "lumadesk-cli " LUMADESK_VERSION);
    // The default shown in help is the context's current value, 16.
    app.add_option("--jobs", context.Jobs(), "Displays handled at the same time")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--log-level", options.logLevel,
                   "Log threshold as the window takes it: 1 to 4 (more detail upwards)")
        ->check(CLI::IsMember({"1", "2", "3", "4"}));

    AddDiscoverCommands(app, context);
    AddSettingsCommands(app, context);
    AddProgramCommands(app, context);
    AddUsbCommands(app, context);
    AddNetworkCommands(app, context);
    AddGroupCommands(app, context);
    AddBackupCommands(app, context);
    AddServiceCommands(app, context);
    AddWatchCommands(app, context);
    AddScheduleCommands(app, context);
}

int CCliApp::Dispatch(int argc, char** argv)
{
    CLI::App app{"", kName};
    GlobalOptions options;
    Define(app, m_context, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream text;
        std::ostringstream problem;
        // CLI11's exit writes help or version text into text and a parse error into problem. It
        // returns 0 for help and version, and nonzero otherwise.
        const int status = app.exit(error, text, problem);
        if (status != 0) {
            if (!m_context.Json()) {
                std::cerr << problem.str();
                return CCliContext::kUsageError;
            }
            // In JSON mode the parser's message becomes the document's error, and the status is 2.
            return m_context.UsageError(error.what());
        }
        // Help and version.
        if (!m_context.Json()) {
            m_context.Out().Write(text.str());
        } else if (error.get_name() == "CallForVersion") {
            m_context.Out().Set("version", LUMADESK_VERSION);
        } else {
            m_context.Out().Set("help", text.str());
        }
        return 0;
    }

    // The log is set up only after parsing and before Prepare, so anything Prepare logs already
    // follows the chosen level.
    CStartup::PrepareLog(options.logLevel);
    m_context.Prepare();
    const CCliContext::Command* command = m_context.Chosen();
    if (command == nullptr) {
        // No command, or a family without one of its commands: an unknown
        // word never gets here, the parser names it.
        std::string named = kName;
        // get_subcommands lists only the parsed subcommands. Following the first one at each level
        // builds "lumadesk-cli FAMILY" when a family was named without one of its commands.
        for (const CLI::App* family = &app; !family->get_subcommands().empty();) {
            family = family->get_subcommands().front();
            named += " " + family->get_name();
        }
        return m_context.UsageError("a command is required; see '" + named + " --help'");
    }
    // The registered function gives the exit status, which Run passes to End.
    return (*command)();
}
