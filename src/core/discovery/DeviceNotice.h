// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <string>
#include <vector>

struct DeviceInfo;

// Receives device notices: the compact JSON text of a record. The main
// window implements it; OnDeviceNotice returns only when the notice has been
// handled, and the text lives only for the call.
class IDeviceNoticeSink
{
public:
    virtual ~IDeviceNoticeSink() = default;
    virtual void OnDeviceNotice(const std::string& jsonText) = 0;
    // Several notices, handled in their order before it returns. A sink on
    // another thread takes them in one hand-over instead of one each.
    virtual void OnDeviceNotices(const std::vector<std::string>& jsonTexts)
    {
        for (const std::string& jsonText : jsonTexts) {
            OnDeviceNotice(jsonText);
        }
    }
};

// The sink that SendDeviceNotice delivers to; nullptr drops notices.
void SetDeviceNoticeSink(IDeviceNoticeSink* sink);

// Hands the record's JSON text to the sink and returns once it is handled.
// Any thread may call it.
void SendDeviceNotice(const DeviceInfo& record);
// The records' notices in one call of the sink; none for an empty list.
void SendDeviceNotices(const std::vector<const DeviceInfo*>& records);
