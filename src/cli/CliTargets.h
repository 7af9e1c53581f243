#pragma once

#include "cli/CliTarget.h"
#include "core/device/GroupItem.h"

#include <functional>
#include <string>
#include <vector>

class DeviceDiscover;

// The target options a command was given.
struct TargetOptions
{
    std::vector<std::string> displays;
    bool all = false;
    std::vector<std::string> groups;

    bool Empty() const { return displays.empty() && !all && groups.empty(); }
};

// Turns --display, --all and --group into the displays to act on, in the
// order given: --display entries, then the displays found (by serial), then
// the members of each group. A display named twice is acted on once.
class CCliTargets
{
public:
    explicit CCliTargets(DeviceDiscover& discover) : m_discover(discover) {}

    // Called during the discovery cycle with each target it finds, at once,
    // so that work on it can start; the target is also in the resolved list,
    // by the same serial.
    using FoundTarget = std::function<void(CliTarget)>;

    // False, with the reason, when a group is not stored.
    bool Resolve(const TargetOptions& options, std::vector<CliTarget>& targets, std::string& error,
                 const FoundTarget& onFound = nullptr);
    // The stored groups the options named, as resolved.
    const std::vector<GroupItem>& Groups() const { return m_groups; }

    // Runs inside a job: reads the display's page when the target asks for
    // it. False, with target.error set, when the display cannot be reached.
    bool Prepare(CliTarget& target);

    static bool IsAddress(const std::string& text);

private:
    DeviceDiscover& m_discover;
    std::vector<GroupItem> m_groups;
};
