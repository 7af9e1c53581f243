#pragma once

#include "cli/CliTarget.h"
#include "core/device/GroupItem.h"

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

// What --display, --all and --group name, checked, and how one display is
// read before a command acts on it. CTargetRun turns them into displays.
class CCliTargets
{
public:
    explicit CCliTargets(DeviceDiscover& discover) : m_discover(discover) {}

    // False, with the reason, for options no run can use: no targets, an
    // address that is not one, a group that is not stored.
    bool Check(const TargetOptions& options, std::string& error);
    // The stored groups the options named, as checked.
    const std::vector<GroupItem>& Groups() const { return m_groups; }

    // Runs inside a job: reads the display's page and the name it announces
    // when the target asks for it. False, with target.error set, when the
    // display cannot be reached.
    bool Prepare(CliTarget& target);

    DeviceDiscover& Discover() { return m_discover; }

    static bool IsAddress(const std::string& text);
    // Digits and dots only: meant as an address, whether or not it is one.
    static bool LooksLikeAddress(const std::string& text);
    // Serials compare without regard to case: the key of one.
    static std::string SerialKey(const std::string& serial);

private:
    DeviceDiscover& m_discover;
    std::vector<GroupItem> m_groups;
};
