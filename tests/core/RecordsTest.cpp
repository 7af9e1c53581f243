// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"
#include "core/util/GlobalUtils.h"

#include <gtest/gtest.h>

namespace {

// Serialises through ToJson and the shared text writer; the expected texts show sorted keys and a
// closing newline.
std::string Text(const DeviceInfo& record)
{
    return CGlobalUtils::ToJsonText(record.ToJson());
}

// A fresh DeviceInfo is zero or empty everywhere except for the 1920 by 1080 default canvas and a
// missingHeartBeatCount of 10.
constexpr const char* kDefaultText =
    R"({"action":0,"connectionType":0,"controller":"","default_canvas_height":1080,)"
    R"("default_canvas_width":1920,"height":0,"ip":"","max_height":0,"max_width":0,)"
    R"("missingHeartBeatCount":10,"model":"","name":"","port_count":0,"sn":"","type":0,)"
    R"("width":0})"
    "\n";

// Every serialised field away from its default.
constexpr const char* kFullText =
    R"({"action":2,"connectionType":3,"controller":"c7v2","default_canvas_height":1920,)"
    R"("default_canvas_width":1080,"height":972,"ip":"10.0.0.7","max_height":1000,)"
    R"("max_width":1900,"missingHeartBeatCount":0,"model":"Lumatile1.9",)"
    R"("name":"Caf\u00e9 \"North\"","port_count":6,"sn":"SN-0001","type":2,"width":288})"
    "\n";

// notified and the state DeviceItem tracks (brightness, input mode, playing program, program list)
// stay out of the JSON, so a DeviceItem with them set still writes the default text.
TEST(DeviceInfoTest, FreshRecordHoldsTheDefaults)
{
    EXPECT_EQ(Text(DeviceInfo()), kDefaultText);
    EXPECT_FALSE(DeviceInfo().notified);

    // The tracked state of a display never reaches its JSON form.
    DeviceItem item;
    item.brightness = 40;
    item.inputMode = 2;
    item.playingProgram = "show";
    item.programs.push_back({"lan", "show", "show.vsn", 10, "abc", true, false});
    EXPECT_EQ(Text(item), kDefaultText);
}

TEST(DeviceInfoTest, RoundTripKeepsEverySerialisedField)
{
    DeviceInfo record;
    ASSERT_TRUE(record.FromJsonText(kFullText));
    EXPECT_EQ(record.name, "Caf\xC3\xA9 \"North\"");
    EXPECT_EQ(Text(record), kFullText);

    DeviceInfo copy;
    ASSERT_TRUE(copy.FromJson(record.ToJson()));
    EXPECT_EQ(Text(copy), kFullText);
}

// A member missing from the text resets its field to the default instead of keeping the earlier
// value, while state that never reaches JSON is kept.
TEST(DeviceInfoTest, MissingMembersResetFieldsButNotTheUnserialisedState)
{
    DeviceItem item;
    ASSERT_TRUE(item.FromJsonText(kFullText));
    item.notified = true;
    item.brightness = 40;
    item.programs.push_back({"lan", "a", "a.vsn", 1, "", false, false});

    ASSERT_TRUE(item.FromJsonText(R"({"sn":"A1"})"));
    DeviceInfo expected;
    expected.sn = "A1";
    EXPECT_EQ(Text(item), Text(expected));
    EXPECT_TRUE(item.notified);
    EXPECT_EQ(item.brightness, 40);
    EXPECT_EQ(item.programs.size(), 1u);
}

