// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --no-sim): the FTP side of CHttpClient
// against Debian's pyftpdlib on the display side of the lab network.
#include "core/net/HttpClient.h"

#include "core/app/Log.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"
#include "tests/common/UploadProgressRecorder.h"
#include "tests/lab/LabFtpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace {

// One pyftpdlib server for the suite, serving a fresh folder with "/program".
class FtpLabTest : public ::testing::Test
{
protected:
    // Called once per suite: the client is set up globally, and a temp root holding "/program" is
    // served. The server log sits beside the root (its path plus ".log"), outside the served tree.
    // Start returns an empty string when the server is up.
    static void SetUpTestSuite()
    {
        CHttpClient::GlobalInit();
        s_root = new TempDir;
        s_log = s_root->Path() + ".log";
        ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(Root() + "/program"));
        s_server = new LabFtpServer;
        const std::string error = s_server->Start(Root(), s_log);
        ASSERT_EQ(error, "");
    }

    // Teardown runs in reverse order: the server stops before its log and root are removed, and
    // the client cleanup comes last.
    static void TearDownTestSuite()
    {
        delete s_server;
        std::remove(s_log.c_str());
        delete s_root;
        CHttpClient::GlobalCleanup();
    }

    void SetUp() override
    {
        // Each test logs to its own folder, and only errors are written, so an empty client log
        // means no error was logged.
        LogFilePath = m_dir / "client.log";
        LogThreshold = LOG_LEVEL_ERR;
    }
    // Clears the path before m_dir and its log file are removed.
    void TearDown() override { LogFilePath.clear(); }

    static std::string Root() { return s_root->Path(); }
    // The path is appended as given, with no escaping, which RemoteNamesArriveLiterally relies on.
    static std::string Url(const std::string& path) { return "ftp://" + s_server->Ip() + path; }

    // The commands the server received from the given log offset on.
    static std::vector<std::string> ServerCommands(size_t from = 0)
    {
        std::string text;
        CGlobalUtils::ReadFileToString(s_log, text);
        std::vector<std::string> commands;
        // An offset beyond the log's end gives no commands rather than throwing. From each line,
        // the text after "] <- " is kept, so "...] <- USER anonymous" gives "USER anonymous".
        std::istringstream in(text.substr(std::min(from, text.size())));
        for (std::string line; std::getline(in, line);) {
            const size_t arrow = line.find("] <- ");
            if (arrow != std::string::npos) {
                commands.push_back(line.substr(arrow + 5));
            }
        }
        return commands;
    }
    // Taken before an action and passed to ServerCommands so that only that action's commands are
    // seen.
    static size_t ServerLogSize()
    {
        return static_cast<size_t>(CGlobalUtils::GetFileLength(s_log));
    }

    std::string ClientLog() const
    {
        std::string text;
        CGlobalUtils::ReadFileToString(LogFilePath, text);
        return text;
    }

    TempDir m_dir;

private:
    static inline std::string s_log;
    static inline TempDir* s_root = nullptr;
    static inline LabFtpServer* s_server = nullptr;
};

TEST_F(FtpLabTest, UploadFileSendsTheBytesInActiveModeAndReportsEveryChunk)
{
    // 3 * 32768 + 1000 = 99304 bytes: three full pieces and a remainder of 1000.
    const size_t size = 3 * 32768 + 1000;
    std::string data(size, '\0');
    // A fixed seed gives the same bytes every run, zeros included, so a transfer that stops at a
    // zero byte would show up.
    std::mt19937 random(7);
    for (char& c : data) {
        c = static_cast<char>(random());
    }
    const std::string local = m_dir / "asset.bin";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(local, data));
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(Root() + "/program/Upload.files"));

    const size_t logStart = ServerLogSize();
    UploadProgressRecorder progress;
    EXPECT_EQ(CHttpClient::UploadFile(Url("/program/Upload.files/asset.bin"), local, &progress), 0);

    std::string arrived;
    CGlobalUtils::ReadFileToString(Root() + "/program/Upload.files/asset.bin", arrived);
    EXPECT_TRUE(arrived == data) << "arrived " << arrived.size() << " of " << size << " bytes";

    // One report after each piece of 32768 bytes read, and one for the rest.
    const int64_t total = static_cast<int64_t>(size);
    // Each pair is (total, sent so far): 32768, 65536 and 98304, then 99304.
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {total, 32768}, {total, 65536}, {total, 98304}, {total, total}};
    EXPECT_EQ(progress.reports, expected);

    const std::vector<std::string> commands = ServerCommands(logStart);
    // Active mode means at least one PORT command and no passive or extended data commands.
    bool active = false;
    for (const std::string& command : commands) {
        active = active || command.starts_with("PORT ");
        EXPECT_FALSE(command.starts_with("PASV") || command.starts_with("EPSV") ||
                     command.starts_with("EPRT"))
            << command;
    }
    EXPECT_TRUE(active) << "no PORT command";
    // The upload logs in afresh, so its first command is the anonymous login.
    EXPECT_EQ(commands.front(), "USER anonymous");
    EXPECT_EQ(ClientLog(), "");
}

