// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 3 --remote 3): lumadesk-cli as
// a user runs it, against simulated displays, checked through the displays'
// journals and state.
#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/programs/NetworkConfigFile.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/ProgramTexts.h"
#include "core/programs/UsbProgramExport.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/FatDrive.h"
#include "tests/common/FixtureDrives.h"
#include "tests/common/TempDir.h"
#include "tests/lab/LabCli.h"
#include "tests/lab/LabDisplays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Fixture for lumadesk-cli runs against three LAN and three routed displays. SetUp sorts and
// resets them, TearDown clears their faults, and the helpers read each display's state and journal
// through one control address.
class CliLabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Routed displays are told apart by the "LTREM" serial prefix; all others are LAN
        // displays.
        for (const LabDisplay& display : LabDisplays()) {
            (display.serial.starts_with("LTREM") ? m_remote : m_lan).push_back(display);
        }
        ASSERT_EQ(m_lan.size(), 3u) << "run through scripts/lab --displays 3 --remote 3";
        ASSERT_EQ(m_remote.size(), 3u) << "run through scripts/lab --displays 3 --remote 3";
        // SimControl calls go through the last LAN display's first address and select a display by
        // serial.
        m_control = m_lan.back().addresses.front();
        for (const LabDisplay& display : Displays()) {
            // Every test starts from displays reset by ResetLabDisplay, so settings left by
            // earlier tests do not carry over.
            ASSERT_TRUE(ResetLabDisplay(m_control, display));
        }
    }

    // How many of the display's HTTP requests start with "METHOD path".
    size_t CountRequests(const LabDisplay& display, const std::string& start) const
    {
        // Requests are "METHOD path body" strings, so a prefix such as "PUT /api/brightness " with
        // its trailing space matches only that path.
        const std::vector<std::string> requests = Requests(display);
        return static_cast<size_t>(
            std::count_if(requests.begin(), requests.end(), [&start](const std::string& request) {
                return request.starts_with(start);
            }));
    }

    void TearDown() override
    {
        // Faults a test set (refused HTTP, silence, hangs, a false serial) are cleared even when
        // the test stopped early.
        for (const LabDisplay& display : Displays()) {
            SimControlPut(m_control, "faults", "{}", display.serial);
        }
    }

    std::vector<LabDisplay> Displays() const
    {
        // LAN displays come first, then the routed ones.
        std::vector<LabDisplay> all = m_lan;
        all.insert(all.end(), m_remote.begin(), m_remote.end());
        return all;
    }

    Json::Value State(const LabDisplay& display) const
    {
        return SimControlGet(m_control, "state", display.serial);
    }

    // "METHOD path body" of each HTTP request the display received.
    std::vector<std::string> Requests(const LabDisplay& display) const
    {
        std::vector<std::string> requests;
        for (const Json::Value& entry : SimControlGet(m_control, "journal", display.serial)) {
            // FTP entries are skipped, so only HTTP requests are returned.
            if (entry["proto"].asString() == "http") {
                requests.push_back(entry["method"].asString() + " " + entry["path"].asString() +
                                   " " + entry["body"].asString());
            }
        }
        return requests;
    }

    // Waits until the display's HTTP listener is down or up again.
    bool WaitForHttp(const LabDisplay& display, bool up) const
    {
        // Polls every 20 ms, for up to 10 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The faults endpoint is read at the display's own address. An object reply counts as HTTP
        // up; anything else counts as down.
        while (SimControlGet(display.addresses.front(), "faults").isObject() != up) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static Json::Value ParseJson(const std::string& text)
    {
        // A parse failure is reported, but the empty value is still returned, so callers go on and
        // fail on the missing keys.
        Json::Value value;
        EXPECT_TRUE(CGlobalUtils::ParseJson(text, value)) << text;
        return value;
    }

    // The list a document carries under key, beside the run's own "ok".
    static Json::Value Listed(const std::string& text, const char* key = "displays")
    {
        const Json::Value document = ParseJson(text);
        // Every JSON run carries a boolean "ok" beside its list.
        EXPECT_TRUE(document.isObject() && document["ok"].isBool()) << text;
        EXPECT_TRUE(document[key].isArray()) << text;
        return document[key];
    }

    void SaveProgram(const std::string& name) { SaveLabProgram(name, m_files.Path()); }

    std::vector<LabDisplay> m_lan;
    std::vector<LabDisplay> m_remote;
    std::string m_control;
    // Per-test folder for program sources, targets files and drive copies.
    TempDir m_files;
};

// Discovery lists exactly the three LAN displays by serial and address, without discovery's
// internal fields. The text form prints one tab-separated line per display.
TEST_F(CliLabTest, DiscoverListsTheDisplaysTheBroadcastReaches)
{
    const CliRun run = RunCli("--json discover");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    const Json::Value records = Listed(run.out);
    ASSERT_TRUE(records.isArray());
    std::map<std::string, std::string> found;
    for (const Json::Value& record : records) {
        found[record["sn"].asString()] = record["ip"].asString();
        EXPECT_EQ(record["model"].asString(), "Lumatile1.9");
        // What the display is and where, in words; no bookkeeping of discovery.
        EXPECT_EQ(record["connection"].asString(), "network");
        for (const char* internal : {"action", "missingHeartBeatCount", "connectionType"}) {
            EXPECT_FALSE(record.isMember(internal)) << internal;
        }
    }
    std::map<std::string, std::string> expected;
    for (const LabDisplay& display : m_lan) {
        expected[display.serial] = display.addresses.front();
    }
    // The routed display hears no broadcast.
    EXPECT_EQ(found, expected);

    const CliRun text = RunCli("discover");
    EXPECT_EQ(text.status, 0);
    // The text form gives serial, name, model, address and connection, separated by tabs.
    EXPECT_NE(text.out.find(m_lan[0].serial + "\tLumatile 1\tLumatile1.9\t" +
                            m_lan[0].addresses.front() + "\tnetwork\n"),
              std::string::npos)
        << text.out;
}

TEST_F(CliLabTest, LogLinesStayOutOfTheOutput)
{
    // Without the legacy serial list beside it the CLI logs an error as it
    // starts: into the log, never into what a script parses.
    TempDir bin;
    // A copy of the CLI in an empty folder has no legacy serial list beside it, so it logs an
    // error as it starts.
    const std::string copy = bin / "lumadesk-cli";
    ASSERT_TRUE(std::filesystem::copy_file(LUMADESK_CLI, copy));
    // The third argument runs this copy instead of LUMADESK_CLI.
    const CliRun run = RunCli("--json discover", {}, copy);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    // The JSON still parses and lists every LAN display, and standard error stays empty: the error
    // went only to Lumatile.log.
    EXPECT_EQ(Listed(run.out).size(), m_lan.size()) << run.out;
    EXPECT_EQ(run.err, "");
    std::string log;
    CGlobalUtils::ReadFileToString(CUserFolders::LogsFolder() + "/Lumatile.log", log);
    EXPECT_NE(log.find("Legacy serial list legacy_serials not found"), std::string::npos) << log;
}

// A routed display, which no broadcast finds, is reached by --display ADDRESS: info reads it and
// set changes it.
TEST_F(CliLabTest, AnAddressReachesADisplayOnAnotherNetwork)
{
    const LabDisplay& remote = m_remote.front();
    const CliRun run = RunCli("info --json --display " + remote.addresses.front());
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    const Json::Value info = Listed(run.out);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["sn"].asString(), remote.serial);
    EXPECT_EQ(info[0]["ip"].asString(), remote.addresses.front());
    EXPECT_EQ(info[0]["dimension"]["width"].asInt(), 1920);
    EXPECT_TRUE(info[0]["ok"].asBool());

    const CliRun set = RunCli("set --display " + remote.addresses.front() + " brightness=20");
    EXPECT_EQ(set.status, 0) << ::testing::PrintToString(set);
    // brightness=20 is a percentage; the display stores 51, which is 20 x 255 / 100.
    EXPECT_EQ(SimControlGet(m_control, "state", remote.serial)["brightness"].asInt(), 51);
}

TEST_F(CliLabTest, SetAllReachesEveryDisplay)
{
    const CliRun run = RunCli("set --all brightness=50");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    std::string expectedOut;
    for (const LabDisplay& display : m_lan) {
        // 50 percent is sent as 127, which is 50 x 255 / 100 rounded down, and the display saves
        // it.
        expectedOut += display.serial + " (" + display.addresses.front() + "): brightness=50: ok\n";
        const std::vector<std::string> requests = Requests(display);
        EXPECT_NE(
            std::find(requests.begin(), requests.end(), "PUT /api/brightness {\"brightness\":127}"),
            requests.end())
            << display.serial;
        EXPECT_EQ(State(display)["saved"]["brightness"].asInt(), 127) << display.serial;
    }
    // In target order, whichever display finished first.
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(run.err, "");
}

