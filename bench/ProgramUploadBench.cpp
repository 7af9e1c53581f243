// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// A program of many pictures uploaded to a simulated display on a slow link
// (the simulator waits before every reply, standing in for the round trip),
// three ways in one run: UploadProgramAssets (one FTP connection for the
// program), the curl command-line client sending the same files in one
// command, and a connection per operation, as the upload used to make them.
// Prints the throughput of each, the ratio ours/curl, the FTP sessions each
// opened (counted by the simulator's journal) and our peak memory. Run
// through bench/program-upload.sh.
//
// Usage: bench_program_upload [pictures (100)] [KiB each (200)] [reply delay ms (15)]
//                             [rounds (3)]

#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/net/UploadProgress.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/ProgramTexts.h"
#include "core/util/GlobalUtils.h"
#include "tests/lab/LabDisplays.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts the files announced to the progress sink; the ours way passes only when there is one
// announcement per picture, so `files` must equal the picture count.
class CountingProgress : public IUploadProgress
{
public:
    void SetCurrentFile(int, int) override { ++files; }
    void ReportProgress(int64_t, int64_t) override {}
    int files = 0;
};

// Pseudo-random bytes, different for every seed, so every picture has a
// digest of its own.
bool WritePicture(const std::string& path, size_t size, uint64_t seed)
{
    // One xorshift step per byte, seeded from the picture's index, so each index gives its own
    // byte stream and, with it, its own digest and stored name.
    std::string bytes(size, '\0');
    uint64_t state = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull);
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Each byte is the top eight bits of the state after its step.
        byte = static_cast<char>(state >> 56);
    }
    return CGlobalUtils::WriteStringToFile(path, bytes);
}

