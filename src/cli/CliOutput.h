#pragma once

#include "cli/CliReport.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// Text from a display, a drive or a file as it may reach a terminal: control
// characters (C0, DEL, C1), backslashes and bytes that are not UTF-8 are
// written as escapes (\t, \n, \e, \x07, \u009b, \\), so one value stays one
// field of one line and nothing in it acts on the terminal.
std::string Shown(std::string_view text);

// Everything a run of lumadesk-cli writes. With --json, standard output
// carries exactly one JSON document per run whatever happens: the command's,
// or {"ok": false, "error": ...} when it ended before it had one. Messages
// and failures go to standard error as "lumadesk-cli: ...". Safe to call
// from the signal thread.
class CCliOutput
{
public:
    void SetJson(bool json) { m_json = json; }
    bool Json() const { return m_json; }

    // The run's document; only the first one is printed.
    void Document(const Json::Value& value);
    // A line of text output, written as given (fields already Shown).
    void Line(const std::string& text);
    // "lumadesk-cli: MESSAGE" on standard error, kept as the run's error.
    // Returns status.
    int Error(int status, const std::string& message);
    // "lumadesk-cli: failed: MESSAGE", the same way. Returns 1.
    int Failure(const std::string& message);
    // The results, in target order: lines, or one JSON array of objects
    // (each with "ok", "status" and "failures"); every failure on standard
    // error. 0 when all succeeded, 1 otherwise.
    int Results(const std::vector<TargetResult>& results);
    // Ends the run: prints the failure document when none was printed.
    // Returns status.
    int End(int status);

private:
    void PrintDocument(const Json::Value& value);

    std::mutex m_mutex;
    bool m_json = false;
    bool m_printed = false;
    std::string m_error;
};
