// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 2): a library program's assets
// go by FTP to a simulated display, then its text by HTTP, and the display
// holds a complete program.
#include "core/net/TerminalInterface.h"

#include "core/programs/ProgramInterface.h"
#include "tests/common/TempDir.h"
#include "tests/common/UploadProgressRecorder.h"
#include "tests/lab/SimDisplayFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Fixture for uploading assets to one simulated display. MakeProgram builds a library program, the
// tests call UploadProgramAssets, and the helpers read the display's FTP journal. m_device,
// m_address, m_control and m_serial come from SimDisplayTest. Tests that seed files on the display
// clear the journal afterwards, so only the upload under test is counted.
class AssetUploadLabTest : public SimDisplayTest
{
protected:
    // A library program of a picture, a picture with an upper-case extension
    // and a video big enough to go in several chunks.
    ProgramInfo MakeProgram(const std::string& name)
    {
        // The source files go into m_files, which is this test's own temporary folder.
        // SaveEditedProgram copies them into the library, and the upload reads those copies (see
        // AssetPath), not these paths.
        const std::string sun = m_files / "sun.png";
        // The extension is upper-case on purpose: the tests expect this file stored on the display
        // with a lower-case ".jpeg".
        const std::string photo = m_files / "Photo.JPEG";
        const std::string sea = m_files / "sea.mp4";
        EXPECT_TRUE(CGlobalUtils::WriteStringToFile(sun, std::string("\x89PNG\r\n\0sun", 10)));
        // The program name is part of the content, so this photo's MD5 differs from one program to
        // the next.
        EXPECT_TRUE(CGlobalUtils::WriteStringToFile(photo, "\xff\xd8 photo of " + name));
        // At 200000 bytes, the first test expects more than two progress reports for this file,
        // which shows it is sent in several chunks.
        EXPECT_TRUE(CGlobalUtils::WriteStringToFile(sea, std::string(200000, 's')));
        // The tests index program.items in this order and expect the STOR commands in the same
        // order.
        std::vector<ProgramItem> entries(3);
        entries[0].path = sun;
        entries[0].type = PROGRAM_ITEM_PICTURE;
        entries[1].path = photo;
        entries[1].type = PROGRAM_ITEM_PICTURE;
        entries[2].path = sea;
        entries[2].type = PROGRAM_ITEM_VIDEO;
        // These checks use EXPECT, not ASSERT, because a helper that returns a value cannot use
        // ASSERT. A failure here shows up again when the caller checks that there are 3 items.
        const FileOpResult saved =
            CProgramInterface::SaveEditedProgram(name, 288, 972, entries, "");
        EXPECT_TRUE(saved.Ok()) << saved.error;
        ProgramInfo program;
        // FindProgram fills in each item's MD5 and stored path, which the tests use to predict the
        // remote file names.
        EXPECT_TRUE(CProgramInterface::FindProgram(name, program).Ok());
        return program;
    }

    // This is where the library keeps an item's copy: <programs folder>/<name>/assets/<item.path>.
    std::string AssetPath(const std::string& name, const ProgramItem& item) const
    {
        return CProgramInterface::GetProgramsFolder() + "/" + name + "/assets/" + item.path;
    }

    std::vector<SimRequestSeen> FtpCommands(const std::string& verb) const
    {
        // Takes every FTP entry in the journal and keeps those with the given verb. Each control
        // connection also leaves a "CONNECT" entry, which FtpSessions counts.
        std::vector<SimRequestSeen> commands = Received("ftp");
        std::erase_if(commands, [&](const SimRequestSeen& c) { return c.method != verb; });
        return commands;
    }

    // The FTP control connections the display accepted.
    size_t FtpSessions() const { return FtpCommands("CONNECT").size(); }

    // Posts the program's text from the library and tells whether the display
    // found every asset it names.
    ::testing::AssertionResult PostedProgramIsComplete(const std::string& name)
    {
        std::string text;
        CGlobalUtils::ReadFileToString(
            CProgramInterface::GetProgramsFolder() + "/" + name + "/" + name + ".vsn", text);
        // The program text goes over HTTP. The display's "programs" list then reports whether
        // every asset the text names is present.
        CTerminalInterface(m_device).PostProgramText(name + ".vsn", text);
        const Json::Value programs = SimControlGet(m_control, "programs", m_serial);
        for (const Json::Value& program : programs) {
            if (program["name"].asString() == name + ".vsn") {
                // The "complete" flag alone is not enough: exactly three assets must be listed,
                // one for each item MakeProgram creates.
                if (program["complete"].asBool() && program["assets"].size() == 3u) {
                    return ::testing::AssertionSuccess();
                }
                // If the record does not match, it is printed whole, so the failure shows which
                // flag or asset was wrong.
                return ::testing::AssertionFailure() << CGlobalUtils::ToJsonText(program);
            }
        }
        return ::testing::AssertionFailure()
               << "no program " << name << " in " << CGlobalUtils::ToJsonText(programs);
    }

