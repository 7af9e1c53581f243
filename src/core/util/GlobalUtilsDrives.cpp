// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Mount points in mountinfo escape space, tab, line feed and backslash as
// three octal digits ("\040").
std::string UnescapeOctal(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape takes four bytes from i, and a first digit of at most 3 keeps the value within
        // a byte. For example, "\040" gives 0*64 + 4*8 + 0 = 32, a space. A backslash without
        // three such digits is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            // Skips the three digits; the loop's ++i passes the last of them.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a byte that is not a hex digit, which UnescapeHex tests for before decoding.
    return -1;
}

// Link names in /dev/disk/by-label escape unsafe bytes as "\x20".
std::string UnescapeHex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
            // For example, "\x20" gives 2*16 + 0 = 32, a space.
            out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FirstLine(const fs::path& path)
{
    // A file that is missing or unreadable gives an empty line.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "maj:min" -> the block device's resolved sysfs folder.
std::map<std::string, fs::path> BlockDevices(const std::string& sysBlockRoot)
{
    std::map<std::string, fs::path> devices;
    std::error_code ec;
    // Stops at the first iteration error and keeps the devices found so far; a missing root gives
    // an empty map.
    for (fs::directory_iterator it(sysBlockRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code resolveEc;
        // The canonical path holds "/usb" for a device attached over USB, and for a partition its
        // parent is the disk. Entries that cannot be resolved are skipped.
        const fs::path folder = fs::canonical(it->path(), resolveEc);
        if (!resolveEc) {
            devices[FirstLine(folder / "dev")] = folder;
        }
    }
    return devices;
}

// Removable media (also when the device is a partition of a removable disk),
// or anything attached over USB.
bool IsRemovable(const fs::path& device)
{
    std::error_code ec;
    // A folder holding a "partition" file is a partition, so the removable flag is read from its
    // parent disk folder.
    const fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
    return FirstLine(disk / "removable") == "1" ||
           device.string().find("/usb") != std::string::npos;
}

// Device name ("sdb1") -> volume label, from the links udev keeps.
std::map<std::string, std::string> Labels(const std::string& labelRoot)
{
    std::map<std::string, std::string> labels;
    std::error_code ec;
    for (fs::directory_iterator it(labelRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkEc;
        const fs::path target = fs::read_symlink(it->path(), linkEc);
        if (!linkEc) {
            // Keyed by the link target's last component. For example, "MY\x20DISK" -> "../../sdb1"
            // gives labels["sdb1"] = "MY DISK".
            labels[target.filename().string()] = UnescapeHex(it->path().filename().string());
        }
    }
    return labels;
}

bool HasEntry(const std::string& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Gives false both when the folder cannot be opened and when it is empty, since the iterator
    // never yields "." or "..".
    return !ec && it != fs::directory_iterator();
}

// LUMADESK_DRIVE_ROOT points a test's child process at a fixture tree laid
// out like the system's: mountinfo, sys/class/block and labels.
CGlobalUtils::DriveRoots InitialRoots()
{
    // Read once, on the first call to Roots().
    const char* root = std::getenv("LUMADESK_DRIVE_ROOT");
    if (root == nullptr || *root == '\0') {
        return {};
    }
    const std::string base = root;
    return {base + "/mountinfo", base + "/sys/class/block", base + "/labels"};
}

CGlobalUtils::DriveRoots& Roots()
{
    // The static is initialised once, on first use. SetDriveRoots later overwrites it without a
    // lock, so it must run before readers start.
    static CGlobalUtils::DriveRoots roots = InitialRoots();
    return roots;
}

// Mounted removable or USB drives, empty ones included: mount point -> label.
std::map<std::string, std::string> RemovableMounts(const std::string& mountInfoPath,
                                                   const std::string& sysBlockRoot,
                                                   const std::string& labelRoot)
{
    std::map<std::string, std::string> drives;
    std::ifstream mountInfo(mountInfoPath);
    if (!mountInfo) {
        return drives;
    }
    const std::map<std::string, fs::path> devices = BlockDevices(sysBlockRoot);
    const std::map<std::string, std::string> labels = Labels(labelRoot);
    // Each line: id parent maj:min root mount-point options ...
    for (std::string line; std::getline(mountInfo, line);) {
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint;
        // Lines with fewer than five fields are skipped.
        if (!(fields >> id >> parent >> number >> root >> mountPoint)) {
            continue;
        }
        const auto device = devices.find(number);
        // Mounts of devices not listed under the block root, and of devices that are not
        // removable, are skipped.
        if (device == devices.end() || !IsRemovable(device->second)) {
            continue;
        }
        const auto label = labels.find(device->second.filename().string());
        // A drive without a label maps to an empty string. The key is unescaped so that it
        // compares equal to a plain path.
        drives[UnescapeOctal(mountPoint)] = label != labels.end() ? label->second : std::string();
    }
    return drives;
}

} // namespace

void CGlobalUtils::SetDriveRoots(const DriveRoots& roots)
{
    // SetDriveRoots({}) gives the struct's system defaults, even when LUMADESK_DRIVE_ROOT is set.
    Roots() = roots;
}

std::map<std::string, std::string> CGlobalUtils::GetRemovableDrives()
{
    return GetRemovableDrives(Roots().mountInfo, Roots().sysBlock, Roots().labels);
}

std::map<std::string, std::string>
CGlobalUtils::GetRemovableDrives(const std::string& mountInfoPath, const std::string& sysBlockRoot,
                                 const std::string& labelRoot)
{
    std::map<std::string, std::string> drives =
        RemovableMounts(mountInfoPath, sysBlockRoot, labelRoot);
    // The empty-drive filter applies only here.
    std::erase_if(drives, [](const auto& drive) { return !HasEntry(drive.first); });
    return drives;
}

bool CGlobalUtils::IsRemovableDriveMounted(const std::string& path)
{
    // An empty but mounted drive still counts here. The path must equal the unescaped mount point
    // exactly, so a trailing '/' does not match.
    return RemovableMounts(Roots().mountInfo, Roots().sysBlock, Roots().labels).contains(path);
}
