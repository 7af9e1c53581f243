// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/programs/ProgramTexts.h"
#include "core/util/GlobalUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every item is a picture lasting 5000, so the cases below differ only in path and md5.
ProgramItem Item(const std::string& path, const std::string& md5)
{
    ProgramItem item;
    item.path = path;
    item.md5 = md5;
    item.type = PROGRAM_ITEM_PICTURE;
    item.duration = 5000;
    return item;
}

// A text that is not JSON fails the test with the text shown, and the value is still returned so
// the caller's own checks run and fail.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(CGlobalUtils::ParseJson(text, value)) << text;
    return value;
}

// The expected FilePath is the page name with spaces as %20, then ".files", then either the md5
// plus the file's last extension in lower case or, with no md5, the file name unchanged. For
// example, "clip.tar.MP4" with an md5 gives md5 + ".mp4", and a name with no extension gets none.
TEST(ProgramTextsTest, FilePathNamesTheAssetAsTheUploadStoresIt)
{
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const struct
    {
        std::string path;
        std::string md5;
        std::string filePath;
    } cases[] = {
        {"/lib/My Show/assets/Logo.PNG", md5, ".\\My%20Show.files\\" + md5 + ".png"},
        {"/lib/My Show/assets/Logo.PNG", "", ".\\My%20Show.files\\Logo.PNG"},
        {"/lib/My Show/assets/photo.JPEG", md5, ".\\My%20Show.files\\" + md5 + ".jpeg"},
        {"/lib/My Show/assets/clip.tar.MP4", md5, ".\\My%20Show.files\\" + md5 + ".mp4"},
        {"clip.mp4", md5, ".\\My%20Show.files\\" + md5 + ".mp4"},
        // A dot in a folder name (~/.local/share) starts no extension.
        {"/home/u/.local/share/My Show/assets/README", md5, ".\\My%20Show.files\\README"},
        {"/lib/My Show/assets/with space.jpg", "", ".\\My%20Show.files\\with space.jpg"},
    };
    // Each case builds a one-item program for a 288 by 972 canvas and reads the first page's name
    // and the first item of its first region.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Json::Value text =
            Parse(CProgramTexts::BuildProgramJson("My Show", 288, 972, {Item(c.path, c.md5)}));
        const Json::Value& page = text["Programs"]["Program"]["Pages"][0];
        EXPECT_EQ(page["Name"].asString(), "My%20Show");
        EXPECT_EQ(page["Regions"][0]["Items"][0]["FileSource"]["FilePath"].asString(), c.filePath);
    }
}

TEST(ProgramTextsTest, EmptyPlaylistHasNoItemsAndEveryLeafIsText)
{
    // The empty layout is compared as exact text: one page and one region covering the canvas,
    // with no Items member. Every number is written as a string, keys are sorted and the text ends
    // with a newline.
    EXPECT_EQ(CProgramTexts::BuildProgramJson("Empty", 320, 960, {}),
              R"({"Programs":{"Program":{"Pages":[{"AppointDuration":"3600000","LoopType":"1",)"
              R"("Name":"Empty","Regions":[{"Name":"file 1","Rect":{"BorderColor":"0xFFFFFF00",)"
              R"("BorderWidth":"0","Height":"960","Width":"320","X":"0","Y":"0"},"type":"1"}]}]}}})"
              "\n");

    // A video with an in-effect of 7 checks that the type is written as "3" and that the effect
    // lands under inEffect.
    ProgramItem video = Item("/a/b.mp4", "ab");
    video.type = PROGRAM_ITEM_VIDEO;
    video.inEffectType = 7;
    const Json::Value text = Parse(CProgramTexts::BuildProgramJson(
        "Two \"quoted\" names", 1920, 1080, {Item("/a/c.png", ""), video}));
    int leaves = 0;
    // Recurses through objects and arrays, requiring each scalar leaf to be a string and counting
    // the leaves so that an empty walk cannot pass.
    std::function<void(const Json::Value&)> walk = [&](const Json::Value& value) {
        if (value.isObject() || value.isArray()) {
            for (const Json::Value& child : value) {
                walk(child);
            }
        } else {
            EXPECT_TRUE(value.isString());
            ++leaves;
        }
    };
    walk(text);
    // The empty layout alone has 11 leaves, so more than 20 shows that the two items' members were
    // walked too.
    EXPECT_GT(leaves, 20);
    const Json::Value& items = text["Programs"]["Program"]["Pages"][0]["Regions"][0]["Items"];
    EXPECT_EQ(items[1]["Type"].asString(), "3");
    EXPECT_EQ(items[1]["inEffect"]["Type"].asString(), "7");
    // After parsing, the quotes in the name come back unchanged and only the spaces stay as %20.
    EXPECT_EQ(text["Programs"]["Program"]["Pages"][0]["Name"].asString(),
              "Two%20\"quoted\"%20names");
}

