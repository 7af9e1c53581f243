// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/DeviceRefresh.h"

#include "core/app/Log.h"
#include "core/app/TaskPool.h"
#include "core/net/DeviceChangedSink.h"
#include "core/net/RequestQueue.h"
#include "core/net/TerminalInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// Between a read that found a change and the next read.
constexpr std::chrono::milliseconds kPauseAfterChange{100};

// The refreshes queued so far; replaced when they are dropped.
std::mutex g_tokenMutex;
// Each queued refresh is posted with a copy of this token; DropQueuedRefreshes cancels it and puts
// a new one in place, so a drop reaches only refreshes queued before it. Guarded by g_tokenMutex.
CancelToken g_refreshes;

void PauseAfterChange(int changes)
{
    // Waits only after an earlier read in this refresh found a change; while changes is 0 the
    // reads follow one another at once.
    if (changes != 0) {
        std::this_thread::sleep_for(kPauseAfterChange);
    }
}

// Stores only the fields the mask read: the others may have been changed in
// the shared record meanwhile, and the copy holds them as they were.
void StoreRefreshed(const DeviceItem& from, int mask, DeviceItem& to)
{
    // The programs bit also carries the playing program, because the refresh sets that from the
    // program list it read.
    std::lock_guard records(DeviceRecordsMutex());
    if ((mask & DEVICE_CHANGE_DIMENSION) != 0) {
        to.dimensionWidth = from.dimensionWidth;
        to.dimensionHeight = from.dimensionHeight;
    }
    if ((mask & DEVICE_CHANGE_OFFSET) != 0) {
        to.startX = from.startX;
        to.startY = from.startY;
    }
    if ((mask & DEVICE_CHANGE_PROGRAMS) != 0) {
        to.programs = from.programs;
        to.playingProgram = from.playingProgram;
    }
    if ((mask & DEVICE_CHANGE_BRIGHTNESS) != 0) {
        to.brightness = from.brightness;
        to.colorTemp = from.colorTemp;
    }
    if ((mask & DEVICE_CHANGE_INPUT) != 0) {
        to.inputMode = from.inputMode;
    }
}

DeviceItem Snapshot(const DeviceItem& shared)
{
    std::lock_guard records(DeviceRecordsMutex());
    return shared;
}

} // namespace

void RefreshDevice(DeviceItem& shared, int mask, IDeviceChangedSink* sink, int delayMs)
{
    // The window may change its record at any time; the refresh works on a
    // copy and stores what it read at the end.
    DeviceItem item = Snapshot(shared);
    LOG_DEBUG << "waiting to refresh device " << item.sn << " : " << item.ip;
    if (delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Taken again after the wait so the values compared below are those of the record as it
        // stands now.
        item = Snapshot(shared);
    }
    LOG_DEBUG << "started refreshing device " << item.sn << " : " << item.ip;

    // Only the lowest eight bits are request bits: DEVICE_REFRESH_ALL, 0x8fff, becomes 0xff.
    mask &= 0xff;
    int changes = 0;
    CTerminalInterface terminal(item);
    if ((mask & DEVICE_CHANGE_DIMENSION) != 0) {
        int32_t width = 0;
        int32_t height = 0;
        terminal.GetDimension(width, height);
        if (width != item.dimensionWidth || height != item.dimensionHeight) {
            item.dimensionWidth = width;
            item.dimensionHeight = height;
            changes |= DEVICE_CHANGE_DIMENSION;
        }
    }
    if ((mask & DEVICE_CHANGE_OFFSET) != 0) {
        PauseAfterChange(changes);
        int32_t x = 0;
        int32_t y = 0;
        terminal.GetSendingCardStart(x, y);
        if (x != item.startX || y != item.startY) {
            item.startX = x;
            item.startY = y;
            changes |= DEVICE_CHANGE_OFFSET;
        }
    }
    if ((mask & DEVICE_CHANGE_PROGRAMS) != 0) {
        PauseAfterChange(changes);
        std::vector<DeviceProgram> programs = terminal.ListDevicePrograms();
        // Only the number of programs counts: other programs in the same
        // number are no change.
        if (programs.size() != item.programs.size()) {
            changes |= DEVICE_CHANGE_PROGRAMS;
        }
        for (const DeviceProgram& program : programs) {
            // The playing bit depends on the playing program's short name, not on the count, so it
            // can be set while the programs bit is not.
            if (program.playing && program.shortName != item.playingProgram) {
                changes |= DEVICE_CHANGE_PLAYING;
                item.playingProgram = program.shortName;
            }
        }
        item.programs = std::move(programs);
    }
    if ((mask & DEVICE_CHANGE_BRIGHTNESS) != 0) {
        PauseAfterChange(changes);
        int32_t brightness = 0;
        int32_t colorTemp = 0;
        terminal.GetBrightnessAndColorTemp(brightness, colorTemp);
        if (brightness != item.brightness || colorTemp != item.colorTemp) {
            changes |= DEVICE_CHANGE_BRIGHTNESS;
        }
        // Stored whether or not they changed.
        item.brightness = brightness;
        item.colorTemp = colorTemp;
    }
    if ((mask & DEVICE_CHANGE_INPUT) != 0) {
        PauseAfterChange(changes);
        const int32_t inputMode = terminal.GetInputMode();
        if (inputMode != item.inputMode) {
            changes |= DEVICE_CHANGE_INPUT;
        }
        item.inputMode = inputMode;
    }
    StoreRefreshed(item, mask, shared);
    // changes only collects positive bits, so > 0 means at least one was set; the sink is told
    // after the store, so it finds the new values in the record.
    if (sink != nullptr && changes > 0) {
        sink->OnDeviceChanged(changes, item.sn);
    }
    LOG_DEBUG << "finished refreshing device " << item.sn << " : " << item.ip
              << " changes flags (bitmask) 0x" << LogHex << changes;
}

void QueueRefresh(DeviceItem& item, int mask, IDeviceChangedSink* sink, int delayMs,
                  TaskTracker* tracker)
{
    // due is fixed at queue time: with delayMs 500 and 300 ms spent in the lane, the refresh
    // sleeps 200 ms; after 600 ms, left is negative and is clamped to 0.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    // item is captured by reference, which is why it must outlive the queued request.
    TaskPool::Task task = [&item, mask, sink, due] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - std::chrono::steady_clock::now());
        RefreshDevice(item, mask, sink, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    };
    CancelToken token;
    {
        std::lock_guard lock(g_tokenMutex);
        // Copied under the lock so a concurrent DropQueuedRefreshes cannot swap the token while it
        // is read.
        token = g_refreshes;
    }
    // The key is built from a copy taken under the records lock, not from the shared record that
    // may be changing.
    DeviceRequestQueue::Instance().Post(
        RequestKey(Snapshot(item)),
        tracker != nullptr ? tracker->Track(std::move(task)) : std::move(task), token);
}

void DropQueuedRefreshes()
{
    std::lock_guard lock(g_tokenMutex);
    g_refreshes.Cancel();
    g_refreshes = CancelToken();
}
