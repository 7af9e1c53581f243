// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliContext.h"

#include "cli/Interrupt.h"
#include "cli/TargetRun.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

void AddTargetOptions(CLI::App* command, TargetOptions& options)
{
    // allow_extra_args(false) makes each --display take one value, so several displays need the
    // option repeated, and a following word is not swallowed as another value.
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
    command
        ->add_option("--scan", options.scans,
                     "The displays found by reading the page of every address in a range "
                     "(also across subnets; displays that answer only discovery are not "
                     "found); repeatable")
        ->allow_extra_args(false)
        ->type_name("CIDR");
    command
        ->add_option("--targets-file", options.targetsFile,
                     "Displays by serial or address, one per line ('#' starts a comment)")
        ->type_name("FILE");
    // Every command that takes targets also gets the filters.
    AddFilterOptions(command, options);
}

void AddFilterOptions(CLI::App* command, TargetOptions& options)
{
    command->add_option("--model", options.model, "Only displays of this model (any case)")
        ->type_name("MODEL");
    command
        ->add_option("--name", options.name,
                     "Only displays whose name matches this pattern (*, ?, [...]; any case)")
        ->type_name("GLOB");
}

void CCliContext::Register(CLI::App* command, Command run)
{
    // Only the subcommand pointer is kept; Chosen reads it after parsing, so the subcommand must
    // still exist then.
    m_commands.emplace_back(command, std::move(run));
}

const CCliContext::Command* CCliContext::Chosen() const
{
    // The first registered command whose subcommand was parsed wins; the result is null when none
    // was.
    for (const auto& [command, run] : m_commands) {
        if (command->parsed()) {
            return &run;
        }
    }
    return nullptr;
}

void CCliContext::Prepare()
{
    // The discovery object is made first because the targets are built on it. Members are
    // destroyed in reverse declaration order, so m_targets goes before m_discover.
    m_discover.emplace();
    m_targets.emplace(*m_discover);
}

int CCliContext::UsageError(const std::string& message)
{
    return m_out.Error(kUsageError, message);
}

bool CCliContext::RunOnTargets(const TargetOptions& options, const TargetJob& job,
                               std::vector<TargetResult>& results, int& status)
{
    std::string error;
    if (!m_targets->Check(options, error)) {
        // A target store that could not be read counts as a failure (status 1); any other rejected
        // option set is a usage error (status 2).
        status = m_targets->StoreFailed() ? m_out.Failure(error) : UsageError(error);
        return false;
    }
    if (m_showProgress) {
        // The bar exists only after ShowProgress; Progress() dereferences it, so jobs may call
        // that only in such a run.
        m_progress = std::make_unique<CProgressBar>();
    }
    CTargetRun run(*m_targets, m_jobs, m_progress.get());
    if (run.Run(options, job, results) == CTargetRun::Outcome::Interrupted) {
        // Jobs still running may draw on the bar: it stays.
        std::fputc('\n', stderr);
        // The partial results, the interrupt error and the document are all written before _Exit,
        // which skips destructors and stream flushing. That is why stderr is flushed by hand.
        m_out.Results(results);
        m_out.Error(CliInterrupt::kStatus, "interrupted");
        m_out.End(CliInterrupt::kStatus);
        std::fflush(stderr);
        // Jobs that did not end in time are still inside the network
        // library: leave without running destructors that would wait for them.
        std::_Exit(CliInterrupt::kStatus);
    }
    // Ends the bar's line before the results are printed.
    m_progress.reset();
    // An empty result list ends the run as a failure (status 1), not as a usage error.
    if (results.empty()) {
        status = m_out.Failure("no display found");
        return false;
    }
    return true;
}

int CCliContext::RunAndPrint(const TargetOptions& options, const TargetJob& job)
{
    std::vector<TargetResult> results;
    int status = 0;
    if (!RunOnTargets(options, job, results, status)) {
        return status;
    }
    // Results prints the list and gives 0 or 1.
    return m_out.Results(results);
}

int CCliContext::Finish(bool ok, const std::string& message, Json::Value json)
{
    // json's members are merged even on failure, so the document carries them beside "ok" false.
    m_out.Merge(json);
    if (!ok) {
        return m_out.Failure(message);
    }
    m_out.Message(message);
    return 0;
}