// Integer members accept whole numbers and whole-valued doubles such as 288.0. Fractions, values
// past the 32-bit range (2147483648), strings, booleans, null, arrays and objects give the field's
// default: 1920 or 1080 for the canvas, 10 for missingHeartBeatCount. action keeps 1 and 2, while
// 5 and -1 give 0.
TEST(DeviceInfoTest, MembersOfTheWrongKindTakeTheDefault)
{
    const struct
    {
        const char* key;
        const char* member;
        Json::Value expected;
    } cases[] = {
        {"width", "288", 288},
        {"width", "288.0", 288},
        {"width", "288.5", 0},
        {"width", "2147483648", 0},
        {"width", "\"288\"", 0},
        {"width", "true", 0},
        {"default_canvas_width", "1280", 1280},
        {"default_canvas_width", "\"1280\"", 1920},
        {"default_canvas_height", "[]", 1080},
        {"missingHeartBeatCount", "0", 0},
        {"missingHeartBeatCount", "\"0\"", 10},
        {"action", "1", 1},
        {"action", "2", 2},
        {"action", "2.0", 2},
        {"action", "5", 0},
        {"action", "-1", 0},
        {"action", "\"1\"", 0},
        {"type", "2", 2},
        {"connectionType", "3", 3},
        {"sn", "5", ""},
        {"name", "null", ""},
        {"model", "{}", ""},
    };
    for (const auto& c : cases) {
        DeviceInfo record;
        // For example {"width":288.5}, read into a fresh record and checked through ToJson.
        const std::string text = std::string("{\"") + c.key + "\":" + c.member + "}";
        ASSERT_TRUE(record.FromJsonText(text)) << text;
        EXPECT_EQ(record.ToJson()[c.key], c.expected) << text;
    }
}

// Unlike width, port_count is clamped instead of reset: 65 and 1e12 give 64, -1 and -9e18 give 0,
// and a string gives 0.
TEST(DeviceInfoTest, PortCountOutOfRangeTakesTheNearestBound)
{
    const struct
    {
        const char* value;
        int32_t expected;
    } cases[] = {
        {"0", 0},     {"6", 6},  {"64", 64},   {"65", 64},   {"2147483647", 64},
        {"1e12", 64}, {"-1", 0}, {"-9e18", 0}, {"\"7\"", 0},
    };
    for (const auto& c : cases) {
        DeviceInfo record;
        ASSERT_TRUE(record.FromJsonText(std::string(R"({"sn":"X","port_count":)") + c.value + "}"));
        EXPECT_EQ(record.port_count, c.expected) << c.value;
    }
}

// Text that is not JSON, is cut short, or is JSON but not an object (null, array, number, string)
// returns false and changes no field, unlike an object with missing members.
TEST(DeviceInfoTest, TextsThatAreNoRecordLeaveTheRecordAlone)
{
    DeviceInfo record;
    ASSERT_TRUE(record.FromJsonText(kFullText));
    for (const char* text :
         {"", "not json", "{\"sn\":", "null", "[]", "[{\"sn\":\"A1\"}]", "5", "\"text\""}) {
        EXPECT_FALSE(record.FromJsonText(text)) << text;
        EXPECT_EQ(Text(record), kFullText) << text;
    }
    EXPECT_FALSE(record.FromJson(Json::Value()));
    EXPECT_EQ(Text(record), kFullText);
}

GroupItem MakeCascade()
{
    GroupItem group;
    group.sn = "G-1";
    group.model = "Cascade";
    group.name = "Lobby";
    group.type = DEVICE_TYPE_CASCADE;
    group.action = DEVICE_ACTION_PRESENT;
    group.width = 99; // not part of the group form
    group.brightness = 20;
    group.colorTemp = 6500;
    group.priotize_hdmi = 1;
    group.inputMode = 1;
    group.program = "Show";
    for (const char* sn : {"S1", "S2"}) {
        DeviceItem member;
        member.sn = sn;
        member.name = std::string("Panel ") + sn;
        member.model = "Lumatile1.9";
        member.ip = std::string("10.0.0.") + sn[1];
        member.width = 288;
        member.missingHeartBeatCount = 0;
        member.brightness = 50;
        group.devices.push_back(member);
    }
    return group;
}

// The group form holds identity members, a settings object and, for each member, only ip, model,
// name and sn.
constexpr const char* kCascadeText =
    R"({"action":1,"devices":[)"
    R"({"ip":"10.0.0.1","model":"Lumatile1.9","name":"Panel S1","sn":"S1"},)"
    R"({"ip":"10.0.0.2","model":"Lumatile1.9","name":"Panel S2","sn":"S2"}],)"
    R"("ip":"","model":"Cascade","name":"Lobby","settings":{"brightness":20,"colorTemp":6500,)"
    R"("inputMode":1,"priotize_hdmi":1,"program":"Show"},"sn":"G-1","type":2})"
    "\n";

