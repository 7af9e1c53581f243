// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A small sysfs, udev label folder and set of mount points, with the
// mountinfo that ties them together.
class RemovableDrivesTest : public ::testing::Test
{
protected:
    // A block device at sys/devices/<devicePath>, listed in sys/class/block.
    void AddDevice(const std::string& devicePath, const std::string& number,
                   const std::string& removable, bool partition)
    {
        const fs::path folder = fs::path(m_root.Path()) / "sys/devices" / devicePath;
        fs::create_directories(folder);
        // dev holds the major:minor number that the third field of a mountinfo line refers to.
        CGlobalUtils::WriteStringToFile(folder / "dev", number + "\n");
        // A partition gets a partition marker and no removable flag; only whole disks carry the
        // flag.
        if (partition) {
            CGlobalUtils::WriteStringToFile(folder / "partition", "1\n");
        } else {
            CGlobalUtils::WriteStringToFile(folder / "removable", removable + "\n");
        }
        fs::create_directories(ClassBlock());
        // The class/block entry is a relative link named after the device, as sysfs lays it out,
        // so resolving it reaches the full path with its bus folders.
        fs::create_symlink("../../devices/" + devicePath,
                           ClassBlock() + "/" + folder.filename().string());
    }
    void AddLabel(const std::string& linkName, const std::string& device)
    {
        fs::create_directories(Labels());
        // Label links resolve to dev/<device> under the root, and their names carry udev's
        // escapes, such as \x20 for a space.
        fs::create_symlink("../../" + device, Labels() + "/" + linkName);
    }
    // A mount point, with one file in it unless it is to stay empty.
    std::string AddMount(const std::string& name, bool withEntry)
    {
        const std::string folder = m_root / ("media/" + name);
        fs::create_directories(folder);
        if (withEntry) {
            CGlobalUtils::WriteStringToFile(folder + "/file.txt", "x");
        }
        return folder;
    }

    // These three paths are where GetRemovableDrives is pointed for block devices, label links and
    // mountinfo.
    std::string ClassBlock() const { return m_root / "sys/class/block"; }
    std::string Labels() const { return m_root / "dev/disk/by-label"; }
    std::string MountInfo() const { return m_root / "mountinfo"; }

    // The temporary root holding all three trees and the mount points.
    TempDir m_root;
};

// The mount point field escapes a space as \040 and a backslash as \134.
std::string Escaped(const std::string& path)
{
    // For example "media/KINGSTON USB" becomes "media/KINGSTON\040USB".
    std::string out;
    for (char c : path) {
        out += c == ' ' ? "\\040" : (c == '\\' ? "\\134" : std::string(1, c));
    }
    return out;
}

// Expected are a removable disk's partition (sdb1), a removable disk on a non-USB bus (sdc) and a
// non-removable disk under a USB folder (sdd). Left out are the internal disk's partition (sda2),
// the removable USB disk with an empty mount point (sde), the tmpfs, /proc and the garbage line.
TEST_F(RemovableDrivesTest, RemovableAndUsbMountsWithTheirLabels)
{
    const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
    AddDevice(usb + "/block/sdb", "8:16", "1", false);
    AddDevice(usb + "/block/sdb/sdb1", "8:17", "", true);
    AddDevice("pci0000:00/0000:00:17.0/ata1/host0/block/sda", "8:0", "0", false);
    AddDevice("pci0000:00/0000:00:17.0/ata1/host0/block/sda/sda2", "8:2", "", true);
    AddDevice("platform/reader/host3/block/sdc", "8:32", "1", false);
    AddDevice("pci0000:00/0000:00:14.0/usb3/3-1/host7/block/sdd", "8:48", "0", false);
    AddDevice("pci0000:00/0000:00:14.0/usb3/3-2/host8/block/sde", "8:64", "1", false);
    // This escape must come back as "KINGSTON USB".
    AddLabel("KINGSTON\\x20USB", "sdb1");
    AddLabel("CARD", "sdc");
    AddLabel("SYSTEM", "sda2");

    const std::string stick = AddMount("KINGSTON USB", true);
    // The backslash in this mount point checks that \134 is unescaped.
    const std::string card = AddMount("back\\slash", true);
    const std::string ssd = AddMount("ssd", true);
    const std::string empty = AddMount("empty", false);
    const std::string system = AddMount("system", true);
    const std::string tmp = AddMount("tmp", true);
    // The root field between the device number and the mount point.
    const std::string line = " / ";
    CGlobalUtils::WriteStringToFile(MountInfo(), "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                                                 "40 27 8:2" +
                                                     line + Escaped(system) +
                                                     " rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                                                     "41 27 8:17" +
                                                     line + Escaped(stick) +
                                                     " rw,nosuid - vfat /dev/sdb1 rw,fmask=0022\n"
                                                     "42 27 8:32" +
                                                     line + Escaped(card) +
                                                     " rw - exfat /dev/sdc rw\n"
                                                     "43 27 8:48" +
                                                     line + Escaped(ssd) +
                                                     " rw - ext4 /dev/sdd rw\n"
                                                     "44 27 8:64" +
                                                     line + Escaped(empty) +
                                                     " rw - vfat /dev/sde rw\n"
                                                     "45 27 0:45" +
                                                     line + Escaped(tmp) +
                                                     " rw - tmpfs tmpfs rw\n"
                                                     "garbage\n");

    // All three sources are passed as paths, so only the temporary tree is read.
    const auto drives = CGlobalUtils::GetRemovableDrives(MountInfo(), ClassBlock(), Labels());
    // Uppercase sorts before lowercase, so "KINGSTON USB" comes before "back\slash" and "ssd".
    const std::vector<std::pair<const std::string, std::string>> expected = {
        {stick, "KINGSTON USB"}, {card, "CARD"}, {ssd, ""}};
    // Ordered by mount point.
    EXPECT_EQ(std::vector(drives.begin(), drives.end()),
              std::vector(expected.begin(), expected.end()));
}

// With none of the three paths present the result is empty, not an error.
TEST_F(RemovableDrivesTest, NothingReadableGivesNoDrives)
{
    EXPECT_TRUE(CGlobalUtils::GetRemovableDrives(MountInfo(), ClassBlock(), Labels()).empty());
    AddDevice("pci0000:00/usb1/1-1/block/sdb", "8:16", "1", false);
    // A removable USB disk mounted whole, with no partition.
    CGlobalUtils::WriteStringToFile(MountInfo(), "41 27 8:16 / " + AddMount("stick", true) +
                                                     " rw - vfat /dev/sdb rw\n");
    // No label links at all: the drive is there, its label empty.
    const auto drives = CGlobalUtils::GetRemovableDrives(MountInfo(), ClassBlock(), Labels());
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives.begin()->second, "");
}

} // namespace
