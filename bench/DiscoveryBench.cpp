// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// One discovery cycle against the lab's simulated displays (run through
// bench/discovery.sh): how many were found, the cycle's wall time against the
// 2000 ms quiet window that ends every cycle, and the CPU time it took.
#include "core/discovery/DeviceDiscover.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/HttpClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/resource.h>

namespace {

class CountingSink : public IDeviceNoticeSink
{
public:
    void OnDeviceNotice(const std::string& jsonText) override
    {
        DeviceInfo record;
        if (record.FromJsonText(jsonText) && record.action == 1) {
            found.insert(record.sn);
        }
    }
    std::set<std::string> found;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t expected = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
    CHttpClient::GlobalInit();
    CountingSink sink;
    SetDeviceNoticeSink(&sink);
    const DiscoveryTimings timings; // the real defaults
    {
        DeviceDiscover discover(timings);
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        discover.DiscoverOnce();
        const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        const double cpu = CpuSeconds() - cpuBefore;
        const double window = std::chrono::duration<double>(timings.replyWindow).count();
        std::printf("displays found: %zu of %zu\n", sink.found.size(), expected);
        std::printf("cycle wall time: %.3f s = %.2f x the %.0f ms quiet window\n", wall.count(),
                    wall.count() / window, window * 1000);
        std::printf("client CPU time: %.3f s (%.1f ms per display)\n", cpu,
                    sink.found.empty() ? 0.0 : cpu * 1000 / static_cast<double>(sink.found.size()));
    }
    SetDeviceNoticeSink(nullptr);
    CHttpClient::GlobalCleanup();
    return expected == 0 || sink.found.size() == expected ? 0 : 1;
}