// Runs curl from PATH in active FTP mode and waits for it; true only when it exits with status 0,
// false when it cannot be started. `--ftp-create-dirs` lets it recreate the folder that is deleted
// before every turn.
bool RunCurl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {
        "curl", "-sS", "--ftp-port", "-", "--disable-eprt", "--ftp-create-dirs"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The pointers point into `command`'s strings, which must outlive the spawn.
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One way of uploading: `best` is its shortest wall time over the rounds (1e9 until the first
// run), and `sessions` is its FTP connections in the last round.
struct Way
{
    const char* name;
    std::function<bool()> upload;
    double best = 1e9;
    int sessions = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // atoi turns a non-number into 0, which fails the checks below; rounds is kept at 1 or more,
    // and a delay of 0 is allowed.
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const int kib = argc > 2 ? std::atoi(argv[2]) : 200;
    const int delayMs = argc > 3 ? std::atoi(argv[3]) : 15;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const std::vector<LabDisplay> displays = LabDisplays();
    std::string folder = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                         std::string("/lumadesk-program-bench-XXXXXX");
    if (count <= 0 || kib <= 0 || delayMs < 0 || displays.empty() ||
        ::mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "usage (in the lab): bench_program_upload [pictures] [KiB] "
                             "[reply delay ms] [rounds]\n");
        return 2;
    }
    ::setenv("XDG_DATA_HOME", (folder + "/home").c_str(), 1);
    CHttpClient::GlobalInit();

    // The program, and the same files under the names the display stores
    // them by for curl.
    std::vector<ProgramItem> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Index 7 gives "/pictures/picture007.jpg"; up to 999 the names sort in index order.
        std::snprintf(name, sizeof name, "/pictures/picture%03d.jpg", i);
        entries[static_cast<size_t>(i)].path = folder + name;
        entries[static_cast<size_t>(i)].type = PROGRAM_ITEM_PICTURE;
        // The size is in bytes: 200 KiB is 204800 bytes.
        if (!WritePicture(entries[static_cast<size_t>(i)].path, size_t(kib) * 1024, i)) {
            std::fprintf(stderr, "cannot write the pictures in %s\n", folder.c_str());
            return 1;
        }
    }
    ProgramInfo program;
    // The program is read back after the save because its items carry the library's relative paths
    // and digests, which the stored names and the asset paths are built from.
    if (!CProgramInterface::SaveEditedProgram("Bench", 288, 972, entries, "").Ok() ||
        !CProgramInterface::FindProgram("Bench", program).Ok()) {
        std::fprintf(stderr, "cannot save the program\n");
        return 1;
    }
    const std::string assets = CProgramInterface::GetProgramsFolder() + "/Bench/assets/";
    std::string curlFiles;
    CGlobalUtils::CreateDirectoryRecursive(folder + "/curl");
    for (const ProgramItem& item : program.items) {
        const std::string stored = CProgramTexts::StoredAssetName(item.path, item.md5);
        // Hard links give curl the library's own asset files under the names the display stores
        // them by, with no second copy; a failed link ends the run.
        if (::link((assets + item.path).c_str(), (folder + "/curl/" + stored).c_str()) != 0) {
            std::fprintf(stderr, "cannot link %s\n", stored.c_str());
            return 1;
        }
        // A comma-separated list for curl's `{a,b,c}` pattern below.
        curlFiles += (curlFiles.empty() ? "" : ",") + stored;
    }

    // The simulator is controlled through the first display's first address. `storage` is where
    // the display keeps its files on this machine; it stays empty, and the run ends, when no entry
    // has the display's serial.
    const std::string address = displays[0].addresses.front();
    const std::string serial = displays[0].serial;
    std::string storage;
    for (const Json::Value& display : SimControlGet(address, "displays")) {
        if (display["serial"].asString() == serial) {
            storage = display["storage"].asString();
        }
    }
    if (storage.empty() ||
        !SimControlPut(address, "state", "{\"reply_delay_ms\":" + std::to_string(delayMs) + "}")) {
        std::fprintf(stderr, "the simulator at %s does not answer\n", address.c_str());
        return 1;
    }
    const std::string folderUrl = "ftp://" + address + "/program/Bench.files";

    DeviceInfo device;
    device.ip = address;
    std::vector<Way> ways = {
        {"ours (UploadProgramAssets)",
         [&] {
             CountingProgress progress;
             return CTerminalInterface(device).UploadProgramAssets("Bench", &progress).empty() &&
                    progress.files == count;
         }},
        {"curl, one command",
         [&] {
             // With the URL ending in "/", curl appends each file's own name, so the files land
             // under the stored names that allStored checks.
             return RunCurl({"-T", folder + "/curl/{" + curlFiles + "}", folderUrl + "/"});
         }},
        {"a connection per operation",
         [&] {
             // The folder was deleted before the turn, so its listing is empty and the folder is
             // created before the uploads.
             if (CHttpClient::ListFolder(folderUrl).empty()) {
                 CHttpClient::CreateFolder(folderUrl);
             }
             bool ok = true;
             for (const ProgramItem& item : program.items) {
                 // The call comes before `&& ok`, so a failed file does not stop the rest; the way
                 // still fails if any file failed.
                 ok = CHttpClient::UploadFile(
                          folderUrl + "/" + CProgramTexts::StoredAssetName(item.path, item.md5),
                          assets + item.path, nullptr) == 0 &&
                      ok;
             }
             return ok;
         }},
    };
    // What the display holds afterwards: every file, whole.
    const auto allStored = [&] {
        for (const ProgramItem& item : program.items) {
            const std::string stored = storage + "/program/Bench.files/" +
                                       CProgramTexts::StoredAssetName(item.path, item.md5);
            if (CGlobalUtils::GetFileLength(stored) != int64_t{kib} * 1024) {
                return false;
            }
        }
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        // Taking turns at going first.
        for (size_t turn = 0; turn < ways.size(); ++turn) {
            // Round r starts with way r mod 3: round 1 runs curl, then per-operation, then ours.
            // The vector's order itself never changes, which the indexes in the summary rely on.
            Way& way = ways[(turn + static_cast<size_t>(round)) % ways.size()];
            // Each turn starts with no remote folder and an empty journal, so the CONNECT count
            // below is this way's alone.
            CGlobalUtils::DeletePathRecursive(storage + "/program/Bench.files");
            ClearSimJournal(address, serial);
            const auto start = Clock::now();
            const bool ok = way.upload();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!ok || !allStored()) {
                std::fprintf(stderr, "%s: the upload failed\n", way.name);
                return 1;
            }
            way.best = std::min(way.best, seconds);
            // Counted afresh every round, so the printed count is the last round's.
            way.sessions = 0;
            for (const Json::Value& entry : SimControlGet(address, "journal", serial)) {
                way.sessions += entry["proto"] == "ftp" && entry["method"] == "CONNECT" ? 1 : 0;
            }
        }
    }
    // Leaves the simulator with no reply delay after the benchmark.
    SimControlPut(address, "state", "{\"reply_delay_ms\":0}");
    CHttpClient::GlobalCleanup();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // 100 pictures of 200 KiB give 20000 / 1024 = 19.5 MiB.
    const double mib = count * kib / 1024.0;
    std::printf("Program upload: %d pictures of %d KiB (%.1f MiB) to a simulated display at %s, "
                "%d ms before every reply, active FTP, best of %d\n",
                count, kib, mib, address.c_str(), delayMs, rounds);
    for (const Way& way : ways) {
        std::printf("  %-28s %7.3f s  %6.2f MiB/s  %3d FTP session%s\n", way.name, way.best,
                    mib / way.best, way.sessions, way.sessions == 1 ? "" : "s");
    }
    // The throughput ratio is the inverse of the time ratio: curl's 2.0 s against ours of 2.2 s
    // gives 0.91, and the target is met.
    const double ratio = ways[1].best / ways[0].best;
    std::printf("  throughput ratio ours/curl %.2f (target >= 0.8: %s), ours/per-operation %.2f, "
                "our peak %.1f MiB\n",
                ratio, ratio >= 0.8 ? "met" : "MISSED", ways[2].best / ways[0].best,
                usage.ru_maxrss / 1024.0);
    // Removes the pictures, the links and the temporary data home.
    CGlobalUtils::DeletePathRecursive(folder);
    return 0;
}
