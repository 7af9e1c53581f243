// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/CliOutput.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

TEST(CliOutputTest, ShownEscapesWhatActsOnTheTerminalOrHidesOnce)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Lobby 1", "Lobby 1"},
        {"a\\b", "a\\\\b"},
        {"\x1b[2J\t\r\n\x07\x7f", "\\e[2J\\t\\r\\n\\x07\\x7f"},
        // C1 controls, and bytes that are no UTF-8.
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"},
        {"\xff\xc3", "\\xff\\xc3"},
        // Marks and overrides that turn text around, and isolates.
        {"abc\u202Eexe.txt", "abc\\u202eexe.txt"},
        {"\u200E\u200F\u202A\u202B\u202C\u202D", "\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d"},
        {"\u2066\u2067\u2068\u2069\u061C", "\\u2066\\u2067\\u2068\\u2069\\u061c"},
        // Invisible ones, the separators that break lines, tags.
        {"a\u200Bb\u2060c\uFEFFd\u00ADe", "a\\u200bb\\u2060c\\ufeffd\\u00ade"},
        {"one\u2028two\u2029", "one\\u2028two\\u2029"},
        {"\U000E0041\U000E007F", "\\U000e0041\\U000e007f"},
        // Letters of any script and pictures stay as they are.
        {"Caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600",
         "Caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(Shown(text), shown) << text;
    }
}

// A run of CCliOutput with descriptor 1 on a file, as a shell redirection
// gives it; what the run wrote there comes back.
class GuardedRun
{
public:
    GuardedRun()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
    }
    ~GuardedRun() { Restore(); }
    GuardedRun(const GuardedRun&) = delete;
    GuardedRun& operator=(const GuardedRun&) = delete;

    // Standard output as the test found it, and what the run wrote.
    std::string Written()
    {
        Restore();
        std::string text;
        CGlobalUtils::ReadFileToString(m_path, text);
        return text;
    }

private:
    void Restore()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    TempDir m_dir;
    const std::string m_path = m_dir / "out";
    int m_saved = -1;
};

TEST(CliOutputTest, StandardOutputCarriesTheDocumentAlone)
{
    GuardedRun run;
    {
        CCliOutput out;
        out.SetJson(true);
        out.Guard();
        // What a library or anything else writes to standard output.
        std::printf("Content-Length: 12\r\n");
        std::fflush(stdout);
        std::cout << "Accept-ranges: bytes" << std::endl;
        ::write(STDOUT_FILENO, "raw\n", 4);
        out.Line("a line for a reader");
        out.End(0);
    }
    EXPECT_EQ(run.Written(), "{\"ok\":true}\n");
}

TEST(CliOutputTest, TheDocumentCarriesTheRunsResultBesideTheDisplays)
{
    TargetResult read;
    read.label = "LTSIM0000001";
    read.json["sn"] = "LTSIM0000001";
    TargetResult failed = read;
    failed.Fail("the display does not answer");
    const struct
    {
        std::vector<TargetResult> results;
        // A failure of the run as a whole, reported after the results.
        std::string failure;
        int status;
        std::string document;
    } cases[] = {
        {{read},
         "",
         0,
         R"({"displays":[{"failures":[],"ok":true,"sn":"LTSIM0000001","status":"done"}],)"
         R"("message":"1 display written","ok":true})"},
        // Every display was read, but the run failed: it says so.
        {{read},
         "cannot write /x/site.json: No such file or directory",
         1,
         R"({"displays":[{"failures":[],"ok":true,"sn":"LTSIM0000001","status":"done"}],)"
         R"("error":"cannot write /x/site.json: No such file or directory","ok":false})"},
        // Only displays failed: the run counts them.
        {{read, failed},
         "",
         1,
         R"({"displays":[{"failures":[],"ok":true,"sn":"LTSIM0000001","status":"done"},)"
         R"({"failures":["the display does not answer"],"ok":false,"sn":"LTSIM0000001",)"
         R"("status":"failed"}],"error":"1 of 2 displays failed","ok":false})"},
        // A name that is no UTF-8 is escaped: a JSON text is UTF-8.
        {{},
         "no stored group is named \"\xff\"",
         2,
         R"({"error":"no stored group is named \"\\xff\"","ok":false})"},
    };
    for (const auto& c : cases) {
        GuardedRun run;
        {
            CCliOutput out;
            out.SetJson(true);
            out.Guard();
            const int status = c.results.empty() ? 0 : out.Results(c.results);
            if (!c.failure.empty()) {
                out.Error(c.status, c.failure);
            } else if (status == 0) {
                out.Message("1 display written");
            }
            EXPECT_EQ(out.End(c.status), c.status);
            // Only the first document of a run is printed.
            EXPECT_EQ(out.End(0), 0);
        }
        EXPECT_EQ(run.Written(), c.document + "\n");
    }
}

TEST(CliOutputTest, MessagesAreEscapedOnceForAReader)
{
    GuardedRun run;
    {
        CCliOutput out;
        out.Guard();
        out.Message("group \"\x1b[2J\\\u202E\" deleted");
        out.Set("ignored", "in text");
        out.End(0);
    }
    EXPECT_EQ(run.Written(), "group \"\\e[2J\\\\\\u202e\" deleted\n");
}

} // namespace
