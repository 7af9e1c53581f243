// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/LegacyModel.h"

#include "core/app/Log.h"
#include "core/device/DeviceInfo.h"
#include "core/util/GlobalUtils.h"

#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kSerialsFile = "legacy_serials";
// The number of leading characters of a legacy serial that "LTX" replaces. For example
// "ABCDEF1234" becomes "LTX1234".
constexpr size_t kDroppedSerialPrefix = 6;

std::string Trimmed(const std::string& line)
{
    const char* space = " \t\r\n";
    // A line made only of white space gives npos and is returned empty, so Load skips it as it
    // skips a blank line.
    const size_t first = line.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(space) - first + 1);
}

} // namespace

bool CLegacySerials::Load(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::set<std::string> serials;
    for (std::string line; std::getline(in, line);) {
        const std::string serial = Trimmed(line);
        // Only a '#' that is first after trimming marks a comment. A '#' further into a line stays
        // part of the serial.
        if (!serial.empty() && serial[0] != '#') {
            serials.insert(serial);
        }
    }
    // The list and its source change only once the file has opened. A path that cannot be opened
    // leaves the earlier list in place.
    m_serials = std::move(serials);
    m_source = path;
    return true;
}

bool CLegacySerials::LoadInstalled(const std::string& moduleFolder)
{
    // For an executable in /usr/bin the prefix is /usr, so the site copy is looked for in
    // /etc/lumatile. For /opt/x/bin it is looked for in /opt/x/etc/lumatile.
    const std::filesystem::path prefix = std::filesystem::path(moduleFolder).parent_path();
    // A prefix named usr keeps its configuration in the etc beside it, as
    // /usr does in /etc; an unpacked package's root/usr in root/etc.
    const std::filesystem::path etc =
        prefix.filename() == "usr" ? prefix.parent_path() / "etc" : prefix / "etc";
    // The || stops at the first file that opens, even if that file lists no serials.
    return Load(CGlobalUtils::JoinPath(moduleFolder, kSerialsFile)) ||
           Load(etc / "lumatile" / kSerialsFile) || Load(prefix / "share/lumatile" / kSerialsFile);
}

bool CLegacySerials::Contains(const std::string& serial) const
{
    return m_serials.count(serial) != 0;
}

const CLegacySerials& LegacySerials()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time. If no file is found the list stays empty, and every legacy display gets the model
    // Lumatile.
    static const CLegacySerials serials = [] {
        CLegacySerials loaded;
        std::string folder;
        if (!CGlobalUtils::GetModuleFolder(folder) || !loaded.LoadInstalled(folder)) {
            LOG_ERR << "Legacy serial list " << kSerialsFile
                    << " not found; legacy displays show the model Lumatile";
        } else {
            LOG_INFO << "Legacy serial list " << loaded.Source() << ": " << loaded.Size()
                     << " serials";
        }
        return loaded;
    }();
    return serials;
}

bool IsMappableLegacySerial(const std::string& serial)
{
    // A serial of exactly six characters still passes; its mapped serial is then just "LTX".
    return serial.size() >= kDroppedSerialPrefix;
}

bool ApplyLegacySerial(const std::string& serial, DeviceInfo& record, const CLegacySerials& serials)
{
    if (!IsMappableLegacySerial(serial)) {
        return false;
    }
    const bool listed = serials.Contains(serial);
    if (listed) {
        LOG_DEBUG << serial << " is a legacy SN.";
    } else {
        LOG_DEBUG << serial << " is unknown legacy SN.";
    }
    // The model record is read first, so that the sn and model set after it override what it
    // holds.
    record.FromJsonText(LegacyModelJson);
    record.sn = "LTX" + serial.substr(kDroppedSerialPrefix);
    if (!listed) {
        record.model = "Lumatile";
    }
    return true;
}