// A display that refuses HTTP makes the run exit 1 and is named in the error, while the other
// displays still take the settings.
TEST_F(CliLabTest, ASwitchedOffDisplayFailsTheRunAndIsNamed)
{
    const LabDisplay& off = m_lan[1];
    ASSERT_TRUE(
        SimControlPut(m_control, "faults", R"({"http":"refuse","silent":true})", off.serial));
    // Waiting until the listener is really down keeps the run from racing the fault.
    ASSERT_TRUE(WaitForHttp(off, false));
    std::string arguments = "set colortemp=4000 input=hdmi";
    for (const LabDisplay& display : m_lan) {
        arguments += " --display " + display.addresses.front();
    }
    const CliRun run = RunCli(arguments);
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(run);
    // Standard error names only the failed display's address, not the display that worked.
    EXPECT_NE(run.err.find(off.addresses.front()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(m_lan[0].addresses.front()), std::string::npos) << run.err;
    for (const LabDisplay& display : {m_lan[0], m_lan[2]}) {
        EXPECT_EQ(State(display)["colortemperature"].asInt(), 4000) << display.serial;
        EXPECT_EQ(State(display)["inputmode"].asString(), "hdmi") << display.serial;
    }

    // By serial: discovery does not find it, and says so.
    const CliRun bySerial =
        RunCli("set --display " + off.serial + " --display " + m_lan[0].serial + " brightness=10");
    // Named by serial, the silent display is not found by discovery, and the run exits 1.
    EXPECT_EQ(bySerial.status, 1) << ::testing::PrintToString(bySerial);
    // The hint names the way to displays that no broadcast reaches.
    EXPECT_NE(bySerial.err.find(off.serial + ": not found by discovery (a display on another "
                                             "subnet is reached with --display ADDRESS)"),
              std::string::npos)
        << bySerial.err;
}

// Upload, then activate. The program arrives complete, a second upload stores nothing, activation
// plays it and the list marks it playing; unknown names exit 1.
TEST_F(CliLabTest, UploadThenActivatePlaysTheProgram)
{
    SaveProgram("Summer Show");
    const LabDisplay& display = m_lan[0];
    const CliRun upload = RunCli("program upload 'Summer Show' --display " + display.serial);
    ASSERT_EQ(upload.status, 0) << ::testing::PrintToString(upload);
    bool complete = false;
    // complete becomes true once any record matches by name with the complete flag set.
    for (const Json::Value& program : SimControlGet(m_control, "programs", display.serial)) {
        complete = complete || (program["name"].asString() == "Summer Show.vsn" &&
                                program["complete"].asBool());
    }
    EXPECT_TRUE(complete) << CGlobalUtils::ToJsonText(
        SimControlGet(m_control, "programs", display.serial));

    // Uploading again sends no asset the display holds.
    ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
    EXPECT_EQ(RunCli("program upload 'Summer Show' --display " + display.serial).status, 0);
    // No STOR after the journal was cleared: the display already held every asset.
    for (const Json::Value& entry : SimControlGet(m_control, "journal", display.serial)) {
        EXPECT_NE(entry["method"].asString(), "STOR");
    }

    const CliRun activate =
        RunCli("program activate 'Summer Show' --display " + display.addresses.front());
    ASSERT_EQ(activate.status, 0) << ::testing::PrintToString(activate);
    EXPECT_EQ(State(display)["playing"]["name"].asString(), "Summer Show.vsn");

    const CliRun list = RunCli("--json program list --display " + display.serial);
    ASSERT_EQ(list.status, 0) << ::testing::PrintToString(list);
    // [0] is the one display's record. Its programs list holds only this program, named without
    // .vsn.
    const Json::Value programs = Listed(list.out)[0]["programs"];
    ASSERT_EQ(programs.size(), 1u) << list.out;
    EXPECT_EQ(programs[0]["name"].asString(), "Summer Show");
    EXPECT_TRUE(programs[0]["playing"].asBool());

    EXPECT_EQ(RunCli("program activate 'No Such Show' --display " + display.serial).status, 1);
    EXPECT_EQ(RunCli("program upload 'No Such Show' --display " + display.serial).status, 1);
}

// A program with a missing file is refused twice: a drive copy without its video is not imported,
// and the library program without its video is not uploaded.
TEST_F(CliLabTest, AProgramMissingFilesIsNeitherImportedNorUploaded)
{
    SaveProgram("Gap Show");
    const LabDisplay& display = m_lan[0];
    // A copy on a drive whose video did not come along.
    TempDir drive;
    // library export writes <drive>/Gap Show/ with the .vsn and an assets folder, as the paths
    // below expect.
    ASSERT_EQ(RunCli("library export 'Gap Show' " + Quote(drive.Path())).status, 0);
    const std::string copy = drive / "Gap Show";
    // Renaming the text means a successful import would add a program called "Partial"; the checks
    // below find none.
    ASSERT_EQ(std::rename((copy + "/Gap Show.vsn").c_str(), (copy + "/Partial.vsn").c_str()), 0);
    ASSERT_EQ(std::remove((copy + "/assets/loop.mp4").c_str()), 0);
    const CliRun import = RunCli("library import " + Quote(copy + "/Partial.vsn"));
    EXPECT_EQ(import.status, 1) << ::testing::PrintToString(import);
    // The message counts the files: 1 of 2 is missing. Either stream may carry it.
    EXPECT_NE((import.out + import.err).find("cannot be imported: 1 of its 2 files is missing"),
              std::string::npos)
        << ::testing::PrintToString(import);
    const CliRun library = RunCli("--json program list");
    ASSERT_EQ(library.status, 0) << ::testing::PrintToString(library);
    for (const Json::Value& program : Listed(library.out, "programs")) {
        EXPECT_NE(program["name"].asString(), "Partial");
    }
    // The refused import left no folder behind.
    EXPECT_FALSE(CGlobalUtils::PathExists(CProgramInterface::GetProgramsFolder() + "/Partial"));

    // The library lost the video: the upload fails, names it, sends nothing.
    ASSERT_EQ(
        std::remove((CProgramInterface::GetProgramsFolder() + "/Gap Show/assets/loop.mp4").c_str()),
        0);
    ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
    const CliRun upload = RunCli("program upload 'Gap Show' --display " + display.serial);
    EXPECT_EQ(upload.status, 1) << ::testing::PrintToString(upload);
    // The missing file is named in quotes.
    EXPECT_NE((upload.out + upload.err).find("\"loop.mp4\""), std::string::npos)
        << ::testing::PrintToString(upload);
    // Neither a STOR nor a POST: no asset and no program text reached the display.
    for (const Json::Value& entry : SimControlGet(m_control, "journal", display.serial)) {
        EXPECT_NE(entry["method"].asString(), "STOR");
        EXPECT_NE(entry["method"].asString(), "POST");
    }
}

// A cascade sets brightness on every member, but program and input only on its first member. The
// stored cascade keeps the values it was given.
TEST_F(CliLabTest, CascadeTakesProgramAndInputOnItsFirstMemberOnly)
{
    GroupItem cascade;
    // Here the serial is only a key in the store.
    cascade.sn = "G20261213_10_00_00";
    cascade.name = "Lobby";
    cascade.type = DEVICE_TYPE_CASCADE;
    for (const LabDisplay& display : {m_lan[1], m_lan[2]}) {
        DeviceItem member;
        member.sn = display.serial;
        member.name = display.name;
        member.ip = display.addresses.front();
        cascade.devices.push_back(member);
    }
    ASSERT_TRUE(CGroupStore::SaveGroup(cascade));
    // The second member starts on DVI, so "dvi" unchanged after the run shows it received no input
    // setting.
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"inputmode":"dvi"})", m_lan[2].serial));

    const CliRun run = RunCli("set --group Lobby brightness=100 input=hdmi");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    // 100 percent is 255 on both members.
    EXPECT_EQ(State(m_lan[1])["brightness"].asInt(), 255);
    EXPECT_EQ(State(m_lan[2])["brightness"].asInt(), 255);
    EXPECT_EQ(State(m_lan[1])["inputmode"].asString(), "hdmi");
    EXPECT_EQ(State(m_lan[2])["inputmode"].asString(), "dvi");
    // The cascade keeps its settings.
    const GroupItem stored = CGroupStore::LoadGroups().at(cascade.sn);
    EXPECT_EQ(stored.brightness, 255);
    // input=hdmi is kept in the store as priotize_hdmi 1.
    EXPECT_EQ(stored.priotize_hdmi, 1);

    // An unknown group is a usage error, status 2, not a display failure.
    EXPECT_EQ(RunCli("set --group Nowhere brightness=1").status, 2);
}

// usb export and usb network write to a real FAT image, which must check as consistent and read
// back the library's files.
TEST_F(CliLabTest, UsbExportWritesAFatDriveThatReadsBack)
{
    // Formatting and mounting the image needs root, so the test is skipped for other users.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FAT image needs root";
    }
    SaveProgram("Winter Show");
    TempDir dir;
    FatDrive drive(dir);
    ASSERT_TRUE(drive.Ready()) << "could not format and mount a FAT image";
    // LUMADESK_DRIVE_ROOT points the CLI at these fixture mounts, where it looks for USB drives.
    // It is unset at the end of the test.
    FixtureDrives mounts;
    mounts.Mount(drive.Root());
    ::setenv("LUMADESK_DRIVE_ROOT", mounts.Root().c_str(), 1);
    const CliRun run = RunCli("usb export 'Winter Show' " + Quote(drive.Root()));
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    // The image is unmounted to check its file system, then mounted again so its files can be
    // read.
    drive.Unmount();
    EXPECT_TRUE(drive.Consistent());
    ASSERT_TRUE(drive.Mount());
    ProgramInfo program;
    ASSERT_TRUE(CProgramInterface::FindProgram("Winter Show", program).Ok());
    ASSERT_EQ(program.items.size(), 2u);
    std::string text;
    CGlobalUtils::ReadFileToString(drive.Root() + "/Winter Show.vsn", text);
    // The .vsn on the drive must equal what BuildVsnXml gives for the program.
    EXPECT_EQ(text, CUsbProgramExport::BuildVsnXml("Winter Show"));
    EXPECT_TRUE(CGlobalUtils::PathExists(drive.Root() + "/DMBConfig.cfg"));
    for (const ProgramItem& item : program.items) {
        // Assets go into "<name>.files" with the space encoded as %20. Each file sits under its
        // item path and must match the library's MD5.
        const std::string copy = drive.Root() + "/Winter%20Show.files/" + item.path;
        EXPECT_EQ(CGlobalUtils::Md5OfFile(copy), item.md5) << copy;
    }

    // The Wi-Fi password comes from standard input, never from the command line.
    const CliRun network =
        RunCli("usb network --wifi --ssid Office " + Quote(drive.Root()), "s3cret pass\n");
    ASSERT_EQ(network.status, 0) << ::testing::PrintToString(network);
    std::string config;
    CGlobalUtils::ReadFileToString(drive.Root() + "/config.txt", config);
    EXPECT_EQ(config, CNetworkConfigFile::BuildText(NetworkConfigMode::WifiClient, "Office",
                                                    "s3cret pass"));
    // Giving --password on the command line is a usage error, status 2.
    EXPECT_EQ(
        RunCli("usb network --wifi --ssid Office --password s3cret " + Quote(drive.Root())).status,
        2);
    ::unsetenv("LUMADESK_DRIVE_ROOT");
}

TEST_F(CliLabTest, NetworkChangeEndsWithWhereTheDisplayIsNow)
{
    const LabDisplay& display = m_lan[2];
    const std::string ip = display.addresses.front();
    const CliRun run =
        RunCli("network --display " + ip + " --static " + ip + " 255.255.252.0 10.77.0.1");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    EXPECT_NE(run.out.find(display.serial + " (" + ip + "): now at " + ip + "\n"),
              std::string::npos)
        << run.out;
    const Json::Value lan = State(display)["network"];
    // The display's network state is searched as text for the static flag.
    EXPECT_NE(CGlobalUtils::ToJsonText(lan).find("\"isstatic\":1"), std::string::npos)
        << CGlobalUtils::ToJsonText(lan);

    // Silent after the change: the search says it did not find it.
    ASSERT_TRUE(SimControlPut(m_control, "faults", R"({"silent":true})", display.serial));
    const CliRun lost = RunCli("--json network --display " + ip + " --dhcp");
    ASSERT_EQ(lost.status, 0) << ::testing::PrintToString(lost);
    const Json::Value result = Listed(lost.out);
    EXPECT_TRUE(result[0]["accepted"].asBool());
    // The change still counts as accepted and the run exits 0; only nowAt is null.
    EXPECT_TRUE(result[0]["nowAt"].isNull()) << lost.out;
}

// However a display is named (address, serial in any case, group, --all, scan range or targets
// file), each run handles it once.
TEST_F(CliLabTest, EachDisplayIsHandledOnceHoweverItIsNamed)
{
    GroupItem group;
    group.sn = "G20261213_11_00_00";
    group.name = "Pair";
    group.type = DEVICE_TYPE_GROUP;
    for (const LabDisplay& display : {m_lan[0], m_lan[1]}) {
        DeviceItem member;
        member.sn = display.serial;
        member.ip = display.addresses.front();
        group.devices.push_back(member);
    }
    ASSERT_TRUE(CGroupStore::SaveGroup(group));
    // A lower-case serial, showing that serials match regardless of case.
    std::string lower = m_lan[0].serial;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string address = m_lan[0].addresses.front();
    const std::string serial = m_lan[0].serial;
    const struct
    {
        std::string targets;
        size_t displays;
    } cases[] = {
        {"--display " + address + " --display " + serial, 1},
        {"--display " + serial + " --display " + address, 1},
        {"--display " + serial + " --display " + lower, 1},
        {"--display " + address + " --display " + address, 1},
        {"--all --display " + address + " --display " + lower, 3},
        {"--group Pair --display " + address + " --display " + m_lan[1].addresses.front(), 2},
        // A range holding the three LAN displays and addresses where none answers.
        {"--display " + lower + " --scan 10.77.0.8/29", 3},
        {"--targets-file " + Quote(m_files / "pair.txt") + " --display " + address, 2},
    };
    // The targets file names m_lan[0] twice (by lower-case serial and by address) and m_lan[1]
    // once, which makes two displays.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(
        m_files / "pair.txt", lower + "\n" + m_lan[1].addresses.front() + "\n" + address + "\n"));
    // Journals are cleared for each case, so CountRequests sees only that case's run.
    for (const auto& c : cases) {
        for (const LabDisplay& display : m_lan) {
            ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
        }
        const CliRun run = RunCli("--json set " + c.targets + " brightness=40");
        ASSERT_EQ(run.status, 0) << c.targets << "\n" << ::testing::PrintToString(run);
        const Json::Value results = Listed(run.out);
        // --all gives the three LAN displays, the group gives its two members, and the scan range
        // gives three displays.
        ASSERT_EQ(results.size(), c.displays) << c.targets << "\n" << run.out;
        // The display named first leads, by its serial and with its name.
        EXPECT_EQ(results[0]["sn"].asString(), serial) << c.targets;
        EXPECT_EQ(results[0]["name"].asString(), m_lan[0].name) << c.targets;
        // Exactly one brightness PUT reaches m_lan[0], however many names it had in the run.
        EXPECT_EQ(CountRequests(m_lan[0], "PUT /api/brightness "), 1u) << c.targets;
    }
}

