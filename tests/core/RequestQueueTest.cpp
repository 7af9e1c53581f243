// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/RequestQueue.h"
#include "core/device/DeviceInfo.h"
#include "tests/core/TaskProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts the requests of each key that run at the same moment.
class Overlap
{
public:
    void Enter(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        m_most[key] = std::max(m_most[key], ++m_running[key]);
    }
    void Leave(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        --m_running[key];
    }
    int Most(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        return m_most[key];
    }

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_running;
    std::map<std::string, int> m_most;
};

// Requests of one display keep their order and never overlap, whichever
// worker takes them and however the displays' requests interleave.
TEST(RequestQueueTest, EachDisplaysRequestsRunInOrderOneAtATime)
{
    Overlap overlap;
    std::mutex mutex;
    std::map<std::string, std::vector<int>> order;
    std::atomic<int> done{0};
    {
        DeviceRequestQueue queue(4);
        const std::vector<std::string> keys{"A", "B", "C"};
        for (int i = 0; i < 60; ++i) {
            const std::string& key = keys[static_cast<size_t>(i) % keys.size()];
            queue.Post(key, [&, key, i] {
                overlap.Enter(key);
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 3)));
                {
                    std::lock_guard lock(mutex);
                    order[key].push_back(i);
                }
                overlap.Leave(key);
                ++done;
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (done < 60 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_EQ(done.load(), 60);
    for (const auto& [key, ids] : order) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << key;
        EXPECT_EQ(ids.size(), 20u) << key;
        EXPECT_EQ(overlap.Most(key), 1) << key;
    }
}

// A display that does not answer holds one worker: the other displays'
// requests run meanwhile, and its own wait behind it.
TEST(RequestQueueTest, ASilentDisplayDelaysOnlyItsOwnRequests)
{
    Probe probe;
    DeviceRequestQueue queue(2);
    queue.Post("silent", Gated(probe, 1));
    queue.Post("silent", [&] { probe.Started(2); });
    ASSERT_TRUE(probe.WaitStarted(1));
    for (int id = 3; id <= 6; ++id) {
        queue.Post("display" + std::to_string(id), [&probe, id] { probe.Started(id); });
    }
    ASSERT_TRUE(probe.WaitStarted(5));
    std::vector<int> started = probe.StartedOrder();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<int>{1, 3, 4, 5, 6}));
    probe.Open(1);
    ASSERT_TRUE(probe.WaitStarted(6));
    EXPECT_EQ(probe.StartedOrder().back(), 2);
}

// Two displays answer in parallel: each request waits until the other has
// started, which a single worker or a shared lane could never do.
TEST(RequestQueueTest, DifferentDisplaysRunInParallel)
{
    Probe probe;
    DeviceRequestQueue queue(2);
    for (int id = 1; id <= 2; ++id) {
        queue.Post("display" + std::to_string(id), [&probe, id] {
            probe.Started(id);
            EXPECT_TRUE(probe.WaitStarted(2));
        });
    }
    EXPECT_TRUE(probe.WaitStarted(2));
}

// A cancel stops a sequence before its next request: the one running ends,
// later ones of that token never run, and other owners' requests to the same
// display still do, in their order.
TEST(RequestQueueTest, CancelStopsBeforeTheNextRequestOfThatSequence)
{
    Probe probe;
    DeviceRequestQueue queue(2);
    CancelToken sequence;
    std::atomic<int> destroyedUnrun{0};
    // Counts the requests destroyed without having run.
    struct Unrun
    {
        std::atomic<int>& count;
        bool ran = false;
        ~Unrun()
        {
            if (!ran) {
                ++count;
            }
        }
    };
    const auto step = [&](int id) {
        auto unrun = std::make_shared<Unrun>(destroyedUnrun);
        return [&probe, id, unrun] {
            unrun->ran = true;
            probe.Started(id);
        };
    };
    queue.Post("A", Gated(probe, 1), sequence);
    queue.Post("A", step(2), sequence);
    queue.Post("A", [&] { probe.Started(10); });
    queue.Post("A", step(3), sequence);
    queue.Post("A", [&] { probe.Started(11); });
    ASSERT_TRUE(probe.WaitStarted(1));
    sequence.Cancel();
    EXPECT_TRUE(sequence.IsCancelled());
    probe.Open(1);
    ASSERT_TRUE(probe.WaitStarted(3));
    EXPECT_FALSE(probe.WaitStarted(4, 100ms));
    EXPECT_EQ(probe.StartedOrder(), (std::vector<int>{1, 10, 11}));
    EXPECT_EQ(destroyedUnrun.load(), 2);
}

// Shutdown waits for the running request, destroys the waiting ones unrun
// and refuses new ones.
TEST(RequestQueueTest, ShutdownDropsWaitingRequestsAndRefusesNewOnes)
{
    Probe probe;
    std::atomic<int> ran{0};
    DeviceRequestQueue queue(2);
    queue.Post("A", Gated(probe, 1));
    queue.Post("A", [&] { ++ran; });
    queue.Post("B", Gated(probe, 2));
    ASSERT_TRUE(probe.WaitStarted(2));
    std::thread opener([&] {
        // The running requests end only once the queue refuses new work.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (queue.Post("C", [] {}) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        probe.Open(1);
        probe.Open(2);
    });
    queue.Shutdown();
    opener.join();
    EXPECT_FALSE(queue.Post("A", [&] { ++ran; }));
    EXPECT_EQ(ran.load(), 0);
}

// At the end of the application what is queued still runs, in order, and a
// request that does not end holds Finish only until its deadline.
TEST(RequestQueueTest, FinishRunsWhatIsQueuedUntilTheDeadline)
{
    Probe probe;
    std::mutex mutex;
    std::vector<int> ran;
    DeviceRequestQueue queue(2);
    queue.Post("A", Gated(probe, 1));
    for (int id : {2, 3}) {
        queue.Post("A", [&, id] {
            std::lock_guard lock(mutex);
            ran.push_back(id);
        });
    }
    queue.Post("B", Gated(probe, 4));
    ASSERT_TRUE(probe.WaitStarted(2));
    probe.Open(1);
    EXPECT_FALSE(queue.Finish(std::chrono::steady_clock::now() + 300ms));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(ran, (std::vector<int>{2, 3}));
    }
    EXPECT_FALSE(queue.Post("C", [] {}));
    probe.Open(4);
    EXPECT_TRUE(queue.Finish(std::chrono::steady_clock::now() + 5s));
    queue.Shutdown();
}

TEST(RequestQueueTest, KeyIsTheSerialOrTheAddressWithoutOne)
{
    DeviceInfo device;
    device.ip = "10.0.0.7";
    EXPECT_EQ(RequestKey(device), "10.0.0.7");
    device.sn = "LT1234567";
    EXPECT_EQ(RequestKey(device), "LT1234567");
}

} // namespace
