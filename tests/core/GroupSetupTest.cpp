// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every display is a 288 x 972 panel, and only the canvas size varies. canvasHeight defaults to
// 972, so most cases need only give the canvas width.
DeviceItem Display(const std::string& model, int32_t canvasWidth, int32_t canvasHeight = 972)
{
    DeviceItem d;
    d.model = model;
    d.width = 288;
    d.height = 972;
    d.dimensionWidth = canvasWidth;
    d.dimensionHeight = canvasHeight;
    return d;
}

// Keys each display by "LT" plus its 1-based position, so the second entry is "LT2". Refusal texts
// such as "\n\tLT2 : Lumatile2.5" name displays by these keys.
std::map<std::string, DeviceItem> Displays(const std::vector<DeviceItem>& list)
{
    std::map<std::string, DeviceItem> displays;
    for (size_t i = 0; i < list.size(); ++i) {
        displays["LT" + std::to_string(i + 1)] = list[i];
    }
    return displays;
}

// Each case pairs a display list with the CascadeCheck it must get and a fragment of the refusal
// text. Fragments are matched as substrings, so each must match the message character for
// character.
TEST(GroupSetupTest, CascadeChecksRefuseWithTheWindowsMessages)
{
    using Check = CGroupSetup::CascadeCheck;
    const DeviceItem wide = Display("Lumatile1.9", 1920, 1080);
    struct Case
    {
        const char* what;
        std::vector<DeviceItem> displays;
        Check check;
        const char* text;
    };
    // Two 288-wide panels need a canvas width of at least 2 × 288 = 576. So a 575-wide canvas is
    // refused, naming only LT1, and a 576-wide one passes. One display is too few and seven are
    // too many, while six of one model pass.
    const std::vector<Case> cases = {
        {"one display", {wide}, Check::TooFew, "at leat two devices"},
        {"seven displays", std::vector<DeviceItem>(7, wide), Check::TooMany, "casecade"},
        {"two models",
         {wide, Display("Lumatile2.5", 1920, 1080)},
         Check::Models,
         "\n\tLT2 : Lumatile2.5"},
        {"canvas one panel short",
         {Display("Lumatile1.9", 575), wide},
         Check::Canvas,
         "To cascade 2 of 288 x 972 Lumatiles, all Lumatiles' canvas resolution need to be at "
         "least 576 x 972. Your selected devices' resolution are:\n\n\tLT1 : 575 x 972\n"},
        {"canvas just wide enough", {Display("Lumatile1.9", 576), wide}, Check::Ok, ""},
        {"six of one model", std::vector<DeviceItem>(6, wide), Check::Ok, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(CGroupSetup::CheckCascade(Displays(c.displays), text), c.check) << c.what;
        // For Ok cases c.text is empty, and find("") returns 0, so this passes for any text. The
        // next expectation is the one that makes the text stay empty on Ok.
        EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.empty(), c.check == Check::Ok) << c.what;
    }
}

// A store of one group, "Lobby" (G1), of the displays LTSIM0000003 and
// LTSIM0000004.
void StoreLobby()
{
    std::error_code ec;
    // Removing the file first means every caller starts from the same store, which holds only G1.
    // The error_code overload keeps a missing file from throwing.
    std::filesystem::remove(CGroupStore::FilePath(), ec);
    GroupItem lobby;
    lobby.sn = "G1";
    lobby.name = "Lobby";
    lobby.type = DEVICE_TYPE_GROUP;
    lobby.devices.resize(2);
    lobby.devices[0].sn = "LTSIM0000003";
    lobby.devices[1].sn = "LTSIM0000004";
    // ASSERT_TRUE in a void helper ends only this helper, not the test that called it.
    ASSERT_TRUE(CGroupStore::SaveGroup(lobby));
}

std::vector<DeviceItem> Members(const std::vector<std::string>& serials)
{
    // Every member is a Lumatile1.9 with a 1920 x 972 canvas, so the members differ only in
    // serial.
    std::vector<DeviceItem> members(serials.size(), Display("Lumatile1.9", 1920));
    for (size_t i = 0; i < serials.size(); ++i) {
        members[i].sn = serials[i];
    }
    return members;
}