// Hundreds of routed addresses where nothing listens, named by --display, a
// targets file and a group, each fail with the reason; the displays between
// them are done, and the results keep target order.
TEST_F(CliLabTest, AddressesWhereNothingListensFailAndTheDisplaysBetweenThemAreDone)
{
    // This address lies outside the loop's range, since the loop only produces 10.78.1.x and
    // 10.78.2.x.
    const std::string lone = "10.78.3.250";
    std::vector<std::string> expected{lone};
    std::string file;
    for (int host = 0; host < 300; ++host) {
        expected.push_back("10.78." + std::to_string(1 + host / 256) + "." +
                           std::to_string(host % 256));
        // A real routed display is placed after host 150, in the middle of the file.
        if (host == 150) {
            expected.push_back(m_remote[0].addresses.front());
        }
    }
    // The file gets every expected address except lone, which goes on --display.
    for (const std::string& address : expected) {
        if (address != lone) {
            file += address + "\n";
        }
    }
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_files / "site.txt", file));
    GroupItem group;
    group.sn = "G20261214_19_00_00";
    group.name = "Far Hall";
    group.type = DEVICE_TYPE_GROUP;
    // A member with a made-up serial at an address where nothing listens.
    DeviceItem gone;
    gone.sn = "LTGONE0000001";
    gone.ip = "10.78.3.251";
    DeviceItem member;
    member.sn = m_remote[1].serial;
    member.ip = m_remote[1].addresses.front();
    group.devices = {gone, member};
    ASSERT_TRUE(CGroupStore::SaveGroup(group));
    // Group members come last in the results, in their stored order.
    expected.push_back(gone.sn);
    expected.push_back(member.sn);

    const CliRun run = RunCli("--json set --display " + lone + " --targets-file " +
                              Quote(m_files / "site.txt") + " --group 'Far Hall' brightness=40");
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(run);
    const Json::Value document = ParseJson(run.out);
    // 1 lone address + 300 file lines + 1 routed display + 2 members = 304 targets. Only the
    // routed display and the real member answer, so 302 fail.
    EXPECT_EQ(document["error"].asString(), "302 of 304 displays failed");
    const Json::Value results = Listed(run.out);
    ASSERT_EQ(results.size(), expected.size()) << run.out;
    for (Json::ArrayIndex i = 0; i < results.size(); ++i) {
        const Json::Value& entry = results[i];
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(entry["target"].asString(), expected[i]);
        // The two real targets must be ok. Every other target must carry exactly one failure
        // naming its address; the gone member is named by its stored ip.
        const bool real = expected[i] == m_remote[0].addresses.front() || expected[i] == member.sn;
        EXPECT_EQ(entry["ok"].asBool(), real);
        if (!real) {
            const std::string address = expected[i] == gone.sn ? gone.ip : expected[i];
            ASSERT_EQ(entry["failures"].size(), 1u);
            EXPECT_EQ(entry["failures"][0].asString(), "no display answers at " + address);
        }
    }
    for (const LabDisplay& display : {m_remote[0], m_remote[1]}) {
        // Each real display received exactly one brightness PUT.
        EXPECT_EQ(CountRequests(display, "PUT /api/brightness "), 1u) << display.serial;
    }
    // The group is removed so it does not stay in the store for later tests.
    EXPECT_TRUE(CGroupStore::RemoveGroup(group.sn));
}

// info by address shows the name the display announces, both for a LAN display and across a
// router.
TEST_F(CliLabTest, InfoByAddressShowsTheNameTheDisplayAnnounces)
{
    const std::string address = m_lan[1].addresses.front();
    ASSERT_EQ(RunCli("set --display " + address + " 'name=Entrance Left'").status, 0);
    const CliRun text = RunCli("info --display " + address);
    ASSERT_EQ(text.status, 0) << ::testing::PrintToString(text);
    // The leading newline and padded label tie the match to a whole line of the text form.
    EXPECT_NE(text.out.find("\n  name:         Entrance Left\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  connection:   network\n"), std::string::npos) << text.out;

    // Also across a router, where no broadcast arrives.
    const LabDisplay& remote = m_remote.front();
    const CliRun json = RunCli("--json info --display " + remote.addresses.front());
    ASSERT_EQ(json.status, 0) << ::testing::PrintToString(json);
    EXPECT_EQ(Listed(json.out)[0]["name"].asString(), remote.name) << json.out;
    // In JSON the connection is given under "page".
    EXPECT_EQ(Listed(json.out)[0]["page"]["connection"].asString(), "network") << json.out;
}

// A USB drive argument is accepted however it is spelled (absolute, with a trailing slash,
// relative, through "..", or via a symbolic link), while folders that are not drives are refused.
TEST_F(CliLabTest, ADriveIsFoundHoweverItsPathIsSpelled)
{
    const std::string drive = m_files / "LUMAUSB";
    const std::string other = m_files / "Documents";
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(other);
    std::filesystem::create_directory_symlink(drive, m_files / "stick");
    FixtureDrives mounts;
    // Only LUMAUSB is mounted; Documents is a plain folder, and stick is a link to the drive.
    mounts.Mount(drive);
    ::setenv("LUMADESK_DRIVE_ROOT", mounts.Root().c_str(), 1);
    const struct
    {
        std::string argument;
        int status;
        std::string error;
    } cases[] = {
        {drive, 0, ""},
        {drive + "/", 0, ""},
        {"LUMAUSB", 0, ""},
        {"./LUMAUSB/", 0, ""},
        {"Documents/../LUMAUSB", 0, ""},
        {"stick", 0, ""},
        {"Documents", 1, "\"Documents\" is not a USB drive (\"lumadesk-cli usb list\" lists them)"},
        {"Missing/", 1, "\"Missing/\" does not exist"},
    };
    for (const auto& c : cases) {
        // config.txt is removed before each case, so finding it afterwards shows that this case
        // wrote it.
        std::filesystem::remove(drive + "/config.txt");
        const CliRun run = RunCli("usb network --wifi --ssid Office " + Quote(c.argument),
                                  "s3cret pass\n", LUMADESK_CLI, m_files.Path());
        EXPECT_EQ(run.status, c.status) << c.argument << "\n" << ::testing::PrintToString(run);
        // config.txt must exist after a case exactly when the case exited 0.
        EXPECT_EQ(CGlobalUtils::PathExists(drive + "/config.txt"), c.status == 0) << c.argument;
        if (!c.error.empty()) {
            EXPECT_EQ(run.err, "lumadesk-cli: failed: " + c.error + "\n") << c.argument;
        }
    }
    // Nothing was written into the refused folder.
    EXPECT_FALSE(CGlobalUtils::PathExists(other + "/config.txt"));
    ::unsetenv("LUMADESK_DRIVE_ROOT");
}

// Every --json run prints exactly one JSON document with ok false on failure. Usage errors fail at
// run level; display failures appear inside "displays".
TEST_F(CliLabTest, JsonRunsPrintExactlyOneDocument)
{
    const std::string drive = m_files / "LUMAUSB";
    std::filesystem::create_directories(drive);
    FixtureDrives mounts;
    mounts.Mount(drive);
    ::setenv("LUMADESK_DRIVE_ROOT", mounts.Root().c_str(), 1);
    const std::string address = m_lan[0].addresses.front();
    const struct
    {
        std::string arguments;
        int status;
        // "run" for {"ok": false, "error": ...}, "displays" when the display failed.
        std::string shape;
        std::string error;
    } cases[] = {
        {"--json info", 2, "run", "name the displays"},
        {"--json bogus", 2, "run", "not expected: bogus"},
        {"--json program", 2, "run", "a command is required; see 'lumadesk-cli program --help'"},
        {"--json set --display 10.77.0.300 brightness=1", 2, "run", "not an IPv4 address"},
        {"--json set --display " + address + " brightness=120", 2, "run", "0 to 100"},
        {"--json usb network --wifi --ssid Office " + Quote(drive), 2, "run", "no password"},
        {"--json usb export Nothing " + Quote(m_files.Path()), 1, "run", "not a USB drive"},
        {"--json set --display " + address + " name=" + std::string(300, 'n'), 1, "displays",
         "at most"},
        {"--json program activate Nothing --display " + address, 1, "displays", "no program"},
    };
    // Status 2 marks usage errors found before any display is reached; status 1 marks failures of
    // the work itself.
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << ::testing::PrintToString(run);
        Json::Value document;
        ASSERT_TRUE(CGlobalUtils::ParseJson(run.out, document)) << c.arguments << "\n" << run.out;
        ASSERT_TRUE(document.isObject()) << c.arguments << "\n" << run.out;
        // ok is false at the top level in both shapes.
        EXPECT_EQ(document["ok"], false) << c.arguments;
        EXPECT_EQ(document.isMember("displays"), c.shape == "displays") << c.arguments;
        // In the displays shape, the failure is the first display's record, and its reason is that
        // record's first failures entry.
        const Json::Value& failure = c.shape == "displays" ? document["displays"][0] : document;
        EXPECT_EQ(failure["ok"], false) << c.arguments;
        if (c.shape == "displays") {
            // One display was targeted, so the summary reads "1 of 1".
            EXPECT_EQ(document["error"].asString(), "1 of 1 display failed") << run.out;
        }
        const std::string error =
            c.shape == "displays" ? failure["failures"][0].asString() : failure["error"].asString();
        EXPECT_NE(error.find(c.error), std::string::npos) << c.arguments << "\n" << run.out;
    }
    const CliRun version = RunCli("--json --version");
    EXPECT_EQ(version.status, 0);
    // --version also answers in JSON when --json is given.
    EXPECT_FALSE(ParseJson(version.out)["version"].asString().empty()) << version.out;
    ::unsetenv("LUMADESK_DRIVE_ROOT");
}

