// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/GroupStore.h"
#include "core/app/UserFolders.h"
#include "core/util/GlobalUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The group carries brightness 20 and colorTemp 6500, the same defaults NewGroup gives. The
// members carry name, model, ip, width and heartbeat count, so the round-trip test can show which
// of these are stored.
GroupItem MakeGroup(const std::string& sn, const std::string& name,
                    const std::vector<std::string>& memberSns = {})
{
    GroupItem group;
    group.sn = sn;
    group.name = name;
    group.type = DEVICE_TYPE_GROUP;
    group.model = "Group";
    group.brightness = 20;
    group.colorTemp = 6500;
    for (const std::string& memberSn : memberSns) {
        DeviceItem member;
        member.sn = memberSn;
        member.name = "Panel " + memberSn;
        member.model = "Lumatile1.9";
        member.ip = "10.0.0.7";
        member.width = 288;
        member.missingHeartBeatCount = 0;
        group.devices.push_back(member);
    }
    return group;
}

std::string ReadStore()
{
    std::string text;
    // The result of the read is not checked; callers compare the returned text directly.
    CGlobalUtils::ReadFileToString(CGroupStore::FilePath(), text);
    return text;
}

void WriteStore(const std::string& text)
{
    // SetUp removes the Devices folder, so it must be created before the file can be written.
    fs::create_directories(CUserFolders::DevicesFolder());
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(CGroupStore::FilePath(), text));
}

std::vector<std::string> StoredSns()
{
    std::vector<std::string> sns;
    Json::Value root;
    // Serials come back in file order, so tests can check where a record was placed. An element
    // with no string "sn", such as the bare number 7, shows as "?". A store that does not parse
    // gives an empty list.
    if (CGlobalUtils::ParseJson(ReadStore(), root)) {
        for (const Json::Value& element : root["data"]) {
            sns.push_back(CGlobalUtils::GetJsonString(element, "sn", "?"));
        }
    }
    return sns;
}

// Files in the Devices folder other than groups.json.
std::vector<fs::path> SetAsideFiles()
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(CUserFolders::DevicesFolder(), ec)) {
        // The lock file is excluded too, so any file left over is a copy the store set aside.
        if (entry.path().filename() != "groups.json" &&
            entry.path().filename() != "groups.json.lock") {
            files.push_back(entry.path());
        }
    }
    return files;
}

class GroupStoreTest : public ::testing::Test
{
protected:
    // Removing the whole folder means each test starts with no store, no lock file and no
    // set-aside copies.
    void SetUp() override { fs::remove_all(CUserFolders::DevicesFolder()); }
};

TEST_F(GroupStoreTest, MissingFileLoadsNothingAndIsCreatedByEitherChange)
{
    EXPECT_TRUE(CGroupStore::LoadGroups().empty());

    // Removing from a missing store still succeeds, and it writes an empty data array.
    ASSERT_TRUE(CGroupStore::RemoveGroup("G1"));
    EXPECT_EQ(ReadStore(), "{\"data\":[]}\n");

    fs::remove_all(CUserFolders::DevicesFolder());
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby")));
    // Keys are written in alphabetical order, with the settings nested, on one line that ends with
    // a newline.
    EXPECT_EQ(ReadStore(),
              "{\"data\":[{\"action\":0,\"devices\":[],\"ip\":\"\",\"model\":\"Group\","
              "\"name\":\"Lobby\",\"settings\":{\"brightness\":20,\"colorTemp\":6500,"
              "\"inputMode\":0,\"priotize_hdmi\":0,\"program\":\"\"},\"sn\":\"G1\","
              "\"type\":1}]}\n");
}