TEST(ProgramTextsTest, SystemTextsAreTheFixedTemplates)
{
    // The templates take no canvas. Each is a 1920 by 1080 region of type 5 text items holding one
    // space in a font 28 high, and $SYS$PINK is expected with an empty BackColor.
    const std::string rect = R"({"Programs":{"Program":{"Pages":[{"Regions":[{"Rect":{"X":"0",)"
                             R"("Y":"0","Width":"1920","Height":"1080"},"Items":[)";
    const auto colour = [](const char* back) {
        return std::string(R"({"Type":"5","BackColor":")") + back +
               R"(","Text":" ","LogFont":{"lfHeight":"28","lfWidth":"0"}})";
    };
    const std::string end = "]}]}]}}}";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"$SYS$RGBW", rect + colour("0xFFFFFFFF") + "," + colour("0xFFFF0000") + "," +
                          colour("0xFF00FF00") + "," + colour("0xFF0000FF") + "," +
                          colour("0xFF000000") + end},
        {"$SYS$WHITE", rect + colour("0xFFFFFFFF") + end},
        {"$SYS$RED", rect + colour("0xFFFF0000") + end},
        {"$SYS$GREEN", rect + colour("0xFF00FF00") + end},
        {"$SYS$BLUE", rect + colour("0xFF0000FF") + end},
        {"$SYS$PINK", rect + colour("") + end},
    };
    // Each template must equal its text exactly and must also parse as JSON.
    for (const auto& c : cases) {
        EXPECT_EQ(CProgramTexts::BuildTestModeProgramJson(c.name), c.text) << c.name;
        Parse(c.text);
    }
    Parse(CProgramTexts::BuildPositionNumbersProgramJson());
    // The position numbers are one grey text of the digits 1 to 6, spaced apart, in a font 128
    // high.
    EXPECT_EQ(CProgramTexts::BuildPositionNumbersProgramJson(),
              rect +
                  R"({"Type":"5","BackColor":"0xFF808080","Text":"   1       2       3       4)"
                  R"(       5       6","LogFont":{"lfHeight":"128","lfWidth":"0"}})" +
                  end);
    EXPECT_EQ(CProgramTexts::BuildIdentityProgramJson("Hall A"),
              rect +
                  R"({"Type":"5","BackColor":"0xFF808080","Text":"Hall A","LogFont":)"
                  R"({"lfHeight":"28","lfWidth":"0"}})" +
                  end);
}

TEST(ProgramTextsTest, IdentityTextIsEscapedSoTheProgramTextStaysJson)
{
    const struct
    {
        std::string text;
        std::string inJson;
    } cases[] = {
        {"Hall A\nSN0042", R"(Hall A\nSN0042)"},
        {"Say \"hi\"", R"(Say \"hi\")"},
        {"C:\\path", R"(C:\\path)"},
        {"tab\there\x01", R"(tab\there\u0001)"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string json = CProgramTexts::BuildIdentityProgramJson(c.text);
        // Checks the escaped form in the raw text, then that parsing gives back the original text.
        EXPECT_NE(json.find("\"Text\":\"" + c.inJson + "\""), std::string::npos) << json;
        const Json::Value value = Parse(json);
        EXPECT_EQ(
            value["Programs"]["Program"]["Pages"][0]["Regions"][0]["Items"][0]["Text"].asString(),
            c.text);
    }
}

} // namespace