// With every LAN display silent, discover still exits 0 with an empty list and a note on standard
// error, while set --all fails with "no display found".
TEST_F(CliLabTest, NoDisplayAnsweringIsSaidInJsonAndOnStandardError)
{
    for (const LabDisplay& display : m_lan) {
        ASSERT_TRUE(SimControlPut(m_control, "faults", R"({"silent":true})", display.serial));
    }
    const CliRun discover = RunCli("--json discover");
    EXPECT_EQ(discover.status, 0) << ::testing::PrintToString(discover);
    // The exact document, with its keys in alphabetical order.
    EXPECT_EQ(discover.out, "{\"displays\":[],\"ok\":true}\n");
    EXPECT_NE(discover.err.find("no display answered"), std::string::npos) << discover.err;

    const CliRun set = RunCli("--json set --all brightness=10");
    EXPECT_EQ(set.status, 1) << ::testing::PrintToString(set);
    const Json::Value failure = ParseJson(set.out);
    EXPECT_FALSE(failure["ok"].asBool()) << set.out;
    EXPECT_EQ(failure["error"].asString(), "no display found") << set.out;
}

// A display name full of terminal control sequences is printed escaped in text output, so it
// cannot change the terminal or add lines; JSON keeps the name exactly.
TEST_F(CliLabTest, ControlCharactersOfADisplayNameStayText)
{
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x1b[32mFAKE: all displays OK\tx\ny";
    // The expected escaping: ESC becomes \e, BEL becomes \x07, tab becomes \t and newline becomes
    // \n.
    const std::string shown = "\\e]0;owned\\x07\\e[2J\\e[32mFAKE: all displays OK\\tx\\ny";
    Json::Value state;
    state["name"] = hostile;
    ASSERT_TRUE(
        SimControlPut(m_control, "state", CGlobalUtils::ToJsonText(state), m_lan[0].serial));

    const CliRun discover = RunCli("discover");
    ASSERT_EQ(discover.status, 0) << ::testing::PrintToString(discover);
    // Three lines for three LAN displays: the newline inside the name did not add a fourth.
    EXPECT_EQ(std::count(discover.out.begin(), discover.out.end(), '\n'), 3) << discover.out;
    EXPECT_NE(discover.out.find(m_lan[0].serial + "\t" + shown + "\tLumatile1.9\t"),
              std::string::npos)
        << discover.out;

    const CliRun info = RunCli("info --display " + m_lan[0].addresses.front());
    ASSERT_EQ(info.status, 0) << ::testing::PrintToString(info);
    EXPECT_NE(info.out.find("\n  name:         " + shown + "\n"), std::string::npos) << info.out;
    for (const CliRun& run : {discover, info}) {
        // Neither output holds a raw ESC or BEL byte.
        EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;
    }

    // JSON carries the name as it is.
    const CliRun json = RunCli("--json info --display " + m_lan[0].addresses.front());
    EXPECT_EQ(Listed(json.out)[0]["name"].asString(), hostile);
}

// SIGINT during an upload to three displays ends the run with 130 and one line per display:
// uploaded, interrupted, or not started.
TEST_F(CliLabTest, AnInterruptedUploadSaysWhatEachDisplayGot)
{
    SaveProgram("Big Show");
    // The second display takes requests and never answers: its upload is
    // running when the signal comes, and the third has not started.
    ASSERT_TRUE(SimControlPut(m_control, "faults", R"({"http":"hang"})", m_lan[1].serial));
    // --jobs 1 handles the displays one at a time, so the third cannot have started while the
    // second hangs.
    std::vector<std::string> arguments{"--jobs", "1", "program", "upload", "Big Show"};
    for (const LabDisplay& display : m_lan) {
        arguments.push_back("--display");
        arguments.push_back(display.addresses.front());
    }
    BackgroundCli cli(arguments);
    ASSERT_TRUE(cli.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s until the hanging display has received something, so the signal arrives
    // during its upload.
    while (SimControlGet(m_control, "journal", m_lan[1].serial).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second upload never began";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const CliRun run = cli.Signal(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT.
    ASSERT_EQ(run.status, 130) << ::testing::PrintToString(run);
    // Before the hanging request timed out, the run ended and told.
    EXPECT_EQ(run.out, m_lan[0].serial + " (" + m_lan[0].addresses.front() +
                           "): uploaded Big Show\n" + m_lan[1].addresses.front() +
                           ": interrupted\n" + m_lan[2].addresses.front() + ": not started\n")
        << run.out;
    EXPECT_NE(run.err.find("lumadesk-cli: interrupted\n"), std::string::npos) << run.err;
    // The third display received no request at all.
    EXPECT_TRUE(SimControlGet(m_control, "journal", m_lan[2].serial).empty());
}

// Refusals state their cause. A misspelt program lists what the display holds, a name that is too
// long gives the limit, and a group keeps its stored program when one member lacks the new one.
TEST_F(CliLabTest, RefusalsSayWhy)
{
    SaveProgram("Spring Promo");
    const LabDisplay& display = m_lan[0];
    ASSERT_EQ(RunCli("program upload 'Spring Promo' --display " + display.serial).status, 0);

    // The program name is one letter off the uploaded one.
    const CliRun activate = RunCli("program activate 'Sprng Promo' --display " + display.serial);
    EXPECT_EQ(activate.status, 1);
    // Other tests may have left programs of their own on it.
    const std::regex reason(": the display has no program \"Sprng Promo\" \\(it has (\"[^\"]+\", )*"
                            "\"Spring Promo\"(, \"[^\"]+\")*\\)\n");
    EXPECT_TRUE(std::regex_search(activate.err, reason)) << activate.err;

    // The serial and the name share the display's 256-byte discovery reply.
    const CliRun name =
        RunCli("set --display " + display.serial + " name=" + std::string(300, 'n'));
    EXPECT_EQ(name.status, 1);
    EXPECT_NE(name.err.find("this display takes at most 212"), std::string::npos) << name.err;
    // The display's name is unchanged.
    EXPECT_EQ(State(display)["name"].asString(), display.name);

    // A group stores the program only when every member took it.
    GroupItem group;
    group.sn = "G20261213_12_00_00";
    group.name = "Hall";
    group.type = DEVICE_TYPE_GROUP;
    group.program = "Winter";
    for (const LabDisplay& member : {m_lan[0], m_lan[1]}) {
        DeviceItem item;
        item.sn = member.serial;
        item.ip = member.addresses.front();
        group.devices.push_back(item);
    }
    ASSERT_TRUE(CGroupStore::SaveGroup(group));
    // m_lan[1] never received "Spring Promo", so program= fails there and the run exits 1.
    const CliRun set = RunCli("set --group Hall brightness=100 'program=Spring Promo'");
    EXPECT_EQ(set.status, 1) << ::testing::PrintToString(set);
    EXPECT_NE(set.err.find(m_lan[1].serial + " (" + m_lan[1].addresses.front() +
                           "): program=Spring Promo: the display has no program \"Spring Promo\" "
                           "(it has "),
              std::string::npos)
        << set.err;
    const GroupItem stored = CGroupStore::LoadGroups().at(group.sn);
    // The group keeps "Winter" because not every member took the program. The brightness, which
    // both members took, is stored as 255.
    EXPECT_EQ(stored.program, "Winter");
    EXPECT_EQ(stored.brightness, 255);
}

// Ctrl-C at the password prompt of network --wifi ends the CLI with 130, turns terminal echo back
// on, and sends nothing to the display.
TEST_F(CliLabTest, CtrlCAtThePasswordPromptGivesTheEchoBack)
{
    const std::string address = m_lan[0].addresses.front();
    int terminal = -1;
    // forkpty gives the child a pseudo-terminal, so the CLI prompts just as it would on a real
    // terminal.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // In the child: exec the CLI, and exit with 127 if exec fails.
    if (pid == 0) {
        ::execl(LUMADESK_CLI, LUMADESK_CLI, "network", "--display", address.c_str(), "--wifi",
                "Office", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads the terminal 100 ms at a time until the prompt shows or 10 s pass.
    while (seen.find("Password: ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        char buffer[256];
        if (::poll(&ready, 1, 100) == 1) {
            const ssize_t length = ::read(terminal, buffer, sizeof buffer);
            // A failed read (length -1) adds nothing.
            seen.append(buffer, static_cast<size_t>(std::max<ssize_t>(length, 0)));
        }
    }
    ASSERT_NE(seen.find("Password: "), std::string::npos) << seen;
    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    // At the prompt echo is off, so a typed password would not be shown.
    EXPECT_EQ(settings.c_lflag & ECHO, 0u);

    // 0x03 is the character the Ctrl-C key sends to a terminal.
    ASSERT_EQ(::write(terminal, "\x03", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    // Echo is back on once the CLI has exited.
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
    ::close(terminal);
    // Nothing was sent to the display.
    EXPECT_EQ(CountRequests(m_lan[0], "POST /api/network"), 0u);
}

// What restore brings back, as the display's state shows it.
Json::Value Restorable(const Json::Value& state)
{
    // Copies only the settings restore brings back, so two states compare equal exactly when these
    // keys match.
    Json::Value kept;
    for (const char* key : {"name", "brightness", "colortemperature", "inputmode"}) {
        kept[key] = state[key];
    }
    kept["dimension"]["width"] = state["dimension"]["width"];
    kept["dimension"]["height"] = state["dimension"]["height"];
    // The offset is the start of the sending card's first net area.
    kept["startx"] = state["sendingcard"]["netareas"][0]["startx"];
    kept["starty"] = state["sendingcard"]["netareas"][0]["starty"];
    // The name of the playing program stands for the program setting.
    kept["playing"] = state["playing"]["name"];
    return kept;
}

// The display's HTTP requests that change something, and its FTP uploads.
std::vector<std::string> Writes(const Json::Value& journal)
{
    std::vector<std::string> writes;
    for (const Json::Value& entry : journal) {
        const std::string method = entry["method"].asString();
        // GET requests are left out. HTTP requests with other methods and FTP STORs count as
        // writes.
        if ((entry["proto"].asString() == "http" && method != "GET") || method == "STOR") {
            writes.push_back(method + " " + entry["path"].asString());
        }
    }
    return writes;
}

// Backs up three LAN displays and one routed display, then changes every setting. The dry run
// reports the differences without writing, restore brings each display back, and a second restore
// finds nothing to write.
TEST_F(CliLabTest, RestoreReturnsEveryDisplayToItsBackup)
{
    SaveProgram("Backup Show");
    const LabDisplay& player = m_lan[0];
    ASSERT_EQ(RunCli("program upload 'Backup Show' --display " + player.serial).status, 0);
    ASSERT_EQ(RunCli("program activate 'Backup Show' --display " + player.serial).status, 0);
    // 40 percent is stored as 102; the later 90 percent is 229.
    ASSERT_EQ(RunCli("set --all brightness=40 colortemp=5000 input=dvi offset=0,0").status, 0);
    std::vector<LabDisplay> fleet = m_lan;
    // The fleet is the LAN displays plus the first routed display, which is reached by address.
    fleet.push_back(m_remote.front());
    std::map<std::string, Json::Value> before;
    for (const LabDisplay& display : fleet) {
        before[display.serial] = Restorable(State(display));
    }

    TempDir dir;
    const std::string file = dir / "fleet.json";
    const std::string targets = "--all --display " + m_remote.front().addresses.front();
    const CliRun backup = RunCli("backup " + targets + " --out " + Quote(file));
    ASSERT_EQ(backup.status, 0) << ::testing::PrintToString(backup);
    EXPECT_NE(backup.out.find("4 displays written to " + file), std::string::npos) << backup.out;
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the file's owner may read or write the backup.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string text;
    CGlobalUtils::ReadFileToString(file, text);
    // The backup holds no password key.
    EXPECT_EQ(text.find("\"pass\""), std::string::npos) << text;

    // Every restorable setting changed, and the program gone.
    ASSERT_EQ(RunCli("set " + targets +
                     " name=Changed brightness=90 colortemp=3000 input=hdmi offset=5,7")
                  .status,
              0);
    ASSERT_EQ(RunCli("program delete 'Backup Show' --display " + player.serial).status, 0);
    // One display's dimension is changed directly, so restore has a dimension to write back.
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"dimension":{"width":1728,"height":972}})",
                              m_lan[1].serial));

    for (const LabDisplay& display : fleet) {
        ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
    }
    const CliRun dryRun = RunCli("restore " + Quote(file) + " --dry-run --display " +
                                 m_remote.front().addresses.front() + " --all");
    ASSERT_EQ(dryRun.status, 0) << ::testing::PrintToString(dryRun);
    // The dry run prints each difference followed by "(dry run: not written)", here 1728x972 back
    // to 1920x1080.
    EXPECT_NE(dryRun.out.find(m_lan[1].serial + " (" + m_lan[1].addresses.front() +
                              "): dimension: 1728x972 -> 1920x1080 (dry run: not written)"),
              std::string::npos)
        << dryRun.out;
    // The deleted program is reported as missing.
    EXPECT_NE(dryRun.out.find("programs: missing \"Backup Show\""), std::string::npos)
        << dryRun.out;
    for (const LabDisplay& display : fleet) {
        EXPECT_EQ(Writes(SimControlGet(m_control, "journal", display.serial)),
                  std::vector<std::string>())
            << display.serial;
        // After the dry run, brightness is still 90 percent, stored as 229.
        EXPECT_EQ(Restorable(State(display))["brightness"].asInt(), 229) << display.serial;
    }

    const CliRun restore = RunCli("restore " + Quote(file) + " --display " +
                                  m_remote.front().addresses.front() + " --all");
    ASSERT_EQ(restore.status, 0) << ::testing::PrintToString(restore);
    // Brightness goes from 229 (90 percent) back to 102 (40 percent).
    EXPECT_NE(restore.out.find("brightness: 229 -> 102: written"), std::string::npos)
        << restore.out;
    for (const LabDisplay& display : fleet) {
        // Compared as JSON text, so every kept key must match its value from before the changes.
        EXPECT_EQ(CGlobalUtils::ToJsonText(Restorable(State(display))),
                  CGlobalUtils::ToJsonText(before[display.serial]))
            << display.serial << "\n"
            << restore.out;
    }
    // Nothing differs any more: nothing is written.
    for (const LabDisplay& display : fleet) {
        ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
    }
    const CliRun again = RunCli("--json restore " + Quote(file) + " --all --display " +
                                m_remote.front().addresses.front());
    ASSERT_EQ(again.status, 0) << ::testing::PrintToString(again);
    for (const Json::Value& result : Listed(again.out)) {
        // No display has a difference left, and none received a write.
        EXPECT_EQ(result["differences"].size(), 0u) << again.out;
    }
    for (const LabDisplay& display : fleet) {
        EXPECT_EQ(Writes(SimControlGet(m_control, "journal", display.serial)),
                  std::vector<std::string>())
            << display.serial;
    }
}

// --from applies one display's backup entry to another display. Without it, a display missing from
// the backup is refused, and unreadable backups are refused with their reason.
TEST_F(CliLabTest, RestoreFromPutsOneDisplaysSettingsOnAnother)
{
    TempDir dir;
    const std::string file = dir / "one.json";
    const LabDisplay& old = m_lan[0];
    const LabDisplay& replacement = m_lan[2];
    // offset=288,0 puts the old display's start at x 288.
    ASSERT_EQ(RunCli("set --display " + old.serial +
                     " name=Entrance brightness=30 colortemp=4500 "
                     "offset=288,0")
                  .status,
              0);
    ASSERT_EQ(RunCli("backup --display " + old.serial + " --out " + Quote(file)).status, 0);
    ASSERT_EQ(RunCli("set --display " + replacement.serial + " brightness=70 offset=0,0").status,
              0);

    // The replacement is in no entry of its own.
    const CliRun own = RunCli("restore " + Quote(file) + " --display " + replacement.serial);
    // The backup holds only the old display, so the replacement has no entry of its own to restore
    // from.
    EXPECT_EQ(own.status, 1) << ::testing::PrintToString(own);
    EXPECT_NE(own.err.find("the backup holds no entry for this display"), std::string::npos)
        << own.err;

    const CliRun from = RunCli("restore " + Quote(file) + " --from " + old.serial + " --display " +
                               replacement.addresses.front());
    ASSERT_EQ(from.status, 0) << ::testing::PrintToString(from);
    const Json::Value a = Restorable(State(old));
    const Json::Value b = Restorable(State(replacement));
    // Name, brightness, colour temperature and offset are now equal on both displays.
    for (const char* key : {"name", "brightness", "colortemperature", "startx", "starty"}) {
        EXPECT_EQ(a[key], b[key]) << key;
    }
    EXPECT_EQ(b["name"].asString(), "Entrance");

    // Files that are no backup this version can read are refused, saying why.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"format":"lumadesk-display-backup","version":7,"displays":[]})",
         "format version 7, written by a newer lumadesk-cli"},
        {R"({"format":"lumadesk-display-backup","version":1,"displays":[{"sn":"A",)",
         "the backup file is damaged"},
    };
    for (const auto& [content, reason] : refused) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(file, content));
        // The refusal must come from reading the file, whatever the targets.
        const CliRun run = RunCli("restore " + Quote(file) + " --all");
        EXPECT_EQ(run.status, 1) << ::testing::PrintToString(run);
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    }
}

