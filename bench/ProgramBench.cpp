// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Saving a program with a large video, and hashing a large file, each against
// the command-line tools doing the same work on the same file in the same run:
// `cp` + `md5sum` for the save (the save copies the video into the program and
// hashes it), `md5sum` for Md5OfFile. Every run is a child process, so its
// wall time and peak memory are its own. The folder decides the file system:
// on a disk the save's fsync waits for the copy to reach it, which cp does
// not do; on tmpfs (/dev/shm) only the reading, hashing and writing count.
//
// Usage: program_bench [MiB (1024)] [folder for the temporary files (/tmp)]

#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs `work` in a child and reports its wall time, its CPU time (less
// disturbed by whatever else the machine runs) and its peak resident memory,
// each including the processes it started. The disk has written back what
// the run before left, so that neither side waits for the other's data.
Run Measure(const std::function<bool()>& work)
{
    ::sync();
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured run failed\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(end - start).count(),
            Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

bool Exec(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        // Keep the tools' digests off the terminal.
        std::freopen("/dev/null", "w", stdout);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Best of three for each side, the sides taking turns so that both meet the
// same page cache and writeback.
void Compare(const char* title, const std::function<bool()>& ours, const char* peerName,
             const std::function<bool()>& peer, double target)
{
    Run best{1e9, 1e9, 0};
    Run bestPeer{1e9, 1e9, 0};
    const auto keepBest = [](Run& kept, const Run& run) {
        kept = {std::min(kept.seconds, run.seconds), std::min(kept.cpuSeconds, run.cpuSeconds),
                std::max(kept.peakMiB, run.peakMiB)};
    };
    for (int round = 0; round < 3; ++round) {
        keepBest(best, Measure(ours));
        keepBest(bestPeer, Measure(peer));
    }
    const double ratio = best.seconds / bestPeer.seconds;
    std::printf("%s\n  ours:  %.3f s wall, %.3f s CPU, peak %.1f MiB\n"
                "  %s: %.3f s wall, %.3f s CPU, peak %.1f MiB\n"
                "  ratio ours/peer: %.2f wall, %.2f CPU",
                title, best.seconds, best.cpuSeconds, best.peakMiB, peerName, bestPeer.seconds,
                bestPeer.cpuSeconds, bestPeer.peakMiB, ratio,
                best.cpuSeconds / bestPeer.cpuSeconds);
    if (target > 0) {
        std::printf(" (target %.2f: %s)", target, ratio <= target ? "met" : "MISSED");
    }
    std::printf("\n");
}

void WriteSample(const std::string& path, int mib)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::vector<uint64_t> block((size_t{1} << 20) / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < mib; ++i) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        std::fwrite(block.data(), sizeof(uint64_t), block.size(), file);
    }
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv)
{
    const int mib = argc > 1 ? std::atoi(argv[1]) : 1024;
    const std::string base = argc > 2 ? argv[2] : "/tmp";
    std::string folder = base + "/lumadesk-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_DATA_HOME", (folder + "/home").c_str(), 1);
    const std::string video = folder + "/video.mp4";
    const std::string peerCopy = folder + "/copy.mp4";
    WriteSample(video, mib);
    std::printf("file: %d MiB of pseudo-random bytes in %s\n", mib, folder.c_str());

    ProgramItem item;
    item.path = video;
    item.type = PROGRAM_ITEM_VIDEO;
    // The save copies and hashes in one read of the video, and syncs its copy
    // to the disk before it takes its place; cp and md5sum read it twice.
    Compare(
        "save program (copy + hash in one read, fsync, index)",
        [&] {
            return CProgramInterface::SaveEditedProgram("Bench", 288, 972, {item}, "Bench").Ok();
        },
        "cp + md5sum",
        [&] {
            return Exec({"cp", video, peerCopy}) && Exec({"md5sum", peerCopy});
        },
        0.8);
    Compare(
        "Md5OfFile", [&] { return CGlobalUtils::Md5OfFile(video).size() == 32; }, "md5sum",
        [&] {
            return Exec({"md5sum", video});
        },
        1.1);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
