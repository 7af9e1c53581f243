// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Worker threads that run tasks in first-in, first-out order. A task may
// enqueue further tasks. Shutdown() drops what is still queued and joins the
// workers; no task starts after it.
class TaskPool
{
public:
    using Task = std::function<void()>;

    explicit TaskPool(int workers = 3);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // False, and the task dropped, once the pool is shutting down.
    bool Enqueue(Task task);
    void Shutdown();

    // The process-wide pool of three workers, for file work; displays are
    // reached through DeviceRequestQueue only.
    static TaskPool& Instance();

private:
    void WorkerLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    std::vector<std::thread> m_workers;
    bool m_stopping = false;
};

// Hand a task to the process-wide pool.
void Enqueue(TaskPool::Task task);

// Counts the tasks an owner hands to a pool, so that the owner can wait, before
// it goes, until none of them can still touch it: each has run or was dropped.
class TaskTracker
{
public:
    TaskTracker();
    TaskTracker(const TaskTracker&) = delete;
    TaskTracker& operator=(const TaskTracker&) = delete;

    // The task, counted until it has run or been destroyed unrun.
    TaskPool::Task Track(TaskPool::Task task);
    // Blocks until every tracked task has run or been dropped.
    void Wait();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
