#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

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

std::map<std::string, DeviceItem> Displays(const std::vector<DeviceItem>& list)
{
    std::map<std::string, DeviceItem> displays;
    for (size_t i = 0; i < list.size(); ++i) {
        displays["LT" + std::to_string(i + 1)] = list[i];
    }
    return displays;
}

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
        EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.empty(), c.check == Check::Ok) << c.what;
    }
}

TEST(GroupSetupTest, NewRecordsCarryTheDefaultsAndAFreeSerial)
{
    std::error_code ec;
    std::filesystem::remove(CGroupStore::FilePath(), ec);
    std::vector<DeviceItem> members(2, Display("Lumatile1.9", 1920));
    members[0].sn = "LT1";
    members[1].sn = "LT2";
    const GroupItem group = CGroupSetup::NewGroup("Lobby", members, 1700000000);
    ASSERT_TRUE(CGroupStore::SaveGroup(group));
    const GroupItem cascade = CGroupSetup::NewCascade("Wall", {members[1], members[0]}, 1700000000);
    ASSERT_TRUE(CGroupStore::SaveGroup(cascade));
    const GroupItem again = CGroupSetup::NewGroup("Lobby 2", members, 1700000000);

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
    EXPECT_EQ(cascade.devices.front().sn, "LT2");
    EXPECT_EQ(CGroupSetup::NextCascadeName(), "Cascade 3");
}

} // namespace
