#include "core/discovery/DeviceNotice.h"

#include "core/device/DeviceInfo.h"
#include "core/util/GlobalUtils.h"

#include <atomic>

namespace {
std::atomic<IDeviceNoticeSink*> g_sink{nullptr};
}

void SetDeviceNoticeSink(IDeviceNoticeSink* sink)
{
    g_sink.store(sink);
}

void SendDeviceNotice(const DeviceInfo& record)
{
    if (IDeviceNoticeSink* sink = g_sink.load(); sink != nullptr) {
        sink->OnDeviceNotice(CGlobalUtils::ToJsonText(record.ToJson()));
    }
}
