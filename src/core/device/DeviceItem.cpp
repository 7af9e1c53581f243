// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/DeviceItem.h"

std::recursive_mutex& DeviceRecordsMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
