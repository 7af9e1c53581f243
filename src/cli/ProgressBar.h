// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/net/UploadProgress.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

// A one-line progress bar on standard error for uploads to many displays:
// displays done of all, and the bytes sent so far. Draws nothing unless
// standard error is a terminal. Any upload thread may report to it.
class CProgressBar
{
public:
    CProgressBar();
    ~CProgressBar();
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    // Counts one more display to upload to; displays are added as they are found.
    void AddDisplay();
    void DisplayDone();
    void AddBytes(int64_t bytes);

    // The progress of one display's upload, added into the bar.
    class Meter : public IUploadProgress
    {
    public:
        explicit Meter(CProgressBar& bar) : m_bar(bar) {}
        void SetCurrentFile(int index, int count) override;
        void ReportProgress(int64_t total, int64_t sent) override;

    private:
        CProgressBar& m_bar;
        int64_t m_sent = 0;
    };

private:
    void Draw(bool force);

    const bool m_enabled;
    std::atomic<size_t> m_displays{0};
    std::atomic<size_t> m_done{0};
    std::atomic<int64_t> m_bytes{0};
    std::mutex m_drawMutex;
    std::chrono::steady_clock::time_point m_lastDraw;
};
