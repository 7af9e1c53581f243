// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// --targets-file: displays by serial or address, one per line; '#' starts a
// comment, blank lines are skipped. The file is the user's, but it may be
// anything a path names, so it is read as untrusted text.
namespace TargetsFile {

// Larger files are refused unread: a list of displays is a few kilobytes.
constexpr size_t kMaxBytes = 256 * 1024;
// Longest serial taken; a longer entry is a mistake, not a display.
constexpr size_t kMaxSerialLength = 64;

// Appends the entries of text in order; a byte-order mark at the start is
// skipped. False, with "NAME:LINE: reason", at the first line that is
// neither an IPv4 address nor a serial; the reason quotes the line as it is
// (at most kMaxSerialLength bytes of it), for the output to escape.
bool Parse(std::string_view text, const std::string& name, std::vector<std::string>& entries,
           std::string& error);
// Reads a regular file of at most kMaxBytes, then parses it.
bool Read(const std::string& path, std::vector<std::string>& entries, std::string& error);

} // namespace TargetsFile
