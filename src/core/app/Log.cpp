// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int LogThreshold = 0;
std::string LogFilePath;

namespace {

template <typename T> void AppendNumber(std::string& out, T number, bool hex)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, hex ? 16 : 10);
    out.append(buffer, result.ptr);
}

// Goes on after a signal and after a short write, so the line lands whole.
void WriteAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

// Members whose values are secrets wherever they appear: the displays' Wi-Fi
// and hotspot passwords, and the names other firmware gives them.
constexpr std::string_view kSecretNames[] = {"pass",       "password", "passwd",
                                             "passphrase", "psk",      "secret"};

bool IsSecretName(std::string_view name)
{
    const auto sameLetters = [name](std::string_view secret) {
        return std::equal(
            name.begin(), name.end(), secret.begin(), secret.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    return std::any_of(std::begin(kSecretNames), std::end(kSecretNames), sameLetters);
}

// One past the closing quote of the string that opens at text[open], or the
// text's end when it never closes.
size_t PastString(std::string_view text, size_t open)
{
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

size_t PastSpace(std::string_view text, size_t at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    return at;
}

// Scans the text as JSON tokens, so it works on a reply cut short or not
// JSON at all: a secret member's string or scalar value becomes "***"; an
// object or array value is scanned like the rest.
std::string MaskSecrets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '"') {
            out += text[at++];
            continue;
        }
        const size_t open = at;
        at = PastString(text, open);
        out.append(text.substr(open, at - open));
        const size_t colon = PastSpace(text, at);
        if (at - open < 2 || colon >= text.size() || text[colon] != ':' ||
            !IsSecretName(text.substr(open + 1, at - open - 2))) {
            continue;
        }
        const size_t value = PastSpace(text, colon + 1);
        out.append(text.substr(at, value - at));
        at = value;
        if (value >= text.size() || text[value] == '{' || text[value] == '[') {
            continue;
        }
        at = text[value] == '"' ? PastString(text, value)
                                : std::min(text.find_first_of(",}] \t\r\n", value), text.size());
        out += "\"***\"";
    }
    return out;
}

} // namespace

LogLine::LogLine(const char* levelWord)
{
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        stamp[0] = '\0';
    }
    m_line.reserve(128);
    m_line += stamp;
    m_line += " [";
    AppendNumber(m_line, static_cast<int64_t>(::gettid()), false);
    m_line += "] <";
    m_line += levelWord;
    m_line += "> : ";
}

LogLine::~LogLine()
{
    m_line += '\n';
    if (LogFilePath.empty()) {
        WriteAll(STDOUT_FILENO, m_line);
        return;
    }
    // O_APPEND makes the single write land whole at the end, even with other
    // threads or processes appending at the same time.
    int fd;
    do {
        fd = ::open(LogFilePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                    0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return;
    }
    WriteAll(fd, m_line);
    ::close(fd);
}

LogLine& LogLine::operator<<(std::string_view text)
{
    // Names, serials and replies come from outside: a control character in
    // them must not start a forged line of its own.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            m_line += c;
        } else if (c == '\n') {
            m_line += "\\n";
        } else if (c == '\r') {
            m_line += "\\r";
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            m_line += "\\x";
            m_line += kHex[byte >> 4];
            m_line += kHex[byte & 0x0f];
        }
    }
    return *this;
}

LogLine& LogLine::operator<<(LogBody body)
{
    return *this << std::string_view(MaskSecrets(body.text));
}

LogLine& LogLine::operator<<(int64_t number)
{
    if (m_hex && number < 0) {
        // Hex shows the bit pattern, as a 32- or 64-bit value would print.
        AppendNumber(m_line, static_cast<uint64_t>(number), true);
    } else {
        AppendNumber(m_line, number, m_hex);
    }
    return *this;
}

LogLine& LogLine::operator<<(unsigned long number)
{
    AppendNumber(m_line, number, m_hex);
    return *this;
}

LogLine& LogLine::Hex()
{
    m_hex = true;
    return *this;
}
