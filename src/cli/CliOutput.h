// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "cli/CliReport.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// Text from a display, a drive or a file as it may reach a terminal: control
// characters (C0, DEL, C1), invisible format characters (the bidirectional
// controls, zero-width characters, line and paragraph separators, tags),
// backslashes and bytes that are not UTF-8 are written as escapes (\t, \n,
// \e, \x07, \u009b, \u202e, \U000e0041, \\), so one value stays one field of
// one line, reads in the order it is stored, and nothing in it acts on the
// terminal.
std::string Shown(std::string_view text);

// Everything a run of lumadesk-cli writes. Standard output carries only what
// this class writes there: with --json exactly one JSON document per run,
// whatever happens, an object with the run's own "ok" (and its "error" when
// it failed) beside what the command put in it; "displays", say, the result
// per display. Messages and failures go to standard error as
// "lumadesk-cli: ...". Messages are given as plain text and escaped here
// once. Safe to call from the signal thread.
class CCliOutput
{
public:
    CCliOutput() = default;
    ~CCliOutput();
    CCliOutput(const CCliOutput&) = delete;
    CCliOutput& operator=(const CCliOutput&) = delete;

    // From here on, descriptor 1, which library code and any stray writer
    // reach, leads to standard error; this class writes to a copy of the
    // real standard output.
    void Guard();
    void SetJson(bool json) { m_json = json; }
    bool Json() const { return m_json; }

    // A member of the run's document ("displays", "groups", "help", ...).
    // Nothing is printed before End.
    void Set(const std::string& key, Json::Value value);
    // The members of an object (or nothing for null) as members of the document.
    void Merge(const Json::Value& object);
    // A line of text output, written as given (fields already Shown); none
    // with --json.
    void Line(const std::string& text);
    // What the run did as a whole: a line of text, or the document's "message".
    void Message(const std::string& text);
    // Text for standard output as it is, in either mode (help, a file the
    // user asked for there).
    void Write(std::string_view text);
    // "lumadesk-cli: MESSAGE" on standard error; for a status other than 0,
    // the run's error unless it has one already. Returns status.
    int Error(int status, const std::string& message);
    // "lumadesk-cli: failed: MESSAGE", the same way. Returns 1.
    int Failure(const std::string& message);
    // The results, in target order: lines, or the document's "displays" (an
    // object each, with "ok", "status" and "failures"); every failure on
    // standard error. 0 when all succeeded, 1 otherwise.
    int Results(const std::vector<TargetResult>& results);
    // Ends the run: prints the document with the run's result. Returns status.
    int End(int status);

private:
    void WriteLocked(std::string_view text);
    void NoteError(const std::string& message);

    std::mutex m_mutex;
    bool m_json = false;
    bool m_printed = false;
    // The real standard output once guarded.
    int m_fd = 1;
    Json::Value m_document{Json::objectValue};
    std::string m_error;
    size_t m_displays = 0;
    size_t m_failedDisplays = 0;
};
