// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/net/UploadProgress.h"

#include <cstdint>
#include <utility>
#include <vector>

// Keeps every report of an upload, in order, for a test to look at.
class UploadProgressRecorder : public IUploadProgress
{
public:
    void SetCurrentFile(int index, int count) override { files.emplace_back(index, count); }
    void ReportProgress(int64_t total, int64_t sent) override { reports.emplace_back(total, sent); }

    std::vector<std::pair<int, int>> files;
    std::vector<std::pair<int64_t, int64_t>> reports;
};
