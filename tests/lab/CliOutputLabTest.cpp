// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 5): what lumadesk-cli writes,
// with --json and as text, whatever state its displays are in.
#include "core/device/GroupStore.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"
#include "tests/lab/LabCli.h"
#include "tests/lab/LabDisplays.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

class CliOutputLabTest : public ::testing::Test
{
protected:
    // Every control request goes to this one address, and the serial passed with it picks the
    // display. An ASSERT here stops the test before its body runs, so every test can rely on
    // exactly five displays with their faults cleared.
    void SetUp() override
    {
        m_displays = LabDisplays();
        ASSERT_EQ(m_displays.size(), 5u) << "run through scripts/lab --displays 5";
        m_control = m_displays.back().addresses.front();
        for (const LabDisplay& display : m_displays) {
            ASSERT_TRUE(SimControlPut(m_control, "faults", "{}", display.serial));
        }
    }

    // Each put's result is ignored rather than asserted, so one failing reset does not stop the
    // loop from clearing the faults of the displays after it.
    void TearDown() override
    {
        for (const LabDisplay& display : m_displays) {
            SimControlPut(m_control, "faults", "{}", display.serial);
        }
    }

    // --display for each lab display, by address.
    std::string AllByAddress() const
    {
        // Each target starts with a space, so the result can be appended straight after a command
        // word. For example, two displays at a and b give " --display a --display b", and "info"
        // plus that becomes "info --display a --display b".
        std::string targets;
        for (const LabDisplay& display : m_displays) {
            targets += " --display " + display.addresses.front();
        }
        return targets;
    }

    std::vector<LabDisplay> m_displays;
    std::string m_control;
    // Holds the program files, backup and targets files that the tests write, under a directory of
    // their own.
    TempDir m_files;
};

