// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/app/TaskPool.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

// A gate tasks wait at until the test opens it, and a record of start order.
class Probe
{
public:
    void Started(int id)
    {
        std::lock_guard lock(m_mutex);
        m_started.push_back(id);
        m_changed.notify_all();
    }
    void WaitAtGate(int id)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open.count(id) > 0; });
    }
    void Open(int id)
    {
        std::lock_guard lock(m_mutex);
        m_open.insert(id);
        m_changed.notify_all();
    }
    bool WaitStarted(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_started.size() >= count; });
    }
    std::vector<int> StartedOrder()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_started;
    std::set<int> m_open;
};

// A task that reports its start, then waits at its gate.
inline TaskPool::Task Gated(Probe& probe, int id)
{
    return [&probe, id] {
        probe.Started(id);
        probe.WaitAtGate(id);
    };
}
