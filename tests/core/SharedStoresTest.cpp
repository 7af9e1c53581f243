// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The window and lumadesk-cli are separate processes writing one library and
// one group store: their changes must all be kept, a process that cannot get
// a store in time must change nothing, and what a killed writer leaves must
// neither stay nor travel.
#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/UsbProgramExport.h"
#include "core/util/GlobalUtils.h"
#include "core/util/StoreLock.h"
#include "tests/common/FixtureDrives.h"
#include "tests/common/ForeignStoreLock.h"
#include "tests/core/ProgramLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSavesPerProcess = 40;

// Path of the program library's lock file, beside defs.json in the programs folder.
std::string LibraryLockFile()
{
    return CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), "defs.json.lock");
}

// Path of the group store's lock file, beside the store file.
std::string GroupLockFile()
{
    return CGroupStore::FilePath() + ".lock";
}

// Holds a lock file the way another process does: an open file of its own.
class HeldLock
{
public:
    // LOCK_NB makes a lock that is already taken fail the test instead of hanging it; flock locks
    // belong to the open file, so this descriptor conflicts with the store's own open in this
    // process too.
    explicit HeldLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        EXPECT_GE(m_fd, 0) << path;
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0) << path;
    }
    // Closing the descriptor releases the lock; with copying deleted, it is closed exactly once.
    ~HeldLock() { ::close(m_fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_fd;
};

// Waits for a forked child; true when it exited with status 0.
bool ChildSucceeded(pid_t child)
{
    int status = 0;
    // A child killed by a signal fails the WIFEXITED check, and exit codes 1 and 2 from the
    // children count as failures.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SharedStoresTest : public ProgramLibraryFixture
{
protected:
    void SetUp() override
    {
        ProgramLibraryFixture::SetUp();
        CGlobalUtils::CreateDirectoryRecursive(CUserFolders::DevicesFolder());
        CGlobalUtils::CreateDirectoryRecursive(CProgramInterface::GetProgramsFolder());
    }
    void TearDown() override
    {
        // Restores the 0 limit, so a 100 ms limit set in one test does not carry over to the next.
        CStoreLock::SetWaitLimit(std::chrono::milliseconds(0));
        ProgramLibraryFixture::TearDown();
    }

    static std::vector<std::string> ListedNames()
    {
        std::vector<std::string> names;
        for (const ProgramInfo& program : List()) {
            names.push_back(program.name);
        }
        return names;
    }

    static std::vector<std::string> GroupSns()
    {
        std::vector<std::string> sns;
        for (const auto& [sn, group] : CGroupStore::LoadGroups()) {
            sns.push_back(sn);
        }
        return sns;
    }
};

// Two forked writers each save kSavesPerProcess programs and groups at the same moment; afterwards
// every program name must be listed with its one item, and each group serial must appear twice,
// once as "Gi" and once as "Gi_2", so that all eighty group names survive.
TEST_F(SharedStoresTest, TwoProcessesSavingFortyEachKeepAllEightyProgramsAndGroups)
{
    // A pipe serves as the start gate: each child blocks in read until the parent writes one byte
    // per child, so neither begins early.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> writers;
    for (const char* writer : {"A", "B"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Both start together, so their saves overlap throughout.
            char start = 0;
            ::close(go[1]);
            // If the parent's write end closes before a byte arrives, the child exits with 2 and
            // ChildSucceeded reports the failure.
            if (::read(go[0], &start, 1) != 1) {
                ::_exit(2);
            }
            for (int i = 0; i < kSavesPerProcess; ++i) {
                const std::string name = writer + std::to_string(i);
                // Both writers save the same serials: none may replace another.
                GroupItem group;
                group.sn = "G" + std::to_string(i);
                group.name = name;
                group.type = DEVICE_TYPE_GROUP;
                // Any failed save ends the child with status 1; _exit skips the test framework's
                // exit handlers inherited through fork.
                if (!CProgramInterface::SaveEditedProgram(
                         name, 288, 972, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)}, "")
                         .Ok() ||
                    !CGroupStore::SaveGroup(group)) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        writers.push_back(child);
    }
    ::close(go[0]);
    // Two bytes go out, one for each blocked child.
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[1]);
    for (pid_t writer : writers) {
        EXPECT_TRUE(ChildSucceeded(writer)) << "a writer reported a failed save";
    }

    std::set<std::string> expected;
    std::vector<std::string> expectedGroups;
    for (const char* writer : {"A", "B"}) {
        for (int i = 0; i < kSavesPerProcess; ++i) {
            expected.insert(writer + std::to_string(i));
        }
    }
    // The second writer to save a serial is expected to get a "_2" suffix; for example, both
    // writers saving "G7" must leave "G7" and "G7_2".
    for (int i = 0; i < kSavesPerProcess; ++i) {
        expectedGroups.push_back("G" + std::to_string(i));
        expectedGroups.push_back("G" + std::to_string(i) + "_2");
    }
    std::set<std::string> listed;
    for (const ProgramInfo& program : List()) {
        listed.insert(program.name);
        EXPECT_EQ(program.items.size(), 1u) << program.name;
    }
    EXPECT_EQ(listed, expected);
    // GroupSns returns serials in LoadGroups order, so the expectation is sorted before comparing;
    // in that order "G10" and "G10_2" come before "G2".
    std::sort(expectedGroups.begin(), expectedGroups.end());
    EXPECT_EQ(GroupSns(), expectedGroups);
    std::set<std::string> groupNames;
    for (const auto& [sn, group] : CGroupStore::LoadGroups()) {
        groupNames.insert(group.name);
    }
    // Every writer's name must be found among the groups, which shows no saved group replaced
    // another.
    EXPECT_EQ(groupNames, expected);
}

TEST_F(SharedStoresTest, AStoreHeldTooLongByAnotherProcessIsLeftAsItWas)
{
    // A program and a group are saved first, and their files are read back byte for byte, so any
    // change made while the locks are held shows up as a difference.
    ASSERT_TRUE(SaveSpringSale().Ok());
    GroupItem lobby;
    lobby.sn = "G1";
    lobby.name = "Lobby";
    ASSERT_TRUE(CGroupStore::SaveGroup(lobby));
    const std::string index = Read(Library("defs.json"));
    const std::string groups = Read(CGroupStore::FilePath());
    TempDir source;
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source / "Import.vsn",
                                                Read(Data("import/Autumn Offer.vsn"))));

    // At a 100 ms limit each call below gives up on the held locks; the same limit appears in the
    // expected message.
    CStoreLock::SetWaitLimit(std::chrono::milliseconds(100));
    {
        HeldLock library(LibraryLockFile());
        HeldLock store(GroupLockFile());
        std::vector<ProgramInfo> programs;
        // All five library calls, reads included, must fail with the same message, which names the
        // library lock file.
        const FileOpResult results[] = {
            CProgramInterface::ListPrograms(programs),
            CProgramInterface::SaveProgram({"New", 288, 972, "", 0, {}}),
            CProgramInterface::SaveEditedProgram(
                "Spring Sale", 288, 972, {Row(Data("media/logo.png"), PROGRAM_ITEM_PICTURE)},
                "Spring Sale"),
            CProgramInterface::ImportProgram(source / "Import.vsn", {}),
            CProgramInterface::DeleteProgram("Spring Sale"),
        };
        for (const FileOpResult& result : results) {
            EXPECT_EQ(result.error,
                      "Another process kept the program list locked for more than "
                      "100 ms (\"" +
                          LibraryLockFile() +
                          "\"), so nothing was done. Try again when it has finished.");
        }
        lobby.name = "Hall";
        EXPECT_FALSE(CGroupStore::SaveGroup(lobby));
        EXPECT_FALSE(CGroupStore::RemoveGroup("G1"));
        EXPECT_EQ(CGroupStore::UpdateGroup("G1", [](GroupItem& group) { group.name = "Hall"; }),
                  CGroupStore::Update::Failed);
    }
    // After the locks are released, defs.json and the group file must match their earlier bytes,
    // Spring Sale's asset must still exist after the failed delete, and the import must not have
    // left a folder.
    EXPECT_EQ(Read(Library("defs.json")), index);
    EXPECT_EQ(Read(CGroupStore::FilePath()), groups);
    EXPECT_TRUE(CGlobalUtils::PathExists(Library("Spring Sale/assets/logo.png")));
    EXPECT_FALSE(CGlobalUtils::PathExists(Library("Import")));

    // A holder that finishes within the limit is waited for.
    CStoreLock::SetWaitLimit(std::chrono::milliseconds(0));
    // The second half uses a 0 limit, under which the calls below must wait out a 300 ms hold
    // instead of failing.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The lock files already exist because HeldLock created them, so plain O_RDWR opens them;
        // the blocking flock waits if they are still taken.
        const int library = ::open(LibraryLockFile().c_str(), O_RDWR);
        const int store = ::open(GroupLockFile().c_str(), O_RDWR);
        // The byte is written only once both locks are held, so the parent's calls are sure to
        // start during the hold.
        if (::flock(library, LOCK_EX) != 0 || ::flock(store, LOCK_EX) != 0 ||
            ::write(held[1], "h", 1) != 1) {
            ::_exit(1);
        }
        // The holder's own work, which the others wait out.
        ::usleep(300000);
        ::_exit(0);
    }
    ::close(held[1]);
    char signal = 0;
    ASSERT_EQ(::read(held[0], &signal, 1), 1);
    ::close(held[0]);
    const FileOpResult saved = CProgramInterface::SaveProgram({"New", 288, 972, "", 0, {}});
    EXPECT_TRUE(saved.Ok()) << saved.error;
    EXPECT_EQ(CGroupStore::UpdateGroup("G1", [](GroupItem& group) { group.name = "Hall"; }),
              CGroupStore::Update::Done);
    // The holder's exit closes its files, which releases both locks and lets the waiting calls go
    // on.
    EXPECT_TRUE(ChildSucceeded(holder));
    // The new program is listed after Spring Sale, in the order List returns.
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Spring Sale", "New"}));
    EXPECT_EQ(CGroupStore::LoadGroups().at("G1").name, "Hall");
}

