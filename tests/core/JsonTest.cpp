// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the JSON helpers in CGlobalUtils over Json::Value. It covers parsing text that allows
// comments and bare scalars, and writing compact text with sorted keys. It also covers reading
// typed members with fallbacks, walking member paths and bounding a tree's size from its text
// alone. Parsed is the shared entry point: it records a test failure for text that does not parse
// but still returns the value, so the caller's own expectation also reports the mismatch.
Json::Value Parsed(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(CGlobalUtils::ParseJson(text, value)) << text;
    return value;
}

TEST(JsonTest, ParsesWithDefaultReaderFeatures)
{
    // Seeding a value first shows that a failed parse leaves the output as it was instead of
    // clearing it.
    Json::Value value = "untouched";
    EXPECT_FALSE(CGlobalUtils::ParseJson("", value));
    EXPECT_EQ(value, Json::Value("untouched"));

    EXPECT_TRUE(CGlobalUtils::ParseJson("{}", value));
    EXPECT_TRUE(value.isObject());
    EXPECT_EQ(value.size(), 0u);

    // Both comment styles are accepted, and a top-level scalar such as 5 parses as a whole
    // document.
    EXPECT_EQ(Parsed("// comment\n{\"a\": /* inline */ 1}")["a"], Json::Value(1));
    EXPECT_EQ(Parsed("5"), Json::Value(5));

    // Each bad text fails in a different way: no value at all, a cut-off member, a missing colon,
    // and array items with no comma between them.
    for (const char* bad : {"not json", "{\"a\":", "{\"a\" 1}", "[1 2]"}) {
        EXPECT_FALSE(CGlobalUtils::ParseJson(bad, value)) << bad;
    }
}

TEST(JsonTest, DeepNestingFailsInsteadOfThrowing)
{
    Json::Value value;
    // An unclosed run of 100000 brackets and a balanced run of 2000 both return false. So nesting
    // is limited below 2000 levels, and the failure comes back as false with no exception escaping
    // ParseJson.
    EXPECT_FALSE(CGlobalUtils::ParseJson(std::string(100000, '['), value));
    EXPECT_FALSE(CGlobalUtils::ParseJson(std::string(2000, '[') + std::string(2000, ']'), value));
}

TEST(JsonTest, WritesCompactSortedTextWithOneLineFeed)
{
    // Keys sort by byte value, so "B" comes before "a b" and "b". No spaces are kept, escapes are
    // written back out, and exactly one line feed ends the text, even for {}.
    const struct
    {
        const char* input;
        const char* expected;
    } cases[] = {
        {R"({"b": 1, "a": "x"})", "{\"a\":\"x\",\"b\":1}\n"},
        {R"({"b": {"z": [1, 2.5, true, null], "y": {}}, "B": "", "a b": []})",
         "{\"B\":\"\",\"a b\":[],\"b\":{\"y\":{},\"z\":[1,2.5,true,null]}}\n"},
        {R"({"q": "say \"hi\"\n\\"})", "{\"q\":\"say \\\"hi\\\"\\n\\\\\"}\n"},
        {"{}", "{}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGlobalUtils::ToJsonText(Parsed(c.input)), c.expected) << c.input;
    }
}

TEST(JsonTest, ReadsMembersOnlyWhenOfTheRightKind)
{
    // One member per kind and range. "whole" and "wholeMax" are doubles with no fraction, while
    // "over", "under" and "uint" each fall just outside int32_t.
    const Json::Value object = Parsed(R"({
        "text": "5", "empty": "", "int": 3, "whole": 3.0, "half": 3.5, "neg": -2147483648,
        "max": 2147483647, "wholeMax": 2147483647.0, "over": 2147483648, "under": -2147483649,
        "uint": 4294967295, "bool": true, "null": null, "array": [1], "object": {"a": 1}
    })");
    const struct
    {
        const char* key;
        const char* text;
        int32_t number;
    } cases[] = {
        {"text", "5", -1},       {"empty", "", -1},
        {"int", "d", 3},         {"whole", "d", 3},
        {"half", "d", -1},       {"neg", "d", INT32_MIN},
        {"max", "d", INT32_MAX}, {"wholeMax", "d", INT32_MAX},
        {"over", "d", -1},       {"under", "d", -1},
        {"uint", "d", -1},       {"bool", "d", -1},
        {"null", "d", -1},       {"array", "d", -1},
        {"object", "d", -1},     {"missing", "d", -1},
    };
    // GetJsonString returns only string members, and an empty string counts as one. GetJsonInt
    // takes integers and fraction-free doubles within int32_t, so 3.5, 2147483648 and 4294967295
    // all give the fallback -1.
    for (const auto& c : cases) {
        EXPECT_EQ(CGlobalUtils::GetJsonString(object, c.key, "d"), c.text) << c.key;
        EXPECT_EQ(CGlobalUtils::GetJsonInt(object, c.key, -1), c.number) << c.key;
    }
    // Built by hand so the member is stored as Json::UInt; an unsigned value in range is read like
    // a signed one.
    Json::Value unsignedInRange(Json::objectValue);
    unsignedInRange["u"] = Json::UInt(7);
    EXPECT_EQ(CGlobalUtils::GetJsonInt(unsignedInRange, "u", -1), 7);

    // Null and non-object values hold no members.
    for (const Json::Value& notObject : {Json::Value(), Parsed("[\"text\"]"), Json::Value(4)}) {
        // An array that holds "text", or a plain number, is never looked up by key; both helpers
        // return their fallback.
        EXPECT_EQ(CGlobalUtils::GetJsonString(notObject, "text", "d"), "d");
        EXPECT_EQ(CGlobalUtils::GetJsonInt(notObject, "int", -1), -1);
    }
}

