// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/discovery/DeviceNotice.h"

#include "core/device/DeviceInfo.h"
#include "core/util/GlobalUtils.h"

#include <atomic>

namespace {
// Any thread may set or read the sink, so it is atomic and needs no lock.
std::atomic<IDeviceNoticeSink*> g_sink{nullptr};
}

void SetDeviceNoticeSink(IDeviceNoticeSink* sink)
{
    g_sink.store(sink);
}

void SendDeviceNotice(const DeviceInfo& record)
{
    // Loading the sink once means the null check and the call see the same pointer, even if
    // another thread changes it in between.
    if (IDeviceNoticeSink* sink = g_sink.load(); sink != nullptr) {
        sink->OnDeviceNotice(CGlobalUtils::ToJsonText(record.ToJson()));
    }
}

void SendDeviceNotices(const std::vector<const DeviceInfo*>& records)
{
    IDeviceNoticeSink* sink = g_sink.load();
    // Checked before any JSON is built, so dropped notices cost no conversions.
    if (sink == nullptr || records.empty()) {
        return;
    }
    // Texts keep the records' order; three records give one OnDeviceNotices call with three texts.
    std::vector<std::string> jsonTexts;
    jsonTexts.reserve(records.size());
    for (const DeviceInfo* record : records) {
        jsonTexts.push_back(CGlobalUtils::ToJsonText(record->ToJson()));
    }
    sink->OnDeviceNotices(jsonTexts);
}