TEST_F(GroupStoreTest, SaveAppendsUnderAFreeSerialAndRemoveKeepsOrder)
{
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G2", "First")));
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Second")));
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G3", "Third")));
    // A taken serial never replaces the stored record: the new one gets the
    // next free serial.
    GroupItem again = MakeGroup("G1", "Again");
    std::string refusal;
    ASSERT_EQ(CGroupStore::AddGroup(again, {}, refusal), CGroupStore::Update::Done);
    EXPECT_EQ(again.sn, "G1_2");
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Third time")));
    // Records are stored in the order they were added, not sorted by serial.
    EXPECT_EQ(StoredSns(), (std::vector<std::string>{"G2", "G1", "G3", "G1_2", "G1_3"}));
    EXPECT_EQ(CGroupStore::LoadGroups().at("G1").name, "Second");
    EXPECT_EQ(CGroupStore::LoadGroups().at("G1_3").name, "Third time");

    const std::string before = ReadStore();
    // Removing a serial that is not stored succeeds and leaves the file byte for byte as it was.
    ASSERT_TRUE(CGroupStore::RemoveGroup("not stored"));
    EXPECT_EQ(ReadStore(), before);

    // Only the exact serial G1 is removed; G1_2 and G1_3 remain.
    ASSERT_TRUE(CGroupStore::RemoveGroup("G1"));
    EXPECT_EQ(StoredSns(), (std::vector<std::string>{"G2", "G3", "G1_2", "G1_3"}));
}

TEST_F(GroupStoreTest, RulesSeeTheStoreUnderTheLockAndARefusalWritesNothing)
{
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby", {"LT1"})));
    const std::string before = ReadStore();
    std::vector<std::string> seen;
    // The rules receive the stored map and the record before anything is written. Any returned
    // text refuses the change and becomes the refusal message.
    const CGroupStore::Rules refuse = [&seen](const std::map<std::string, GroupItem>& stored,
                                              const GroupItem& record) {
        for (const auto& [sn, group] : stored) {
            seen.push_back(sn + "=" + group.name);
        }
        seen.push_back("record " + record.sn + "=" + record.name);
        return std::string("not today");
    };
    GroupItem added = MakeGroup("G1", "Hall");
    std::string refusal;
    EXPECT_EQ(CGroupStore::AddGroup(added, refuse, refusal), CGroupStore::Update::Refused);
    EXPECT_EQ(refusal, "not today");
    // The rules see the record after it has been moved to the free serial G1_2.
    EXPECT_EQ(seen, (std::vector<std::string>{"G1=Lobby", "record G1_2=Hall"}));

    seen.clear();
    refusal.clear();
    EXPECT_EQ(CGroupStore::UpdateGroup(
                  "G1", [](GroupItem& group) { group.name = "Foyer"; }, refuse, &refusal),
              CGroupStore::Update::Refused);
    EXPECT_EQ(refusal, "not today");
    // For an update, the rules see the changed record ("Foyer") while the stored map still holds
    // the old name.
    EXPECT_EQ(seen, (std::vector<std::string>{"G1=Lobby", "record G1=Foyer"}));
    EXPECT_EQ(ReadStore(), before);
}

