// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "cli/CliTarget.h"
#include "core/device/GroupItem.h"

#include <map>
#include <string>
#include <vector>

class DeviceDiscover;

// The target options a command was given.
struct TargetOptions
{
    std::vector<std::string> displays;
    bool all = false;
    std::vector<std::string> groups;
    // Ranges whose displays are found by reading every address's page.
    std::vector<std::string> scans;
    std::string targetsFile;
    // Filters: only displays of this model (any case) and whose name
    // matches this shell pattern (any case) are acted on.
    std::string model;
    std::string name;
    // Where a display was last seen, by SerialKey: a serial of `displays`
    // that discovery does not find is read there, and counts when the page
    // there gives the same serial. Not a target of its own.
    std::map<std::string, std::string> lastSeen;

    bool Empty() const
    {
        return displays.empty() && !all && groups.empty() && scans.empty() && targetsFile.empty();
    }
};

// What --display, --all, --group, --scan and --targets-file name, checked,
// and how one display is read before a command acts on it. CTargetRun turns
// them into displays.
class CCliTargets
{
public:
    explicit CCliTargets(DeviceDiscover& discover) : m_discover(discover) {}

    // False, with the reason, for options no run can use: no targets, an
    // address that is not one, a group that is not stored.
    bool Check(const TargetOptions& options, std::string& error);
    // Set when Check failed because the group store was damaged or could
    // not be read: a fault of this computer, not of the command line.
    bool StoreFailed() const { return !m_storeProblem.empty(); }
    // The stored groups the options named, as checked.
    const std::vector<GroupItem>& Groups() const { return m_groups; }
    // --display entries, then the targets file's, as checked.
    const std::vector<std::string>& Displays() const { return m_displays; }
    // The addresses of the --scan ranges, each once.
    const std::vector<std::string>& ScanAddresses() const { return m_scanAddresses; }
    // Where the options saw the display of that serial last; empty when
    // they did not.
    std::string LastSeen(const std::string& serial) const;
    // Whether a display passes the --model and --name filters.
    bool Matches(const DeviceInfo& record) const;

    // Runs inside a job: reads the display's page and the name it announces
    // when the target asks for it. False, with target.error set, when the
    // display cannot be reached.
    bool Prepare(CliTarget& target);

    DeviceDiscover& Discover() { return m_discover; }

    // Why a display named by address cannot be reached.
    static std::string NoAnswer(const std::string& ip);
    static bool IsAddress(const std::string& text);
    // Digits and dots only: meant as an address, whether or not it is one.
    static bool LooksLikeAddress(const std::string& text);
    // Serials compare without regard to case: the key of one.
    static std::string SerialKey(const std::string& serial);
    // The stored group of that serial, or else the first of that name; null
    // when there is none.
    static const GroupItem* FindGroup(const std::map<std::string, GroupItem>& stored,
                                      const std::string& wanted);

private:
    DeviceDiscover& m_discover;
    std::vector<GroupItem> m_groups;
    std::vector<std::string> m_displays;
    std::vector<std::string> m_scanAddresses;
    std::map<std::string, std::string> m_lastSeen;
    std::string m_model;
    std::string m_name;
    std::string m_storeProblem;
};
