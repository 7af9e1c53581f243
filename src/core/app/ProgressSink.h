// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>

// Values of IProgressSink::ReportProgress besides the percentages 0 to 100.
enum ProgressValue : int
{
    // The text is the final message: the bar goes, a "Close" button comes.
    PROGRESS_FINISHED = 240,
    // The work is done and whoever shows it closes.
    PROGRESS_CLOSE = 255,
};

// Where a long task on the pool reports how far it has come. Returns once the
// report is shown; the text lives only for the call. A task ends by
// reporting PROGRESS_FINISHED or PROGRESS_CLOSE.
class IProgressSink
{
public:
    virtual ~IProgressSink() = default;
    virtual void ReportProgress(int value, const std::string& text) = 0;
};
