// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>

// The start-up steps that need no window: the log folder, rotation of an
// oversized log, the log file and threshold, and the first log line.
class CStartup
{
public:
    // A log larger than this is moved to Lumatile.log.1 at start.
    static constexpr long long kRotateAboveBytes = 16777216;

    // "1" -> 2, "2" -> 1, "3" -> 3, "4" -> 4, anything else -> 0. The whole
    // argument text is compared.
    static int ThresholdFromCommandLine(const std::string& commandLine);

    // Moves a log larger than kRotateAboveBytes to Lumatile.log.1, in place
    // of the older one. A command that runs for days calls it between rounds.
    static void RotateLog(const std::string& logPath);

    // Creates the log folder, rotates the log, sets LogFilePath and
    // LogThreshold, and writes the "Software loaded!" line.
    static void PrepareLog(const std::string& commandLine);
};
