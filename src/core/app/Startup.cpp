// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/Startup.h"

#include "core/app/Constants.h"
#include "core/app/Log.h"
#include "core/app/UserFolders.h"
#include "core/util/GlobalUtils.h"

#include <cstdio>

int CStartup::ThresholdFromCommandLine(const std::string& commandLine)
{
    // "2" gives 1, which no LOG_* level uses, so it writes the same lines as 0: LOG_ERR only, as
    // does any text not matched here.
    if (commandLine == "1") {
        return 2;
    }
    if (commandLine == "2") {
        return 1;
    }
    if (commandLine == "3") {
        return 3;
    }
    if (commandLine == "4") {
        return 4;
    }
    return 0;
}

void CStartup::RotateLog(const std::string& logPath)
{
    // Only a log above kRotateAboveBytes moves; the older .1 is deleted first, so at most one
    // earlier log is kept beside the current one.
    if (CGlobalUtils::GetFileLength(logPath) > kRotateAboveBytes) {
        const std::string previous = logPath + ".1";
        CGlobalUtils::DeletePathRecursive(previous);
        std::rename(logPath.c_str(), previous.c_str());
    }
}

void CStartup::PrepareLog(const std::string& commandLine)
{
    const std::string logFolder = CUserFolders::LogsFolder();
    CGlobalUtils::CreateDirectoryRecursive(logFolder);
    const std::string logPath = CGlobalUtils::JoinPath(logFolder, "Lumatile.log");
    RotateLog(logPath);

    // Replies and names in the log are the user's business alone, also in a
    // log an older version created.
    CGlobalUtils::RestrictToOwner(logPath);
    // The path is set before the first line below, so that line goes to the file; with threshold 0
    // the "Software loaded!" line itself is skipped, since LOG_INFO needs 2.
    LogFilePath = logPath;
    LogThreshold = ThresholdFromCommandLine(commandLine);
    LOG_INFO << "Software loaded! version " << APP_VERSION;
}
