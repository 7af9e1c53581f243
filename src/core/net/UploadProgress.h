// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>

// Where an upload reports how far it has come: which file of how many, and
// the bytes of the current file. Implemented by whoever shows the progress.
class IUploadProgress
{
public:
    virtual ~IUploadProgress() = default;

    // Before each file: its index (from 0) and the number of files.
    virtual void SetCurrentFile(int index, int count) = 0;
    // After each chunk of the current file: its size and the bytes sent so far.
    virtual void ReportProgress(int64_t total, int64_t sent) = 0;
};
