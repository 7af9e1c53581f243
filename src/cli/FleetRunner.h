#pragma once

#include <cstddef>
#include <functional>

// Runs job(0) ... job(count - 1) on at most `jobs` threads at once and
// returns when all have ended. Jobs take the next index as a thread frees up,
// so one slow display holds back only its own thread; each job stores its
// result at its own index, which keeps results in target order.
void RunFleet(size_t count, int jobs, const std::function<void(size_t)>& job);
