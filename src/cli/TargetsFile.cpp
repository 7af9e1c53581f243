// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/TargetsFile.h"

#include "cli/CliTargets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace TargetsFile {

namespace {

bool IsSerialCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Strips spaces, tabs and carriage returns from both ends only, so a file saved with CRLF endings
// parses like one with LF; blanks inside an entry stay and make it fail the serial check.
std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

bool Parse(std::string_view text, const std::string& name, std::vector<std::string>& entries,
           std::string& error)
{
    // Some editors start a UTF-8 text with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    // Counts every physical line, blank and comment-only ones too, so the number in an error
    // matches the line an editor shows.
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        // find gives npos on a last line without a line feed, which min clamps; for "A\nB" the
        // first pass takes "A" and drops two bytes, the second takes "B" and drops the one left.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // A '#' anywhere ends the entry, so "ABC12 # lobby" yields "ABC12".
        line = Trimmed(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        const std::string entry(line);
        const std::string where = name + ":" + std::to_string(number) + ": ";
        // Text shaped like an address gets the address error rather than the serial one; anything
        // else must be a serial of letters, digits, '-' or '_'.
        if (CCliTargets::LooksLikeAddress(entry)) {
            if (!CCliTargets::IsAddress(entry)) {
                error = where + "\"" + entry + "\" is not an IPv4 address";
                return false;
            }
        } else if (entry.size() > kMaxSerialLength ||
                   !std::all_of(entry.begin(), entry.end(), IsSerialCharacter)) {
            // The quote is cut to 64 bytes and marked "...", so one huge line cannot flood the
            // message.
            error = where + "\"" + entry.substr(0, kMaxSerialLength) +
                    (entry.size() > kMaxSerialLength ? "..." : "") +
                    "\" is neither a serial number nor an IPv4 address (one display per line)";
            return false;
        }
        // Duplicates are kept in file order; on a later bad line the entries already appended stay
        // in the vector.
        entries.push_back(entry);
    }
    return true;
}

bool Read(const std::string& path, std::vector<std::string>& entries, std::string& error)
{
    // Non-blocking, so that a FIFO or a device is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open the targets file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info
    {
    };
    std::string text;
    // Built once because both the size check and the post-read check report it; 256 * 1024 / 1024
    // gives "256 KiB".
    const std::string tooLarge =
        "the targets file " + path + " is larger than " + std::to_string(kMaxBytes / 1024) + " KiB";
    bool ok = ::fstat(fd, &info) == 0;
    // A failed fstat is reported as not a regular file; directories, sockets and FIFOs are refused
    // here.
    if (!ok || !S_ISREG(info.st_mode)) {
        error = "the targets file " + path + " is not a regular file";
        ok = false;
    } else if (static_cast<uint64_t>(info.st_size) > kMaxBytes) {
        error = tooLarge;
        ok = false;
    } else {
        // Read up to one byte past the limit: a file that grew since is refused too.
        text.resize(kMaxBytes + 1);
        size_t size = 0;
        while (size < text.size()) {
            const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
            // A read cut short by a signal is retried rather than treated as an error.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = "cannot read the targets file " + path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (got == 0) {
                break;
            }
            size += static_cast<size_t>(got);
        }
        text.resize(size);
        if (ok && size > kMaxBytes) {
            error = tooLarge;
            ok = false;
        }
    }
    ::close(fd);
    // Parse runs only after a full, in-limit read, with the path naming the file in its
    // "NAME:LINE:" errors.
    return ok && Parse(text, path, entries, error);
}

} // namespace TargetsFile
