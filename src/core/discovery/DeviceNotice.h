#pragma once

#include <string>

struct DeviceInfo;

// Receives device notices: the compact JSON text of a record. The main
// window implements it; OnDeviceNotice returns only when the notice has been
// handled, and the text lives only for the call.
class IDeviceNoticeSink
{
public:
    virtual ~IDeviceNoticeSink() = default;
    virtual void OnDeviceNotice(const std::string& jsonText) = 0;
};

// The sink that SendDeviceNotice delivers to; nullptr drops notices.
void SetDeviceNoticeSink(IDeviceNoticeSink* sink);

// Hands the record's JSON text to the sink and returns once it is handled.
// Any thread may call it.
void SendDeviceNotice(const DeviceInfo& record);