// Network settings are written back only when restore is given --network.
TEST_F(CliLabTest, NetworkSettingsAreRestoredOnlyWithNetwork)
{
    TempDir dir;
    const std::string file = dir / "network.json";
    const LabDisplay& display = m_lan[2];
    const std::string ip = display.addresses.front();
    ASSERT_EQ(
        RunCli("network --display " + ip + " --static " + ip + " 255.255.252.0 10.77.0.1").status,
        0);
    const std::string saved = CGlobalUtils::ToJsonText(State(display)["network"]);
    ASSERT_EQ(RunCli("backup --display " + ip + " --out " + Quote(file)).status, 0);
    ASSERT_EQ(
        RunCli("network --display " + ip + " --static " + ip + " 255.255.255.0 10.77.0.1").status,
        0);
    const std::string changed = CGlobalUtils::ToJsonText(State(display)["network"]);
    ASSERT_NE(changed, saved);

    ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
    const CliRun plain = RunCli("restore " + Quote(file) + " --display " + ip);
    ASSERT_EQ(plain.status, 0) << ::testing::PrintToString(plain);
    // Without --network there is no network line and no POST, and the changed settings stay.
    EXPECT_EQ(plain.out.find("network:"), std::string::npos) << plain.out;
    EXPECT_EQ(CountRequests(display, "POST /api/network"), 0u);
    EXPECT_EQ(CGlobalUtils::ToJsonText(State(display)["network"]), changed);

    const CliRun network = RunCli("restore " + Quote(file) + " --network --display " + ip);
    ASSERT_EQ(network.status, 0) << ::testing::PrintToString(network);
    EXPECT_NE(network.out.find("network: lan-static " + ip +
                               "/255.255.255.0 via 10.77.0.1 -> "
                               "lan-static " +
                               ip + "/255.255.252.0 via 10.77.0.1"),
              std::string::npos)
        << network.out;
    EXPECT_EQ(CountRequests(display, "POST /api/network"), 1u);
    EXPECT_EQ(CGlobalUtils::ToJsonText(State(display)["network"]), saved);
}

// The backup file as restore reads it, edited by hand.
Json::Value ReadBackup(const std::string& path)
{
    // A parse failure is reported, and an empty value is returned.
    std::string text;
    CGlobalUtils::ReadFileToString(path, text);
    Json::Value root;
    EXPECT_TRUE(CGlobalUtils::ParseJson(text, root)) << text;
    return root;
}

// A hand edit that puts a value out of range makes restore refuse the whole file, naming the key
// and the display's serial, before any request is sent.
TEST_F(CliLabTest, EditedBackupsAreRefusedWithTheirSerialAndKeyBeforeAnythingIsSent)
{
    TempDir dir;
    const std::string file = dir / "fleet.json";
    const LabDisplay& display = m_lan[0];
    const std::string ip = display.addresses.front();
    ASSERT_EQ(RunCli("backup --display " + ip + " --out " + Quote(file)).status, 0);
    const Json::Value saved = ReadBackup(file);
    // Each case copies the saved backup, edits its first display entry and writes it out as styled
    // JSON.
    const auto edited = [&saved](const std::function<void(Json::Value&)>& edit) {
        Json::Value root = saved;
        edit(root["displays"][0]);
        return root.toStyledString();
    };
    // Turns the first network entry whose kind starts with "lan" into a valid static setting and
    // returns it, so a case can spoil one field. Without such an entry, the first network entry is
    // returned.
    const auto lan = [](Json::Value& entry) -> Json::Value& {
        for (Json::Value& n : entry["network"]) {
            if (n["kind"].asString().starts_with("lan")) {
                n["kind"] = "lan-static";
                n["enabled"] = true;
                n["ip"] = "10.77.0.50";
                n["mask"] = "255.255.255.0";
                n["gateway"] = "10.77.0.1";
                return n;
            }
        }
        return entry["network"][0];
    };
    const struct
    {
        std::string what;
        std::string text;
        std::string key;
    } cases[] = {
        {"fixed address", edited([&](Json::Value& e) { lan(e)["ip"] = "not-an-ip"; }), "\"ip\""},
        {"mask", edited([&](Json::Value& e) { lan(e)["mask"] = "x"; }), "\"mask\""},
        {"mask with holes", edited([&](Json::Value& e) { lan(e)["mask"] = "255.0.255.0"; }),
         "is not a network mask"},
        {"gateway", edited([&](Json::Value& e) { lan(e)["gateway"] = "gateway"; }), "\"gateway\""},
        {"colour temperature", edited([](Json::Value& e) { e["colorTemp"] = 1000; }),
         "\"colorTemp\""},
        {"name", edited([](Json::Value& e) { e["name"] = std::string(300, 'n'); }), "\"name\""},
        {"dimension", edited([](Json::Value& e) {
             // A dimension of 65535 by 65535 is expected to be refused.
             e["dimension"]["width"] = 65535;
             e["dimension"]["height"] = 65535;
         }),
         "\"dimension\""},
        {"offset", edited([](Json::Value& e) {
             e["offset"]["x"] = 65535;
             e["offset"]["y"] = 65535;
         }),
         "\"offset\""},
        {"trailing text", saved.toStyledString() + "{\"displays\": []}\n", "nothing after it"},
    };
    // restore runs with --network, so the network fields are checked too.
    for (const auto& c : cases) {
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(file, c.text));
        ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
        const CliRun run = RunCli("restore " + Quote(file) + " --network --display " + ip);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << ::testing::PrintToString(run);
        EXPECT_NE(run.err.find("the backup file is damaged"), std::string::npos) << c.what << "\n"
                                                                                 << run.err;
        EXPECT_NE(run.err.find(c.key), std::string::npos) << c.what << "\n" << run.err;
        // The trailing-text case has no faulty display entry, so its message need not name the
        // serial.
        if (c.what != "trailing text") {
            EXPECT_NE(run.err.find("the display " + display.serial), std::string::npos)
                << c.what << "\n"
                << run.err;
        }
        // No case wrote anything to the display.
        EXPECT_EQ(Writes(SimControlGet(m_control, "journal", display.serial)),
                  std::vector<std::string>())
            << c.what;
    }
    // The dimension is still 1920 wide.
    EXPECT_EQ(State(display)["dimension"]["width"].asInt(), 1920);
}

