#pragma once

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
    // 2 for a command line that cannot be used.
    int Run(int argc, char** argv);

private:
    using TargetJob = std::function<void(CliTarget&, TargetResult&)>;

    // Resolves the targets and runs the job on each, at most --jobs at once;
    // the results come back in target order. False for a usage error.
    bool RunOnTargets(const TargetOptions& options, const TargetJob& job,
                      std::vector<TargetResult>& results);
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

    // Made once the log is set up: loading the legacy serial list may log,
    // and a log line must never land in the command's output.
    std::optional<DeviceDiscover> m_discover;
    // Set by commands that show a progress bar while they run on displays.
    bool m_showProgress = false;
    std::unique_ptr<CProgressBar> m_progress;
    std::optional<CCliTargets> m_targets;
    bool m_json = false;
    int m_jobs = 16;
};
