#pragma once

#include "cli/CliOutput.h"
#include "cli/CliReport.h"
#include "cli/CliTarget.h"
#include "cli/CliTargets.h"
#include "cli/DisplayCommands.h"
#include "cli/ProgressBar.h"
#include "core/discovery/DeviceDiscover.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// lumadesk-cli: parses the command line and runs one command, on the
// displays it names in parallel where it names several.
class CCliApp
{
public:
    // The exit status: 0 when everything succeeded, 1 when anything failed,
    // 2 for a command line that cannot be used, 130 after SIGINT or SIGTERM.
    // With --json, standard output holds exactly one JSON document.
    int Run(int argc, char** argv);

private:
    int Dispatch(int argc, char** argv);

    using TargetJob = std::function<void(CliTarget&, TargetResult&)>;

    // Runs the job once on each display the options name, at most --jobs at
    // once; the results come back in target order. False, with the run's
    // status in status, when there is nothing to print: a usage error or no
    // display at all. A signal ends the process here with the results so far.
    bool RunOnTargets(const TargetOptions& options, const TargetJob& job,
                      std::vector<TargetResult>& results, int& status);
    // The same, then prints the results and gives the exit status.
    int RunAndPrint(const TargetOptions& options, const TargetJob& job);

    int Discover(int cycles);
    int Set(const TargetOptions& options, const std::vector<std::string>& assignments);
    int ProgramList(const TargetOptions& options);
    int ProgramUpload(const std::string& name, const TargetOptions& options);
    int LibraryImport(const std::string& file);
    int LibraryExport(const std::string& name, const std::string& folder);
    int UsbList();
    int UsbExport(const std::string& name, const std::string& drive);
    int UsbNetwork(bool hotspot, const std::string& ssid, const std::string& passwordFile,
                   const std::string& drive);
    int Network(const TargetOptions& options, NetworkChange change,
                const std::string& passwordFile);
    // Prints one line (or a JSON object) for a command without targets.
    int Finish(bool ok, const std::string& message, Json::Value json = Json::Value());
    int UsageError(const std::string& message);

    // Made once the log is set up: loading the legacy serial list may log,
    // and a log line must never land in the command's output.
    std::optional<DeviceDiscover> m_discover;
    // Set by commands that show a progress bar while they run on displays.
    bool m_showProgress = false;
    std::unique_ptr<CProgressBar> m_progress;
    std::optional<CCliTargets> m_targets;
    CCliOutput m_out;
    bool m_json = false;
    int m_jobs = 16;
};
