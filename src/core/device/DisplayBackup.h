// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"
#include "core/net/NetworkInterface.h"
#include "core/util/FileOpResult.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A program stored on a display when its settings were saved.
struct BackupProgram
{
    std::string name;
    std::string md5;
    int64_t size = 0;
};

// What can be read from one display and written back to it. A setting that
// could not be read is left empty and is not restored.
struct DisplayBackupEntry
{
    std::string sn;
    // Where the display answered and what it is: shown, never written back.
    std::string model;
    std::string ip;

    std::optional<std::string> name;
    // 0..255, as the display takes it.
    std::optional<int32_t> brightness;
    std::optional<int32_t> colorTemp;
    // "hdmi" or "dvi".
    std::optional<std::string> input;
    std::optional<int32_t> dimensionWidth;
    std::optional<int32_t> dimensionHeight;
    std::optional<int32_t> offsetX;
    std::optional<int32_t> offsetY;
    // The playing program; empty when none plays.
    std::optional<std::string> program;
    std::optional<std::vector<BackupProgram>> programs;
    // Interfaces as the display reports them. `pass` is never kept: the
    // file holds no password.
    std::optional<std::vector<NetworkInterface>> network;
};

struct DisplayBackup
{
    // When it was written, as UTC text; only shown.
    std::string created;
    std::vector<DisplayBackupEntry> displays;
};

// One setting of a display that differs from its entry.
struct BackupDifference
{
    // "name", "brightness", "colortemp", "input", "offset", "program",
    // "programs" (one per program the display lacks), "dimension" or
    // "network".
    std::string key;
    // As shown to the user.
    std::string now;
    std::string wanted;
};

// The file of a display backup: one JSON object
// {"format": "lumadesk-display-backup", "version": 1, "created": TEXT,
//  "displays": [entry, ...]}, entries keyed by serial. Reading refuses
// anything it cannot take whole: another format, a newer version, a value of
// the wrong type or out of range, two entries of one serial.
class CDisplayBackup
{
public:
    static constexpr int kVersion = 1;
    static constexpr const char* kFormat = "lumadesk-display-backup";
    // A larger file is no backup this program wrote for any fleet.
    static constexpr size_t kMaxFileBytes = 32u << 20;

    static std::string ToText(const DisplayBackup& backup);
    // Empty when read; else why the text is refused.
    static std::string FromText(const std::string& text, DisplayBackup& backup);

    // Whether a backup may be written to path: nothing is there, or a
    // regular file. A link is refused, not followed or replaced, and so is
    // anything else (a FIFO, a device, a folder, a socket).
    static FileOpResult CheckTarget(const std::string& path);
    // Written atomically, readable by its owner alone, where CheckTarget
    // allows it.
    static FileOpResult Write(const std::string& path, const DisplayBackup& backup);
    // Only a regular file, not through a link, of at most kMaxFileBytes.
    static FileOpResult Read(const std::string& path, DisplayBackup& backup);

    // Empty when the entry's dimension and offset are within what the
    // display of that page takes; else why the file is damaged, naming the
    // entry's serial and the key.
    static std::string OutOfBounds(const DisplayBackupEntry& entry, const DeviceInfo& page);

    // The entry for a serial, compared without regard to case; null when none.
    static const DisplayBackupEntry* Find(const DisplayBackup& backup, const std::string& sn);

    // What differs between the display as it is now and its entry, in the
    // order a restore writes it: the dimension (after which the display
    // restarts) and the network (after which it may move) come last, the
    // network only when asked for. A setting the entry lacks, or that could
    // not be read now, is no difference, and neither is a display that
    // plays a program where the entry played none.
    static std::vector<BackupDifference>
    Differences(const DisplayBackupEntry& now, const DisplayBackupEntry& wanted, bool network);

    // The interface that is enabled, the one a restore sets up; null when
    // none is.
    static const NetworkInterface* EnabledInterface(const std::vector<NetworkInterface>& network);
};
