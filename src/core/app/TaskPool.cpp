// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/TaskPool.h"

TaskPool::TaskPool(int workers)
{
    m_workers.reserve(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        // Each worker keeps this, so the pool must outlive its threads; the destructor joins them
        // through Shutdown.
        m_workers.emplace_back([this] { WorkerLoop(); });
    }
}

TaskPool::~TaskPool()
{
    Shutdown();
}

bool TaskPool::Enqueue(Task task)
{
    // An empty function is refused here, so a worker never calls one.
    if (!task) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        m_queue.push_back(std::move(task));
    }
    // Notified after the lock is released, so the woken worker can take the mutex at once.
    m_wake.notify_one();
    return true;
}

void TaskPool::Shutdown()
{
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_queue);
    }
    // Destroyed outside the lock: a dropped task's captures may enqueue.
    dropped.clear();
    m_wake.notify_all();
    for (std::thread& thread : m_workers) {
        // A task that calls Shutdown runs on a worker; that worker is skipped, since a thread
        // cannot join itself.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
            thread.join();
        }
    }
}

TaskPool& TaskPool::Instance()
{
    // Built on first use; at exit its destructor calls Shutdown again, which then finds an empty
    // queue.
    static TaskPool pool(3);
    return pool;
}

void TaskPool::WorkerLoop()
{
    for (;;) {
        Task next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Stopping wins over work: Shutdown has already taken the queue, and a task still
            // running finishes before its join returns.
            if (m_stopping) {
                return;
            }
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        next();
        // The task is destroyed here, outside the lock, so a tracked task's count drops as soon as
        // it has run, not when the next task arrives.
        next = nullptr;
    }
}

void Enqueue(TaskPool::Task task)
{
    TaskPool::Instance().Enqueue(std::move(task));
}

struct TaskTracker::State
{
    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
};

TaskTracker::TaskTracker() : m_state(std::make_shared<State>()) {}

TaskPool::Task TaskTracker::Track(TaskPool::Task task)
{
    {
        std::lock_guard lock(m_state->mutex);
        // Counted before the wrapper exists, so a Wait that starts now already waits for this
        // task.
        ++m_state->pending;
    }
    // Shared by the copies of the task: the last one to go, after the run or
    // unrun, releases the count.
    std::shared_ptr<void> done(nullptr, [state = m_state](void*) {
        std::lock_guard lock(state->mutex);
        if (--state->pending == 0) {
            state->idle.notify_all();
        }
    });
    return [task = std::move(task), done = std::move(done)]() mutable {
        task();
        task = nullptr; // its captures go before the count is released
    };
}

void TaskTracker::Wait()
{
    std::unique_lock lock(m_state->mutex);
    // Returns at once when nothing is tracked or every tracked task is done.
    m_state->idle.wait(lock, [this] { return m_state->pending == 0; });
}