// What a window shows while another process holds a store: the watch hears
// of the wait once, the call goes on when the holder lets go, and a stopped
// or timed-out wait says why the call failed.
TEST_F(SharedStoresTest, AWatchHearsOfAWaitForAnotherProcessAndCanEndIt)
{
    // The watch's first callback counts each wait it is told of and then runs onWait; the second
    // callback is polled as the stop request.
    ASSERT_TRUE(SaveSpringSale().Ok());
    GroupItem lobby;
    lobby.sn = "G1";
    ASSERT_TRUE(CGroupStore::SaveGroup(lobby));
    std::vector<ProgramInfo> programs;
    int told = 0;
    // onWait starts out empty, so a notification during the first, uncontended call would throw
    // bad_function_call.
    std::function<void()> onWait;
    bool stop = false;
    CStoreLock::WaitWatch watch(
        [&] {
            ++told;
            onWait();
        },
        [&] { return stop; });

    // Free: nothing to hear.
    EXPECT_TRUE(CProgramInterface::ListPrograms(programs).Ok());
    EXPECT_EQ(told, 0);

    // The holder lets go once the wait is heard of: the call goes through.
    {
        ForeignStoreLock holder(LibraryLockFile());
        ASSERT_TRUE(holder.Held());
        // Releasing the foreign lock from inside the notification ends the wait, so the delete
        // goes through after exactly one notification.
        onWait = [&holder] { holder.Release(); };
        EXPECT_TRUE(CProgramInterface::DeleteProgram("Spring Sale").Ok());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(CStoreLock::WaitWatch::Failure(), "");
    }

    // Stopped, and timed out: nothing changes and the reason is kept.
    onWait = [&stop] { stop = true; };
    {
        ForeignStoreLock holder(GroupLockFile());
        ASSERT_TRUE(holder.Held());
        // Setting stop from the notification cancels the wait: the update fails, the count reaches
        // 2, and Failure names the group lock file.
        EXPECT_EQ(CGroupStore::UpdateGroup("G1", [](GroupItem& group) { group.name = "Hall"; }),
                  CGroupStore::Update::Failed);
        EXPECT_EQ(told, 2);
        EXPECT_EQ(CStoreLock::WaitWatch::Failure(), "The wait for the group store (\"" +
                                                        GroupLockFile() +
                                                        "\") was cancelled, so nothing was done.");

        // Next, nobody asks to stop, so the 100 ms limit is what ends the wait, and Failure now
        // holds the timeout message.
        stop = false;
        onWait = [] {};
        CStoreLock::SetWaitLimit(std::chrono::milliseconds(100));
        EXPECT_FALSE(CGroupStore::RemoveGroup("G1"));
        EXPECT_EQ(CStoreLock::WaitWatch::Failure(),
                  "Another process kept the group store locked for more than 100 ms (\"" +
                      GroupLockFile() +
                      "\"), so nothing was done. Try again when it has finished.");
    }
    // G1 must still exist with its empty name: .at would throw had RemoveGroup run, and the name
    // shows the cancelled update left nothing.
    EXPECT_EQ(CGroupStore::LoadGroups().at("G1").name, "");
}

