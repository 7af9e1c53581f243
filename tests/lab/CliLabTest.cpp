// Runs inside the lab (scripts/lab --displays 3 --remote 1): lumadesk-cli as
// a user runs it, against simulated displays, checked through the displays'
// journals and state.
#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/programs/NetworkConfigFile.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/UsbProgramExport.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/FatDrive.h"
#include "tests/common/FixtureDrives.h"
#include "tests/common/TempDir.h"
#include "tests/lab/LabDisplays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct CliRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs lumadesk-cli with the arguments (each one word for the shell) and
// the given standard input; the per-user folder is the test's.
CliRun RunCli(const std::string& arguments, const std::string& input = {},
              const std::string& binary = LUMADESK_CLI)
{
    TempDir dir;
    const std::string in = dir / "in";
    const std::string out = dir / "out";
    const std::string err = dir / "err";
    CGlobalUtils::WriteStringToFile(in, input);
    const std::string command =
        Quote(binary) + " " + arguments + " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
    CliRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    CGlobalUtils::ReadFileToString(out, run.out);
    CGlobalUtils::ReadFileToString(err, run.err);
    return run;
}

void PrintTo(const CliRun& run, std::ostream* os)
{
    *os << "status " << run.status << "\nstdout:\n" << run.out << "stderr:\n" << run.err;
}

class CliLabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const LabDisplay& display : LabDisplays()) {
            (display.serial.starts_with("LTREM") ? m_remote : m_lan).push_back(display);
        }
        ASSERT_EQ(m_lan.size(), 3u) << "run through scripts/lab --displays 3 --remote 1";
        ASSERT_EQ(m_remote.size(), 1u) << "run through scripts/lab --displays 3 --remote 1";
        m_control = m_lan.back().addresses.front();
        for (const LabDisplay& display : m_lan) {
            ASSERT_TRUE(SimControlPut(m_control, "faults", "{}", display.serial));
            ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
        }
    }

    void TearDown() override
    {
        for (const LabDisplay& display : m_lan) {
            SimControlPut(m_control, "faults", "{}", display.serial);
        }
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
        Json::Value value;
        EXPECT_TRUE(CGlobalUtils::ParseJson(text, value)) << text;
        return value;
    }

    // A library program of one picture and one video.
    void SaveProgram(const std::string& name)
    {
        const std::string picture = m_files / "poster.png";
        const std::string video = m_files / "loop.mp4";
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(picture, std::string("\x89PNG\r\n\0p", 9)));
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(video, std::string(150000, 'v')));
        std::vector<ProgramItem> entries(2);
        entries[0].path = picture;
        entries[0].type = PROGRAM_ITEM_PICTURE;
        entries[1].path = video;
        entries[1].type = PROGRAM_ITEM_VIDEO;
        const FileOpResult saved =
            CProgramInterface::SaveEditedProgram(name, 288, 972, entries, true);
        ASSERT_TRUE(saved.Ok()) << saved.error;
    }

    std::vector<LabDisplay> m_lan;
    std::vector<LabDisplay> m_remote;
    std::string m_control;
    TempDir m_files;
};

TEST_F(CliLabTest, DiscoverListsTheDisplaysTheBroadcastReaches)
{
    const CliRun run = RunCli("--json discover");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    const Json::Value records = ParseJson(run.out);
    ASSERT_TRUE(records.isArray());
    std::map<std::string, std::string> found;
    for (const Json::Value& record : records) {
        found[record["sn"].asString()] = record["ip"].asString();
        EXPECT_EQ(record["model"].asString(), "Lumatile1.9");
    }
    std::map<std::string, std::string> expected;
    for (const LabDisplay& display : m_lan) {
        expected[display.serial] = display.addresses.front();
    }
    // The routed display hears no broadcast.
    EXPECT_EQ(found, expected);

    const CliRun text = RunCli("discover");
    EXPECT_EQ(text.status, 0);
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
    const std::string copy = bin / "lumadesk-cli";
    ASSERT_TRUE(std::filesystem::copy_file(LUMADESK_CLI, copy));
    const CliRun run = RunCli("--json discover", {}, copy);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    EXPECT_EQ(ParseJson(run.out).size(), m_lan.size()) << run.out;
    EXPECT_EQ(run.err, "");
    std::string log;
    CGlobalUtils::ReadFileToString(CUserFolders::LogsFolder() + "/Lumatile.log", log);
    EXPECT_NE(log.find("Legacy serial list legacy_serials.txt not found"), std::string::npos)
        << log;
}

