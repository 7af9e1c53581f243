// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/SinkAdapters.h"

#include <utility>

CDeviceNoticeAdapter::CDeviceNoticeAdapter(Handler handler) : m_handler(std::move(handler)) {}

void CDeviceNoticeAdapter::OnDeviceNotice(const std::string& jsonText)
{
    // Capturing by reference holds because Deliver returns only after the handler has run, or
    // without running it once closed; a closed adapter drops the report silently.
    Deliver([&] { m_handler(jsonText); });
}

void CDeviceNoticeAdapter::OnDeviceNotices(const std::vector<std::string>& jsonTexts)
{
    // One handler call covers the whole list, so the notices cost the sender one wait rather than
    // one each.
    Deliver([&] {
        for (const std::string& jsonText : jsonTexts) {
            m_handler(jsonText);
        }
    });
}

CDeviceChangedAdapter::CDeviceChangedAdapter(Handler handler) : m_handler(std::move(handler)) {}

void CDeviceChangedAdapter::OnDeviceChanged(int changes, const std::string& sn)
{
    Deliver([&] { m_handler(changes, sn); });
}

CUploadProgressAdapter::CUploadProgressAdapter(FileHandler onFile, BytesHandler onBytes)
    : m_onFile(std::move(onFile)), m_onBytes(std::move(onBytes))
{
}

void CUploadProgressAdapter::SetCurrentFile(int index, int count)
{
    // File and byte reports travel separately, and each waits for its own handler.
    Deliver([&] { m_onFile(index, count); });
}

void CUploadProgressAdapter::ReportProgress(int64_t total, int64_t sent)
{
    Deliver([&] { m_onBytes(total, sent); });
}

CProgressAdapter::CProgressAdapter(Handler handler) : m_handler(std::move(handler)) {}

void CProgressAdapter::ReportProgress(int value, const std::string& text)
{
    Deliver([&] { m_handler(value, text); });
}
