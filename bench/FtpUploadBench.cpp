// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// An FTP upload of a large file in the lab, by CHttpClient::UploadFile and by
// the curl command-line client (active mode too), to the same pyftpdlib server
// on the display side in the same run. Prints the throughput ratio ours/curl
// and the peak memory of each side. Run through bench/ftp-upload.sh.
//
// Usage: bench_ftp_upload [MiB (256)] [rounds (3)]

#include "core/net/HttpClient.h"
#include "core/net/UploadProgress.h"
#include "core/util/GlobalUtils.h"
#include "tests/lab/LabFtpServer.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts the reports, as a progress dialog would receive them.
class CountingProgress : public IUploadProgress
{
public:
    void SetCurrentFile(int, int) override {}
    void ReportProgress(int64_t, int64_t sent) override
    {
        ++reports;
        last = sent;
    }
    int64_t reports = 0;
    int64_t last = 0;
};

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Pseudo-random bytes, written a MiB at a time.
bool WriteSample(const std::string& path, int mib)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::vector<uint64_t> block((size_t{1} << 20) / sizeof(uint64_t));
    uint64_t state = 0x2545F4914F6CDD1Dull;
    bool ok = true;
    for (int i = 0; i < mib && ok; ++i) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        ok = std::fwrite(block.data(), sizeof(uint64_t), block.size(), file) == block.size();
    }
    return std::fclose(file) == 0 && ok;
}

// The curl client under /usr/bin/time: its wall time, or a negative time when
// it failed, and its own peak memory in MiB.
std::pair<double, double> RunCurl(const std::string& sample, const std::string& url,
                                  const std::string& rssFile)
{
    std::vector<std::string> command = {
        "/usr/bin/time",  "-f", "%M",   "-o", rssFile, "curl", "-sS", "--ftp-port", "-",
        "--disable-eprt", "-T", sample, url};
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return {-1, 0};
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    std::string kib;
    CGlobalUtils::ReadFileToString(rssFile, kib);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {ok ? seconds : -1, std::atof(kib.c_str()) / 1024.0};
}

} // namespace

int main(int argc, char** argv)
{
    const int mib = argc > 1 ? std::atoi(argv[1]) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string folder = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                         std::string("/lumadesk-ftp-bench-XXXXXX");
    if (mib <= 0 || ::mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "usage: bench_ftp_upload [MiB] [rounds]\n");
        return 2;
    }
    const std::string root = folder + "/server";
    const std::string sample = folder + "/video.mp4";
    CGlobalUtils::CreateDirectoryRecursive(root + "/program/Bench.files");
    if (!WriteSample(sample, mib)) {
        std::fprintf(stderr, "cannot write %s\n", sample.c_str());
        return 1;
    }
    const int64_t size = int64_t{mib} << 20;

    CHttpClient::GlobalInit();
    LabFtpServer server;
    const std::string error = server.Start(root, folder + "/pyftpdlib.log");
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string remote = "/program/Bench.files/video.mp4";
    const std::string url = "ftp://" + server.Ip() + remote;

    double ours = 1e9;
    double peer = 1e9;
    double peerPeak = 0;
    int64_t reports = 0;
    const auto uploadOurs = [&] {
        CountingProgress progress;
        const auto start = Clock::now();
        const int result = CHttpClient::UploadFile(url, sample, &progress);
        const double seconds = Seconds(Clock::now() - start);
        const bool ok = result == 0 && CGlobalUtils::GetFileLength(root + remote) == size &&
                        progress.last == size;
        ours = std::min(ours, seconds);
        reports = progress.reports;
        CGlobalUtils::DeletePathRecursive(root + remote);
        return ok;
    };
    const auto uploadCurl = [&] {
        const auto [seconds, curlPeak] = RunCurl(sample, url, folder + "/curl.rss");
        const bool ok = seconds >= 0 && CGlobalUtils::GetFileLength(root + remote) == size;
        peer = std::min(peer, seconds);
        peerPeak = std::max(peerPeak, curlPeak);
        CGlobalUtils::DeletePathRecursive(root + remote);
        return ok;
    };
    for (int round = 0; round < rounds; ++round) {
        // Taking turns at going first, so neither side always meets the
        // server and the page cache in the state the other left them in.
        const bool ok =
            round % 2 == 0 ? uploadOurs() && uploadCurl() : uploadCurl() && uploadOurs();
        if (!ok) {
            std::fprintf(stderr, "an upload failed\n");
            return 1;
        }
    }
    server.Stop();
    CHttpClient::GlobalCleanup();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double peak = usage.ru_maxrss / 1024.0;
    const double ratio = peer / ours;
    std::printf("FTP upload of %d MiB, active mode, best of %d, to pyftpdlib at %s\n", mib, rounds,
                server.Ip().c_str());
    std::printf("  ours  %7.3f s  %7.1f MiB/s  peak %6.1f MiB  (%lld progress reports)\n", ours,
                mib / ours, peak, static_cast<long long>(reports));
    std::printf("  curl  %7.3f s  %7.1f MiB/s  peak %6.1f MiB\n", peer, mib / peer, peerPeak);
    std::printf("  throughput ratio ours/curl %.2f (target >= 0.9: %s), our peak %s 64 MiB\n",
                ratio, ratio >= 0.9 ? "met" : "MISSED", peak < 64 ? "under" : "NOT under");
    CGlobalUtils::DeletePathRecursive(folder);
    return 0;
}
