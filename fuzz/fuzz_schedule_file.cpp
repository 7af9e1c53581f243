// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The schedule file: whatever a file holds, the reader gives a schedule only
// with no error, every problem names its place in one line, a file it takes
// is written back to a text that reads the same, and the times of what it
// takes can be worked out without a fault.
#include "core/schedule/ScheduleFile.h"
#include "core/schedule/ScheduleTime.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <numeric>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    return 0;
}

namespace {

bool OneLine(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const ScheduleChecks checks{
        [](const std::string& p) { return p != "unknown"; },
        [](const std::string& g) { return g != "unknown"; },
        [](const std::string& r) { return r == "unknown" ? "no range" : ""; }};
    const ScheduleReadResult result = ReadScheduleText(text, checks);
    fuzz::Check(result.file.has_value() != result.HasErrors(),
                "a schedule comes exactly when nothing is wrong");
    for (const ScheduleProblem& problem : result.problems) {
        fuzz::Check(problem.line >= 1 && problem.column >= 1 && OneLine(problem.path) &&
                        OneLine(problem.message),
                    "a problem is one line with its place");
    }
    if (!result.file) {
        return 0;
    }
    const ScheduleFile& file = *result.file;
    const ScheduleReadResult again = ReadScheduleText(ScheduleFileText(file), checks);
    fuzz::Check(again.file && again.file->schedules.size() == file.schedules.size() &&
                    ScheduleFileText(*again.file) == ScheduleFileText(file),
                "the written file reads back the same");

    const CScheduleTime time(file);
    std::vector<size_t> all(file.schedules.size());
    std::iota(all.begin(), all.end(), size_t{0});
    const CScheduleTime::Instant now{std::chrono::seconds(1'800'000'000)};
    for (const auto& [field, held] : time.WhatHolds(all, now)) {
        fuzz::Check(held.since <= now && held.schedule < file.schedules.size(),
                    "what holds started before now");
    }
    return 0;
}
