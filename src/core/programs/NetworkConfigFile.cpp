// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/NetworkConfigFile.h"

#include "core/programs/UsbDrive.h"
#include "core/util/GlobalUtils.h"

// Values are inserted as given, with no escaping, which is why WriteToDrive refuses line breaks.
std::string CNetworkConfigFile::BuildText(NetworkConfigMode mode, const std::string& ssid,
                                          const std::string& password)
{
    // Hotspot mode: the SSID and password name the display's own network, on the fixed channel 1
    // with p2p on.
    if (mode == NetworkConfigMode::Hotspot) {
        return "wifi.enabled=false\r\n"
               "wifi.ap.ssid = " +
               ssid +
               "\r\n"
               "wifi.ap.pass = " +
               password +
               "\r\n"
               "wifi.ap.channel = 1\r\n"
               "is.wifi.p2p = true\r\n"
               "lan.enabled = false\r\n"
               "ftp.service.enabled = true\r\n";
    }
    // Client mode: the SSID and password are those of the network the display joins, with p2p off.
    return "wifi.enabled = true\r\n"
           "wifi.ssid = " +
           ssid +
           "\r\n"
           "wifi.pass = " +
           password +
           "\r\n"
           "is.wifi.p2p = false\r\n"
           "lan.enabled = false\r\n"
           "ftp.service.enabled = true\r\n";
}

FileOpResult CNetworkConfigFile::WriteToDrive(const std::string& driveRoot, NetworkConfigMode mode,
                                              const std::string& ssid, const std::string& password)
{
    // Each check returns its own message, and the first one that fails wins.
    if (ssid.empty() || password.empty()) {
        return FileOpResult::Failure("Please enter SSID and Password");
    }
    // Counted as the display counts characters, in UTF-16 units.
    if (CGlobalUtils::Utf8ToWide(password).size() < 8) {
        return FileOpResult::Failure("Password has to be at least 8 characters");
    }
    // A line break would start a settings line of its own.
    if (ssid.find_first_of("\r\n") != std::string::npos ||
        password.find_first_of("\r\n") != std::string::npos) {
        return FileOpResult::Failure("SSID and Password cannot contain line breaks");
    }
    if (driveRoot.empty()) {
        return FileOpResult::Failure("Please select a target USB Drive");
    }
    // The drive is checked only after the answers are valid, and its failure is returned
    // unchanged.
    if (FileOpResult present = CheckDrivePresent(driveRoot); !present.Ok()) {
        return present;
    }
    const std::string path = CGlobalUtils::JoinPath(driveRoot, "config.txt");
    // Written straight to the drive root, with no temporary file or rollback.
    if (!CGlobalUtils::WriteStringToFile(path, BuildText(mode, ssid, password))) {
        return FileOpResult::Failure("Network settings could not be written to Drive \"" +
                                     driveRoot + "\".");
    }
    return FileOpResult::Success();
}
