// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// /proc/self/mountinfo as the kernel might write it, over a fixed fixture of
// sysfs, udev labels and mount points: one USB stick (8:17, "MY STICK")
// mounted at media/stick or "media/my stick", and a fixed disk (8:0). The
// fixture's folder is random, so each input is read from inside it and seeds
// name the mount points relative to it.
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Root(const std::string& name)
{
    return CGlobalUtils::JoinPath(fuzz::PrivateFolder(), name);
}

void AddDevice(const std::string& devicePath, const std::string& number, bool partition,
               const std::string& removable)
{
    const fs::path folder = fs::path(Root("sys/devices")) / devicePath;
    fs::create_directories(folder);
    CGlobalUtils::WriteStringToFile(folder / "dev", number + "\n");
    CGlobalUtils::WriteStringToFile(folder / (partition ? "partition" : "removable"),
                                    partition ? "1\n" : removable + "\n");
    fs::create_directories(Root("sys/class/block"));
    fs::create_symlink("../../devices/" + devicePath,
                       Root("sys/class/block") + "/" + folder.filename().string());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb";
    AddDevice(usb, "8:16", false, "1");
    AddDevice(usb + "/sdb1", "8:17", true, "");
    AddDevice("pci0000:00/0000:00:17.0/ata1/host0/block/sda", "8:0", false, "0");
    fs::create_directories(Root("labels"));
    fs::create_symlink("../../sdb1", Root("labels/MY\\x20STICK"));
    fs::create_directories(Root("media/stick"));
    CGlobalUtils::WriteStringToFile(Root("media/stick/show.vsn"), "{}");
    fs::create_directories(Root("media/my stick"));
    CGlobalUtils::WriteStringToFile(Root("media/my stick/show.vsn"), "{}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path startFolder = fs::current_path();
    fs::current_path(fuzz::PrivateFolder());
    const std::string mountInfo = Root("mountinfo");
    fuzz::Check(CGlobalUtils::WriteStringToFile(mountInfo, fuzz::Text(data, size)),
                "the input is written as mountinfo");
    for (const auto& [mountPoint, label] :
         CGlobalUtils::GetRemovableDrives(mountInfo, Root("sys/class/block"), Root("labels"))) {
        std::error_code ec;
        fuzz::Check(fs::is_directory(mountPoint, ec) && !fs::is_empty(mountPoint, ec),
                    "a drive is a folder with an entry");
        fuzz::Check(label.empty() || label == "MY STICK", "a label is the stick's");
    }
    fs::current_path(startFolder);
    return 0;
}
