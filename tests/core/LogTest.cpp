// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/Log.h"

#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Tests the logging macros. Each writes one line per statement to the file named by the global
// LogFilePath, when the statement's level is within the global LogThreshold. The fixture points
// that path into a temporary folder and resets both globals in TearDown, and Lines reads the file
// back split on line feeds. The tests cover level selection, line format and hex output, and
// escaping of control characters. They also cover masking of password values in logged bodies, the
// file's permissions, skipped evaluation at disabled levels, a missing folder, and lines written
// from several threads at once.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override { LogFilePath = m_dir / "test.log"; }
    void TearDown() override
    {
        LogFilePath.clear();
        LogThreshold = 0;
    }

    std::vector<std::string> Lines() const
    {
        std::string text;
        CGlobalUtils::ReadFileToString(LogFilePath, text);
        std::vector<std::string> lines;
        std::istringstream in(text);
        // A missing file gives no lines.
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    TempDir m_dir;
};

TEST_F(LogTest, ThresholdSelectsLevelWords)
{
    const struct
    {
        int threshold;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"Err"}},
        {1, {"Err"}},
        {2, {"Err", "Info"}},
        {3, {"Err", "Info", "Debug"}},
        {4, {"Err", "Info", "Debug", "Trace"}},
    };
    // Thresholds 0 and 1 both log errors only; each step above that adds Info, then Debug, then
    // Trace.
    for (const auto& c : cases) {
        // Deleting the file for each case keeps lines from earlier thresholds out of the count.
        CGlobalUtils::DeletePathRecursive(LogFilePath);
        LogThreshold = c.threshold;
        LOG_ERR << "x";
        LOG_INFO << "x";
        LOG_DEBUG << "x";
        LOG_TRACE << "x";
        std::vector<std::string> words;
        for (const auto& line : Lines()) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, std::regex("<(\\w+)> : x$"))) << line;
            words.push_back(m[1]);
        }
        EXPECT_EQ(words, c.expected) << "threshold " << c.threshold;
    }
}

TEST_F(LogTest, LineFormatHexAndEmptyMessage)
{
    LogThreshold = 4;
    // LogHex lasts to the end of its statement, so -1 after it prints as the 64-bit pattern
    // ffffffffffffffff. The next statement's 255 is decimal again.
    LOG_DEBUG << "n=" << 255 << " h=0x" << LogHex << 255 << " neg=" << -1;
    LOG_DEBUG << "again " << 255;
    // A bare level with nothing streamed still writes a line, with an empty message.
    LOG_ERR;
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    // Date and time, then a bracketed positive number with no leading zero, then the level word.
    const std::regex prefix(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[[1-9]\\d*\\] <Debug> : ");
    EXPECT_TRUE(std::regex_search(lines[0], prefix)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("n=255 h=0xff neg=ffffffffffffffff")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("again 255")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("<Err> : ")) << lines[2];
}

TEST_F(LogTest, ControlCharactersInTextAreEscapedSoOneStatementIsOneLine)
{
    LogThreshold = 4;
    // A line feed inside logged text would start what reads as a new log line. It is written as
    // \n, so the forged entry stays on the same line.
    const std::string name = "Lobby\n2026-01-01 00:00:00 [1] <Err> : forged";
    LOG_DEBUG << "Found device sn:" << name;
    // The explicit length keeps the embedded NUL. CR and LF are escaped with letters, tab and the
    // other control bytes as \x plus two hex digits, and the UTF-8 bytes pass unchanged.
    LOG_DEBUG << std::string("a\rb\tc\x1b[31md\x7f\0e", 14) << " Gr\xc3\xbc\xc3\x9f";
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(
        "<Debug> : Found device sn:Lobby\\n2026-01-01 00:00:00 [1] <Err> : forged"))
        << lines[0];
    // UTF-8 text stays as it is.
    EXPECT_TRUE(lines[1].ends_with("<Debug> : a\\rb\\x09c\\x1b[31md\\x7f\\x00e Gr\xc3\xbc\xc3\x9f"))
        << lines[1];
}

TEST_F(LogTest, BodiesAreLoggedWithEveryPasswordValueMasked)
{
    LogThreshold = 4;
    const struct
    {
        std::string body;
        std::string logged;
    } cases[] = {
        {R"({"SSID":"AP1","pass":"hotspot-secret","channel":6})",
         R"({"SSID":"AP1","pass":"***","channel":6})"},
        // Other names and letter cases, spaces, escaped quotes, numbers.
        {R"({"Password" : "a\"b\\", "PSK":12345678,"passwd":null})",
         R"({"Password" : "***", "PSK":"***","passwd":"***"})"},
        {R"([{"passphrase":"x"},{"secret":"y"}])", R"([{"passphrase":"***"},{"secret":"***"}])"},
        // A nested value is scanned like the rest; a name only counts before ':'.
        {R"({"pass":{"pass":"z"},"list":["pass","p"]})",
         R"({"pass":{"pass":"***"},"list":["pass","p"]})"},
        {R"({"passing":"kept","bypass":"kept"})", R"({"passing":"kept","bypass":"kept"})"},
        // A reply cut short still hides what it holds of the value.
        {R"({"types":[{"pass":"half-a-secr)", R"({"types":[{"pass":"***")"},
        {R"({"pass":)", R"({"pass":)"},
        {"not json \"pass\" at all", "not json \"pass\" at all"},
    };
    // Names match whole and case-insensitively, among pass, password, psk, passwd, passphrase and
    // secret. A string, number or null value becomes "***". An object value is kept and scanned,
    // so its own members get masked. A name counts only when a colon follows it, so "pass" inside
    // the array stays. A value cut off by the end of the text still becomes "***" with a closing
    // quote, while a name with nothing after the colon is left alone.
    for (const auto& c : cases) {
        CGlobalUtils::DeletePathRecursive(LogFilePath);
        LOG_TRACE << "response: " << LogBody{c.body};
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 1u) << c.body;
        EXPECT_TRUE(lines[0].ends_with("<Trace> : response: " + c.logged)) << lines[0];
    }
}

TEST_F(LogTest, LogFileIsCreatedForTheUserAlone)
{
    // The first line creates the file, which must end up with owner read and write only and no
    // other mode bits.
    LOG_ERR << "x";
    struct stat info
    {
    };
    ASSERT_EQ(::stat(LogFilePath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(LogTest, DisabledLevelEvaluatesNothing)
{
    LogThreshold = 2;
    int evaluated = 0;
    auto touch = [&] {
        ++evaluated;
        return "x";
    };
    // Both levels are off at threshold 2, so their operands are never evaluated; only the Info
    // statement runs touch.
    LOG_DEBUG << touch();
    LOG_TRACE << touch();
    EXPECT_EQ(evaluated, 0);
    LOG_INFO << touch();
    EXPECT_EQ(evaluated, 1);
}

TEST_F(LogTest, MissingFolderDropsLinesUntilItReturns)
{
    const std::string folder = m_dir / "gone";
    LogFilePath = folder + "/x.log";
    // The logger does not create the missing folder, and the line is dropped, not kept for later.
    LOG_ERR << "lost";
    EXPECT_FALSE(CGlobalUtils::PathExists(LogFilePath));
    CGlobalUtils::CreateDirectoryRecursive(folder);
    LOG_ERR << "kept";
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("kept"));
}

TEST_F(LogTest, ConcurrentLinesNeverMix)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    // A 300-character payload makes each line long enough that interleaved writes would show
    // inside it; all 2000 lines must each match whole.
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                LOG_ERR << "t" << t << " " << payload << " end";
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex whole("^.* <Err> : t\\d p{300} end$");
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}

} // namespace
