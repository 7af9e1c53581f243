// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliTargets.h"

#include "cli/AddressRange.h"
#include "cli/AddressScan.h"
#include "cli/TargetsFile.h"
#include "core/app/Constants.h"
#include "core/device/GroupStore.h"
#include "core/device/SettingRules.h"
#include "core/discovery/DeviceDiscover.h"

#include <algorithm>
#include <cctype>
#include <fnmatch.h>

std::string CCliTargets::NoAnswer(const std::string& ip)
{
    return "no display answers at " + ip;
}

bool CCliTargets::IsAddress(const std::string& text)
{
    return CSettingRules::IsAddress(text);
}

bool CCliTargets::LooksLikeAddress(const std::string& text)
{
    return text.find('.') != std::string::npos && std::all_of(text.begin(), text.end(), [](char c) {
               return c == '.' || std::isdigit(static_cast<unsigned char>(c));
           });
}

std::string CCliTargets::SerialKey(const std::string& serial)
{
    // Each byte is upper-cased on its own, so "ab12c" and "AB12c" both key as "AB12C".
    std::string key = serial;
    for (char& c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

const GroupItem* CCliTargets::FindGroup(const std::map<std::string, GroupItem>& stored,
                                        const std::string& wanted)
{
    const GroupItem* match = nullptr;
    // A serial match overrides any name match found before it. A name match is taken only while
    // nothing has matched, so among groups sharing a name, the first in the map's serial order
    // wins.
    for (const auto& [sn, group] : stored) {
        if (sn == wanted || (match == nullptr && group.name == wanted)) {
            match = &group;
        }
    }
    return match;
}

bool CCliTargets::Check(const TargetOptions& options, std::string& error)
{
    // Scan ranges, the targets file and --all count as naming displays, so the filters alone are
    // not enough.
    if (options.Empty()) {
        error = "name the displays with --display, --all, --group, --scan or --targets-file";
        return false;
    }
    // The list is copied first, and then the targets file adds its entries to the same vector.
    m_displays = options.displays;
    if (!options.targetsFile.empty() &&
        !TargetsFile::Read(options.targetsFile, m_displays, error)) {
        return false;
    }
    m_scanAddresses.clear();
    // The range text is turned into single addresses here, so a bad range fails the whole check
    // before any display is contacted.
    if (!AddressRange::Expand(options.scans, m_scanAddresses, error)) {
        return false;
    }
    // These are set even if a later step fails, so they only mean something after Check returned
    // true.
    m_model = options.model;
    m_name = options.name;
    m_lastSeen = options.lastSeen;
    // Only the --display entries go through this test. The targets file's entries, already in
    // m_displays, are not checked here.
    for (const std::string& display : options.displays) {
        if (LooksLikeAddress(display) && !IsAddress(display)) {
            error = "\"" + display + "\" is not an IPv4 address";
            return false;
        }
    }
    // Cleared on every call, so StoreFailed answers for the latest Check only.
    m_storeProblem.clear();
    // The store is read only when --group was given, so a damaged store never blocks commands that
    // name no group.
    const std::map<std::string, GroupItem> stored =
        options.groups.empty() ? std::map<std::string, GroupItem>{}
                               : CGroupStore::LoadGroupsChecked(m_storeProblem);
    if (!m_storeProblem.empty()) {
        error = m_storeProblem;
        return false;
    }
    m_groups.clear();
    // Groups keep the order they were named in. A group named twice, or once by serial and once by
    // name, is pushed twice.
    for (const std::string& wanted : options.groups) {
        const GroupItem* match = FindGroup(stored, wanted);
        if (match == nullptr) {
            error = "no stored group or cascade is named \"" + wanted + "\"";
            return false;
        }
        m_groups.push_back(*match);
    }
    return true;
}

bool CCliTargets::Prepare(CliTarget& target)
{
    // A target that already carries an error is not contacted again.
    if (!target.error.empty()) {
        return false;
    }
    if (!target.readFirst) {
        // Without readFirst the device record is used as it already stands.
        return true;
    }
    DeviceInfo record;
    // Where nothing accepts a connection, the address fails as fast as a scan
    // gives it up.
    if (!m_discover.ReadDevice(target.device.ip, record, CAddressScan::kConnectTimeout)) {
        target.error = NoAnswer(target.device.ip);
        return false;
    }
    // A target with no known serial accepts whatever display answers. Otherwise a different serial
    // at the address, compared ignoring case, means another display now holds it.
    if (!target.device.sn.empty() && SerialKey(record.sn) != SerialKey(target.device.sn)) {
        target.error = target.device.ip + " is now the display " + record.sn;
        return false;
    }
    // The page describes the display, not where it was reached or what a
    // group calls it; the name is the one the display announces.
    const std::string ip = target.device.ip;
    const std::string storedName = target.device.name;
    // Only the DeviceInfo part is replaced by the page's record. Fields that DeviceItem adds on
    // top of it keep their values.
    static_cast<DeviceInfo&>(target.device) = record;
    target.device.ip = ip;
    // How the display is reached follows from the address alone, since the page cannot tell.
    target.device.connectionType = ip == USB_DEVICE_IP       ? CONNECTION_USB
                                   : ip == HOTSPOT_DEVICE_IP ? CONNECTION_HOTSPOT
                                                             : CONNECTION_NETWORK;
    if (!m_discover.AskName(ip, target.device.name)) {
        // If the display gives no name, the one the target carried before the record was replaced
        // is kept.
        target.device.name = storedName;
    }
    return true;
}

std::string CCliTargets::LastSeen(const std::string& serial) const
{
    // Lookups use SerialKey because the map's keys are expected in that form. A serial in any case
    // finds the same entry.
    const auto found = m_lastSeen.find(SerialKey(serial));
    return found == m_lastSeen.end() ? "" : found->second;
}

bool CCliTargets::Matches(const DeviceInfo& record) const
{
    // An empty filter lets every record pass. The model compares whole and ignoring case, while
    // the name is a shell pattern, so "lobby*" matches "Lobby-2".
    return (m_model.empty() || SerialKey(record.model) == SerialKey(m_model)) &&
           (m_name.empty() || ::fnmatch(m_name.c_str(), record.name.c_str(), FNM_CASEFOLD) == 0);
}