TEST(JsonTest, ReadsMembersFromText)
{
    // The text forms parse first and fall back on a parse failure or a member of the wrong type.
    // GetJsonIntFromText takes no fallback argument and gives 0, also when the document is an
    // array.
    EXPECT_EQ(CGlobalUtils::GetJsonStringFromText(R"({"sn":"A1","n":2})", "sn", "d"), "A1");
    EXPECT_EQ(CGlobalUtils::GetJsonStringFromText(R"({"sn":"A1","n":2})", "n", "d"), "d");
    EXPECT_EQ(CGlobalUtils::GetJsonStringFromText("{broken", "sn", "d"), "d");
    EXPECT_EQ(CGlobalUtils::GetJsonStringFromText("", "sn", "d"), "d");
    EXPECT_EQ(CGlobalUtils::GetJsonIntFromText(R"({"sn":"A1","n":2})", "n"), 2);
    EXPECT_EQ(CGlobalUtils::GetJsonIntFromText(R"({"sn":"A1","n":2})", "sn"), 0);
    EXPECT_EQ(CGlobalUtils::GetJsonIntFromText("{broken", "n"), 0);
    EXPECT_EQ(CGlobalUtils::GetJsonIntFromText("[5]", "n"), 0);
}

TEST(JsonTest, WalksMemberNamesOnly)
{
    // "Program" sits inside an array element and "n" is a number, so the walk must stop at both
    // instead of searching into arrays or scalars.
    const Json::Value doc =
        Parsed(R"({"Programs": {"Other": {"Pages": 1}, "List": [{"Program": 2}], "n": 3}})");
    const struct
    {
        std::vector<std::string> keys;
        Json::Value expected;
    } cases[] = {
        {{"Programs", "Other", "Pages"}, Json::Value(1)},
        {{"Programs", "Program", "Pages"}, Json::Value()},
        {{"Programs", "List", "Program"}, Json::Value()},
        {{"Programs", "n", "deeper"}, Json::Value()},
        {{"Missing"}, Json::Value()},
        {{}, doc},
    };
    for (const auto& c : cases) {
        // A missing step gives a null value, and an empty key list returns the whole document.
        EXPECT_EQ(CGlobalUtils::GetJsonPath(doc, c.keys), c.expected)
            << ::testing::PrintToString(c.keys);
    }
}

// What a text may cost as a tree is bounded before it is parsed: never
// below the values a parse builds, whatever the strings hold.
TEST(JsonTest, ValueBoundIsNeverBelowWhatAParseBuilds)
{
    // Counts every value in a tree: the node itself plus everything it holds. Iterating a scalar
    // visits nothing, so a leaf counts 1.
    const std::function<size_t(const Json::Value&)> built = [&built](const Json::Value& value) {
        size_t count = 1;
        for (const Json::Value& element : value) {
            count += built(element);
        }
        return count;
    };
    const struct
    {
        std::string text;
        size_t bound;
    } cases[] = {
        {"[1,2,3]", 4},
        {R"({"a":"x,[{","b":[1,{"c":2}]})", 6},
        {R"(["a\",[", 1])", 3},
        {R"({"pass":"p","list":[[],{}]})", 7},
        {"{}", 2},
    };
    // The bound is computed from the text alone, so brackets and commas inside strings such as
    // "x,[{", and an escaped quote, must not raise it. The second case builds the object, "x", the
    // array, 1, the inner object and 2, six values in all, equal to its bound. Empty containers
    // may cost more than they build: {"pass":"p","list":[[],{}]} builds 5 values against a bound
    // of 7.
    for (const auto& c : cases) {
        Json::Value value;
        ASSERT_TRUE(CGlobalUtils::ParseJson(c.text, value)) << c.text;
        EXPECT_EQ(CGlobalUtils::JsonValuesAtMost(c.text), c.bound) << c.text;
        EXPECT_GE(c.bound, built(value)) << c.text;
    }
}

} // namespace
