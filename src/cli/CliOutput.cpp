// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliOutput.h"

#include "core/util/GlobalUtils.h"
#include "core/util/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace {

// Writes the low digits hex digits of value, most significant first; Hex(0x9B, 4) gives "009b".
std::string Hex(unsigned value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kDigits[(value >> shift) & 0xFu];
    }
    return out;
}

} // namespace

std::string Shown(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Printable ASCII passes, with the backslash doubled so that text cannot pass for an
        // escape.
        if (c >= 0x20 && c < 0x7F) {
            out += c == '\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
            ++i;
            continue;
        }
        switch (c) {
        case '\t':
            out += "\\t";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case 0x1B:
            out += "\\e";
            ++i;
            continue;
        default:
            break;
        }
        uint32_t codePoint = 0;
        // A byte below 0x80 reaching here is another C0 control or DEL, shown as \x. A higher byte
        // counts as a UTF-8 sequence only when Utf8Length returns its length; otherwise it too is
        // shown as one \x byte, and the scan resumes at the next byte.
        const size_t length = c < 0x80 ? 0 : Utf8Length(text, i, codePoint);
        if (length == 0) {
            out += "\\x" + Hex(c, 2);
            ++i;
        } else if (codePoint < 0xA0 || IsInvisibleFormat(codePoint)) {
            out += codePoint > 0xFFFF ? "\\U" + Hex(codePoint, 8) : "\\u" + Hex(codePoint, 4);
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

CCliOutput::~CCliOutput()
{
    // Descriptor 1 itself is not closed: m_fd is 1 only before Guard, and -1 when the copy failed.
    if (m_fd != STDOUT_FILENO && m_fd >= 0) {
        ::close(m_fd);
    }
}

void CCliOutput::Guard()
{
    std::lock_guard lock(m_mutex);
    std::cout.flush();
    std::fflush(stdout);
    // The copy gets a descriptor of 3 or more and is closed on exec. If it fails, m_fd is -1 and
    // WriteLocked writes nothing.
    m_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // Descriptor 1 stays open, so that no file opened later lands on it.
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        // If pointing descriptor 1 at standard error fails, it is pointed at /dev/null instead.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0 && null != STDOUT_FILENO) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
}

void CCliOutput::WriteLocked(std::string_view text)
{
    // Loops because write may take only part of the text. An interrupted call is retried; any
    // other error, or a zero write, drops the rest.
    while (!text.empty() && m_fd >= 0) {
        const ssize_t written = ::write(m_fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void CCliOutput::NoteError(const std::string& message)
{
    // The first error of the run is kept; later ones only reach standard error.
    if (m_error.empty()) {
        m_error = message;
    }
}

void CCliOutput::Set(const std::string& key, Json::Value value)
{
    std::lock_guard lock(m_mutex);
    m_document[key] = std::move(value);
}

void CCliOutput::Merge(const Json::Value& object)
{
    std::lock_guard lock(m_mutex);
    for (const std::string& key : object.getMemberNames()) {
        m_document[key] = object[key];
    }
}

void CCliOutput::Line(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_json) {
        WriteLocked(text + '\n');
    }
}

void CCliOutput::Message(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (m_json) {
        // A JSON string must be UTF-8, so text is kept as it is when valid and escaped otherwise;
        // text mode always escapes.
        m_document["message"] = IsUtf8(text) ? text : Shown(text);
    } else {
        WriteLocked(Shown(text) + '\n');
    }
}

void CCliOutput::Write(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    WriteLocked(text);
}

int CCliOutput::Error(int status, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    // Status 0 prints the message without making it the run's error.
    if (status != 0) {
        NoteError(message);
    }
    std::cerr << "lumadesk-cli: " << Shown(message) << '\n';
    return status;
}

int CCliOutput::Failure(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    NoteError(message);
    std::cerr << "lumadesk-cli: failed: " << Shown(message) << '\n';
    return 1;
}

int CCliOutput::Results(const std::vector<TargetResult>& results)
{
    std::lock_guard lock(m_mutex);
    Json::Value array(Json::arrayValue);
    std::string lines;
    // The counts are reset on each call, so End's summary follows the last result list.
    m_displays = results.size();
    m_failedDisplays = 0;
    for (const TargetResult& result : results) {
        m_failedDisplays += result.Ok() ? 0 : 1;
        if (m_json) {
            array.append(result.ToJson());
        } else {
            for (const std::string& line : result.lines) {
                lines += line + '\n';
            }
        }
    }
    if (m_json) {
        m_document["displays"] = std::move(array);
    } else {
        WriteLocked(lines);
    }
    // Failures go to standard error after the output, each prefixed by its display's label.
    for (const TargetResult& result : results) {
        for (const std::string& failure : result.failures) {
            std::cerr << "lumadesk-cli: failed: " << result.label << ": " << failure << '\n';
        }
    }
    return m_failedDisplays == 0 ? 0 : 1;
}

int CCliOutput::End(int status)
{
    std::lock_guard lock(m_mutex);
    // Text mode prints nothing here. m_printed keeps a second End, as from the interrupt path and
    // then the normal one, from printing a second document.
    if (!m_json || m_printed) {
        return status;
    }
    m_printed = true;
    // Works on a copy, so "ok" and "error" are the run's own and any "error" a command set is
    // dropped. With no recorded error, 2 failed of 5 gives "2 of 5 displays failed"; otherwise the
    // error is "failed".
    Json::Value document = m_document;
    document["ok"] = status == 0;
    document.removeMember("error");
    if (status != 0) {
        std::string error = m_error;
        if (error.empty() && m_failedDisplays > 0) {
            error = std::to_string(m_failedDisplays) + " of " + std::to_string(m_displays) +
                    (m_displays == 1 ? " display" : " displays") + " failed";
        }
        // A JSON text is UTF-8: a message holding other bytes goes escaped.
        document["error"] = error.empty() ? "failed" : IsUtf8(error) ? error : Shown(error);
    }
    WriteLocked(CGlobalUtils::ToJsonText(document));
    return status;
}
