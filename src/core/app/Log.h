// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Highest level written (0..4) and the log file; an empty path writes to
// standard output. Both are set by start-up before other threads exist.
extern int LogThreshold;
extern std::string LogFilePath;

enum LogLevel
{
    LOG_LEVEL_ERR = 0,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_DEBUG = 3,
    LOG_LEVEL_TRACE = 4,
};

// Switches the rest of a line to lower-case hexadecimal integers.
struct LogHexMode
{
};
inline constexpr LogHexMode LogHex{};

// A request or reply body: written with the value of every password member
// ("pass", "password", "psk", ...) replaced by "***", so no secret reaches
// the log at any level. The text need not be whole or valid JSON.
struct LogBody
{
    std::string_view text;
};

// One log line: collected in memory and appended to the file in one write
// when the statement ends. Use it through the LOG_* statements below.
class LogLine
{
public:
    explicit LogLine(const char* levelWord);
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    // Control characters are written escaped ("\n", "\r", "\x1b"), so one
    // statement always gives one line.
    LogLine& operator<<(std::string_view text);
    LogLine& operator<<(const char* text) { return *this << std::string_view(text ? text : ""); }
    LogLine& operator<<(const std::string& text) { return *this << std::string_view(text); }
    LogLine& operator<<(int64_t number);
    LogLine& operator<<(int number) { return *this << static_cast<int64_t>(number); }
    LogLine& operator<<(unsigned number) { return *this << static_cast<int64_t>(number); }
    LogLine& operator<<(long long number) { return *this << static_cast<int64_t>(number); }
    LogLine& operator<<(unsigned long number);
    LogLine& operator<<(LogHexMode) { return Hex(); }
    LogLine& operator<<(LogBody body);
    LogLine& Hex();

private:
    std::string m_line;
    bool m_hex = false;
};

// `LOG_DEBUG << "Found device sn:" << sn;` evaluates nothing past the
// threshold comparison when the level is off.
#define LUMADESK_LOG(level, word)                                                                  \
    if (LogThreshold < (level)) {                                                                  \
    } else                                                                                         \
        LogLine(word)
#define LOG_ERR LUMADESK_LOG(LOG_LEVEL_ERR, "Err")
#define LOG_INFO LUMADESK_LOG(LOG_LEVEL_INFO, "Info")
#define LOG_DEBUG LUMADESK_LOG(LOG_LEVEL_DEBUG, "Debug")
#define LOG_TRACE LUMADESK_LOG(LOG_LEVEL_TRACE, "Trace")
