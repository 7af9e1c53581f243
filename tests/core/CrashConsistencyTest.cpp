// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// A process saving programs and groups is killed at random moments; after
// every kill both stores must read as they were before the interrupted change
// or after it, and every asset the index names must be there with the digest
// the index gives it. Temporary files of the killed writers go when the
// stores are next opened.
#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "tests/core/ProgramLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kKills = 200;
constexpr const char* kMissing = "<missing>";

struct StoreState
{
    std::string defs;
    std::string groups;

    bool operator==(const StoreState&) const = default;
};

std::string ReadOrMissing(const std::string& path)
{
    std::string text;
    std::error_code error;
    return CGlobalUtils::ReadFileToString(path, text, error) ? text : kMissing;
}

StoreState CurrentState()
{
    return {
        ReadOrMissing(CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), "defs.json")),
        ReadOrMissing(CGroupStore::FilePath())};
}

class CrashConsistencyTest : public ProgramLibraryFixture
{
protected:
    void SetUp() override
    {
        ProgramLibraryFixture::SetUp();
        // Three versions of each asset under the same file names, so saves
        // replace assets as well as add and drop them. The video is large
        // enough that kills land inside its copy.
        for (int version = 0; version < 3; ++version) {
            const std::string folder = m_media / ("v" + std::to_string(version));
            const char fill = static_cast<char>('a' + version);
            ASSERT_TRUE(CGlobalUtils::WriteStringToFile(folder + "/clip.mp4",
                                                        std::string((1 << 20) + version, fill)));
            ASSERT_TRUE(CGlobalUtils::WriteStringToFile(folder + "/logo.png",
                                                        std::string(3000 + version, fill)));
            ASSERT_TRUE(CGlobalUtils::WriteStringToFile(folder + "/still.jpg",
                                                        std::string(5000 + version, fill)));
        }
    }

    std::string Media(int version, const char* file) const
    {
        return m_media / ("v" + std::to_string(version % 3) + "/" + file);
    }

    // A playlist row with its digest, as a caller of SaveProgram hands it in.
    static ProgramItem HashedRow(const std::string& path, ProgramItemType type)
    {
        ProgramItem item = Row(path, type);
        item.md5 = CGlobalUtils::Md5OfFile(path);
        return item;
    }

    // Change number `step`. Each one writes one store and gives the same
    // result when it is run again after being cut short, so the state after
    // it is known from a run that completed it. Program saves alternate
    // between the library's save and the editor's, which hashes as it copies;
    // both replace assets of the same file name with other contents.
    bool RunStep(int step) const
    {
        const std::string program = "Show " + std::to_string(step % 3);
        const std::string group = "G" + std::to_string(step % 4);
        switch (step % 4) {
        case 0:
        case 1: {
            ProgramInfo info{program, 288, 972 + step % 2, "", 0, {}};
            info.items.push_back(HashedRow(Media(step, "clip.mp4"), PROGRAM_ITEM_VIDEO));
            info.items.push_back(HashedRow(Media(step / 2, "logo.png"), PROGRAM_ITEM_PICTURE));
            if (step % 5 != 0) {
                info.items.push_back(HashedRow(Media(step / 3, "still.jpg"), PROGRAM_ITEM_PICTURE));
            }
            return step % 4 == 0 ? CProgramInterface::SaveProgram(info).Ok()
                                 : CProgramInterface::SaveEditedProgram(
                                       program, info.width, info.height, info.items, program)
                                       .Ok();
        }
        case 2: {
            GroupItem item;
            item.sn = group;
            item.name = "Group " + std::to_string(step);
            item.type = DEVICE_TYPE_GROUP;
            item.model = "Group";
            item.devices.resize(2);
            item.devices[0].sn = "LT" + std::to_string(step);
            item.devices[1].sn = "LT" + std::to_string(step + 1);
            // The store never replaces a record on a save: a stored group is
            // changed, so that the step run again gives the same store.
            const CGroupStore::Update update =
                CGroupStore::UpdateGroup(group, [&item](GroupItem& stored) { stored = item; });
            return update == CGroupStore::Update::Missing ? CGroupStore::SaveGroup(item)
                                                          : update == CGroupStore::Update::Done;
        }
        default:
            return step % 8 == 3 ? CProgramInterface::DeleteProgram(program).Ok()
                                 : CGroupStore::RemoveGroup(group);
        }
    }

