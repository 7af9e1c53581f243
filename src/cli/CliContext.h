// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "cli/CliOutput.h"
#include "cli/CliReport.h"
#include "cli/CliTarget.h"
#include "cli/CliTargets.h"
#include "cli/ProgressBar.h"
#include "core/discovery/DeviceDiscover.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// What every command family shares: the output, the displays the options
// name and how a job runs on them. A family's Add...Commands function
// defines its subcommands and registers, for each one that does something,
// the function that runs it once the command line has parsed.
class CCliContext
{
public:
    using Command = std::function<int()>;
    using TargetJob = std::function<void(CliTarget&, TargetResult&)>;
    // The exit status of a command line that cannot be used.
    static constexpr int kUsageError = 2;

    // Runs when command is the one the command line chose; gives the exit
    // status. The function keeps the command's option values alive.
    void Register(CLI::App* command, Command run);
    // The registered command the command line chose, or null.
    const Command* Chosen() const;

    // Made after parsing: loading the legacy serial list may log, and a log
    // line must never land in the command's output.
    void Prepare();

    CCliOutput& Out() { return m_out; }
    bool Json() const { return m_out.Json(); }
    int& Jobs() { return m_jobs; }
    DeviceDiscover& Discover() { return *m_discover; }
    CCliTargets& Targets() { return *m_targets; }

    // Runs the job once on each display the options name, at most --jobs at
    // once; the results come back in target order. False, with the run's
    // status in status, when there is nothing to print: a usage error or no
    // display at all. A signal ends the process here with the results so far.
    bool RunOnTargets(const TargetOptions& options, const TargetJob& job,
                      std::vector<TargetResult>& results, int& status);
    // The same, then prints the results and gives the exit status.
    int RunAndPrint(const TargetOptions& options, const TargetJob& job);
    // Draws a progress bar while the next run on displays goes on; jobs
    // report to Progress().
    void ShowProgress() { m_showProgress = true; }
    CProgressBar& Progress() { return *m_progress; }

    // The result of a command without targets: the message as a line (the
    // document's "message"), or the run's failure; json's members join the
    // document.
    int Finish(bool ok, const std::string& message, Json::Value json = Json::Value());
    int UsageError(const std::string& message);

private:
    std::vector<std::pair<CLI::App*, Command>> m_commands;
    std::optional<DeviceDiscover> m_discover;
    std::optional<CCliTargets> m_targets;
    bool m_showProgress = false;
    std::unique_ptr<CProgressBar> m_progress;
    CCliOutput m_out;
    int m_jobs = 16;
};

// --display, --all, --group, --scan, --targets-file and the filters on a
// command that acts on displays.
void AddTargetOptions(CLI::App* command, TargetOptions& options);
// --model and --name alone.
void AddFilterOptions(CLI::App* command, TargetOptions& options);
