#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Worker threads that run tasks in first-in, first-out order. A task may
// enqueue further tasks. Shutdown() drops what is still queued, joins the
// workers and waits for the tasks started at once; no task starts after it.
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
    // Serial tasks run one at a time, in their order, on one worker at a
    // time: while one runs, the workers pass the others by. Tasks that would
    // wait for each other anyway (refreshes of displays that do not answer)
    // so hold no more than one worker.
    bool EnqueueSerial(Task task);
    // Runs the task now on a thread of its own, whatever the workers are
    // doing: for what the user waits for (the factory reset).
    bool StartNow(Task task);
    void Shutdown();

    // The process-wide pool of three workers.
    static TaskPool& Instance();

private:
    struct Queued
    {
        Task task;
        bool serial = false;
    };

    bool Push(Task task, bool serial);
    void WorkerLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_queue;
    std::vector<std::thread> m_workers;
    // The threads of StartNow; ended ones are joined by the next StartNow.
    std::vector<std::thread> m_started;
    std::vector<std::thread::id> m_ended;
    bool m_serialRunning = false;
    bool m_stopping = false;
};

// Hand a task to the process-wide pool.
void Enqueue(TaskPool::Task task);
void EnqueueSerial(TaskPool::Task task);
void StartNow(TaskPool::Task task);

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
