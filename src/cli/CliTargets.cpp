#include "cli/CliTargets.h"

#include "core/app/Constants.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceDiscover.h"

#include <arpa/inet.h>
#include <set>

namespace {

// The displays that answered the last cycle.
std::vector<DeviceInfo> FoundInLastCycle(const DeviceDiscover& discover)
{
    std::vector<DeviceInfo> found;
    for (const auto& [serial, record] : discover.DiscoveredDevices()) {
        if (record.action == DEVICE_ACTION_PRESENT) {
            found.push_back(record);
        }
    }
    return found;
}

void CopyRecord(const DeviceInfo& from, DeviceItem& to)
{
    static_cast<DeviceInfo&>(to) = from;
}

CliTarget Found(const DeviceInfo& record)
{
    CliTarget target;
    target.given = record.sn;
    CopyRecord(record, target.device);
    return target;
}

} // namespace

bool CCliTargets::IsAddress(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool CCliTargets::Resolve(const TargetOptions& options, std::vector<CliTarget>& targets,
                          std::string& error, const FoundTarget& onFound)
{
    const std::map<std::string, GroupItem> stored =
        options.groups.empty() ? std::map<std::string, GroupItem>{} : CGroupStore::LoadGroups();
    m_groups.clear();
    for (const std::string& wanted : options.groups) {
        const GroupItem* match = nullptr;
        for (const auto& [sn, group] : stored) {
            if (sn == wanted || (match == nullptr && group.name == wanted)) {
                match = &group;
            }
        }
        if (match == nullptr) {
            error = "no stored group or cascade is named \"" + wanted + "\"";
            return false;
        }
        m_groups.push_back(*match);
    }

    bool needDiscovery = options.all;
    for (const std::string& display : options.displays) {
        needDiscovery = needDiscovery || !IsAddress(display);
    }
    std::vector<DeviceInfo> found;
    if (needDiscovery) {
        const std::set<std::string> named(options.displays.begin(), options.displays.end());
        std::set<std::string> reported;
        m_discover.DiscoverOnce([&](const DeviceInfo& record) {
            if (onFound && !record.sn.empty() && (options.all || named.count(record.sn) > 0) &&
                reported.insert(record.sn).second) {
                onFound(Found(record));
            }
        });
        found = FoundInLastCycle(m_discover);
    }

    std::set<std::string> seen;
    const auto add = [&](CliTarget target) {
        const std::string key = target.device.sn.empty() ? target.device.ip : target.device.sn;
        if (seen.insert(key).second) {
            targets.push_back(std::move(target));
        }
    };
    for (const std::string& display : options.displays) {
        CliTarget target;
        target.given = display;
        if (IsAddress(display)) {
            target.device.ip = display;
            target.readFirst = true;
        } else {
            target.device.sn = display;
            target.error = "not found by discovery";
            for (const DeviceInfo& record : found) {
                if (record.sn == display) {
                    CopyRecord(record, target.device);
                    target.error.clear();
                }
            }
        }
        add(target);
    }
    if (options.all) {
        for (const DeviceInfo& record : found) {
            add(Found(record));
        }
    }
    for (const GroupItem& group : m_groups) {
        for (size_t i = 0; i < group.devices.size(); ++i) {
            CliTarget target;
            target.given = group.devices[i].sn;
            target.device = group.devices[i];
            // Members are addressed where the group stored them.
            target.readFirst = true;
            target.lead = group.type != DEVICE_TYPE_CASCADE || i == 0;
            add(target);
        }
    }
    return true;
}

bool CCliTargets::Prepare(CliTarget& target)
{
    if (!target.error.empty()) {
        return false;
    }
    if (!target.readFirst) {
        return true;
    }
    DeviceInfo record;
    if (!m_discover.ReadDevice(target.device.ip, record)) {
        target.error = "no display answers at " + target.device.ip;
        return false;
    }
    if (!target.device.sn.empty() && record.sn != target.device.sn) {
        target.error = target.device.ip + " is now the display " + record.sn;
        return false;
    }
    // The page describes the display, not where it was reached or what the
    // group calls it.
    const std::string ip = target.device.ip;
    const std::string name = target.device.name;
    CopyRecord(record, target.device);
    target.device.ip = ip;
    target.device.connectionType = ip == USB_DEVICE_IP       ? CONNECTION_USB
                                   : ip == HOTSPOT_DEVICE_IP ? CONNECTION_HOTSPOT
                                                             : CONNECTION_NETWORK;
    if (target.device.name.empty()) {
        target.device.name = name;
    }
    return true;
}