    // Holds only the original source files, not the library copies.
    TempDir m_files;
};

// The display already holds item 0 under its MD5 name, so only items 1 and 2 may be sent, and the
// folder must not be created again.
TEST_F(AssetUploadLabTest, SendsOnlyTheAssetsTheDisplayLacks)
{
    const ProgramInfo program = MakeProgram("My Show");
    ASSERT_EQ(program.items.size(), 3u);
    // The space in "My Show" is percent-encoded in the FTP path, which is the form the STOR paths
    // below expect.
    const std::string folder = "ftp://" + m_address + "/program/My%20Show.files";
    // The first asset is on the display already.
    CHttpClient::CreateFolder(folder);
    // The seeding upload also reaches the journal, so ClearJournal below removes it before the
    // upload under test runs.
    ASSERT_EQ(CHttpClient::UploadFile(folder + "/" + program.items[0].md5 + ".png",
                                      AssetPath("My Show", program.items[0]), nullptr),
              0);
    ClearJournal();

    UploadProgressRecorder progress;
    CTerminalInterface(m_device).UploadProgramAssets("My Show", &progress);

    const std::vector<SimRequestSeen> stored = FtpCommands("STOR");
    ASSERT_EQ(stored.size(), 2u);
    // The remote name is the item's MD5 plus its extension in lower case: Photo.JPEG arrives as
    // <md5>.jpeg.
    EXPECT_EQ(stored[0].path, "/program/My%20Show.files/" + program.items[1].md5 + ".jpeg");
    // body_md5 is the MD5 of the bytes the display received, so a match proves the whole file
    // arrived unchanged.
    EXPECT_EQ(stored[0].entry["body_md5"].asString(), program.items[1].md5);
    EXPECT_EQ(stored[1].path, "/program/My%20Show.files/" + program.items[2].md5 + ".mp4");
    EXPECT_EQ(stored[1].entry["body_md5"].asString(), program.items[2].md5);
    // No MKD was sent: the folder seeded above was found and reused.
    EXPECT_TRUE(FtpCommands("MKD").empty());
    // Files 2 and 3 of 3.
    EXPECT_EQ(progress.files, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
    ASSERT_FALSE(progress.reports.empty());
    // Byte reports are (sent, total) pairs. The last one covers the whole 200000-byte video.
    EXPECT_EQ(progress.reports.back(), std::make_pair(int64_t{200000}, int64_t{200000}));
    EXPECT_GT(progress.reports.size(), 2u);

    // The upload alone does not make the program playable. Posting the text completes it, and
    // activation then plays it under its .vsn name.
    EXPECT_TRUE(PostedProgramIsComplete("My Show"));
    CTerminalInterface(m_device).ActivateLanProgram("My Show");
    EXPECT_EQ(State()["playing"]["name"].asString(), "My Show.vsn");
}

// A name containing '#' and '?' must reach the FTP path intact, and a second upload of the same
// program must send nothing.
TEST_F(AssetUploadLabTest, CreatesTheFolderAndSkipsEverythingTheSecondTime)
{
    const std::string name = "Show #2?";
    const ProgramInfo program = MakeProgram(name);
    ASSERT_EQ(program.items.size(), 3u);

    UploadProgressRecorder first;
    CTerminalInterface(m_device).UploadProgramAssets(name, &first);
    const std::vector<SimRequestSeen> created = FtpCommands("MKD");
    ASSERT_FALSE(created.empty());
    // Only the space is encoded; '#' and '?' stay literal. The last MKD is the one expected to be
    // the program's folder.
    EXPECT_EQ(created.back().path, "/program/Show%20#2?.files");
    const std::vector<SimRequestSeen> stored = FtpCommands("STOR");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].path, "/program/Show%20#2?.files/" + program.items[0].md5 + ".png");
    // All three files are new, so progress reports indices 0, 1 and 2 of 3.
    EXPECT_EQ(first.files, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_TRUE(PostedProgramIsComplete(name));

    ClearJournal();
    UploadProgressRecorder second;
    CTerminalInterface(m_device).UploadProgramAssets(name, &second);
    // No STOR, no MKD and no file progress: every asset was found in place.
    EXPECT_TRUE(FtpCommands("STOR").empty());
    EXPECT_TRUE(FtpCommands("MKD").empty());
    EXPECT_TRUE(second.files.empty());
}