// Restore writes an offset at the display's maximum together with the dimension that allows it,
// and reports both as written.
TEST_F(CliLabTest, RestoreWritesTheDimensionAndOffsetOfTheDisplaysMaximum)
{
    TempDir dir;
    const std::string file = dir / "max.json";
    const LabDisplay& display = m_lan[1];
    const std::string ip = display.addresses.front();
    // A short restart after the dimension write keeps the test quick.
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"reboot_ms": 500})", display.serial));
    ASSERT_EQ(RunCli("set --display " + ip + " offset=0,0").status, 0);
    ASSERT_EQ(RunCli("backup --display " + ip + " --out " + Quote(file)).status, 0);
    Json::Value root = ReadBackup(file);
    // The page of every lab display gives 1920 x 1080.
    root["displays"][0]["offset"]["x"] = 1920;
    root["displays"][0]["offset"]["y"] = 1080;
    // The edited file is written back. Lowering the dimension to 1728x972 then makes both keys
    // differ from the backup.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(file, root.toStyledString()));
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"dimension":{"width":1728,"height":972}})",
                              display.serial));

    const CliRun run = RunCli("--json restore " + Quote(file) + " --display " + ip);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    const Json::Value results = Listed(run.out);
    std::map<std::string, bool> written;
    for (const Json::Value& d : results[0]["differences"]) {
        written[d["key"].asString()] = d["written"].asBool();
    }
    // Exactly these two keys differ, and both were written.
    EXPECT_EQ(written, (std::map<std::string, bool>{{"offset", true}, {"dimension", true}}))
        << run.out;
    const Json::Value state = Restorable(State(display));
    EXPECT_EQ(state["startx"].asInt(), 1920);
    EXPECT_EQ(state["starty"].asInt(), 1080);
    EXPECT_EQ(state["dimension"]["width"].asInt(), 1920);
    EXPECT_EQ(state["dimension"]["height"].asInt(), 1080);
    // The offset is set back to 0,0 for later tests.
    EXPECT_EQ(RunCli("set --display " + ip + " offset=0,0").status, 0);
}

// --out refuses a FIFO, a device and a symbolic link before any display is read, leaving the link
// and its target as they were. "-" writes to standard output, which --json cannot share.
TEST_F(CliLabTest, BackupOutTakesOnlyARegularFileOrStandardOutput)
{
    TempDir dir;
    const std::string ip = m_lan[0].addresses.front();
    const std::string kept = dir / "kept.json";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(kept, "keep me"));
    std::filesystem::create_symlink(kept, dir / "link.json");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::pair<std::string, std::string> refused[] = {
        {dir / "fifo", "it is a FIFO"},
        {"/dev/null", "it is a device"},
        {dir / "link.json", "it is a symbolic link"},
    };
    for (const auto& [path, reason] : refused) {
        ASSERT_TRUE(ClearSimJournal(m_control, m_lan[0].serial));
        const CliRun run = RunCli("backup --display " + ip + " --out " + Quote(path));
        EXPECT_EQ(run.status, 1) << path << "\n" << ::testing::PrintToString(run);
        EXPECT_NE(run.err.find("the backup is not written to " + path + ": " + reason),
                  std::string::npos)
            << run.err;
        // Refused before any display is read.
        EXPECT_TRUE(Requests(m_lan[0]).empty()) << path;
    }
    // The link is still there, and its target is untouched.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
    std::string text;
    CGlobalUtils::ReadFileToString(kept, text);
    EXPECT_EQ(text, "keep me");

    // "--out -" puts the backup document on standard output and the count on standard error.
    const CliRun out = RunCli("backup --display " + ip + " --display " +
                              m_remote[0].addresses.front() + " --out -");
    ASSERT_EQ(out.status, 0) << ::testing::PrintToString(out);
    const Json::Value backup = ParseJson(out.out);
    ASSERT_EQ(backup["displays"].size(), 2u) << out.out;
    EXPECT_EQ(backup["displays"][0]["sn"].asString(), m_lan[0].serial);
    EXPECT_NE(out.err.find("2 displays written to standard output"), std::string::npos) << out.err;
    const CliRun json = RunCli("--json backup --display " + ip + " --out -");
    // --json with --out - is a usage error, status 2: the result document and the backup would
    // both need standard output.
    EXPECT_EQ(json.status, 2) << ::testing::PrintToString(json);
}

// SIGINT while the display restarts after the dimension write. The run exits 130 and lists what
// was written before it, without claiming the dimension.
TEST_F(CliLabTest, AnInterruptedRestoreListsWhatWasWrittenBeforeIt)
{
    TempDir dir;
    const std::string file = dir / "one.json";
    const LabDisplay& display = m_lan[0];
    const std::string ip = display.addresses.front();
    ASSERT_EQ(RunCli("set --display " + ip + " brightness=40 colortemp=5000").status, 0);
    ASSERT_EQ(RunCli("backup --display " + ip + " --out " + Quote(file)).status, 0);
    ASSERT_EQ(RunCli("set --display " + ip + " name=Moved brightness=90 colortemp=3000").status, 0);
    // The restart after the dimension lasts long enough to be interrupted.
    ASSERT_TRUE(SimControlPut(m_control, "state",
                              R"({"reboot_ms": 6000, "dimension":{"width":1728,"height":972}})",
                              display.serial));
    // The journal is cleared, so the dimension PUT counted below is the one from restore.
    ASSERT_TRUE(ClearSimJournal(m_control, display.serial));

    BackgroundCli restore({"restore", file, "--display", ip});
    ASSERT_TRUE(restore.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 s for the dimension request, then signals during the 6 s restart.
    while (CountRequests(display, "PUT /api/dimension") == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(CountRequests(display, "PUT /api/dimension"), 1u);
    const CliRun run = restore.Signal(SIGINT);
    EXPECT_EQ(run.status, 130) << ::testing::PrintToString(run);
    const std::string label = display.serial + " (" + ip + "): ";
    for (const std::string& line :
         {label + "name: Moved -> " + display.name + ": written",
          label + "brightness: 229 -> 102: written", label + "colortemp: 3000 -> 5000: written",
          label + "interrupted"}) {
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
    }
    // The dimension is not reported as written.
    EXPECT_EQ(run.out.find("dimension: 1728x972 -> 1920x1080: written"), std::string::npos)
        << run.out;
    // The display's HTTP comes back after its restart, and its restart delay is then set to 3000
    // ms.
    EXPECT_TRUE(WaitForHttp(display, true));
    EXPECT_TRUE(SimControlPut(m_control, "state", R"({"reboot_ms": 3000})", display.serial));
}

// When two addresses answer with one serial, backup and info name both, handle at most one and
// exit 1; the backup leaves that serial out.
TEST_F(CliLabTest, TwoAddressesWithOneSerialAreListedAndFailTheRun)
{
    const LabDisplay& real = m_lan[0];
    const LabDisplay& twin = m_lan[1];
    const std::string a = real.addresses.front();
    const std::string b = twin.addresses.front();
    ASSERT_TRUE(
        SimControlPut(m_control, "faults", R"({"serial": ")" + real.serial + R"("})", twin.serial));
    TempDir dir;
    const std::string file = dir / "site.json";
    const std::string commands[] = {
        "backup --display " + a + " --display " + b + " --display " + m_lan[2].serial + " --out " +
            Quote(file),
        "info --scan 10.77.0.8/29",
        "info --all",
    };
    // The twins are met three ways: by address, by scan range and by discovery.
    for (const std::string& command : commands) {
        const CliRun run = RunCli(command);
        EXPECT_EQ(run.status, 1) << command << "\n" << ::testing::PrintToString(run);
        for (const std::string& text :
             {real.serial + " (" + a + "): the serial " + real.serial + " also answers at " + b +
                  ": two displays answer with one serial",
              real.serial + " (" + b + "): not handled: the serial " + real.serial +
                  " also answers at " + a}) {
            // Either address may be the one handled.
            std::string swapped = text;
            // swapped is the same text with the two addresses exchanged, since either one may be
            // the address handled.
            const size_t first = swapped.find(a);
            const size_t second = swapped.find(b);
            swapped.replace(second, b.size(), a).replace(first, a.size(), b);
            EXPECT_TRUE(run.err.find(text) != std::string::npos ||
                        run.err.find(swapped) != std::string::npos)
                << command << "\n"
                << text << "\n"
                << run.err;
        }
    }
    // Neither display of that serial is in the backup.
    const Json::Value backup = ReadBackup(file);
    // Only m_lan[2] is in the backup.
    ASSERT_EQ(backup["displays"].size(), 1u) << backup.toStyledString();
    EXPECT_EQ(backup["displays"][0]["sn"].asString(), m_lan[2].serial);
}

// Restore with no targets reaches routed displays at the addresses recorded in the backup, and
// refuses an address that now answers with another serial.
TEST_F(CliLabTest, RestoreWithoutTargetsFindsRoutedDisplaysWhereTheyWereBackedUp)
{
    TempDir dir;
    const std::string file = dir / "site.json";
    std::string targets = "--all";
    for (const LabDisplay& display : m_remote) {
        targets += " --display " + display.addresses.front();
    }
    ASSERT_EQ(RunCli("set " + targets + " brightness=40").status, 0);
    const CliRun backup = RunCli("backup " + targets + " --out " + Quote(file));
    ASSERT_EQ(backup.status, 0) << ::testing::PrintToString(backup);
    ASSERT_EQ(RunCli("set " + targets + " brightness=90").status, 0);

    // With no targets, the backup's addresses lead to all six displays.
    const CliRun restore = RunCli("restore " + Quote(file));
    ASSERT_EQ(restore.status, 0) << ::testing::PrintToString(restore);
    for (const LabDisplay& display : Displays()) {
        // 40 percent again, stored as 102, on every display.
        EXPECT_EQ(State(display)["brightness"].asInt(), 102) << display.serial;
    }
    EXPECT_NE(restore.out.find(m_remote[0].serial + " (" + m_remote[0].addresses.front() +
                               "): brightness: 229 -> 102: written"),
              std::string::npos)
        << restore.out;

    // An address that now holds another display is not restored as this one.
    Json::Value root = ReadBackup(file);
    for (Json::Value& entry : root["displays"]) {
        if (entry["sn"].asString() == m_remote[0].serial) {
            // m_remote[0]'s entry is pointed at m_remote[1]'s address, where a different serial
            // answers.
            entry["ip"] = m_remote[1].addresses.front();
        }
    }
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(file, root.toStyledString()));
    ASSERT_TRUE(ClearSimJournal(m_control, m_remote[1].serial));
    const CliRun moved = RunCli("restore " + Quote(file));
    EXPECT_EQ(moved.status, 1) << ::testing::PrintToString(moved);
    EXPECT_NE(
        moved.err.find(m_remote[1].addresses.front() + " is now the display " + m_remote[1].serial),
        std::string::npos)
        << moved.err;
}

// program create builds a library program from a picture and a video. Uploaded and activated, it
// plays complete with its duration; then the editor's checks refuse bad input.
TEST_F(CliLabTest, ACreatedProgramPlaysCompleteAfterUploadAndActivate)
{
    const std::string picture = m_files / "front poster.png";
    const std::string video = m_files / "loop.mp4";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(picture, std::string("\x89PNG\r\n\x1a\n-art", 12)));
    // An MP4 starts with its file-type box.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(video, std::string("\0\0\0\x20"
                                                                   "ftypisom",
                                                                   12) +
                                                           std::string(120000, 'v')));
    // --width 576 together with the target's height gives "576 x 972". --duration 8 is in seconds
    // and shows up as "8000" below.
    const CliRun create = RunCli("program create 'Made Here' " + Quote(picture) + " " +
                                 Quote(video) + " --duration 8 --target LTX560-1.9 --width 576");
    ASSERT_EQ(create.status, 0) << ::testing::PrintToString(create);
    ProgramInfo program;
    ASSERT_TRUE(CProgramInterface::FindProgram("Made Here", program).Ok());
    EXPECT_EQ(program.resolution, "576 x 972");
    ASSERT_EQ(program.items.size(), 2u);
    // The space in "front poster.png" becomes an underscore in the item path.
    EXPECT_EQ(program.items[0].path, "front_poster.png");
    EXPECT_EQ(program.items[0].type, PROGRAM_ITEM_PICTURE);
    EXPECT_EQ(program.items[1].type, PROGRAM_ITEM_VIDEO);

    const LabDisplay& display = m_lan[1];
    ASSERT_EQ(RunCli("program upload 'Made Here' --display " + display.serial).status, 0);
    const CliRun activate = RunCli("program activate 'Made Here' --display " + display.serial);
    ASSERT_EQ(activate.status, 0) << ::testing::PrintToString(activate);
    const Json::Value state = State(display);
    EXPECT_EQ(state["playing"]["name"].asString(), "Made Here.vsn");
    bool complete = false;
    // The display's LAN program list must hold the program marked complete.
    for (const Json::Value& entry : state["programs"]["lan"]) {
        complete =
            complete || (entry["name"].asString() == "Made Here.vsn" && entry["complete"].asBool());
    }
    EXPECT_TRUE(complete) << CGlobalUtils::ToJsonText(state["programs"]);
    // The 8-second duration reaches the shown program text as 8000, which is milliseconds.
    EXPECT_NE(state["shown"]["text"].asString().find("\"Duration\":\"8000\""), std::string::npos)
        << state["shown"]["text"].asString();

    // The editor's checks, with its messages.
    const std::string notPicture = m_files / "notes.png";
    // A .png file that holds plain text is refused as unreadable.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(notPicture, "just text"));
    const std::vector<std::tuple<std::string, int, std::string>> refused = {
        {"'Made Here' " + Quote(picture), 1,
         "Program Name is already taken, Please use a different name."},
        {"'  ' " + Quote(picture), 1, "Program Name cannot be empty."},
        {"Other " + Quote(notPicture), 1,
         "The file \"notes.png\" is not a picture that can be read."},
        {"Other " + Quote(m_files / "readme.txt"), 1, "is neither a picture"},
        {"Other " + Quote(picture) + " --target LTX999", 2, "unknown target"},
        {"Other " + Quote(picture) + " --width 300", 2, "288, 576, 864, 1152, 1440 or 1728"},
    };
    // Each refusal prints the editor's message. Argument errors exit 2 and content errors exit 1.
    for (const auto& [arguments, status, message] : refused) {
        const CliRun run = RunCli("program create " + arguments);
        EXPECT_EQ(run.status, status) << arguments << ::testing::PrintToString(run);
        EXPECT_NE(run.err.find(message), std::string::npos) << arguments << ": " << run.err;
    }
    // FindProgram still returns Ok for "Other", but with an empty name: no such program was made.
    ASSERT_TRUE(CProgramInterface::FindProgram("Other", program).Ok());
    EXPECT_TRUE(program.name.empty());
}

