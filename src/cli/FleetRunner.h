// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs jobs on at most `jobs` threads at once, in the order they were added,
// while more are still being added: a display found early in a discovery
// cycle is handled while the cycle waits for the rest. Each job takes the
// next one as a thread frees up, so one slow display holds back only its own
// thread; callers keep target order by giving each job its own result slot.
class CFleetRunner
{
public:
    explicit CFleetRunner(int jobs);
    // Waits for every job added.
    ~CFleetRunner();
    CFleetRunner(const CFleetRunner&) = delete;
    CFleetRunner& operator=(const CFleetRunner&) = delete;

    // Any thread may add; a thread is started only when none is free.
    void Add(std::function<void()> job);
    // Returns when every job added so far has ended.
    void Wait();

private:
    void Work();

    const size_t m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    size_t m_free = 0;
    size_t m_running = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
