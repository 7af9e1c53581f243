// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 40): lumadesk-cli's group and
// cascade commands run as several users at once would run them, against one
// group store.
#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"
#include "tests/lab/LabDisplays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One lumadesk-cli process, started without a shell; the per-user folder is
// the test's.
class Cli
{
public:
    // words is taken by value, so it owns the strings whose data() pointers go into argv, and they
    // live until posix_spawn returns. LUMADESK_CLI is inserted first as argv[0].
    explicit Cli(std::vector<std::string> words)
    {
        words.insert(words.begin(), LUMADESK_CLI);
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        // posix_spawn needs argv to end with a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // With standard input on /dev/null, a command that prompts reads end of file at once.
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        // Output goes to files, not pipes. Files need no reader while the process runs, so many
        // runs can be started before any is waited on.
        posix_spawn_file_actions_addopen(&files, 1, m_out.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&files, 2, m_err.c_str(), O_WRONLY | O_CREAT, 0600);
        // No shell is involved, so each word reaches the CLI unchanged. If the spawn fails, m_pid
        // stays -1, and Wait returns -1 with empty out and err.
        if (posix_spawn(&m_pid, LUMADESK_CLI, &files, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&files);
    }
    // Waiting in the destructor reaps the child even when a failed ASSERT ends the test early.
    ~Cli() { Wait(); }
    // Copying is deleted because two copies would both wait on the same pid.
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    // Waits for the end; the exit status, -1 when it did not exit.
    int Wait()
    {
        // After the first wait m_pid is -1, so later calls return the saved status without waiting
        // again.
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            // A run ended by a signal has no exit status, so it counts as -1.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            // out and err are read only after the process has exited, so they are complete.
            CGlobalUtils::ReadFileToString(m_out, out);
            CGlobalUtils::ReadFileToString(m_err, err);
        }
        return m_status;
    }

    std::string out;
    std::string err;

private:
    // m_dir must be declared before m_out and m_err: members are initialised in declaration order,
    // and both paths are built from m_dir.
    TempDir m_dir;
    const std::string m_out = m_dir / "out";
    const std::string m_err = m_dir / "err";
    pid_t m_pid = -1;
    int m_status = -1;
};

std::string Describe(const Cli& run)
{
    return "stdout:\n" + run.out + "stderr:\n" + run.err;
}

// Runs real lumadesk-cli processes against forty lab displays. Each test starts with the devices
// folder removed, so there is no group store, and the checks read the store the CLI wrote through
// CGroupStore.
class CliGroupLabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs 40 displays, so a lab started with fewer stops here.
        m_displays = LabDisplays();
        ASSERT_EQ(m_displays.size(), 40u) << "run through scripts/lab --displays 40";
        // SimControl calls all go through the first display's first address and pick the display
        // by serial.
        m_control = m_displays.front().addresses.front();
        std::filesystem::remove_all(CUserFolders::DevicesFolder());
    }

    void TearDown() override
    {
        // Sets the reply delay back to 0 on every display, so displays slowed by one test do not
        // slow the next.
        for (const LabDisplay& display : m_displays) {
            SimControlPut(m_control, "state", R"({"reply_delay_ms":0})", display.serial);
        }
    }

    // "--display ADDRESS" for each of the displays.
    std::vector<std::string> Targets(std::initializer_list<size_t> indices) const
    {
        // Each index becomes a --display pair naming that display by its first address.
        std::vector<std::string> words;
        for (size_t i : indices) {
            words.push_back("--display");
            words.push_back(m_displays[i].addresses.front());
        }
        return words;
    }

    static std::vector<std::string> Words(std::vector<std::string> words,
                                          const std::vector<std::string>& more)
    {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    }

    std::vector<LabDisplay> m_displays;
    std::string m_control;
};

// Twenty create runs go at once, each on its own pair of displays. All twenty groups must end up
// in the store, with none overwriting another.
TEST_F(CliGroupLabTest, TwentyCreatesAtOnceKeepTwentyGroups)
{
    std::vector<std::unique_ptr<Cli>> runs;
    // Run i creates "Site i" on displays 2i and 2i+1, so the twenty runs use all forty displays
    // once each. All runs start before any is waited on.
    for (size_t i = 0; i < 20; ++i) {
        runs.push_back(std::make_unique<Cli>(
            Words({"group", "create", "Site " + std::to_string(i)}, Targets({2 * i, 2 * i + 1}))));
    }
    for (const std::unique_ptr<Cli>& run : runs) {
        EXPECT_EQ(run->Wait(), 0) << Describe(*run);
    }

    const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
    ASSERT_EQ(stored.size(), 20u);
    std::set<std::string> names;
    std::set<std::string> members;
    for (const auto& [sn, group] : stored) {
        names.insert(group.name);
        ASSERT_EQ(group.devices.size(), 2u) << group.name;
        // "Site " has five characters, so substr(5) is the run number. For example "Site 7" gives
        // 7, so its members must be displays 14 and 15, in that order.
        const size_t first = static_cast<size_t>(std::stoi(group.name.substr(5))) * 2;
        EXPECT_EQ(group.devices[0].sn, m_displays[first].serial) << group.name;
        EXPECT_EQ(group.devices[1].sn, m_displays[first + 1].serial) << group.name;
        members.insert(group.devices[0].sn);
        members.insert(group.devices[1].sn);
    }
    // Twenty distinct names and forty distinct members: no group was lost or merged.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(members.size(), 40u);
    // Each run said which serial its group got, and it is the stored one.
    for (const std::unique_ptr<Cli>& run : runs) {
        // The serial is read from between the last '(' and ") created with 2 displays".
        const size_t open = run->out.rfind('(');
        const size_t close = run->out.find(") created with 2 displays", open);
        ASSERT_NE(close, std::string::npos) << run->out;
        const std::string sn = run->out.substr(open + 1, close - open - 1);
        ASSERT_TRUE(stored.contains(sn)) << run->out;
        // The name and serial each run printed must match the stored pair, so every run reported
        // the group it actually stored.
        EXPECT_NE(run->out.find("group \"" + stored.at(sn).name + "\" (" + sn + ")"),
                  std::string::npos)
            << run->out;
    }
}