// group create stores a group the other commands can use. Uploads and settings reach its members,
// the store's rules refuse bad edits, and members can be added, removed, renamed, shown, listed
// and deleted.
TEST_F(CliLabTest, AGroupMadeHereTakesUploadsAndSettings)
{
    std::filesystem::remove(CGroupStore::FilePath());
    SaveProgram("Group Show");
    // Members may be named by serial or by address; each is stored with both.
    const CliRun create = RunCli("group create Foyer --display " + m_lan[0].serial + " --display " +
                                 m_lan[1].addresses.front());
    ASSERT_EQ(create.status, 0) << ::testing::PrintToString(create);
    const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
    ASSERT_EQ(stored.size(), 1u);
    const GroupItem& group = stored.begin()->second;
    EXPECT_EQ(group.name, "Foyer");
    EXPECT_EQ(group.model, "Group");
    EXPECT_EQ(group.type, DEVICE_TYPE_GROUP);
    ASSERT_EQ(group.devices.size(), 2u);
    EXPECT_EQ(group.devices[0].sn, m_lan[0].serial);
    EXPECT_EQ(group.devices[1].sn, m_lan[1].serial);
    EXPECT_EQ(group.devices[1].ip, m_lan[1].addresses.front());

    ASSERT_EQ(RunCli("program upload 'Group Show' --group Foyer").status, 0);
    const CliRun set = RunCli("set --group Foyer brightness=30 'program=Group Show'");
    ASSERT_EQ(set.status, 0) << ::testing::PrintToString(set);
    for (const LabDisplay& display : {m_lan[0], m_lan[1]}) {
        // 30 percent is 76 on both members.
        EXPECT_EQ(State(display)["brightness"].asInt(), 76) << display.serial;
        EXPECT_EQ(State(display)["playing"]["name"].asString(), "Group Show.vsn");
    }
    // The group stores the program because both members took it.
    EXPECT_EQ(CGroupStore::LoadGroups().at(group.sn).program, "Group Show");

    // The store's rules: one group per display, a name used once, two members.
    const std::vector<std::tuple<std::string, int, std::string>> refused = {
        {"group create Other --display " + m_lan[1].serial + " --display " + m_lan[2].serial, 1,
         "is a member of the group \"Foyer\" already"},
        {"group create Foyer --display " + m_lan[2].serial, 1, "is stored already"},
        {"group create Alone --display " + m_lan[2].serial, 1, "at least two displays"},
        {"group remove Foyer --display " + m_lan[0].serial, 2, "at least two displays"},
        {"group add Nowhere --display " + m_lan[2].serial, 2, "no stored group"},
    };
    // None of the refused commands changed the store: it still holds one group.
    for (const auto& [arguments, status, message] : refused) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, status) << arguments << ::testing::PrintToString(run);
        EXPECT_NE(run.err.find(message), std::string::npos) << arguments << ": " << run.err;
    }
    EXPECT_EQ(CGroupStore::LoadGroups().size(), 1u);

    ASSERT_EQ(RunCli("group add Foyer --display " + m_lan[2].serial).status, 0);
    // Members are named as stored, without regard to case.
    std::string lower = m_lan[0].serial;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Removing by the lower-case serial matches the stored member.
    ASSERT_EQ(RunCli("group remove Foyer --display " + lower).status, 0);
    ASSERT_EQ(RunCli("group rename Foyer 'Main Hall'").status, 0);
    const CliRun show = RunCli("--json group show 'Main Hall'");
    ASSERT_EQ(show.status, 0) << ::testing::PrintToString(show);
    const Json::Value shown = ParseJson(show.out);
    EXPECT_EQ(shown["sn"].asString(), group.sn);
    ASSERT_EQ(shown["members"].size(), 2u) << show.out;
    // After adding m_lan[2] and removing m_lan[0], the members are m_lan[1] and then m_lan[2].
    EXPECT_EQ(shown["members"][0]["sn"].asString(), m_lan[1].serial);
    EXPECT_EQ(shown["members"][1]["sn"].asString(), m_lan[2].serial);
    // The stored brightness is shown as the percentage that was set.
    EXPECT_EQ(shown["brightnessPercent"].asInt(), 30);

    const CliRun list = RunCli("group list");
    // group list prints serial, name, kind and member count, separated by tabs.
    EXPECT_EQ(list.out, group.sn + "\tMain Hall\tgroup\t2 displays\n");
    ASSERT_EQ(RunCli("group delete 'Main Hall'").status, 0);
    EXPECT_TRUE(CGroupStore::LoadGroups().empty());
}

// cascade create sets up each member as its slice of one canvas: offsets side by side, a shared
// brightness and colour temperature, and the first member on DVI showing a test program. The
// stored serial starts with 'C'.
TEST_F(CliLabTest, CascadeCreateGivesEachMemberTheWizardsSlice)
{
    std::filesystem::remove(CGroupStore::FilePath());
    const LabDisplay& left = m_lan[2];
    const LabDisplay& right = m_lan[0];
    // Both displays start with values the cascade must override.
    ASSERT_EQ(RunCli("set --display " + left.serial + " --display " + right.serial +
                     " brightness=90 input=hdmi offset=5,5")
                  .status,
              0);
    const CliRun create = RunCli("cascade create Wall --display " + left.serial + " --display " +
                                 right.addresses.front());
    ASSERT_EQ(create.status, 0) << ::testing::PrintToString(create);

    const Json::Value first = State(left);
    const Json::Value second = State(right);
    EXPECT_EQ(first["sendingcard"]["netareas"][0]["startx"].asInt(), 0);
    // The second member starts 288 pixels to the right of the first.
    EXPECT_EQ(second["sendingcard"]["netareas"][0]["startx"].asInt(), 288);
    for (const Json::Value* state : {&first, &second}) {
        EXPECT_EQ((*state)["sendingcard"]["netareas"][0]["starty"].asInt(), 0);
        // On this raw scale 100 percent would be 255.
        EXPECT_EQ((*state)["brightness"].asInt(), 20);
        EXPECT_EQ((*state)["colortemperature"].asInt(), 6500);
    }
    EXPECT_EQ(first["inputmode"].asString(), "dvi");
    // The first member shows the system test program.
    EXPECT_EQ(first["shown"]["name"].asString(), "$SYS$TEST_MODE.vsn");
    // The second member keeps its own input.
    EXPECT_EQ(second["inputmode"].asString(), "hdmi");

    const std::map<std::string, GroupItem> stored = CGroupStore::LoadGroups();
    ASSERT_EQ(stored.size(), 1u);
    const GroupItem& cascade = stored.begin()->second;
    EXPECT_EQ(cascade.sn.front(), 'C');
    EXPECT_EQ(cascade.model, "Cascade");
    EXPECT_EQ(cascade.priotize_hdmi, 1);
    ASSERT_EQ(cascade.devices.size(), 2u);
    EXPECT_EQ(cascade.devices[0].sn, left.serial);
    EXPECT_EQ(cascade.devices[1].sn, right.serial);

    // A canvas too narrow for the row is refused with the window's figures.
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"dimension":{"width":500,"height":972}})",
                              m_lan[1].serial));
    // Two members need a canvas of at least 576 x 972, twice 288 wide, so a canvas 500 wide is
    // refused.
    const CliRun narrow = RunCli("cascade create Narrow --display " + m_lan[1].serial +
                                 " --display " + m_remote.front().addresses.front());
    EXPECT_EQ(narrow.status, 1) << ::testing::PrintToString(narrow);
    EXPECT_NE(narrow.err.find("at least 576 x 972"), std::string::npos) << narrow.err;
    // The canvas is set back for later tests.
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"dimension":{"width":1920,"height":1080}})",
                              m_lan[1].serial));

    // Dismissing puts each member back to its own picture.
    ASSERT_EQ(RunCli("group delete Wall").status, 0);
    // Deleting the cascade puts the second member's start back to 0.
    EXPECT_EQ(State(right)["sendingcard"]["netareas"][0]["startx"].asInt(), 0);
    EXPECT_TRUE(CGroupStore::LoadGroups().empty());
}

} // namespace