TEST_F(GroupStoreTest, ACheckedLoadSaysWhereADamagedStoreWentAndWhyOneCannotBeRead)
{
    std::string problem;
    EXPECT_TRUE(CGroupStore::LoadGroupsChecked(problem).empty());
    EXPECT_EQ(problem, "");
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby")));
    EXPECT_EQ(CGroupStore::LoadGroupsChecked(problem).size(), 1u);
    EXPECT_EQ(problem, "");

    // The damaged inputs are a truncated document, an object without "data", a root array, and an
    // empty file.
    for (const char* damaged : {"{\"data\":[{\"sn\":\"G1\"", "{}", "[]", ""}) {
        SCOPED_TRACE(damaged);
        fs::remove_all(CUserFolders::DevicesFolder());
        WriteStore(damaged);
        EXPECT_TRUE(CGroupStore::LoadGroupsChecked(problem).empty());
        const auto aside = SetAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // The problem text names both the store path and the path it was moved to.
        EXPECT_EQ(problem, "the group store " + CGroupStore::FilePath() +
                               " is damaged: it was moved to " + aside[0].string() +
                               ", and no group is stored now");
        std::string kept;
        CGlobalUtils::ReadFileToString(aside[0].string(), kept);
        EXPECT_EQ(kept, damaged);
        EXPECT_FALSE(fs::exists(CGroupStore::FilePath()));
        // Once moved, the store is empty, and says so without a problem.
        EXPECT_TRUE(CGroupStore::LoadGroupsChecked(problem).empty());
        EXPECT_EQ(problem, "");
    }

    // A folder where groups.json must be cannot be read, and stays.
    fs::remove_all(CUserFolders::DevicesFolder());
    // A directory in place of groups.json gives a read error, not damage, so nothing is moved and
    // the directory stays.
    fs::create_directories(CGroupStore::FilePath());
    EXPECT_TRUE(CGroupStore::LoadGroupsChecked(problem).empty());
    EXPECT_EQ(problem, "the group store " + CGroupStore::FilePath() + " cannot be read: " +
                           std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_TRUE(fs::is_directory(CGroupStore::FilePath()));
}

TEST_F(GroupStoreTest, MembersComeBackWithOnlyTheirIdentity)
{
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby", {"A1", "B2"})));
    const auto groups = CGroupStore::LoadGroups();
    ASSERT_EQ(groups.size(), 1u);
    const GroupItem& group = groups.at("G1");
    ASSERT_EQ(group.devices.size(), 2u);
    EXPECT_EQ(group.devices[1].sn, "B2");
    EXPECT_EQ(group.devices[1].name, "Panel B2");
    EXPECT_EQ(group.devices[1].model, "Lumatile1.9");
    EXPECT_EQ(group.devices[1].ip, "10.0.0.7");
    // Width and missingHeartBeatCount are not stored. They come back as 0 and 10 whatever was
    // saved, unlike sn, name, model and ip.
    EXPECT_EQ(group.devices[1].width, 0);
    EXPECT_EQ(group.devices[1].missingHeartBeatCount, 10);
    EXPECT_EQ(group.brightness, 20);
}

TEST_F(GroupStoreTest, UnreadableStoreIsCopiedAsideBeforeItIsOverwritten)
{
    struct Case
    {
        const char* content;
        bool save; // otherwise remove
    };
    // Each case is a store that loads as empty: truncated JSON, text that is not JSON, "data" as
    // an object, a root array, and an object without "data".
    const Case cases[] = {
        {"{\"data\":[{\"sn\":\"G1\"", true},
        {"not json at all", false},
        {"{\"data\":{\"sn\":\"G1\"}}", true},
        {"[{\"sn\":\"G1\"}]", false},
        {"{}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        fs::remove_all(CUserFolders::DevicesFolder());
        WriteStore(c.content);
        EXPECT_TRUE(CGroupStore::LoadGroups().empty());

        if (c.save) {
            ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G9", "New")));
            EXPECT_EQ(StoredSns(), std::vector<std::string>{"G9"});
        } else {
            ASSERT_TRUE(CGroupStore::RemoveGroup("G1"));
            EXPECT_EQ(ReadStore(), "{\"data\":[]}\n");
        }
        const auto aside = SetAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // rfind with position 0 only matches at the start, so this checks that the copy's name
        // begins with the prefix.
        EXPECT_EQ(aside[0].filename().string().rfind("groups.json.unreadable-", 0), 0u);
        std::string kept;
        CGlobalUtils::ReadFileToString(aside[0].string(), kept);
        EXPECT_EQ(kept, c.content);
    }
}

TEST_F(GroupStoreTest, AStoreThatCannotBeReadOrWrittenReportsItAndKeepsItsFile)
{
    // A folder where groups.json must be: it cannot be read, nor replaced.
    fs::create_directories(CGroupStore::FilePath());
    // The save and the remove both fail, and neither sets a copy aside.
    EXPECT_FALSE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby")));
    EXPECT_FALSE(CGroupStore::RemoveGroup("G1"));
    EXPECT_TRUE(fs::is_directory(CGroupStore::FilePath()));
    EXPECT_TRUE(SetAsideFiles().empty());

    // A file where the Devices folder must be.
    fs::remove_all(CUserFolders::DevicesFolder());
    // A plain file where the folder should be means the store can be neither made nor written.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(CUserFolders::DevicesFolder(), "in the way"));
    EXPECT_FALSE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby")));
    EXPECT_FALSE(CGroupStore::RemoveGroup("G1"));
    // This removes the blocking file.
    fs::remove(CUserFolders::DevicesFolder());
}

TEST_F(GroupStoreTest, ReadableStoreIsNotCopiedAside)
{
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby")));
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G2", "Hall")));
    ASSERT_TRUE(CGroupStore::RemoveGroup("G1"));
    // A store that parses is overwritten in place, and no copy is left.
    EXPECT_TRUE(SetAsideFiles().empty());
}

TEST_F(GroupStoreTest, ElementsThatAreNotObjectsAreSkippedButKept)
{
    // The element 7 is not an object. It is skipped when loading but kept when the store is
    // rewritten, and StoredSns shows it as "?".
    WriteStore("{\"data\":[7,{\"sn\":\"G1\",\"name\":\"Lobby\",\"type\":1}]}\n");
    const auto groups = CGroupStore::LoadGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.at("G1").name, "Lobby");

    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G2", "Hall")));
    EXPECT_EQ(StoredSns(), (std::vector<std::string>{"?", "G1", "G2"}));
}

TEST_F(GroupStoreTest, NewGroupSnIsLocalTimeAndTheStoreAddsASuffixWhenTaken)
{
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t at = 1588597662; // 2020-05-04 13:07:42 UTC

    // The serial is the prefix G, or C for a cascade, followed by date and time as
    // YYYYMMDD_HH_MM_SS.
    EXPECT_EQ(CGroupStore::NewGroupSn(at), "G20200504_13_07_42");
    EXPECT_EQ(CGroupStore::NewGroupSn(at + 1), "G20200504_13_07_43");
    EXPECT_EQ(CGroupStore::NewGroupSn(at, DEVICE_TYPE_CASCADE), "C20200504_13_07_42");
    // Groups and cascades made in one second are told apart when stored.
    std::vector<std::string> stored;
    for (int type : {DEVICE_TYPE_GROUP, DEVICE_TYPE_GROUP, DEVICE_TYPE_GROUP, DEVICE_TYPE_CASCADE,
                     DEVICE_TYPE_CASCADE}) {
        GroupItem group = MakeGroup(CGroupStore::NewGroupSn(at, type), "Made at once");
        std::string refusal;
        ASSERT_EQ(CGroupStore::AddGroup(group, {}, refusal), CGroupStore::Update::Done);
        stored.push_back(group.sn);
    }
    // Each prefix gets its own _2 and _3 suffixes, because a suffix is added only when that exact
    // serial is taken.
    EXPECT_EQ(stored, (std::vector<std::string>{"G20200504_13_07_42", "G20200504_13_07_42_2",
                                                "G20200504_13_07_42_3", "C20200504_13_07_42",
                                                "C20200504_13_07_42_2"}));
    EXPECT_EQ(StoredSns(), stored);

    if (oldTz != nullptr) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(GroupStoreTest, UpdateChangesOnlyAStoredGroupAndKeepsOtherChanges)
{
    const auto rename = [](GroupItem& group) { group.name = "Foyer"; };
    // No store, an unknown serial, a store that does not parse: nothing is
    // written, and no record is made.
    EXPECT_EQ(CGroupStore::UpdateGroup("G1", rename), CGroupStore::Update::Missing);
    EXPECT_FALSE(fs::exists(CGroupStore::FilePath()));
    ASSERT_TRUE(CGroupStore::SaveGroup(MakeGroup("G1", "Lobby", {"LT1", "LT2"})));
    const std::string stored = ReadStore();
    EXPECT_EQ(CGroupStore::UpdateGroup("", rename), CGroupStore::Update::Missing);
    EXPECT_EQ(CGroupStore::UpdateGroup("G9", rename), CGroupStore::Update::Missing);
    EXPECT_EQ(ReadStore(), stored);
    for (const char* unparsable : {"{\"data\":[{\"sn\":\"G1\"", "{}"}) {
        WriteStore(unparsable);
        // An update on a store that does not parse returns Failed. Unlike save and remove, it
        // leaves the file as it is and sets nothing aside.
        EXPECT_EQ(CGroupStore::UpdateGroup("G1", rename), CGroupStore::Update::Failed);
        EXPECT_EQ(ReadStore(), unparsable);
        EXPECT_TRUE(SetAsideFiles().empty());
    }

    // A setting changed meanwhile (by another process) stays.
    WriteStore(stored);
    // Each update reads the store again, so the brightness written here survives the later rename.
    ASSERT_EQ(CGroupStore::UpdateGroup("G1", [](GroupItem& group) { group.brightness = 99; }),
              CGroupStore::Update::Done);
    ASSERT_EQ(CGroupStore::UpdateGroup("G1", rename), CGroupStore::Update::Done);
    const GroupItem group = CGroupStore::LoadGroups().at("G1");
    EXPECT_EQ(group.name, "Foyer");
    EXPECT_EQ(group.brightness, 99);
    EXPECT_EQ(group.devices.size(), 2u);
}

} // namespace
