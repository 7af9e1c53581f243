// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/FleetRunner.h"

#include <algorithm>

// A jobs value of zero or less still gives one thread.
CFleetRunner::CFleetRunner(int jobs) : m_maxThreads(static_cast<size_t>(std::max(jobs, 1))) {}

CFleetRunner::~CFleetRunner()
{
    // Every job added has ended before the workers are told to stop, so a worker woken by m_stop
    // finds the queue empty and returns, and each join below ends.
    Wait();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void CFleetRunner::Add(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(job));
    // A thread waiting on m_queued can take the job, or the cap is reached: wake one instead of
    // starting another. For example, with two free threads and one queued job, no thread is
    // started.
    if (m_free >= m_queue.size() || m_threads.size() >= m_maxThreads) {
        m_queued.notify_one();
        return;
    }
    m_threads.emplace_back([this] { Work(); });
}

void CFleetRunner::Wait()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void CFleetRunner::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_free;
        // m_free is raised before the wait, under the same mutex Add takes, so Add counts this
        // thread as free and starts no new one for the next job.
        m_queued.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        --m_free;
        if (m_queue.empty()) {
            return;
        }
        std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        // The job runs without the lock, so Add, Wait and other workers go on meanwhile.
        lock.unlock();
        job();
        lock.lock();
        --m_running;
        // This matches Wait's predicate; m_idle is signalled only when nothing is queued and
        // nothing runs.
        if (m_queue.empty() && m_running == 0) {
            m_idle.notify_all();
        }
    }
}