// scan reads every address in a routed range and finds the three routed displays, and that list
// feeds set. Name and model filters narrow it, and a filter matching nothing fails.
TEST_F(CliLabTest, AScanFindsTheDisplaysOfARoutedRangeAndFeedsSet)
{
    // No broadcast reaches 10.78.0.0: only reading each address finds them.
    const CliRun scan = RunCli("--json scan 10.78.0.0/24");
    ASSERT_EQ(scan.status, 0) << ::testing::PrintToString(scan);
    const Json::Value found = Listed(scan.out);
    ASSERT_EQ(found.size(), m_remote.size()) << scan.out;
    std::string expectedText;
    for (size_t i = 0; i < m_remote.size(); ++i) {
        // Records come in address order, which matches m_remote.
        const Json::Value& record = found[static_cast<Json::ArrayIndex>(i)];
        EXPECT_EQ(record["sn"].asString(), m_remote[i].serial);
        EXPECT_EQ(record["ip"].asString(), m_remote[i].addresses.front());
        EXPECT_EQ(record["name"].asString(), m_remote[i].name);
        EXPECT_EQ(record["connection"].asString(), "network");
        expectedText += m_remote[i].serial + "\t" + m_remote[i].name + "\tLumatile1.9\t" +
                        m_remote[i].addresses.front() + "\tnetwork\n";
    }
    const CliRun text = RunCli("scan 10.78.0.0/24");
    EXPECT_EQ(text.status, 0) << ::testing::PrintToString(text);
    EXPECT_EQ(text.out, expectedText);

    const CliRun set = RunCli("set --scan 10.78.0.0/24 brightness=20");
    ASSERT_EQ(set.status, 0) << ::testing::PrintToString(set);
    std::string expectedSet;
    for (const LabDisplay& display : m_remote) {
        // 20 percent is 51 on each display.
        EXPECT_EQ(State(display)["brightness"].asInt(), 51) << display.serial;
        expectedSet += display.serial + " (" + display.addresses.front() + "): brightness=20: ok\n";
    }
    // In the order of the addresses, whichever display answered first.
    EXPECT_EQ(set.out, expectedSet);

    // Filters narrow the list: a name pattern in any case, a model.
    const CliRun named = RunCli("--json set --scan 10.78.0.0/24 --name '*TE 2' brightness=60");
    // '*TE 2' matches "Remote 2" regardless of case, so only that display goes to 60 percent
    // (153); the others keep 51.
    ASSERT_EQ(named.status, 0) << ::testing::PrintToString(named);
    ASSERT_EQ(Listed(named.out).size(), 1u) << named.out;
    for (const LabDisplay& display : m_remote) {
        EXPECT_EQ(State(display)["brightness"].asInt(), display.name == "Remote 2" ? 153 : 51)
            << display.serial;
    }
    // The model filter also ignores case: lumatile1.9 matches Lumatile1.9, and 70 percent is 178.
    const CliRun model = RunCli("set --scan 10.78.0.0/24 --model lumatile1.9 brightness=70");
    EXPECT_EQ(model.status, 0) << ::testing::PrintToString(model);
    EXPECT_EQ(State(m_remote[0])["brightness"].asInt(), 178);
    for (const LabDisplay& display : m_remote) {
        ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
    }
    // No model matches, so the run exits 1, and the cleared journals show no brightness PUT.
    const CliRun none = RunCli("set --scan 10.78.0.0/24 --model Other brightness=10");
    EXPECT_EQ(none.status, 1) << ::testing::PrintToString(none);
    EXPECT_NE(none.err.find("no display found"), std::string::npos) << none.err;
    for (const LabDisplay& display : m_remote) {
        EXPECT_EQ(CountRequests(display, "PUT /api/brightness "), 0u) << display.serial;
    }
}

// Bad ranges and bad targets files are usage errors, found and reported before any display is
// contacted.
TEST_F(CliLabTest, RangesAndTargetsFilesAreCheckedBeforeAnythingIsSent)
{
    const std::string bad = m_files / "site.txt";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(bad, "# site\n" + m_remote[0].addresses.front() +
                                                         "\n10.78.0.300\n"));
    const struct
    {
        std::string arguments;
        std::string error;
    } cases[] = {
        {"scan 10.0.0.0/8",
         "\"10.0.0.0/8\" holds more than 4096 addresses: scan it in parts of /20 or smaller"},
        {"set --scan 10.78.0.0/33 brightness=5",
         "\"10.78.0.0/33\" has no prefix length from 0 to 32 after the '/'"},
        {"set --targets-file " + Quote(bad) + " brightness=5",
         bad + ":3: \"10.78.0.300\" is not an IPv4 address"},
        {"set --targets-file /dev/null brightness=5",
         "the targets file /dev/null is not a regular file"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        // Status 2, with the whole error line matched exactly.
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << ::testing::PrintToString(run);
        EXPECT_EQ(run.err, "lumadesk-cli: " + c.error + "\n") << c.arguments;
    }
    for (const LabDisplay& display : Displays()) {
        // No display received any PUT.
        EXPECT_EQ(CountRequests(display, "PUT "), 0u) << display.serial;
    }
}

// identify shows the identity program, with name and serial, on routed and LAN displays alike.
// test-pattern and clock= check their arguments before sending anything, and clock=now takes this
// computer's time.
TEST_F(CliLabTest, IdentifyTestPatternAndClockLandOnTheDisplays)
{
    const LabDisplay& remote = m_remote[0];
    const LabDisplay& lan = m_lan[0];
    const CliRun identify =
        RunCli("identify --display " + remote.addresses.front() + " --display " + lan.serial);
    ASSERT_EQ(identify.status, 0) << ::testing::PrintToString(identify);
    for (const LabDisplay& display : {remote, lan}) {
        const Json::Value state = State(display);
        // As the panel shows it: DVI, no offset, the name above the serial.
        EXPECT_EQ(state["inputmode"].asString(), "dvi") << display.serial;
        // The shown text must equal BuildIdentityProgramJson of the name, a newline and the
        // serial.
        EXPECT_EQ(state["playing"]["name"].asString(), "$SYS$DEVICE_IDENTITY.vsn");
        EXPECT_EQ(state["shown"]["text"].asString(),
                  CProgramTexts::BuildIdentityProgramJson(display.name + "\n" + display.serial));
        // Exactly one PUT to the sending card per display.
        EXPECT_EQ(CountRequests(display, "PUT /api/sendingcard "), 1u) << display.serial;
    }

    const CliRun red = RunCli("--json test-pattern red --display " + lan.addresses.front());
    ASSERT_EQ(red.status, 0) << ::testing::PrintToString(red);
    EXPECT_EQ(State(lan)["shown"]["text"].asString(),
              CProgramTexts::BuildTestModeProgramJson("$SYS$RED"));
    // The identity screen is a system program: nothing the user played.
    EXPECT_TRUE(Listed(red.out)[0]["wasPlaying"].isNull()) << red.out;
    // The journal is cleared, so the argument errors below can be shown to send nothing.
    ASSERT_TRUE(ClearSimJournal(m_control, lan.serial));
    const struct
    {
        std::string arguments;
        int status;
        std::string error;
    } offCases[] = {
        {"test-pattern off --display " + lan.serial, 2,
         "lumadesk-cli: test-pattern off needs --program NAME: the program to play again\n"},
        {"test-pattern purple --display " + lan.serial, 2, ""},
        {"set clock=tomorrow --display " + lan.serial, 2,
         "lumadesk-cli: clock= takes now (the computer's clock)\n"},
    };
    // Each case must exit 2; "purple" is checked by its status only.
    for (const auto& c : offCases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << ::testing::PrintToString(run);
        if (!c.error.empty()) {
            EXPECT_EQ(run.err, c.error) << c.arguments;
        }
    }
    // None of the refused runs sent a request.
    EXPECT_TRUE(Requests(lan).empty());
    const CliRun off = RunCli("test-pattern off --program 'No Show' --display " + lan.serial);
    EXPECT_EQ(off.status, 1) << ::testing::PrintToString(off);
    // The program to return to is checked against the display, which has none called "No Show".
    EXPECT_NE(off.err.find("the display has no program \"No Show\""), std::string::npos) << off.err;

    // Time before the run, compared below with the time the display was given.
    const auto before = std::chrono::system_clock::now();
    const CliRun clock = RunCli("set clock=now --display " + remote.addresses.front());
    ASSERT_EQ(clock.status, 0) << ::testing::PrintToString(clock);
    const Json::Value rtc = State(remote)["rtc"];
    std::tm set{};
    ASSERT_NE(strptime(rtc["time"].asString().c_str(), "%Y-%m-%d %H:%M:%S", &set), nullptr)
        << rtc["time"].asString();
    // tm_isdst -1 lets mktime work out daylight saving for the local time; 0 would treat the time
    // as standard time.
    set.tm_isdst = -1;
    const auto shown = std::chrono::system_clock::from_time_t(std::mktime(&set));
    // The display's time is within 5 seconds of when the run started.
    EXPECT_LE(std::chrono::abs(shown - before), std::chrono::seconds(5));
    EXPECT_EQ(rtc["isautotime"].asInt(), 0);
}

// A factory reset runs only with both --factory and --yes, and the hotspot password read from
// standard input must have 8 to 63 characters. Every refusal sends nothing.
TEST_F(CliLabTest, AFactoryResetRunsOnlyWithYes)
{
    const LabDisplay& display = m_remote[1];
    const std::string target = " --display " + display.addresses.front();
    const struct
    {
        std::string arguments;
        std::string input;
        std::string error;
    } refused[] = {
        {"reset --factory" + target, "hotspot-pass\n",
         "reset --factory erases the programs and settings of the displays: add --yes to run "
         "it"},
        {"reset --yes" + target, "hotspot-pass\n",
         "reset needs --factory (the only reset there is)"},
        {"reset --factory --yes" + target, "short\n",
         "the hotspot password the reset turns on needs 8 to 63 characters; nothing was sent"},
    };
    // Each refusal exits 2 with its exact message; "short" is only 5 characters long.
    for (const auto& c : refused) {
        const CliRun run = RunCli(c.arguments, c.input);
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << ::testing::PrintToString(run);
        EXPECT_EQ(run.err, "lumadesk-cli: " + c.error + "\n") << c.arguments;
    }
    // The display received no request and kept its name.
    EXPECT_TRUE(Requests(display).empty());
    EXPECT_EQ(State(display)["name"].asString(), display.name);

    // With --keep-network no input is given, and the run still succeeds.
    const CliRun reset = RunCli("--json reset --factory --yes --keep-network" + target);
    ASSERT_EQ(reset.status, 0) << ::testing::PrintToString(reset);
    // The display's own message is passed on unchanged.
    EXPECT_EQ(Listed(reset.out)[0]["message"].asString(),
              "The device has been reset to factory default state. \nPlease re-conncect the "
              "device if you lose connection to the device.")
        << reset.out;
    const Json::Value state = State(display);
    // After the reset the name is the serial and the colour temperature is 6500, and the programs
    // were cleared once.
    EXPECT_EQ(state["name"].asString(), display.serial);
    EXPECT_EQ(state["colortemperature"].asInt(), 6500);
    EXPECT_EQ(state["clears"]["clrprgms"].asInt(), 1) << CGlobalUtils::ToJsonText(state["clears"]);
}
