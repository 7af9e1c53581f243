// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// A display backup file as a user may hand it to restore. Whatever it holds,
// reading must not fail other than by refusing it, what is read holds only
// values the commands that set them would take, and it must write back to a
// file that reads the same.
#include "core/device/DisplayBackup.h"
#include "core/device/SettingRules.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DisplayBackup backup;
    if (!CDisplayBackup::FromText(fuzz::Text(data, size), backup).empty()) {
        fuzz::Check(backup.displays.empty(), "a refused file reads as nothing");
        return 0;
    }
    for (const DisplayBackupEntry& e : backup.displays) {
        fuzz::Check(!e.colorTemp || CSettingRules::ColorTemp(*e.colorTemp).empty(),
                    "a colour temperature is one set would take");
        fuzz::Check(!e.name || CSettingRules::Name(e.sn, *e.name).empty(),
                    "a name fits the display's announcement");
        const NetworkInterface* n =
            e.network ? CDisplayBackup::EnabledInterface(*e.network) : nullptr;
        fuzz::Check(n == nullptr || n->kind != NETWORK_KIND_LAN_STATIC ||
                        CSettingRules::StaticLan(n->ip, n->mask, n->gateway).empty(),
                    "a fixed address is one network --static would take");
    }
    const std::string written = CDisplayBackup::ToText(backup);
    fuzz::Check(written.find("\"pass\"") == std::string::npos, "no password is written");
    DisplayBackup again;
    fuzz::Check(CDisplayBackup::FromText(written, again).empty(), "a written backup reads back");
    fuzz::Check(again.displays.size() == backup.displays.size(), "every display reads back");
    fuzz::Check(CDisplayBackup::ToText(again) == written, "reading back changes nothing");
    for (const DisplayBackupEntry& entry : backup.displays) {
        fuzz::Check(CDisplayBackup::Find(again, entry.sn) != nullptr, "each serial is found");
    }
    DisplayBackup trailing;
    fuzz::Check(!CDisplayBackup::FromText(written + "x", trailing).empty(),
                "text after the document is refused");
    return 0;
}