// The whole of standard output is one JSON object on one line, with nothing
// before or after it; the run's "ok" matches the exit status.
::testing::AssertionResult OneDocument(const CliRun& run, Json::Value& document)
{
    // failIfExtra makes the parse fail on anything after the object, and rejectDupKeys makes it
    // fail on a key given twice. Neither problem would be caught by reading only the first value.
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Exactly one newline, and it must be the last byte. So "{...}\n{...}\n" fails, and so does
    // "{...}" with no newline.
    if (std::count(run.out.begin(), run.out.end(), '\n') != 1 || !run.out.ends_with("\n") ||
        !reader->parse(run.out.data(), run.out.data() + run.out.size(), &document, &errors)) {
        return ::testing::AssertionFailure() << "not one JSON document: " << errors;
    }
    // A run that exits 1 but prints "ok":true fails here, as does one that exits 0 and prints
    // "ok":false.
    if (!document.isObject() || !document["ok"].isBool() ||
        document["ok"].asBool() != (run.status == 0)) {
        return ::testing::AssertionFailure() << "no \"ok\" of the run's status";
    }
    if (!document["ok"].asBool() && !document["error"].isString()) {
        return ::testing::AssertionFailure() << "a failed run without its \"error\"";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(CliOutputLabTest, EveryCommandPrintsOneDocumentWhateverTheDisplaysDo)
{
    // Prepares "Show", which the cases below upload, activate, reset to and delete.
    SaveLabProgram("Show", m_files.Path());
    // The fourth display holds the program before the run: its upload is a
    // repeat, where the transfer library once wrote "Content-Length:" lines.
    const std::string holder = m_displays[3].addresses.front();
    // Runs before any fault is set, so this upload reaches the holder.
    ASSERT_EQ(RunCli("program upload Show --display " + holder).status, 0);
    const std::vector<std::string> faults = {
        "{}", R"({"http_delay_ms":300})",     R"({"silent":true,"http":"refuse"})",
        "{}", R"({"status_500":["/api/*"]})",
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        ASSERT_TRUE(SimControlPut(m_control, "faults", faults[i], m_displays[i].serial));
    }
    const std::string targets = AllByAddress();
    const std::string backup = m_files / "site.json";
    // A displays count of 0 marks a command that does not report per target, so its "displays"
    // array is not checked.
    const struct
    {
        std::string arguments;
        // Entries under "displays" when the command acts on each target.
        size_t displays;
    } cases[] = {
        {"discover", 0},
        {"scan 10.77.0.8/28", 0},
        {"info" + targets, 5},
        {"set" + targets + " brightness=40 colortemp=6500", 5},
        {"program list", 0},
        {"program list" + targets, 5},
        {"program upload Show" + targets, 5},
        {"program activate Show" + targets, 5},
        {"identify" + targets, 5},
        {"test-pattern red" + targets, 5},
        {"test-pattern off --program Show" + targets, 5},
        {"backup" + targets + " --out " + Quote(backup), 5},
        {"restore " + Quote(backup) + targets + " --dry-run", 5},
        {"group create Hall" + targets, 5},
        {"group list", 0},
        {"usb list", 0},
        {"program delete Show" + targets, 5},
        {"network --dhcp" + targets, 5},
    };
    for (const auto& c : cases) {
        // Labels every failure inside the loop with the command that produced it.
        SCOPED_TRACE(c.arguments);
        const CliRun run = RunCli("--json " + c.arguments);
        Json::Value document;
        ASSERT_TRUE(OneDocument(run, document)) << ::testing::PrintToString(run);
        // Checked for every command, and matters most for the repeat upload to the holder.
        EXPECT_EQ(run.err.find("Content-Length"), std::string::npos) << run.err;
        if (c.displays > 0) {
            ASSERT_EQ(document["displays"].size(), c.displays) << run.out;
        }
        // The displays that cannot be reached or refuse say so, and so does the run.
        if (c.displays == 5) {
            EXPECT_FALSE(document["ok"].asBool()) << run.out;
            EXPECT_FALSE(document["displays"][2]["ok"].asBool()) << run.out;
            EXPECT_EQ(document["displays"][2]["sn"].asString(), "") << run.out;
        }
    }
}

TEST_F(CliOutputLabTest, TheDocumentCarriesTheRunsOwnResultBesideTheDisplays)
{
    const std::string address = m_displays[0].addresses.front();
    const struct
    {
        std::string arguments;
        std::string error;
    } cases[] = {
        // Every display was read, yet the file could not be written.
        {"backup --display " + address + " --out /proc/lumadesk-backup.json",
         "/proc/lumadesk-backup.json"},
        {"group create Solo --display " + address, "a group needs at least two displays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = RunCli("--json " + c.arguments);
        EXPECT_EQ(run.status, 1) << ::testing::PrintToString(run);
        Json::Value document;
        ASSERT_TRUE(OneDocument(run, document)) << ::testing::PrintToString(run);
        EXPECT_FALSE(document["ok"].asBool());
        EXPECT_NE(document["error"].asString().find(c.error), std::string::npos) << run.out;
        ASSERT_EQ(document["displays"].size(), 1u) << run.out;
        EXPECT_TRUE(document["displays"][0]["ok"].asBool()) << run.out;
        EXPECT_EQ(document["displays"][0]["sn"].asString(), m_displays[0].serial);
    }
    // Displays that failed are counted when nothing else went wrong.
    ASSERT_TRUE(
        SimControlPut(m_control, "faults", R"({"status_500":["/api/*"]})", m_displays[1].serial));
    // Display 0 succeeds and display 1 answers 500. With no run-level error of its own, the run's
    // error becomes the count of failed displays.
    const CliRun set = RunCli("--json set --display " + address + " --display " +
                              m_displays[1].addresses.front() + " brightness=30");
    Json::Value document;
    ASSERT_TRUE(OneDocument(set, document)) << ::testing::PrintToString(set);
    EXPECT_EQ(document["error"].asString(), "1 of 2 displays failed") << set.out;
    EXPECT_TRUE(document["displays"][0]["ok"].asBool());
    EXPECT_FALSE(document["displays"][1]["ok"].asBool());
}

TEST_F(CliOutputLabTest, OutsideTextIsEscapedOnceAndReadsInItsStoredOrder)
{
    // Marks that turn text around, an invisible space, a line separator and
    // a terminal escape, in a display's name and in a stored group's.
    const std::string hostile = "Lobby\u202Etxt.exe\u2066x\u2069\u200B\u2028\x1b[2J\\end";
    const std::string shown = "Lobby\\u202etxt.exe\\u2066x\\u2069\\u200b\\u2028\\e[2J\\\\end";
    Json::Value state;
    state["name"] = hostile;
    ASSERT_TRUE(
        SimControlPut(m_control, "state", CGlobalUtils::ToJsonText(state), m_displays[0].serial));
    const CliRun info = RunCli("info --display " + m_displays[0].addresses.front());
    ASSERT_EQ(info.status, 0) << ::testing::PrintToString(info);
    // The name line of the text report, with its padded label, must carry the escaped form.
    EXPECT_NE(info.out.find("\n  name:         " + shown + "\n"), std::string::npos) << info.out;
    Json::Value document;
    const CliRun json = RunCli("--json info --display " + m_displays[0].addresses.front());
    ASSERT_TRUE(OneDocument(json, document)) << ::testing::PrintToString(json);
    // JSON output keeps the name as the display stored it; only the JSON encoding escapes it.
    EXPECT_EQ(document["displays"][0]["name"].asString(), hostile);

    // Saved straight to the group store, so the name reaches the CLI without going through any
    // display.
    GroupItem group;
    group.sn = "G20261214_10_00_00";
    group.name = hostile;
    group.type = DEVICE_TYPE_GROUP;
    for (const LabDisplay& display : {m_displays[0], m_displays[1]}) {
        DeviceItem member;
        member.sn = display.serial;
        member.ip = display.addresses.front();
        group.devices.push_back(member);
    }
    ASSERT_TRUE(CGroupStore::SaveGroup(group));
    // A message about the group shows its name escaped once, never "\\e".
    const CliRun remove =
        RunCli("group remove " + Quote(group.sn) + " --display " + m_displays[0].serial);
    // Removing a member is refused with status 2, and the message must suggest deleting the group,
    // showing its name escaped.
    EXPECT_EQ(remove.status, 2) << ::testing::PrintToString(remove);
    EXPECT_NE(remove.err.find("delete \"" + shown + "\" instead"), std::string::npos) << remove.err;
    const CliRun erase = RunCli("group delete " + Quote(group.sn));
    EXPECT_EQ(erase.status, 0) << ::testing::PrintToString(erase);
    EXPECT_EQ(erase.out, "group \"" + shown + "\" deleted\n");
    // A name the user typed, quoted back in a usage error.
    const CliRun unknown = RunCli("info --group \"$(printf '\\033[31mred\\\\')\"");
    EXPECT_EQ(unknown.status, 2) << ::testing::PrintToString(unknown);
    EXPECT_NE(unknown.err.find("named \"\\e[31mred\\\\\""), std::string::npos) << unknown.err;
}

TEST_F(CliOutputLabTest, ATargetsFileSavedWithAByteOrderMarkNamesItsDisplays)
{
    const std::string file = m_files / "site.txt";
    // A UTF-8 byte order mark before the first address and CRLF line ends. Both must be stripped
    // for the two addresses to resolve.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(
        file, "\xEF\xBB\xBF" + m_displays[0].addresses.front() + "\r\n" +
                  m_displays[1].addresses.front() + "\r\n"));
    const CliRun run = RunCli("--json info --targets-file " + Quote(file));
    Json::Value document;
    ASSERT_TRUE(OneDocument(run, document)) << ::testing::PrintToString(run);
    EXPECT_TRUE(document["ok"].asBool());
    ASSERT_EQ(document["displays"].size(), 2u);
    // Entries keep the file's order.
    EXPECT_EQ(document["displays"][0]["sn"].asString(), m_displays[0].serial);
}

TEST_F(CliOutputLabTest, AnAddressWhereNothingAnswersFailsWithoutHoldingTheOthers)
{
    // Unused addresses of the displays' network, more than --jobs, and one
    // display between them.
    std::string text;
    // Hosts 100 to 139 give 40 addresses, more than the 8 jobs. The display goes in right after
    // host 120: hosts 100 to 120 fill indexes 0 to 20, so the display lands at index 21 of 41.
    for (int host = 100; host < 140; ++host) {
        text += "10.77.0." + std::to_string(host) + "\n";
        if (host == 120) {
            text += m_displays[0].addresses.front() + "\n";
        }
    }
    const std::string file = m_files / "site.txt";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(file, text));
    const CliRun run =
        RunCli("--json --jobs 8 set --targets-file " + Quote(file) + " brightness=60");
    Json::Value document;
    ASSERT_TRUE(OneDocument(run, document)) << ::testing::PrintToString(run);
    ASSERT_EQ(document["displays"].size(), 41u) << run.out;
    EXPECT_EQ(document["error"].asString(), "40 of 41 displays failed");
    for (const Json::Value& entry : document["displays"]) {
        SCOPED_TRACE(entry["target"].asString());
        const bool display = entry["target"].asString() == m_displays[0].addresses.front();
        EXPECT_EQ(entry["ok"].asBool(), display);
        if (!display) {
            // Each unanswered address fails with its own message, and that failure does not stop
            // the display from being set.
            EXPECT_EQ(entry["failures"][0].asString(),
                      "no display answers at " + entry["target"].asString());
        }
    }
    EXPECT_EQ(document["displays"][21]["sn"].asString(), m_displays[0].serial);
    // 60 percent reads back as 153 on the simulator's scale, which matches 60 × 255 / 100.
    EXPECT_EQ(SimControlGet(m_control, "state", m_displays[0].serial)["brightness"].asInt(), 153);
}

TEST_F(CliOutputLabTest, ProgramCreateTakesFilesOfTheKindTheirNamesSay)
{
    // The explicit length keeps all 8 signature bytes. The signature and "IHDR" are enough for the
    // poster to be taken as a picture.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR";
    const std::string poster = m_files / "poster.png";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(poster, png));
    // A link the user names is followed, as cp follows one.
    std::filesystem::create_symlink(poster, m_files / "today.png");
    const CliRun linked = RunCli("--json program create Linked " + Quote(m_files / "today.png"));
    Json::Value document;
    ASSERT_TRUE(OneDocument(linked, document)) << ::testing::PrintToString(linked);
    EXPECT_TRUE(document["ok"].asBool()) << linked.out;

    const struct
    {
        std::string name;
        std::string bytes;
        std::string error;
    } refused[] = {
        {"empty.mp4", "", "The file \"empty.mp4\" is empty."},
        {"png.gif", png, "The file \"png.gif\" is not a picture that can be read."},
        {"junk.bmp", "BM" + std::string(100, 'j'),
         "The file \"junk.bmp\" is not a picture that can be read."},
        {"junk.mp4", std::string(100, 'j'),
         "The file \"junk.mp4\" is not a video that can be read."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_files / c.name, c.bytes));
        const CliRun run = RunCli("--json program create Refused " + Quote(poster) + " " +
                                  Quote(m_files / c.name));
        // Parsing replaces the previous contents of document, so reusing it across runs is
        // harmless.
        ASSERT_TRUE(OneDocument(run, document)) << ::testing::PrintToString(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(document["error"].asString(), c.error);
    }
    const CliRun list = RunCli("--json program list");
    ASSERT_TRUE(OneDocument(list, document)) << ::testing::PrintToString(list);
    std::vector<std::string> names;
    for (const Json::Value& program : document["programs"]) {
        names.push_back(program["name"].asString());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Linked"), names.end()) << list.out;
    // No refused run may leave a partial "Refused" program behind.
    EXPECT_EQ(std::find(names.begin(), names.end(), "Refused"), names.end()) << list.out;
}

} // namespace