// Two overlapping creates clash, either by name or through a shared display. Exactly one succeeds;
// the other exits 1 with the reason and stores nothing.
TEST_F(CliGroupLabTest, OfTwoOverlappingCreatesOneWinsAndTheOtherIsRefused)
{
    // Slow displays keep both runs reading their members after both checked
    // the store (the name first, the shared display 5 as soon as it
    // answered), so the second check, under the store's lock, decides.
    for (size_t i : {0, 1, 2, 3, 4, 6}) {
        // Adds a 700 ms reply delay to every member except display 5. TearDown sets the delay back
        // to 0.
        ASSERT_TRUE(
            SimControlPut(m_control, "state", R"({"reply_delay_ms":700})", m_displays[i].serial));
    }
    // Each case holds the two command lines and the start of the refusal the losing run must
    // print. The first case clashes on the name "Lobby"; the second shares display 5.
    const struct
    {
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::string refusal;
    } cases[] = {
        {Words({"group", "create", "Lobby"}, Targets({0, 1})),
         Words({"group", "create", "Lobby"}, Targets({2, 3})),
         "nothing was stored: a group named \"Lobby\" is stored already (G"},
        {Words({"group", "create", "East"}, Targets({4, 5})),
         Words({"group", "create", "West"}, Targets({5, 6})),
         "nothing was stored: the display " + m_displays[5].serial +
             " is a member of the group \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        Cli first(c.first);
        Cli second(c.second);
        // Which run wins is not fixed: the loser is whichever did not exit 0. If both exited 0,
        // the counts below fail.
        const int statuses[] = {first.Wait(), second.Wait()};
        const Cli& loser = statuses[0] == 0 ? second : first;
        EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), 0), 1)
            << Describe(first) << Describe(second);
        EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), 1), 1)
            << Describe(first) << Describe(second);
        // The loser's error carries the refusal, and its output says nothing about a created
        // group.
        EXPECT_NE(loser.err.find("lumadesk-cli: failed: " + c.refusal), std::string::npos)
            << loser.err;
        EXPECT_EQ(loser.out.find("created"), std::string::npos) << loser.out;
    }

    // Two groups are stored in all, one per case, with no display in both and with different
    // names.
    const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
    ASSERT_EQ(stored.size(), 2u);
    std::set<std::string> members;
    for (const auto& [sn, group] : stored) {
        for (const DeviceItem& member : group.devices) {
            EXPECT_TRUE(members.insert(member.sn).second) << member.sn << " is in two groups";
        }
    }
    EXPECT_NE(stored.begin()->second.name, std::next(stored.begin())->second.name);
}