TEST(GroupSetupTest, NewRecordsCarryTheDefaultsAndAFreeSerial)
{
    StoreLobby();
    const std::vector<DeviceItem> members = Members({"LT1", "LT2"});
    std::string refusal;
    // All three records use the same time, 1700000000, so the two plain groups are given the same
    // serial. Create then stores the second one as "_2", while the cascade's 'C' prefix keeps it
    // apart from both.
    GroupItem group = CGroupSetup::NewGroup("Hall", members, 1700000000);
    ASSERT_EQ(CGroupSetup::Create(group, {}, refusal), CGroupStore::Update::Done) << refusal;
    // The members are passed as LT4 and then LT3, so the check below shows the stored order
    // follows the given order, not sorted order.
    GroupItem cascade = CGroupSetup::NewCascade("Wall", Members({"LT4", "LT3"}), 1700000000);
    ASSERT_EQ(CGroupSetup::Create(cascade, {}, refusal), CGroupStore::Update::Done) << refusal;
    GroupItem again = CGroupSetup::NewGroup("Hall 2", Members({"LT5", "LT6"}), 1700000000);
    ASSERT_EQ(CGroupSetup::Create(again, {}, refusal), CGroupStore::Update::Done) << refusal;

    EXPECT_EQ(group.sn.front(), 'G');
    EXPECT_EQ(cascade.sn.front(), 'C');
    EXPECT_EQ(again.sn, group.sn + "_2");
    EXPECT_EQ(group.model, "Group");
    EXPECT_EQ(cascade.model, "Cascade");
    EXPECT_EQ(group.type, DEVICE_TYPE_GROUP);
    EXPECT_EQ(cascade.type, DEVICE_TYPE_CASCADE);
    EXPECT_EQ(group.priotize_hdmi, 0);
    EXPECT_EQ(cascade.priotize_hdmi, 1);
    for (const GroupItem* record : {&group, &cascade}) {
        EXPECT_EQ(record->brightness, 20);
        EXPECT_EQ(record->colorTemp, 6500);
        EXPECT_TRUE(record->program.empty());
    }
    EXPECT_EQ(CGroupStore::LoadGroups().at(cascade.sn).devices.front().sn, "LT4");
    // Four records are stored at this point: Lobby, Hall, Wall and Hall 2. Renaming G1 below to
    // "Cascade 5" moves the proposal on to 6, so a name already in use is never proposed.
    EXPECT_EQ(CGroupSetup::NextCascadeName(), "Cascade 5");
    // A number a stored group is named with is skipped.
    ASSERT_EQ(CGroupStore::UpdateGroup("G1", [](GroupItem& g) { g.name = "Cascade 5"; }),
              CGroupStore::Update::Done);
    EXPECT_EQ(CGroupSetup::NextCascadeName(), "Cascade 6");
}

