#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

struct CliTarget;

// What a command did on one display: lines for a reader, a JSON object for a
// script, and what failed.
struct TargetResult
{
    // "SERIAL (ADDRESS)", or what the user named when nothing more is known.
    std::string label;
    std::vector<std::string> lines;
    Json::Value json{Json::objectValue};
    std::vector<std::string> failures;

    bool Ok() const { return failures.empty(); }
    // Records a failure and the line that shows it.
    void Fail(const std::string& what);
    // Starts the result of a target: its label and the identity in the JSON.
    static TargetResult For(const CliTarget& target);
};

// Prints results in target order: the lines, or one JSON array of the
// objects (each with "ok"), on standard output; every failure on standard
// error. Returns the exit status: 0 when all succeeded, 1 otherwise.
int PrintResults(const std::vector<TargetResult>& results, bool json);
// One JSON value on standard output through the project's JSON writer.
void PrintJson(const Json::Value& value);
// How a display is reached, as the CLI prints it.
const char* ConnectionName(int32_t connectionType);
