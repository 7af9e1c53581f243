// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The connection threads of one HTTP listener, started when a connection
// comes and ended when none waits: a thousand idle displays hold no
// threads for it, where a fixed pool per listener held thousands. At most
// `limit` connections are served at once; later ones wait their turn.
class CSimTaskQueue : public httplib::TaskQueue
{
public:
    explicit CSimTaskQueue(size_t limit);
    ~CSimTaskQueue() override;
    CSimTaskQueue(const CSimTaskQueue&) = delete;
    CSimTaskQueue& operator=(const CSimTaskQueue&) = delete;

    void enqueue(std::function<void()> job) override;
    // Returns once every job taken has run.
    void shutdown() override;

private:
    void Work(std::function<void()> job);
    // Joins the threads that have ended; with the lock held.
    void ReapLocked();

    const size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::deque<std::function<void()>> m_waiting;
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_finished;
};
