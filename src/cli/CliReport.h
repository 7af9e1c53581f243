// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

struct CliTarget;
struct DeviceInfo;

// What a command did on one display: lines for a reader, a JSON object for a
// script, and what failed. Lines and the label hold display texts only as
// Shown() writes them.
struct TargetResult
{
    // "SERIAL (ADDRESS)", or what the user named when nothing more is known.
    std::string label;
    std::vector<std::string> lines;
    Json::Value json{Json::objectValue};
    std::vector<std::string> failures;
    // False for a display an interrupted run never began with.
    bool started = true;

    bool Ok() const { return failures.empty(); }
    // Records a failure and the line that shows it.
    void Fail(const std::string& what);
    // A signal cut the job short: its failures, which the signal caused,
    // become "interrupted"; the lines and the JSON of what it did before
    // stay.
    void Interrupted();
    // The object a script reads: json with "ok", "status" ("done", "failed"
    // or "not started") and "failures".
    Json::Value ToJson() const;
    // Starts the result of a target: its label and the identity in the JSON.
    static TargetResult For(const CliTarget& target);
    // The result of a display an interrupted run did not begin with.
    static TargetResult NotStarted(const CliTarget& target);
};

// A display's record as the CLI prints it: what the display is and where,
// with the connection by name ("network", "usb", "hotspot") and none of the
// bookkeeping discovery keeps.
Json::Value DisplayJson(const DeviceInfo& record);
// How a display is reached, as the CLI prints it.
const char* ConnectionName(int32_t connectionType);
