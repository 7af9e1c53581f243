// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/app/TaskPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct DeviceInfo;

// Lets whoever started a sequence of requests stop it: the sequence checks
// it between two requests, so a cancel stops before the next one and never
// cuts a request short. Copies share the flag.
class CancelToken
{
public:
    CancelToken() : m_cancelled(std::make_shared<std::atomic<bool>>(false)) {}

    void Cancel() const { *m_cancelled = true; }
    bool IsCancelled() const { return *m_cancelled; }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// Runs the requests of each display strictly in their order, one at a time,
// on worker threads, while different displays proceed in parallel. A display
// that does not answer holds one worker and delays only its own requests;
// the workers are bounded, so a burst of silent displays makes the others
// wait for a free worker, never for those displays' requests.
class DeviceRequestQueue
{
public:
    using Request = std::function<void()>;

    explicit DeviceRequestQueue(int workers = kDefaultWorkers);
    ~DeviceRequestQueue();
    DeviceRequestQueue(const DeviceRequestQueue&) = delete;
    DeviceRequestQueue& operator=(const DeviceRequestQueue&) = delete;

    static constexpr int kDefaultWorkers = 16;

    // Runs the request after every request posted before for the same key,
    // unless the token was cancelled before its turn: then it is destroyed
    // unrun, as it is when the queue shuts down first. False, and the
    // request dropped, once the queue is shutting down.
    bool Post(const std::string& key, Request request, CancelToken token = {});
    // For the end of the application: takes no more requests and lets those
    // waiting and under way run until every lane is empty or the deadline
    // has passed. True when all have ended; Shutdown() follows either way.
    bool Finish(std::chrono::steady_clock::time_point deadline);
    // Drops the requests still waiting and joins the workers once the
    // running requests have returned; nothing starts after it.
    void Shutdown();

    // The process-wide queue that the windows use.
    static DeviceRequestQueue& Instance();

private:
    // The requests of one key waiting behind the one that runs.
    struct Waiting
    {
        Request request;
        CancelToken token;
    };
    struct Lane
    {
        std::deque<Waiting> waiting;
    };

    void Drain(const std::string& key);

    std::mutex m_mutex;
    // A key has a lane while one of its requests runs or waits.
    std::map<std::string, Lane> m_lanes;
    // Told when the last lane has gone.
    std::condition_variable m_empty;
    bool m_stopping = false;
    // Last: its workers use the members above until they are joined.
    TaskPool m_pool;
};

// The queue key of a display: its serial number, or its address when it has
// none (a display whose page could not be read).
std::string RequestKey(const DeviceInfo& device);
