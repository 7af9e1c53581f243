#include "core/app/TaskPool.h"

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
    for (auto& worker : m_workers) {
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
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
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) {
                return;
            }
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

void Enqueue(TaskPool::Task task)
{
    TaskPool::Instance().Enqueue(std::move(task));
}
