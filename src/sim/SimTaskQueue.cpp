// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimTaskQueue.h"

#include <algorithm>

CSimTaskQueue::CSimTaskQueue(size_t limit) : m_limit(limit) {}

CSimTaskQueue::~CSimTaskQueue()
{
    shutdown();
}

void CSimTaskQueue::enqueue(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    // Ended threads are joined first so that they do not count toward the limit.
    ReapLocked();
    if (m_threads.size() >= m_limit) {
        // At the limit, a running thread takes this job from m_waiting once its current job ends.
        m_waiting.push_back(std::move(job));
        return;
    }
    m_threads.emplace_back([this, first = std::move(job)]() mutable { Work(std::move(first)); });
}

void CSimTaskQueue::shutdown()
{
    std::unique_lock lock(m_mutex);
    // A thread pushes its id just before it returns, so equal sizes mean none is still running.
    // ReapLocked then joins them all.
    m_ended.wait(lock, [this] { return m_finished.size() == m_threads.size(); });
    ReapLocked();
}

void CSimTaskQueue::Work(std::function<void()> job)
{
    for (;;) {
        job();
        // The finished job and its captures are released before the lock is taken.
        job = nullptr;
        std::lock_guard lock(m_mutex);
        if (m_waiting.empty()) {
            // Ending under the lock enqueue also takes means a job queued meanwhile is either
            // taken by this loop or gets a thread of its own.
            m_finished.push_back(std::this_thread::get_id());
            m_ended.notify_all();
            return;
        }
        job = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
}

void CSimTaskQueue::ReapLocked()
{
    for (const std::thread::id id : m_finished) {
        auto thread = std::find_if(m_threads.begin(), m_threads.end(),
                                   [id](const std::thread& each) { return each.get_id() == id; });
        // The id was pushed by a thread that returns right after, so the join waits only briefly.
        thread->join();
        m_threads.erase(thread);
    }
    m_finished.clear();
}
