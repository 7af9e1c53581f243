// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "cli/CliContext.h"

#include <string>

// lumadesk-cli: parses the command line and runs one command, on the
// displays it names in parallel where it names several. The commands are
// defined by their families (cli/commands); this only dispatches.
class CCliApp
{
public:
    static constexpr const char* kName = "lumadesk-cli";

    // The options before the command that CCliContext does not hold.
    struct GlobalOptions
    {
        bool json = false;
        std::string logLevel;
    };
    // Defines the whole command line on app: what --help shows, the manual
    // page and the completion are made from.
    static void Define(CLI::App& app, CCliContext& context, GlobalOptions& options);

    // The exit status: 0 when everything succeeded, 1 when anything failed,
    // 2 for a command line that cannot be used, 130 after SIGINT or SIGTERM.
    // With --json, standard output holds exactly one JSON document.
    int Run(int argc, char** argv);

private:
    int Dispatch(int argc, char** argv);

    CCliContext m_context;
};
