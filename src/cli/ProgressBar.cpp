// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

// Decided once; when standard error is no terminal every Draw returns at once, the destructor's
// too.
CProgressBar::CProgressBar() : m_enabled(::isatty(STDERR_FILENO) == 1) {}

CProgressBar::~CProgressBar()
{
    if (m_enabled) {
        // A forced final draw shows the last counts whatever the throttle says, and the newline
        // leaves the cursor below the bar.
        Draw(true);
        std::fputc('\n', stderr);
    }
}

void CProgressBar::AddDisplay()
{
    ++m_displays;
}

void CProgressBar::DisplayDone()
{
    ++m_done;
    // A finished display is always drawn; byte counts are drawn only when the throttle allows.
    Draw(true);
}

void CProgressBar::AddBytes(int64_t bytes)
{
    m_bytes += bytes;
    Draw(false);
}

void CProgressBar::Draw(bool force)
{
    if (!m_enabled) {
        return;
    }
    std::lock_guard lock(m_drawMutex);
    const auto now = std::chrono::steady_clock::now();
    // Ten redraws a second are enough to read and cost the uploads nothing.
    if (!force && now - m_lastDraw < std::chrono::milliseconds(100)) {
        return;
    }
    m_lastDraw = now;
    constexpr size_t kWidth = 30;
    const size_t done = m_done;
    const size_t displays = m_displays;
    // Example: 3 of 8 displays done fills 3 * 30 / 8 = 11 cells. With no displays yet the bar is
    // full, and min keeps done above displays from overfilling it.
    const size_t filled = displays == 0 ? kWidth : std::min(done, displays) * kWidth / displays;
    // The carriage return redraws over the same line; the trailing space covers a character left
    // over when the text gets shorter.
    std::fprintf(stderr, "\r[%s%s] %zu/%zu displays, %.1f MiB sent ",
                 std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(), done,
                 displays, static_cast<double>(m_bytes.load()) / 1048576.0);
    std::fflush(stderr);
}

void CProgressBar::Meter::SetCurrentFile(int, int)
{
    // Each file's sent count starts again at zero, so the baseline is reset with it.
    m_sent = 0;
}

void CProgressBar::Meter::ReportProgress(int64_t, int64_t sent)
{
    // Reports carry the bytes sent of the current file so far, so only the increase is added:
    // reports of 100 then 250 add 100, then 150.
    m_bar.AddBytes(sent - m_sent);
    m_sent = sent;
}
