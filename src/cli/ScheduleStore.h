// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/schedule/ScheduleFile.h"

#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

// The schedule file as lumadesk-cli reads and changes it: checked against
// this user's program library, group store and what a scan range may be.
namespace ScheduleStore {

// schedules.json in the per-user configuration folder.
std::string DefaultPath();
ScheduleChecks Checks();

// Reads and checks the file at path (DefaultPath() when empty). A missing
// file holds no schedules. False, with the first error and its place, when
// it cannot be read or has any error.
bool Load(const std::string& path, ScheduleFile& file, std::string& error);
// Every problem of the file, warnings too. False when it has an error;
// error is set when the file cannot be read at all.
bool Check(const std::string& path, ScheduleFile& file, std::vector<ScheduleProblem>& problems,
           std::string& error);
// Changes the file under its lock: edit gets the file's JSON (an empty file
// for a missing one) and returns false, with error set, to change nothing.
// The result is written only when it checks without error; otherwise its
// problems are given and nothing is written.
bool Change(const std::string& path, const std::function<bool(Json::Value&)>& edit,
            std::vector<ScheduleProblem>& problems, std::string& error);

} // namespace ScheduleStore
