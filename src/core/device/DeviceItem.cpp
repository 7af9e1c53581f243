#include "core/device/DeviceItem.h"

std::recursive_mutex& DeviceRecordsMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
