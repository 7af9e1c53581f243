// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/RequestQueue.h"

#include "core/device/DeviceInfo.h"

#include <utility>

DeviceRequestQueue::DeviceRequestQueue(int workers) : m_pool(workers) {}

DeviceRequestQueue::~DeviceRequestQueue()
{
    Shutdown();
}

// Requests with the same key share a lane. The request that creates the lane schedules its one
// Drain, and later ones only append while that lane exists. An empty request, or a queue that is
// stopping, is refused with false.
bool DeviceRequestQueue::Post(const std::string& key, Request request, CancelToken token)
{
    if (!request) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        const auto [lane, added] = m_lanes.try_emplace(key);
        lane->second.waiting.push_back({std::move(request), std::move(token)});
        if (!added) {
            // The lane's worker takes it in turn.
            return true;
        }
    }
    // One worker drains a lane, so its requests never overlap.
    return m_pool.Enqueue([this, key] { Drain(key); });
}

// The lane is erased under the same lock that finds it empty. A racing Post therefore either
// appends before the erase and gets run, or creates a new lane and schedules a new Drain.
void DeviceRequestQueue::Drain(const std::string& key)
{
    for (;;) {
        Waiting next;
        {
            std::lock_guard lock(m_mutex);
            const auto lane = m_lanes.find(key);
            // Shutdown takes every lane away.
            if (lane == m_lanes.end()) {
                return;
            }
            if (lane->second.waiting.empty()) {
                m_lanes.erase(lane);
                if (m_lanes.empty()) {
                    m_empty.notify_all();
                }
                return;
            }
            next = std::move(lane->second.waiting.front());
            lane->second.waiting.pop_front();
        }
        // A cancelled request is still taken off the lane, just never run.
        if (!next.token.IsCancelled()) {
            next.request();
        }
        next.request = nullptr; // its captures go before the next request starts
    }
}

// Finish shuts out new posts and returns false if lanes remain at the deadline. It leaves those
// lanes in place for Shutdown to drop.
bool DeviceRequestQueue::Finish(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    return m_empty.wait_until(lock, deadline, [this] { return m_lanes.empty(); });
}

void DeviceRequestQueue::Shutdown()
{
    std::map<std::string, Lane> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // With m_lanes emptied, each running Drain returns at its next lookup once its current
        // request ends.
        dropped.swap(m_lanes);
    }
    // Destroyed outside the lock: a dropped request's captures may post.
    dropped.clear();
    m_pool.Shutdown();
}

DeviceRequestQueue& DeviceRequestQueue::Instance()
{
    static DeviceRequestQueue queue;
    return queue;
}

std::string RequestKey(const DeviceInfo& device)
{
    // The serial number is preferred. Devices without one fall back to their IP, so two such
    // devices at the same IP share a lane.
    return device.sn.empty() ? device.ip : device.sn;
}
