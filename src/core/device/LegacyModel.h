// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <set>
#include <string>

struct DeviceInfo;

// The one model record for displays that do not describe themselves over HTTP.
inline constexpr const char* LegacyModelJson =
    R"({"model":"Lumatile1.9","width":288,"height":972,"controller":"c7v2",)"
    R"("port_count":6,"max_width":1920,"max_height":1080})";

// Serial numbers of known legacy displays. The list is product data shipped as
// legacy_serials: one serial per line, '#' comment lines and blank lines
// ignored, surrounding white space trimmed.
class CLegacySerials
{
public:
    // Replaces the list with the file's serials; false when it cannot be read.
    bool Load(const std::string& path);
    // Loads the first list found: beside the executable (the build tree), the
    // site's copy in the prefix's etc/lumatile (/etc/lumatile for the prefix
    // /usr), the packaged default in the prefix's share/lumatile. The prefix
    // is the executable's folder's parent.
    bool LoadInstalled(const std::string& moduleFolder);
    // Exact, case-sensitive comparison of the whole serial.
    bool Contains(const std::string& serial) const;
    size_t Size() const { return m_serials.size(); }
    // The file the list was last loaded from; empty before a load succeeded.
    const std::string& Source() const { return m_source; }

private:
    std::set<std::string> m_serials;
    std::string m_source;
};

// The installed list, read on first use.
const CLegacySerials& LegacySerials();

// Legacy mapping needs at least six characters; call this before ApplyLegacySerial.
bool IsMappableLegacySerial(const std::string& serial);

// Fills the record from LegacyModelJson with "sn" = "LTX" + the serial from its
// seventh character on; a serial not in the list gets the model "Lumatile".
// Every serialised field is set, so callers fill "ip", "name" and the
// presence fields afterwards. False, with the record unchanged, only for a
// serial that is not mappable.
bool ApplyLegacySerial(const std::string& serial, DeviceInfo& record,
                       const CLegacySerials& serials = LegacySerials());
