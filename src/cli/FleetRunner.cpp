#include "cli/FleetRunner.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void RunFleet(size_t count, int jobs, const std::function<void(size_t)>& job)
{
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t index = next++; index < count; index = next++) {
            job(index);
        }
    };
    const size_t threads = std::min(count, static_cast<size_t>(std::max(jobs, 1)));
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        pool.emplace_back(work);
    }
}