TEST_F(FtpLabTest, UploadFileIntoAMissingFolderFails)
{
    const std::string local = m_dir / "a.jpg";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(local, "JPEG"));
    const std::string url = Url("/program/Nowhere.files/a.jpg");
    // -1 signals failure, and the upload does not create missing parent folders.
    EXPECT_EQ(CHttpClient::UploadFile(url, local, nullptr), -1);
    EXPECT_FALSE(CGlobalUtils::PathExists(Root() + "/program/Nowhere.files"));
    // The error line must carry the full URL.
    EXPECT_NE(ClientLog().find("<Err> : Network error: " + url + " : "), std::string::npos);
}

TEST_F(FtpLabTest, RemoteNamesArriveLiterally)
{
    // Names that look percent-escaped, that hold '#', '?', '&' or ';', or that contain non-ASCII
    // bytes must reach the server byte for byte, as the exact MKD line proves.
    const char* names[] = {"My%20Show.files", "Hash#1 ?&;type=a.files", "Caf\xc3\xa9 100%.files"};
    for (const std::string name : names) {
        const std::string folder = "/program/" + name;
        const size_t logStart = ServerLogSize();
        // Listing a folder that does not exist yet gives nothing.
        EXPECT_TRUE(CHttpClient::ListFolder(Url(folder)).empty()) << name;
        CHttpClient::CreateFolder(Url(folder));
        EXPECT_TRUE(CGlobalUtils::IsDirectory(Root() + folder)) << name;
        const std::vector<std::string> commands = ServerCommands(logStart);
        EXPECT_NE(std::find(commands.begin(), commands.end(), "MKD " + name), commands.end())
            << name;

        const std::string local = m_dir / "c.png";
        ASSERT_TRUE(CGlobalUtils::WriteStringToFile(local, "PNG"));
        EXPECT_EQ(CHttpClient::UploadFile(Url(folder + "/0cc175b9.png"), local, nullptr), 0);
        EXPECT_TRUE(CGlobalUtils::PathExists(Root() + folder + "/0cc175b9.png")) << name;
        // Listing returns full URLs built from the literal name.
        EXPECT_EQ(CHttpClient::ListFolder(Url(folder)),
                  std::vector<std::string>{Url(folder + "/0cc175b9.png")});
    }
    EXPECT_EQ(ClientLog(), "");
}

TEST_F(FtpLabTest, ListFolderGivesEveryEntryAndNothingForAMissingFolder)
{
    const std::string folder = "/program/List.files";
    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(Root() + folder + "/sub"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Root() + folder + "/a.jpg", "a"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Root() + folder + "/b c.mp4", "b"));

    const std::vector<std::string> listed = CHttpClient::ListFolder(Url(folder));
    // Compared as sets because the order is not fixed; the size check then rules out duplicates. A
    // subfolder and a name with a space are listed too.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              (std::set<std::string>{Url(folder + "/a.jpg"), Url(folder + "/b c.mp4"),
                                     Url(folder + "/sub")}));
    EXPECT_EQ(listed.size(), 3u);
    // A trailing '/' names the same folder.
    const std::vector<std::string> again = CHttpClient::ListFolder(Url(folder + "/"));
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()),
              std::set<std::string>(listed.begin(), listed.end()));

    // A missing folder and a missing parent both give an empty list without logging an error.
    EXPECT_TRUE(CHttpClient::ListFolder(Url("/program/Missing.files")).empty());
    EXPECT_TRUE(CHttpClient::ListFolder(Url("/nothing/here")).empty());
    EXPECT_EQ(ClientLog(), "");
}

TEST_F(FtpLabTest, CreateFolderMakesMissingParentsAndKeepsAnExistingFolder)
{
    // Missing parents are created along the way.
    CHttpClient::CreateFolder(Url("/program/Deep/er.files"));
    EXPECT_TRUE(CGlobalUtils::IsDirectory(Root() + "/program/Deep/er.files"));

    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(Root() + "/program/Deep/er.files/kept", "x"));
    // Creating the folder again leaves its contents in place.
    CHttpClient::CreateFolder(Url("/program/Deep/er.files"));
    EXPECT_TRUE(CGlobalUtils::PathExists(Root() + "/program/Deep/er.files/kept"));
    EXPECT_EQ(ClientLog(), "");
}

} // namespace