TEST(GroupItemTest, WritesIdentitySettingsAndMemberIdentities)
{
    EXPECT_EQ(Text(MakeCascade()), kCascadeText);
    EXPECT_EQ(Text(GroupItem()),
              R"({"action":0,"devices":[],"ip":"","model":"","name":"",)"
              R"("settings":{"brightness":0,"colorTemp":0,"inputMode":0,"priotize_hdmi":0,)"
              R"("program":""},"sn":"","type":0})"
              "\n");
}

// Reading through a DeviceInfo reference still fills the members and settings. Fields outside the
// group form come back at their defaults: width 0, heartbeat count 10, brightness 0.
TEST(GroupItemTest, ReadsBackWhatItWrote)
{
    GroupItem group;
    DeviceInfo& asRecord = group;
    ASSERT_TRUE(asRecord.FromJsonText(kCascadeText));
    EXPECT_EQ(Text(group), kCascadeText);
    EXPECT_EQ(group.width, 0);
    ASSERT_EQ(group.devices.size(), 2u);
    for (const DeviceItem& member : group.devices) {
        EXPECT_EQ(member.width, 0);
        EXPECT_EQ(member.missingHeartBeatCount, 10);
        EXPECT_EQ(member.brightness, 0);
    }

    GroupItem empty;
    ASSERT_TRUE(empty.FromJsonText(Text(GroupItem())));
    EXPECT_TRUE(empty.devices.empty());

    // Members are appended: callers read into a fresh record.
    ASSERT_TRUE(group.FromJsonText(kCascadeText));
    // Two members from the first read plus two from this one.
    EXPECT_EQ(group.devices.size(), 4u);
}

// Each case starts from MakeCascade's nonzero settings, so zeros show a reset. Settings left out
// take 0 or empty, and inputMode keeps 0, 1 and 2 but turns any other number, such as 7 or -1,
// into 2. Wrong kinds or a non-object settings give the defaults, and settings at the top level
// are not read.
TEST(GroupItemTest, SettingsTakeDefaultsAndInputModeIsReduced)
{
    const struct
    {
        const char* text;
        int32_t inputMode;
        int32_t brightness;
        const char* program;
    } cases[] = {
        {R"({"settings":{"inputMode":0,"brightness":30,"program":"P"}})", 0, 30, "P"},
        {R"({"settings":{"inputMode":1}})", 1, 0, ""},
        {R"({"settings":{"inputMode":2}})", 2, 0, ""},
        {R"({"settings":{"inputMode":7}})", 2, 0, ""},
        {R"({"settings":{"inputMode":-1}})", 2, 0, ""},
        {R"({"settings":{"inputMode":"1","brightness":"30","program":5}})", 0, 0, ""},
        {R"({"settings":5})", 0, 0, ""},
        {R"({"brightness":30,"inputMode":1,"program":"P"})", 0, 0, ""},
    };
    for (const auto& c : cases) {
        GroupItem group = MakeCascade();
        // Cleared so that any member appended by the read would show; none of these texts has
        // devices.
        group.devices.clear();
        ASSERT_TRUE(group.FromJsonText(c.text)) << c.text;
        EXPECT_EQ(group.inputMode, c.inputMode) << c.text;
        EXPECT_EQ(group.brightness, c.brightness) << c.text;
        EXPECT_EQ(group.colorTemp, 0) << c.text;
        EXPECT_EQ(group.priotize_hdmi, 0) << c.text;
        EXPECT_EQ(group.program, c.program) << c.text;
        EXPECT_TRUE(group.devices.empty()) << c.text;
    }
}

// Null, an array or cut-off text return false and leave the group exactly as built.
TEST(GroupItemTest, NullOrNonObjectLeavesTheGroupAlone)
{
    GroupItem group = MakeCascade();
    for (const char* text : {"null", "[]", "{"}) {
        EXPECT_FALSE(group.FromJsonText(text)) << text;
        EXPECT_EQ(Text(group), kCascadeText) << text;
    }
}

} // namespace
