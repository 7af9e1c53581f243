// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"
#include "core/watch/DisplayWatch.h"
#include "core/watch/MetricsText.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;
using Kind = WatchEvent::Kind;

// A reachable display with fixed field values; the name is derived from sn, so "B" is "Lobby B".
DisplayReading Reading(const std::string& sn, bool reachable = true)
{
    DisplayReading r;
    r.sn = sn;
    r.name = "Lobby " + sn;
    r.model = "Lumatile1.9";
    r.ip = "10.77.0.11";
    r.reachable = reachable;
    r.brightnessPercent = 50;
    r.colorTemp = 6500;
    r.input = "dvi";
    r.program = "Summer";
    r.programCount = 2;
    return r;
}

// "sn event" or "sn changed field old new", one per event.
std::vector<std::string> Texts(const std::vector<WatchEvent>& events)
{
    std::vector<std::string> texts;
    for (const WatchEvent& e : events) {
        std::string text = e.sn + ' ' + WatchEvent::KindName(e.kind);
        if (e.kind == Kind::Changed) {
            text += ' ' + e.field + ' ' + e.before.toStyledString() + e.after.toStyledString();
            text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        }
        texts.push_back(text);
    }
    return texts;
}

using Texts_t = std::vector<std::string>;

// Events come out ordered by serial: A before B although B is passed first. A display first seen
// unreachable gives "appeared" and then "unreachable". B, missing in rounds two and three, stays
// online; the fourth round makes it "disappeared", and the clock value plays no part.
TEST(DisplayWatchTest, EventsFollowTheRoundsWithTheWindowsThreeRoundRule)
{
    CDisplayWatch watch;
    const auto now = Clock::now();
    EXPECT_EQ(Texts(watch.Round({Reading("B"), Reading("A", false)}, now)),
              (Texts_t{"A appeared", "A unreachable", "B appeared"}));
    // Missing twice is still online; the third round makes it offline, once.
    EXPECT_TRUE(Texts(watch.Round({Reading("A", false)}, now)).empty());
    EXPECT_TRUE(Texts(watch.Round({Reading("A", false)}, now)).empty());
    EXPECT_TRUE(watch.Displays().at("B").online);
    EXPECT_EQ(Texts(watch.Round({Reading("A")}, now + std::chrono::seconds(9))),
              (Texts_t{"A recovered", "B disappeared"}));
    EXPECT_TRUE(Texts(watch.Round({Reading("A")}, now)).empty());
    EXPECT_FALSE(watch.Displays().at("B").online);
    // Back, renamed and dimmed while away.
    DisplayReading b = Reading("B");
    b.name = "Hall";
    b.brightnessPercent = 80;
    EXPECT_EQ(
        Texts(watch.Round({Reading("A"), b}, now)),
        (Texts_t{"B appeared", "B changed name \"Lobby B\"\"Hall\"", "B changed brightness 5080"}));
    // A round that missed the name keeps it; an unreachable one keeps the
    // REST fields to compare with once HTTP answers again.
    b.name.clear();
    b.reachable = false;
    b.brightnessPercent = 0;
    // The round with no name, unreachable and brightness 0 gives only "unreachable". Name and
    // brightness keep 80, so the next reachable round reports 80 to 50.
    EXPECT_EQ(Texts(watch.Round({Reading("A"), b}, now)), (Texts_t{"B unreachable"}));
    b = Reading("B");
    b.name = "Hall";
    b.program.clear();
    b.programCount = 3;
    b.ip = "10.78.0.11";
    // Field changes come before "recovered" in the same round.
    EXPECT_EQ(
        Texts(watch.Round({Reading("A"), b}, now)),
        (Texts_t{"B changed ip \"10.77.0.11\"\"10.78.0.11\"", "B changed brightness 8050",
                 "B changed program \"Summer\"\"\"", "B changed programs 23", "B recovered"}));

    // Keep drops every display the predicate rejects and returns their serials.
    const auto forgotten = watch.Keep([](const WatchedDisplay& d) { return d.last.sn == "A"; });
    EXPECT_EQ(forgotten, (std::vector<std::string>{"B"}));
    EXPECT_EQ(watch.Displays().size(), 1u);
}

TEST(MetricsTextTest, LabelValuesAreEscapedAsTheFormatRequires)
{
    // r is the replacement sequence the escaping puts in place of a rejected character.
    const std::string r = "\xEF\xBF\xBD";
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"Lobby 1", "Lobby 1"},
        {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
        {"\x1b[31mred\x1b[0m", r + "[31mred" + r + "[0m"},
        {std::string("nul\0tab\tcr\r", 11), "nul" + r + "tab" + r + "cr" + r},
        {"bad \xff\xc3 end", "bad " + r + r + " end"},
        {"c1 \xc2\x9b del \x7f", "c1 " + r + " del " + r},
        {"bidi \xe2\x80\xae x", "bidi " + r + " x"},
        {"Ümlaut 東京", "Ümlaut 東京"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CMetricsText::LabelValue(c.in), c.out) << c.in;
    }
}

// A name with quotes, controls and invalid bytes, and a program text that mimics metric syntax,
// still give output that promtool accepts. Brightness 50 is written as ratio 0.5, and rounds_total
// is the 7 passed in.
TEST(MetricsTextTest, HostileNamesPassPromtool)
{
    CDisplayWatch watch;
    DisplayReading hostile = Reading("LTSIM0000001");
    hostile.name = "Q\"uote\\ back\nnew \x1b]0;title\x07 \xff\xfe";
    hostile.program = "} x 1\n# TYPE";
    DisplayReading plain = Reading("LTSIM0000002", false);
    watch.Round({hostile, plain}, Clock::now());
    const std::string text = CMetricsText::Write(watch, {7, std::chrono::milliseconds(2500)});
    EXPECT_NE(text.find("lumatile_display_brightness_ratio{serial=\"LTSIM0000001\"} 0.5\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("lumatile_displays{state=\"unreachable\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("lumatile_watch_rounds_total 7\n"), std::string::npos);

    TempDir dir;
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(dir / "metrics", text));
    // Runs the repository's promtool script on the written file. Its output goes to a file, so a
    // failure can print it.
    const std::string command = std::string(LUMADESK_SOURCE_DIR) +
                                "/scripts/promtool check metrics <" + (dir / "metrics") + " >" +
                                (dir / "out") + " 2>&1";
    const int status = std::system(command.c_str());
    std::string out;
    CGlobalUtils::ReadFileToString(dir / "out", out);
    EXPECT_EQ(status, 0) << out << text;
}

} // namespace
