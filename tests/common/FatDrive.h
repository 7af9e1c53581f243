// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// A path as one word for the shell.
inline std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

// Mounts a fresh FAT image: through the kernel where it has FAT, else
// through FUSE. Unmounts when it goes.
class FatDrive
{
public:
    explicit FatDrive(const TempDir& dir)
        : m_image(dir / "usb.img"), m_mountPoint(dir / "USB DRIVE")
    {
        CGlobalUtils::CreateDirectoryRecursive(m_mountPoint);
        const std::string format = "truncate -s 32M " + Quote(m_image) +
                                   " && mkfs.vfat -n LUMAUSB " + Quote(m_image) + " >/dev/null";
        m_formatted = std::system(format.c_str()) == 0;
        m_mounted = m_formatted && Mount();
    }
    ~FatDrive() { Unmount(); }

    bool Mount()
    {
        const std::string kernel =
            "mount -t vfat -o loop " + Quote(m_image) + " " + Quote(m_mountPoint) + " 2>/dev/null";
        const std::string fuse =
            "fusefat -o rw+ " + Quote(m_image) + " " + Quote(m_mountPoint) + " 2>/dev/null";
        m_mounted = std::system(kernel.c_str()) == 0 || std::system(fuse.c_str()) == 0;
        return m_mounted;
    }
    void Unmount()
    {
        if (m_mounted) {
            std::system(("umount " + Quote(m_mountPoint)).c_str());
            // The FUSE driver writes its last changes after umount has
            // returned: wait until it has ended before the image is read. The
            // bracket keeps the pattern from matching the shell that runs pgrep.
            const std::string driver =
                "pgrep -f -- " + Quote("[f]usefat .*" + m_image) + " >/dev/null";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::system(driver.c_str()) == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            m_mounted = false;
        }
    }
    // fsck.fat -n exits 0 only for a consistent file system; its report
    // explains a failure.
    ::testing::AssertionResult Consistent() const
    {
        const std::string report = m_image + ".fsck";
        if (std::system(
                ("fsck.vfat -n " + Quote(m_image) + " >" + Quote(report) + " 2>&1").c_str()) == 0) {
            return ::testing::AssertionSuccess();
        }
        std::string text;
        CGlobalUtils::ReadFileToString(report, text);
        return ::testing::AssertionFailure() << text;
    }

    bool Ready() const { return m_mounted; }
    const std::string& Root() const { return m_mountPoint; }

private:
    std::string m_image;
    std::string m_mountPoint;
    bool m_formatted = false;
    bool m_mounted = false;
};