// The whole program goes through a single FTP login: one CONNECT, one USER, one MKD and three
// STORs.
TEST_F(AssetUploadLabTest, OneControlConnectionCarriesTheWholeProgram)
{
    const ProgramInfo program = MakeProgram("One Login");
    ASSERT_EQ(program.items.size(), 3u);

    UploadProgressRecorder progress;
    // An empty list of failed items means every asset was sent.
    EXPECT_TRUE(CTerminalInterface(m_device).UploadProgramAssets("One Login", &progress).empty());

    // The listing of the missing folder, the folder and three files.
    EXPECT_EQ(FtpSessions(), 1u);
    EXPECT_EQ(FtpCommands("USER").size(), 1u);
    EXPECT_EQ(FtpCommands("MKD").size(), 1u);
    const std::vector<SimRequestSeen> stored = FtpCommands("STOR");
    ASSERT_EQ(stored.size(), 3u);
    // The STORs arrive in item order, each carrying its own item's body MD5.
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].entry["body_md5"].asString(), program.items[i].md5);
    }
    EXPECT_EQ(progress.files, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_TRUE(PostedProgramIsComplete("One Login"));
}

// A connection dropped during one file costs only that file. The upload reconnects, sends the
// rest, returns the failed item's path and deletes the partial remote copy.
TEST_F(AssetUploadLabTest, DroppedConnectionGoesOnWithTheNextFileAndNamesTheFailedOne)
{
    const ProgramInfo program = MakeProgram("Drop");
    ASSERT_EQ(program.items.size(), 3u);
    const std::string second =
        "/program/Drop.files/" + program.items[1].md5 + ".jpeg"; // Photo.JPEG
    // The ftp_drop fault takes a list of remote paths; a STOR to one of them has its connection
    // dropped, as the "dropped" entry below shows.
    SetFaults(R"({"ftp_drop":[")" + second + R"("]})");

    UploadProgressRecorder progress;
    // The returned list holds the library path of each failed item, here only the photo's.
    EXPECT_EQ(CTerminalInterface(m_device).UploadProgramAssets("Drop", &progress),
              std::vector<std::string>{program.items[1].path});
    // The dropped file still appears in the progress: all three indices are there.
    EXPECT_EQ(progress.files, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    // The drop forced a second control connection.
    EXPECT_EQ(FtpSessions(), 2u);
    const std::vector<SimRequestSeen> stored = FtpCommands("STOR");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].entry["body_md5"].asString(), program.items[0].md5);
    EXPECT_TRUE(stored[1].entry["dropped"].asBool());
    EXPECT_EQ(stored[2].entry["body_md5"].asString(), program.items[2].md5);
    // The video went over the new session, whose number is one higher than the session that was
    // dropped.
    EXPECT_EQ(stored[2].entry["session"], stored[1].entry["session"].asInt() + 1);
    // What arrived of the broken-off file is gone, so the next upload sends it.
    const std::vector<SimRequestSeen> removed = FtpCommands("DELE");
    // There is exactly one DELE, for the broken-off photo, and status 250 shows the display
    // accepted it.
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].path, second);
    EXPECT_EQ(removed[0].entry["status"], 250);

    // With the fault cleared, a second run sends only the photo. This proves the partial copy was
    // removed rather than kept as if it were complete.
    SetFaults("{}");
    ClearJournal();
    EXPECT_TRUE(CTerminalInterface(m_device).UploadProgramAssets("Drop", &progress).empty());
    ASSERT_EQ(FtpCommands("STOR").size(), 1u);
    EXPECT_EQ(FtpCommands("STOR")[0].path, second);
    EXPECT_TRUE(PostedProgramIsComplete("Drop"));
}

