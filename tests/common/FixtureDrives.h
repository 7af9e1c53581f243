// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <filesystem>
#include <set>
#include <string>

// Makes folders look like mount points of a removable USB stick: a fixture
// sysfs and mountinfo that the drive checks read instead of the system's.
class FixtureDrives
{
public:
    FixtureDrives()
    {
        const std::string disk = m_root / "sys/devices/usb1/1-1/block/sdb";
        std::filesystem::create_directories(disk);
        CGlobalUtils::WriteStringToFile(disk + "/dev", "8:16\n");
        CGlobalUtils::WriteStringToFile(disk + "/removable", "1\n");
        std::filesystem::create_directories(m_root / "sys/class/block");
        std::filesystem::create_symlink(disk, m_root / "sys/class/block/sdb");
        CGlobalUtils::SetDriveRoots(
            {m_root / "mountinfo", m_root / "sys/class/block", m_root / "labels"});
        Write();
    }
    ~FixtureDrives() { CGlobalUtils::SetDriveRoots({}); }
    // The tree to hand to another process as LUMADESK_DRIVE_ROOT.
    const std::string& Root() const { return m_root.Path(); }
    FixtureDrives(const FixtureDrives&) = delete;
    FixtureDrives& operator=(const FixtureDrives&) = delete;

    void Mount(const std::string& folder)
    {
        m_mounted.insert(folder);
        Write();
    }
    void Unmount(const std::string& folder)
    {
        m_mounted.erase(folder);
        Write();
    }

private:
    void Write()
    {
        std::string lines = "21 27 0:20 / /proc rw - proc proc rw\n";
        for (const std::string& folder : m_mounted) {
            std::string field;
            for (char c : folder) {
                // Mount points are written with a space as \040.
                field += c == ' ' ? std::string("\\040") : std::string(1, c);
            }
            lines += "41 27 8:16 / " + field + " rw - vfat /dev/sdb rw\n";
        }
        CGlobalUtils::WriteStringToFile(m_root / "mountinfo", lines);
    }

    TempDir m_root;
    std::set<std::string> m_mounted;
};
