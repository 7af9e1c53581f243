#pragma once

#include "core/device/DeviceItem.h"

class TaskTracker;

class IDeviceChangedSink;

// Request bits of a refresh mask (which values to read) and, with
// DEVICE_CHANGE_PLAYING, the change bits of its notice. Brightness and
// colour temperature are read and reported together.
enum DeviceChange : int
{
    DEVICE_CHANGE_DIMENSION = 0x02,
    DEVICE_CHANGE_OFFSET = 0x04,
    DEVICE_CHANGE_PROGRAMS = 0x08,
    DEVICE_CHANGE_PLAYING = 0x10,
    DEVICE_CHANGE_BRIGHTNESS = 0x20,
    DEVICE_CHANGE_INPUT = 0x80,
};

// Everything a refresh can read.
inline constexpr int DEVICE_REFRESH_ALL = 0x8fff;

// Task body: after delayMs, reads the values the mask selects (its lowest
// eight bits) from the display, stores them in the item and tells the sink
// which of them changed. Refreshes run one at a time process-wide: the lock
// is held from the first read until the sink has returned, so a sink must
// not wait for another refresh. The item must outlive the call.
void RefreshDevice(DeviceItem& item, int mask, IDeviceChangedSink* sink, int delayMs);

// Queues RefreshDevice as a serial task of the process-wide pool, so that
// refreshes waiting for a silent display's hold one worker between them. The
// delay counts from now: a refresh that waited in the queue that long does
// not wait again. The tracker, when given, counts the task.
void QueueRefresh(DeviceItem& item, int mask, IDeviceChangedSink* sink, int delayMs,
                  TaskTracker* tracker = nullptr);
