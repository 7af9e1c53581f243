// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/TaskPool.h"
#include "tests/core/TaskProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(TaskPoolTest, ThreeRunAtOnceAndTheFourthWaitsForAFreeWorker)
{
    Probe probe; // outlives the pool, whose workers use it until joined
    TaskPool pool(3);
    for (int id = 1; id <= 4; ++id) {
        pool.Enqueue(Gated(probe, id));
    }
    ASSERT_TRUE(probe.WaitStarted(3));
    EXPECT_FALSE(probe.WaitStarted(4, 200ms));
    // Taken in order, but three workers may report their start in any order.
    std::vector<int> started = probe.StartedOrder();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3}));
    probe.Open(1);
    ASSERT_TRUE(probe.WaitStarted(4));
    EXPECT_EQ(probe.StartedOrder().back(), 4);
    for (int id = 2; id <= 4; ++id) {
        probe.Open(id);
    }
}

TEST(TaskPoolTest, TaskEnqueuedByATaskRunsAfterThoseAlreadyWaiting)
{
    Probe probe;
    TaskPool pool(1);
    // The first task enqueues only once the other two are waiting.
    pool.Enqueue([&] {
        probe.Started(1);
        probe.WaitAtGate(1);
        pool.Enqueue([&] { probe.Started(9); });
    });
    pool.Enqueue([&] { probe.Started(2); });
    pool.Enqueue([&] { probe.Started(3); });
    probe.Open(1);
    ASSERT_TRUE(probe.WaitStarted(4));
    EXPECT_EQ(probe.StartedOrder(), (std::vector<int>{1, 2, 3, 9}));
}

TEST(TaskPoolTest, ShutdownDropsWaitingTasksAndRunsNothingAfter)
{
    Probe probe;
    std::atomic<int> ran{0};
    TaskPool pool(1);
    pool.Enqueue([&] {
        probe.Started(1);
        probe.WaitAtGate(1);
    });
    pool.Enqueue([&] { ++ran; });
    ASSERT_TRUE(probe.WaitStarted(1));
    // The running task may end only once the pool refuses new work, that
    // is once it is stopping.
    std::thread opener([&] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (pool.Enqueue([] {}) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        probe.Open(1);
    });
    pool.Shutdown(); // waits for the running task, drops the queued one
    opener.join();
    EXPECT_FALSE(pool.Enqueue([&] { ++ran; }));
    EXPECT_EQ(ran.load(), 0);
}

TEST(TaskPoolTest, TrackerWaitsForRunningTasksAndReleasesDroppedOnes)
{
    Probe probe;
    std::atomic<bool> finished{false};
    TaskPool pool(1);
    TaskTracker tracker;
    pool.Enqueue(tracker.Track([&] {
        probe.Started(1);
        probe.WaitAtGate(1);
        std::this_thread::sleep_for(50ms); // a slow end Wait must not miss
        finished = true;
    }));
    pool.Enqueue(tracker.Track([&] { probe.Started(2); }));
    ASSERT_TRUE(probe.WaitStarted(1));
    std::thread stopper([&] { pool.Shutdown(); }); // drops the second task
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (pool.Enqueue([] {}) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    probe.Open(1);
    tracker.Wait();
    EXPECT_TRUE(finished.load());
    stopper.join();
    EXPECT_EQ(probe.StartedOrder(), (std::vector<int>{1}));

    // Nothing tracked: no wait.
    TaskTracker idle;
    idle.Wait();
}

} // namespace
