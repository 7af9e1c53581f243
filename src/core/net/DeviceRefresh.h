// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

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

// Request body: after delayMs, reads the values the mask selects (its
// lowest eight bits) from the display, stores them in the item and tells the
// sink which of them changed. The item must outlive the call.
void RefreshDevice(DeviceItem& item, int mask, IDeviceChangedSink* sink, int delayMs);

// Queues RefreshDevice on the display's lane of DeviceRequestQueue, behind
// what was asked of the display before and ahead of what comes after; the
// sink is told on the lane, so nothing else reaches the display meanwhile.
// The delay counts from now: a refresh that waited in the lane that long
// does not wait again. The tracker, when given, counts the request.
void QueueRefresh(DeviceItem& item, int mask, IDeviceChangedSink* sink, int delayMs,
                  TaskTracker* tracker = nullptr);

// Refreshes queued so far that have not started are dropped: at quit only
// the changes still on their way count.
void DropQueuedRefreshes();