// A damaged store makes every group-related command, reading or writing, exit 1. The file is moved
// aside intact and nothing is sent to any display.
TEST_F(CliGroupLabTest, ADamagedStoreIsSaidMovedAsideAndFailsEveryCommand)
{
    // The JSON is cut off in the middle of a string, so it cannot be parsed.
    const std::string damaged = "{\"data\":[{\"sn\":\"G1\",\"name\":\"Lob";
    const std::vector<std::vector<std::string>> commands = {
        {"group", "list"},
        {"--json", "group", "list"},
        {"group", "show", "Lobby"},
        {"group", "rename", "Lobby", "Hall"},
        {"group", "delete", "Lobby"},
        Words({"group", "add", "Lobby"}, Targets({0})),
        Words({"group", "create", "Hall"}, Targets({0, 1})),
        Words({"cascade", "create", "Wall"}, Targets({0, 1})),
        {"set", "--group", "Lobby", "brightness=5"},
    };
    for (const std::vector<std::string>& words : commands) {
        std::string line;
        for (const std::string& word : words) {
            line += word + " ";
        }
        SCOPED_TRACE(line);
        // The store is rebuilt before each command, because the previous run moved it aside.
        std::filesystem::remove_all(CUserFolders::DevicesFolder());
        std::filesystem::create_directories(CUserFolders::DevicesFolder());
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(CGroupStore::FilePath(), damaged));
        // Display 0's journal is cleared, so the check at the end sees only this run.
        ASSERT_TRUE(ClearSimJournal(m_control, m_displays[0].serial));

        Cli run(words);
        EXPECT_EQ(run.Wait(), 1) << Describe(run);
        const std::string path = CGroupStore::FilePath();
        const std::string said =
            "lumadesk-cli: failed: the group store " + path + " is damaged: it was moved to ";
        // rfind at position 0 is a starts-with test: the message must open standard error.
        ASSERT_EQ(run.err.rfind(said, 0), 0u) << run.err;
        const size_t end = run.err.find(", and no group is stored now\n", said.size());
        ASSERT_NE(end, std::string::npos) << run.err;
        // The aside path sits between the fixed prefix and ", and no group is stored now". It must
        // be the store path plus ".unreadable-", holding the damaged bytes unchanged.
        const std::string aside = run.err.substr(said.size(), end - said.size());
        EXPECT_TRUE(aside.starts_with(path + ".unreadable-")) << aside;
        std::string kept;
        CGlobalUtils::ReadFileToString(aside, kept);
        EXPECT_EQ(kept, damaged);
        EXPECT_FALSE(std::filesystem::exists(CGroupStore::FilePath()));
        // With --json the failure still arrives as a document on standard output with ok false;
        // without it, standard output stays empty.
        if (words.front() == "--json") {
            Json::Value document;
            ASSERT_TRUE(CGlobalUtils::ParseJson(run.out, document)) << run.out;
            EXPECT_FALSE(document["ok"].asBool());
        } else {
            EXPECT_EQ(run.out, "");
        }
        // Nothing reached a display.
        for (const Json::Value& entry : SimControlGet(m_control, "journal", m_displays[0].serial)) {
            // No PUT reached display 0, which several of the commands name.
            EXPECT_NE(entry["method"].asString(), "PUT") << entry["path"].asString();
        }
    }
}

// Names are trimmed before use. Empty names, names that are too long, serials and names with
// control characters are refused with status 1, and nothing is stored.
TEST_F(CliGroupLabTest, NamesAreTrimmedAndCheckedOnCreateAndRename)
{
    const std::string& serial = m_displays[7].serial;
    const std::vector<std::string> members = {"--display", m_displays[0].serial, "--display",
                                              m_displays[1].serial};
    const struct
    {
        std::vector<std::string> words;
        std::string refusal;
    } refused[] = {
        {Words({"group", "create", "  "}, members), "a group needs a name"},
        {Words({"group", "create", std::string(100000, 'x')}, members),
         "a group name is at most 251 bytes long, not 100000"},
        // Discovery found every display of the lab, so none lends its serial.
        {Words({"group", "create", serial}, members),
         "\"" + serial + "\" is the serial of a display: a group cannot be named so"},
        {Words({"cascade", "create", "Tab\there"}, members),
         "a cascade name is UTF-8 text without control characters"},
    };
    // Each refusal must be the whole of standard error: the prefix, "nothing was stored: ", the
    // reason and a newline.
    for (const auto& c : refused) {
        Cli run(c.words);
        EXPECT_EQ(run.Wait(), 1) << c.refusal << "\n" << Describe(run);
        EXPECT_EQ(run.err, "lumadesk-cli: failed: nothing was stored: " + c.refusal + "\n");
    }
    // After the four refusals, the store file was never created.
    EXPECT_FALSE(std::filesystem::exists(CGroupStore::FilePath()));

    // The spaces around "  Foyer  " are trimmed, so "Foyer" is stored.
    Cli create(Words({"group", "create", "  Foyer  "}, members));
    ASSERT_EQ(create.Wait(), 0) << Describe(create);
    EXPECT_EQ(CGroupStore::LoadGroups().begin()->second.name, "Foyer");
    // Renaming a group to a display's serial is refused, with the prefix "the name was not
    // changed".
    Cli rename({"group", "rename", "Foyer", m_displays[0].serial});
    EXPECT_EQ(rename.Wait(), 1) << Describe(rename);
    EXPECT_EQ(rename.err, "lumadesk-cli: failed: the name was not changed: \"" +
                              m_displays[0].serial +
                              "\" is the serial of a display: a group cannot be named so\n");
    // The new name is trimmed too, and the output quotes the old and the new names.
    Cli renamed({"group", "rename", "Foyer", " Main Hall "});
    EXPECT_EQ(renamed.Wait(), 0) << Describe(renamed);
    EXPECT_EQ(renamed.out, "\"Foyer\" is now \"Main Hall\"\n");
    EXPECT_EQ(CGroupStore::LoadGroups().begin()->second.name, "Main Hall");

    // A message escapes a stored name once.
    Cli slashed({"group", "rename", "Main Hall", "Back\\slash"});
    EXPECT_EQ(slashed.Wait(), 0) << Describe(slashed);
    Cli removed({"group", "delete", "Back\\slash"});
    EXPECT_EQ(removed.Wait(), 0) << Describe(removed);
    // The C++ literal "Back\\slash" holds one backslash; the expected output "Back\\\\slash" holds
    // two.
    EXPECT_EQ(removed.out, "group \"Back\\\\slash\" deleted\n");
}

} // namespace