TEST_F(CliLabTest, AnAddressReachesADisplayOnAnotherNetwork)
{
    const LabDisplay& remote = m_remote.front();
    const CliRun run = RunCli("info --json --display " + remote.addresses.front());
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    const Json::Value info = ParseJson(run.out);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["sn"].asString(), remote.serial);
    EXPECT_EQ(info[0]["ip"].asString(), remote.addresses.front());
    EXPECT_EQ(info[0]["dimension"]["width"].asInt(), 1920);
    EXPECT_TRUE(info[0]["ok"].asBool());

    const CliRun set = RunCli("set --display " + remote.addresses.front() + " brightness=20");
    EXPECT_EQ(set.status, 0) << ::testing::PrintToString(set);
    EXPECT_EQ(SimControlGet(m_control, "state", remote.serial)["brightness"].asInt(), 51);
}

TEST_F(CliLabTest, SetAllReachesEveryDisplay)
{
    const CliRun run = RunCli("set --all brightness=50");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    std::string expectedOut;
    for (const LabDisplay& display : m_lan) {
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

TEST_F(CliLabTest, ASwitchedOffDisplayFailsTheRunAndIsNamed)
{
    const LabDisplay& off = m_lan[1];
    ASSERT_TRUE(
        SimControlPut(m_control, "faults", R"({"http":"refuse","silent":true})", off.serial));
    ASSERT_TRUE(WaitForHttp(off, false));
    std::string arguments = "set colortemp=4000 input=hdmi";
    for (const LabDisplay& display : m_lan) {
        arguments += " --display " + display.addresses.front();
    }
    const CliRun run = RunCli(arguments);
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(run);
    EXPECT_NE(run.err.find(off.addresses.front()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(m_lan[0].addresses.front()), std::string::npos) << run.err;
    for (const LabDisplay& display : {m_lan[0], m_lan[2]}) {
        EXPECT_EQ(State(display)["colortemperature"].asInt(), 4000) << display.serial;
        EXPECT_EQ(State(display)["inputmode"].asString(), "hdmi") << display.serial;
    }

    // By serial: discovery does not find it, and says so.
    const CliRun bySerial =
        RunCli("set --display " + off.serial + " --display " + m_lan[0].serial + " brightness=10");
    EXPECT_EQ(bySerial.status, 1) << ::testing::PrintToString(bySerial);
    EXPECT_NE(bySerial.err.find(off.serial + ": not found by discovery"), std::string::npos)
        << bySerial.err;
}

TEST_F(CliLabTest, UploadThenActivatePlaysTheProgram)
{
    SaveProgram("Summer Show");
    const LabDisplay& display = m_lan[0];
    const CliRun upload = RunCli("program upload 'Summer Show' --display " + display.serial);
    ASSERT_EQ(upload.status, 0) << ::testing::PrintToString(upload);
    bool complete = false;
    for (const Json::Value& program : SimControlGet(m_control, "programs", display.serial)) {
        complete = complete || (program["name"].asString() == "Summer Show.vsn" &&
                                program["complete"].asBool());
    }
    EXPECT_TRUE(complete) << CGlobalUtils::ToJsonText(
        SimControlGet(m_control, "programs", display.serial));

    // Uploading again sends no asset the display holds.
    ASSERT_TRUE(ClearSimJournal(m_control, display.serial));
    EXPECT_EQ(RunCli("program upload 'Summer Show' --display " + display.serial).status, 0);
    for (const Json::Value& entry : SimControlGet(m_control, "journal", display.serial)) {
        EXPECT_NE(entry["method"].asString(), "STOR");
    }

    const CliRun activate =
        RunCli("program activate 'Summer Show' --display " + display.addresses.front());
    ASSERT_EQ(activate.status, 0) << ::testing::PrintToString(activate);
    EXPECT_EQ(State(display)["playing"]["name"].asString(), "Summer Show.vsn");

    const CliRun list = RunCli("--json program list --display " + display.serial);
    ASSERT_EQ(list.status, 0) << ::testing::PrintToString(list);
    const Json::Value programs = ParseJson(list.out)[0]["programs"];
    ASSERT_EQ(programs.size(), 1u) << list.out;
    EXPECT_EQ(programs[0]["name"].asString(), "Summer Show");
    EXPECT_TRUE(programs[0]["playing"].asBool());

    EXPECT_EQ(RunCli("program activate 'No Such Show' --display " + display.serial).status, 1);
    EXPECT_EQ(RunCli("program upload 'No Such Show' --display " + display.serial).status, 1);
}

TEST_F(CliLabTest, CascadeTakesProgramAndInputOnItsFirstMemberOnly)
{
    GroupItem cascade;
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
    ASSERT_TRUE(SimControlPut(m_control, "state", R"({"inputmode":"dvi"})", m_lan[2].serial));

    const CliRun run = RunCli("set --group Lobby brightness=100 input=hdmi");
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    EXPECT_EQ(State(m_lan[1])["brightness"].asInt(), 255);
    EXPECT_EQ(State(m_lan[2])["brightness"].asInt(), 255);
    EXPECT_EQ(State(m_lan[1])["inputmode"].asString(), "hdmi");
    EXPECT_EQ(State(m_lan[2])["inputmode"].asString(), "dvi");
    // The cascade keeps its settings.
    const GroupItem stored = CGroupStore::LoadGroups().at(cascade.sn);
    EXPECT_EQ(stored.brightness, 255);
    EXPECT_EQ(stored.priotize_hdmi, 1);

    EXPECT_EQ(RunCli("set --group Nowhere brightness=1").status, 2);
}

TEST_F(CliLabTest, UsbExportWritesAFatDriveThatReadsBack)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FAT image needs root";
    }
    SaveProgram("Winter Show");
    TempDir dir;
    FatDrive drive(dir);
    ASSERT_TRUE(drive.Ready()) << "could not format and mount a FAT image";
    FixtureDrives mounts;
    mounts.Mount(drive.Root());
    ::setenv("LUMADESK_DRIVE_ROOT", mounts.Root().c_str(), 1);
    const CliRun run = RunCli("usb export 'Winter Show' " + Quote(drive.Root()));
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);
    drive.Unmount();
    EXPECT_TRUE(drive.Consistent());
    ASSERT_TRUE(drive.Mount());
    ProgramInfo program;
    ASSERT_TRUE(CProgramInterface::FindProgram("Winter Show", program).Ok());
    ASSERT_EQ(program.items.size(), 2u);
    std::string text;
    CGlobalUtils::ReadFileToString(drive.Root() + "/Winter Show.vsn", text);
    EXPECT_EQ(text, CUsbProgramExport::BuildVsnXml("Winter Show"));
    EXPECT_TRUE(CGlobalUtils::PathExists(drive.Root() + "/DMBConfig.cfg"));
    for (const ProgramItem& item : program.items) {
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
    EXPECT_NE(CGlobalUtils::ToJsonText(lan).find("\"isstatic\":1"), std::string::npos)
        << CGlobalUtils::ToJsonText(lan);

    // Silent after the change: the search says it did not find it.
    ASSERT_TRUE(SimControlPut(m_control, "faults", R"({"silent":true})", display.serial));
    const CliRun lost = RunCli("--json network --display " + ip + " --dhcp");
    ASSERT_EQ(lost.status, 0) << ::testing::PrintToString(lost);
    const Json::Value result = ParseJson(lost.out);
    EXPECT_TRUE(result[0]["accepted"].asBool());
    EXPECT_TRUE(result[0]["nowAt"].isNull()) << lost.out;
}

} // namespace