    // Plain rename-into-place for the test's own records: cheap, and whole
    // after a kill.
    static void Put(const std::string& path, const std::string& text)
    {
        const std::string temp = path + ".new";
        std::FILE* file = std::fopen(temp.c_str(), "wb");
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
            std::fclose(file) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
            ::_exit(4);
        }
    }

    std::string Journal() const { return m_records / "started"; }
    std::string Snapshot(int step, const char* store) const
    {
        return m_records / (std::to_string(step) + "." + store);
    }

    // The writer: records the step it starts and says so on `started`, runs
    // it, records the stores after it; from where the last one was cut
    // short, until it is killed.
    [[noreturn]] void Writer(int started) const
    {
        std::string last;
        CGlobalUtils::ReadFileToString(Journal(), last);
        for (int step = std::stoi(last);; ++step) {
            Put(Journal(), std::to_string(step));
            if (::write(started, "s", 1) != 1 || !RunStep(step)) {
                ::_exit(3);
            }
            const StoreState after = CurrentState();
            Put(Snapshot(step, "defs"), after.defs);
            Put(Snapshot(step, "groups"), after.groups);
        }
    }

    StoreState Snapshot(int step) const
    {
        std::string defs;
        std::string groups;
        std::error_code error;
        if (!CGlobalUtils::ReadFileToString(Snapshot(step, "defs"), defs, error) ||
            !CGlobalUtils::ReadFileToString(Snapshot(step, "groups"), groups, error)) {
            return {};
        }
        return {defs, groups};
    }

    // Both stores parse, and the index names no program whose files are gone.
    static ::testing::AssertionResult Consistent(const StoreState& state)
    {
        Json::Value index;
        Json::Value groups;
        if (!CGlobalUtils::ParseJson(state.defs, index) || !index["data"].isArray()) {
            return ::testing::AssertionFailure()
                   << "defs.json (" << state.defs.size() << " bytes): " << state.defs;
        }
        if (!CGlobalUtils::ParseJson(state.groups, groups) || !groups["data"].isArray()) {
            return ::testing::AssertionFailure()
                   << "groups.json (" << state.groups.size() << " bytes): " << state.groups;
        }
        for (const Json::Value& entry : index["data"]) {
            const std::string folder = Library(entry["name"].asString());
            if (!CGlobalUtils::IsDirectory(folder)) {
                return ::testing::AssertionFailure() << "no folder " << folder;
            }
            for (const Json::Value& item : entry["items"]) {
                const std::string asset = folder + "/assets/" + item["path"].asString();
                if (!CGlobalUtils::PathExists(asset)) {
                    return ::testing::AssertionFailure() << "no asset " << asset;
                }
                if (item["md5"].asString() != CGlobalUtils::Md5OfFile(asset)) {
                    return ::testing::AssertionFailure()
                           << "the index gives " << asset << " the digest "
                           << item["md5"].asString() << ", the file has "
                           << CGlobalUtils::Md5OfFile(asset);
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    TempDir m_media;
    TempDir m_records;
};

TEST_F(CrashConsistencyTest, KilledWritersLeaveTheStoresBeforeOrAfterTheirChange)
{
    // Step 0 in this process: both stores exist from the start. Its time sets
    // the range of the kill moments, so the writer gets through several steps
    // however fast the disk is.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunStep(0));
    const auto stepTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(RunStep(2));
    const StoreState first = CurrentState();
    Put(Snapshot(0, "defs"), first.defs);
    Put(Snapshot(0, "groups"), first.groups);
    Put(Journal(), "1");

    std::mt19937 random(std::random_device{}());
    // Kills fall anywhere within about one program save after a step has
    // started. The range follows the writer's pace (slower under load): it
    // widens after a run that completed no step and narrows after one that
    // did, so about half the runs get through a step.
    double rangeUs = 2.0 * static_cast<double>(stepTime.count());
    std::vector<std::pair<int, StoreState>> seen;
    // Enough kills, spread over every kind of change (a cycle is eight steps).
    while (seen.size() < kKills || seen.back().first < 24) {
        ASSERT_LT(seen.size(), 10u * kKills) << "the writer makes no progress";
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            Writer(started[1]);
        }
        ::close(started[1]);
        pollfd ready{started[0], POLLIN, 0};
        const bool running = ::poll(&ready, 1, 10000) == 1;
        // The random moment of the kill is the point of the test, not a wait.
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(rangeUs))(random)));
        ::kill(child, SIGKILL);
        ::close(started[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(running) << "the writer did not start a step";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer failed on its own, exit status " << WEXITSTATUS(status);

        std::string step;
        CGlobalUtils::ReadFileToString(Journal(), step);
        const StoreState state = CurrentState();
        if (!Consistent(state)) {
            std::system(("ls -la --time-style=full-iso '" + CProgramInterface::GetProgramsFolder() +
                         "' '" + CProgramInterface::GetProgramsFolder() + "/Show 1' ; stat '" +
                         CProgramInterface::GetProgramsFolder() + "/defs.json'")
                            .c_str());
        }
        ASSERT_TRUE(Consistent(state)) << "after kill " << seen.size() << " in step " << step;
        const bool advanced = std::stoi(step) != (seen.empty() ? 1 : seen.back().first);
        rangeUs = std::max(100.0, rangeUs * (advanced ? 0.9 : 1.25));
        seen.emplace_back(std::stoi(step), state);
    }
    // The step the last kill cut short, completed here.
    const int last = seen.back().first;
    ASSERT_TRUE(RunStep(last));
    const StoreState completed = CurrentState();
    Put(Snapshot(last, "defs"), completed.defs);
    Put(Snapshot(last, "groups"), completed.groups);

    int before = 0;
    for (const auto& [step, state] : seen) {
        const StoreState previous = Snapshot(step - 1);
        before += state == previous;
        EXPECT_TRUE(state == previous || state == Snapshot(step))
            << "step " << step << " left defs.json " << state.defs << " and groups.json "
            << state.groups;
    }
    // Kills fell both before and after changes took effect.
    EXPECT_GT(before, 0);
    EXPECT_LT(before, static_cast<int>(seen.size()));

    // A process opening the stores after all writers are gone leaves none of
    // their temporary files.
    const pid_t opener = ::fork();
    ASSERT_GE(opener, 0);
    if (opener == 0) {
        std::vector<ProgramInfo> programs;
        const bool listed = CProgramInterface::ListPrograms(programs).Ok();
        CGroupStore::LoadGroups();
        ::_exit(listed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(opener, &status, 0), opener);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> left;
    for (const std::string& root :
         {CProgramInterface::GetProgramsFolder(), CUserFolders::DevicesFolder()}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.path().filename().string().starts_with(".tmp-")) {
                left.push_back(entry.path().string());
            }
        }
    }
    EXPECT_EQ(left, std::vector<std::string>());
}

} // namespace
