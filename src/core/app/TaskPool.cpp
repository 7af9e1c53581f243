#include "core/app/TaskPool.h"

#include <algorithm>
#include <iterator>

TaskPool::TaskPool(int workers)
{
    m_workers.reserve(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        m_workers.emplace_back([this] { WorkerLoop(); });
    }
}

TaskPool::~TaskPool()
{
    Shutdown();
}

bool TaskPool::Enqueue(Task task)
{
    return Push(std::move(task), false);
}

bool TaskPool::EnqueueSerial(Task task)
{
    return Push(std::move(task), true);
}

bool TaskPool::Push(Task task, bool serial)
{
    if (!task) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        m_queue.push_back({std::move(task), serial});
    }
    m_wake.notify_one();
    return true;
}

bool TaskPool::StartNow(Task task)
{
    if (!task) {
        return false;
    }
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        const auto endedFrom = std::partition(m_started.begin(), m_started.end(), [&](auto& t) {
            return std::find(m_ended.begin(), m_ended.end(), t.get_id()) == m_ended.end();
        });
        std::move(endedFrom, m_started.end(), std::back_inserter(ended));
        m_started.erase(endedFrom, m_started.end());
        m_ended.clear();
        m_started.emplace_back([this, task = std::move(task)]() mutable {
            task();
            task = nullptr; // its captures go before the pool hears of the end
            std::lock_guard ending(m_mutex);
            m_ended.push_back(std::this_thread::get_id());
        });
    }
    // Each of them has only its return left.
    for (std::thread& thread : ended) {
        thread.join();
    }
    return true;
}

void TaskPool::Shutdown()
{
    std::deque<Queued> dropped;
    std::vector<std::thread> started;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_queue);
        started.swap(m_started);
    }
    // Destroyed outside the lock: a dropped task's captures may enqueue.
    dropped.clear();
    m_wake.notify_all();
    for (auto* threads : {&m_workers, &started}) {
        for (std::thread& thread : *threads) {
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
                thread.join();
            }
        }
    }
}

TaskPool& TaskPool::Instance()
{
    static TaskPool pool(3);
    return pool;
}

void TaskPool::WorkerLoop()
{
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(m_mutex);
            auto runnable = m_queue.end();
            m_wake.wait(lock, [&] {
                runnable = std::find_if(m_queue.begin(), m_queue.end(), [this](const Queued& q) {
                    return !q.serial || !m_serialRunning;
                });
                return m_stopping || runnable != m_queue.end();
            });
            if (m_stopping) {
                return;
            }
            next = std::move(*runnable);
            m_queue.erase(runnable);
            m_serialRunning = m_serialRunning || next.serial;
        }
        next.task();
        next.task = nullptr;
        if (next.serial) {
            {
                std::lock_guard lock(m_mutex);
                m_serialRunning = false;
            }
            // A worker passed the next serial task by and sleeps.
            m_wake.notify_all();
        }
    }
}

void Enqueue(TaskPool::Task task)
{
    TaskPool::Instance().Enqueue(std::move(task));
}

void EnqueueSerial(TaskPool::Task task)
{
    TaskPool::Instance().EnqueueSerial(std::move(task));
}

void StartNow(TaskPool::Task task)
{
    TaskPool::Instance().StartNow(std::move(task));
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
    m_state->idle.wait(lock, [this] { return m_state->pending == 0; });
}