// Files stored under their final names but cut short must be sent again, while whole ones are
// skipped. So the check cannot rest on the file name alone.
TEST_F(AssetUploadLabTest, AFileCutShortOnTheDisplayIsSentAgain)
{
    const ProgramInfo program = MakeProgram("Torn");
    ASSERT_EQ(program.items.size(), 3u);
    const std::string folder = "ftp://" + m_address + "/program/Torn.files";
    // What a broken transfer left under the final names: half of the video,
    // and the whole first picture.
    TempDir partial;
    // Writes 100000 bytes, half the size of the video MakeProgram writes, which is then stored
    // under the video's MD5 name.
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(partial / "half", std::string(100000, 's')));
    CHttpClient::CreateFolder(folder);
    ASSERT_EQ(CHttpClient::UploadFile(folder + "/" + program.items[2].md5 + ".mp4",
                                      partial / "half", nullptr),
              0);
    // The first picture is stored whole, so the upload must skip it.
    ASSERT_EQ(CHttpClient::UploadFile(folder + "/" + program.items[0].md5 + ".png",
                                      AssetPath("Torn", program.items[0]), nullptr),
              0);
    ClearJournal();

    // Passing nullptr for progress: the upload must also work without a recorder.
    EXPECT_TRUE(CTerminalInterface(m_device).UploadProgramAssets("Torn", nullptr).empty());
    const std::vector<SimRequestSeen> stored = FtpCommands("STOR");
    // The photo (missing) and the video (short) are sent; the complete picture is not.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].path, "/program/Torn.files/" + program.items[1].md5 + ".jpeg");
    EXPECT_EQ(stored[1].path, "/program/Torn.files/" + program.items[2].md5 + ".mp4");
    // The received MD5 of the video now matches the item, so the display ends up with the whole
    // file.
    EXPECT_EQ(stored[1].entry["body_md5"].asString(), program.items[2].md5);
    EXPECT_TRUE(PostedProgramIsComplete("Torn"));
}

// Each item whose path climbs out of the assets folder, or whose file is gone, is reported. Since
// all three fail, not even an FTP connection is made.
TEST_F(AssetUploadLabTest, ItemsThatNameNoFileOfTheProgramFailAndNothingIsSent)
{
    const ProgramInfo program = MakeProgram("Odd");
    ASSERT_EQ(program.items.size(), 3u);
    // An index whose items reach outside the assets folder, and a library
    // that lost one of its files.
    Json::Value index;
    std::string text;
    // defs.json is the library index that FindProgram reads. Editing it here makes the upload see
    // the bad paths.
    const std::string indexPath = CProgramInterface::GetProgramsFolder() + "/defs.json";
    CGlobalUtils::ReadFileToString(indexPath, text);
    ASSERT_TRUE(CGlobalUtils::ParseJson(text, index));
    for (Json::Value& entry : index["data"]) {
        if (entry["name"].asString() == "Odd") {
            // "../Odd.vsn" points at the program's own text file next to the assets folder, and
            // ".." points at the program folder itself; both lie outside assets/.
            entry["items"][0]["path"] = "../Odd.vsn";
            entry["items"][1]["path"] = "..";
        }
    }
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(indexPath, CGlobalUtils::ToJsonText(index)));
    // Deleting the video's library copy leaves item 2 naming no file.
    ASSERT_EQ(std::remove(AssetPath("Odd", program.items[2]).c_str()), 0);

    // Failures are listed in item order, using each path as the index holds it.
    EXPECT_EQ(CTerminalInterface(m_device).UploadProgramAssets("Odd", nullptr),
              (std::vector<std::string>{"../Odd.vsn", "..", program.items[2].path}));
    // The journal has no FTP entry at all: not even a login reached the display.
    EXPECT_TRUE(Received("ftp").empty());
}

// If the display refuses every connection, all three items are returned as failed and no file
// progress is reported.
TEST_F(AssetUploadLabTest, DisplayThatCannotBeReachedAgainCostsNoAttemptPerFile)
{
    MakeProgram("Nowhere");
    // Nothing listens on port 1: every connection is refused.
    DeviceItem unreachable = m_device;
    // Putting ":1" in the ip field sends the connections to port 1.
    unreachable.ip = m_address + ":1";
    UploadProgressRecorder progress;
    const std::vector<std::string> failed =
        CTerminalInterface(unreachable).UploadProgramAssets("Nowhere", &progress);
    // An empty progress.files shows that no file was begun.
    EXPECT_EQ(failed.size(), 3u);
    EXPECT_TRUE(progress.files.empty());
}

// An unknown program name sends no STOR and reports no progress; the return value is not checked
// here.
TEST_F(AssetUploadLabTest, ProgramOutsideTheLibrarySendsNothing)
{
    UploadProgressRecorder progress;
    CTerminalInterface(m_device).UploadProgramAssets("Not There", &progress);
    EXPECT_TRUE(FtpCommands("STOR").empty());
    EXPECT_TRUE(progress.files.empty());
}

} // namespace
