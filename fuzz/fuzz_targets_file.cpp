// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The targets file of lumadesk-cli: whatever a file holds, the reader takes
// only addresses and serials, each line's entry once, a byte-order mark in
// front changes nothing, and a refusal is one short line that names the line.
#include "cli/CliTargets.h"
#include "cli/TargetsFile.h"
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cctype>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const std::string path = CGlobalUtils::JoinPath(fuzz::PrivateFolder(), "targets.txt");
    fuzz::Check(CGlobalUtils::WriteStringToFile(path, text), "the file is written");

    std::vector<std::string> entries;
    std::string error;
    const bool read = TargetsFile::Read(path, entries, error);
    fuzz::Check(read || size > TargetsFile::kMaxBytes || error.starts_with(path + ":"),
                "a small file is refused only for a line, which is named");
    fuzz::Check(!read || size <= TargetsFile::kMaxBytes, "a large file is refused");
    fuzz::Check(read == error.empty(), "a refusal says why");
    // The reason quotes at most a serial's length of the line, which holds no line feed.
    fuzz::Check(error.size() <= path.size() + TargetsFile::kMaxSerialLength + 160,
                "a refusal is short");
    fuzz::Check(error.find('\n') == std::string::npos, "a refusal is one line");
    // A byte-order mark in front changes nothing.
    if (size <= TargetsFile::kMaxBytes && !text.starts_with("\xEF\xBB\xBF")) {
        std::vector<std::string> marked;
        std::string markedError;
        fuzz::Check(TargetsFile::Parse("\xEF\xBB\xBF" + text, path, marked, markedError) == read &&
                        marked == entries && markedError == error,
                    "a file with a byte-order mark reads as the one without");
    }
    if (!read) {
        return 0;
    }
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    fuzz::Check(entries.size() <= lines, "at most one entry per line");
    for (const std::string& entry : entries) {
        fuzz::Check(!entry.empty(), "no empty entry");
        fuzz::Check(CCliTargets::IsAddress(entry) ||
                        (!CCliTargets::LooksLikeAddress(entry) &&
                         entry.size() <= TargetsFile::kMaxSerialLength &&
                         std::all_of(entry.begin(), entry.end(),
                                     [](char c) {
                                         return std::isalnum(static_cast<unsigned char>(c)) ||
                                                c == '-' || c == '_';
                                     })),
                    "each entry is an address or a serial");
    }
    std::vector<std::string> parsed;
    std::string parseError;
    fuzz::Check(TargetsFile::Parse(text, path, parsed, parseError) && parsed == entries,
                "the file reads as its text parses");
    return 0;
}