TEST(GroupSetupTest, NamesAndMembersAreCheckedAgainstTheStore)
{
    // 125 copies of a two-byte sequence make 250 bytes. With "x" that is 251 bytes and is
    // accepted; with one more pair it is 252 bytes and refused. So the limit counts bytes, not
    // characters.
    std::string accents;
    for (int i = 0; i < 125; ++i) {
        accents += "\xc3\xa9";
    }
    struct Case
    {
        std::string name;
        std::vector<std::string> members;
        std::vector<std::string> known;
        // Empty: stored, under `stored` as its name.
        std::string refusal;
        std::string stored;
    };
    // Names are trimmed of spaces and tabs before they are checked. A duplicate name is matched
    // with case ("lobby" passes), but serials are matched without case ("g1", "ltsim0000004",
    // "lt1"). A name may not equal a stored member's serial, a new member's serial, or a serial in
    // `known`.
    const std::vector<Case> cases = {
        {"  Foyer \t", {"LT1", "LT2"}, {}, "", "Foyer"},
        {" \t ", {"LT1", "LT2"}, {}, "a group needs a name", ""},
        {std::string(100000, 'x'), {"LT1", "LT2"}, {}, "at most 251 bytes long, not 100000", ""},
        {std::string(251, 'x'), {"LT1", "LT2"}, {}, "", std::string(251, 'x')},
        {std::string(252, 'x'), {"LT1", "LT2"}, {}, "at most 251 bytes long, not 252", ""},
        {accents + "x", {"LT1", "LT2"}, {}, "", accents + "x"},
        {accents + "\xc3\xa9", {"LT1", "LT2"}, {}, "at most 251 bytes long", ""},
        {"Line\nbreak", {"LT1", "LT2"}, {}, "without control characters", ""},
        {"Bell\x7f", {"LT1", "LT2"}, {}, "without control characters", ""},
        {"Cut \xc3", {"LT1", "LT2"}, {}, "is UTF-8 text", ""},
        {"Lobby", {"LT1", "LT2"}, {}, "a group named \"Lobby\" is stored already (G1)", ""},
        {" Lobby ", {"LT1", "LT2"}, {}, "is stored already", ""},
        {"lobby", {"LT1", "LT2"}, {}, "", "lobby"},
        {"LTSIM0000003", {"LT1", "LT2"}, {}, "\"LTSIM0000003\" is the serial of a display", ""},
        {"ltsim0000004", {"LT1", "LT2"}, {}, "is the serial of a display", ""},
        {"LT2", {"LT1", "LT2"}, {}, "\"LT2\" is the serial of a display", ""},
        {"LTSIM0000009", {"LT1", "LT2"}, {"LTSIM0000009"}, "is the serial of a display", ""},
        {"g1", {"LT1", "LT2"}, {}, "\"g1\" is the serial of a group", ""},
        {"Hall",
         {"LT1", "ltsim0000003"},
         {},
         "the display ltsim0000003 is a member of the group \"Lobby\" already",
         ""},
        {"Hall", {"LT1", "LT2", "lt1"}, {}, "the display LT1 would be in the group twice", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        // Each case restores the store to Lobby alone. That is why a refused case expects exactly
        // one stored group.
        StoreLobby();
        GroupItem record = CGroupSetup::NewGroup(c.name, Members(c.members), 1700000000);
        std::string refusal;
        const CGroupStore::Update update = CGroupSetup::Create(record, c.known, refusal);
        const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
        if (c.refusal.empty()) {
            EXPECT_EQ(update, CGroupStore::Update::Done) << refusal;
            // The serial is read from record after Create because Create may replace it with a
            // free one.
            ASSERT_TRUE(stored.contains(record.sn));
            EXPECT_EQ(stored.at(record.sn).name, c.stored);
        } else {
            EXPECT_EQ(update, CGroupStore::Update::Refused);
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_EQ(stored.size(), 1u);
        }
    }
}

TEST(GroupSetupTest, RenamesTakeTheChecksOfNewNames)
{
    StoreLobby();
    GroupItem hall = CGroupSetup::NewGroup("Hall", Members({"LT1", "LT2"}), 1700000000);
    std::string refusal;
    ASSERT_EQ(CGroupSetup::Create(hall, {}, refusal), CGroupStore::Update::Done);
    struct Case
    {
        std::string sn;
        std::string name;
        CGroupStore::Update update;
        std::string refusal;
    };
    // The cases run in order against one store. Renaming G1 to its own name is Done, because its
    // own record is not counted as a clash. G9 is Missing with an empty refusal.
    const std::vector<Case> cases = {
        {"G1", "Lobby", CGroupStore::Update::Done, ""},
        {"G1", "Hall", CGroupStore::Update::Refused, "is stored already"},
        {"G1", "   ", CGroupStore::Update::Refused, "needs a name"},
        {"G1", "LT1", CGroupStore::Update::Refused, "is the serial of a display"},
        {"G1", hall.sn, CGroupStore::Update::Refused, "is the serial of a group"},
        {"G1", std::string(300, 'y'), CGroupStore::Update::Refused, "at most 251 bytes"},
        {"G9", "Foyer", CGroupStore::Update::Missing, ""},
        {"G1", "  Main Hall  ", CGroupStore::Update::Done, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sn + " to " + c.name.substr(0, 40));
        std::string name = c.name;
        refusal.clear();
        EXPECT_EQ(CGroupSetup::Rename(c.sn, name, {}, refusal), c.update);
        // For Done and Missing cases, c.refusal is empty, so this check always holds there.
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
    // Only the last rename changed G1, and it was stored trimmed to "Main Hall". Hall kept its
    // name through every refused attempt.
    EXPECT_EQ(CGroupStore::LoadGroups().at("G1").name, "Main Hall");
    EXPECT_EQ(CGroupStore::LoadGroups().at(hall.sn).name, "Hall");
}

TEST(GroupSetupTest, CreatesAtOnceKeepNamesAndDisplaysUnique)
{
    StoreLobby();
    constexpr int kThreads = 8;
    std::vector<CGroupStore::Update> updates(kThreads);
    std::vector<std::thread> threads;
    // Every thread uses the same time stamp, so serial clashes are also resolved under contention.
    // Each thread writes only its own element of updates, so no element is shared.
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &updates] {
            // Each name is taken twice, each display thrice.
            GroupItem record = CGroupSetup::NewGroup(
                "Name " + std::to_string(i / 2),
                Members({"LTA" + std::to_string(i), "LTB" + std::to_string(i / 3)}), 1700000000);
            std::string refusal;
            updates[i] = CGroupSetup::Create(record, {}, refusal);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> names;
    std::set<std::string> displays;
    const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
    for (const auto& [sn, group] : stored) {
        // insert returns false in .second when the value is already in the set. This flags any
        // name or display that appears twice, Lobby included.
        EXPECT_TRUE(names.insert(group.name).second) << group.name;
        for (const DeviceItem& member : group.devices) {
            EXPECT_TRUE(displays.insert(member.sn).second) << member.sn;
        }
    }
    // Whatever the order, each of the three shared displays ends in one new group.
    EXPECT_EQ(std::count(updates.begin(), updates.end(), CGroupStore::Update::Done), 3);
    // The four stored groups are Lobby plus the three successful creates.
    EXPECT_EQ(stored.size(), 4u);
}
} // namespace