TEST(TemporaryFileNameTest, OnlyTheWritersOwnPatternIsATemporaryFile)
{
    // Per these cases a temporary name is exactly ".tmp-", a writer number that is not zero and
    // not too long, "-", and a counter; a missing part, any prefix or suffix, or a letter makes it
    // an ordinary file.
    const std::pair<const char*, bool> cases[] = {
        {".tmp-123-4", true}, {".tmp-1-0", true},    {".tmp-123-", false},
        {".tmp--4", false},   {".tmp-0-1", false},   {".tmp-x-1", false},
        {"a.tmp-1-2", false}, {".tmp-12-3x", false}, {".tmp-1-2.png", false},
        {".tmp-1", false},    {"logo.png", false},   {".tmp-99999999999-1", false},
    };
    for (const auto& [name, temporary] : cases) {
        EXPECT_EQ(CGlobalUtils::IsTempFileName(name), temporary) << name;
    }
}

TEST_F(SharedStoresTest, TemporaryFilesOfGoneWritersGoAndNoneIsListedOrExported)
{
    // The library is made by another process, as the window makes it before
    // lumadesk-cli opens it.
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
        ::_exit(SaveSpringSale().Ok() ? 0 : 1);
    }
    ASSERT_TRUE(ChildSucceeded(maker));
    // A writer that is gone: a child that has exited and been reaped.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_TRUE(ChildSucceeded(gone));
    const std::string stale = ".tmp-" + std::to_string(gone) + "-3";
    // This name carries the test's own running process number, so its file must survive the
    // cleanup.
    const std::string live = ".tmp-" + std::to_string(::getpid()) + "-99999";
    // Stale files sit at every level: the library root, a program folder, its assets and the
    // devices folder.
    const std::vector<std::string> staleFiles = {Library(stale), Library("Spring Sale/" + stale),
                                                 Library("Spring Sale/assets/" + stale),
                                                 CUserFolders::DevicesFolder() + "/" + stale};
    for (const std::string& file : staleFiles) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(file, "half a video"));
    }
    const std::string liveFile = Library("Spring Sale/assets/" + live);
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(liveFile, "being written"));

    // Listing must show only Spring Sale, and together with LoadGroups it must remove all four
    // stale files.
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"Spring Sale"});
    CGroupStore::LoadGroups();
    for (const std::string& file : staleFiles) {
        EXPECT_FALSE(CGlobalUtils::PathExists(file)) << file;
    }
    // A running writer's file stays, and is no asset.
    EXPECT_TRUE(CGlobalUtils::PathExists(liveFile));
    // Exactly three files remain in the assets folder once the stale one is gone.
    EXPECT_EQ(CGlobalUtils::ListFiles(Library("Spring Sale/assets"), "*.*").size(), 3u);

    TempDir folder;
    ASSERT_TRUE(CProgramInterface::ExportProgram("Spring Sale", folder.Path()).Ok());
    TempDir drive;
    FixtureDrives drives;
    drives.Mount(drive.Path());
    ASSERT_TRUE(CUsbProgramExport::ExportToDrive("Spring Sale", drive.Path()).Ok());
    // Neither the folder export nor the drive export may carry any ".tmp-" entry at any depth, the
    // running writer's included, yet each must still hold at least four regular files.
    for (const std::string& root : {folder.Path(), drive.Path()}) {
        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp-")) << entry.path();
            files += entry.is_regular_file();
        }
        EXPECT_GE(files, 4u) << root;
    }
}

} // namespace
