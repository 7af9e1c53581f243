// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "tests/sim/SimTestSupport.h"

#include "core/programs/ProgramTexts.h"
#include "sim/SimSocket.h"

#include <cstdio>
#include <map>
#include <sys/socket.h>

using namespace simtest;

namespace {

// Serial and address of the single display that each test in this file starts.
constexpr const char* kSerial = "LT40001";
constexpr const char* kAddress = "127.0.0.51";

// Outcome of one libcurl transfer: its result code and whatever bytes arrived on the data
// connection, such as a listing or a downloaded file.
struct FtpResult
{
    CURLcode code = CURLE_OK;
    std::string body;
};

// One libcurl FTP exchange, active (PORT/EPRT from 127.0.0.1) or passive.
FtpResult Ftp(const std::string& url, bool active, const std::function<void(CURL*)>& setup)
{
    EnsureCurl();
    FtpResult result;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Twenty seconds bound the whole transfer, so a stuck server fails the test instead of hanging
    // it. The hung-server test adds its own shorter response timeout through setup.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    if (active) {
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "127.0.0.1");
    }
    // AppendTo receives each downloaded chunk and adds it to result.body.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // setup runs after the common options, so it can add to them or override them. An empty
    // std::function tests false and is skipped, which is how callers pass nullptr.
    if (setup) {
        setup(curl);
    }
    // The handle is cleaned up whether or not the transfer succeeded, and the code is returned
    // unchanged for the test to judge.
    result.code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result;
}

// Sends localPath through Ftp in upload mode. With createFolders, libcurl creates every missing
// directory of the URL path before it stores the file.
FtpResult Upload(const std::string& url, const std::string& localPath, bool active,
                 bool createFolders = false)
{
    // The file has to stay open for the whole of Ftp, because libcurl pulls its bytes through
    // READDATA during curl_easy_perform. It is closed only after the transfer ends.
    std::FILE* file = std::fopen(localPath.c_str(), "rb");
    FtpResult result = Ftp(url, active, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READDATA, file);
        // The declared size is the file's length on disk, read before the transfer starts.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(CGlobalUtils::GetFileLength(localPath)));
        if (createFolders) {
            curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, CURLFTP_CREATE_DIR);
        }
    });
    std::fclose(file);
    return result;
}

// Removing every '\r' lets listings be compared the same way whether their lines end in CRLF or
// LF.
std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// A bare control connection for what libcurl would never send.
class RawFtp
{
public:
    // Connects to the display's address and port with a five-second connect limit. It then reads
    // the greeting, so the first Command sees only its own reply.
    RawFtp(const std::string& address, int port)
    {
        in_addr host{};
        in_addr loopback{};
        CSimSocket::ParseIPv4(address, host);
        CSimSocket::ParseIPv4("127.0.0.1", loopback);
        m_fd.Reset(CSimSocket::ConnectTcp(loopback, CSimSocket::Endpoint(host, port), 5000));
        // recv gives up after five seconds, so a silent server makes Reply return -1 instead of
        // blocking the test.
        timeval limit{5, 0};
        ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The greeting's code is read and discarded, leaving the stream positioned at the reply to
        // the first command.
        Reply();
    }

    // The reply code of one command (its last line).
    int Command(const std::string& line)
    {
        // SendAll is given the command with its CRLF terminator. The reply that comes back may
        // span several lines.
        CSimSocket::SendAll(m_fd.Get(), line + "\r\n");
        return Reply();
    }

private:
    // Returns the code of the first line whose fourth character is a space, which is how a
    // multi-line reply marks its last line. For example, "230-Welcome" is skipped and "230 Logged
    // in" returns 230. It returns -1 when the peer closes, errors or times out.
    int Reply()
    {
        for (;;) {
            // Whole lines already buffered are consumed before any new recv. This means bytes of a
            // later reply that arrived in the same read wait in m_input for the next call.
            const size_t end = m_input.find("\r\n");
            if (end != std::string::npos) {
                const std::string line = m_input.substr(0, end);
                m_input.erase(0, end + 2);
                // A line shorter than four characters, or with anything other than a space in its
                // fourth place, is a continuation line and is dropped.
                if (line.size() >= 4 && line[3] == ' ') {
                    return std::stoi(line.substr(0, 3));
                }
                continue;
            }
            char buffer[512];
            const ssize_t count = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
            if (count <= 0) {
                return -1;
            }
            m_input.append(buffer, static_cast<size_t>(count));
        }
    }

    // m_fd owns the control socket. m_input keeps bytes received but not yet split into lines.
    CSimFd m_fd;
    std::string m_input;
};

// The parameter selects the data-connection mode: true runs the test active, false runs it
// passive. The instantiation below runs every TEST_P once in each mode.
class SimFtpTest : public ::testing::TestWithParam<bool>
{
protected:
    // Each test gets a freshly started simulator with one display, plus a scratch folder for local
    // files.
    SimRun sim{{Display(kSerial, kAddress)}};
    TempDir local;

    bool Active() const { return GetParam(); }
    // Fills a local file with byte i equal to (i*131 + i/7) & 0xff. For example, byte 1 is 131 and
    // byte 7 is 918 & 0xff, which is 150. A lost or shifted block therefore changes the MD5.
    // Returns the file's full path.
    std::string WriteLocal(const std::string& name, size_t size)
    {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            content[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
        }
        EXPECT_TRUE(CGlobalUtils::WriteStringToFile(local / name, content));
        return local / name;
    }
    // Walks the whole journal and keeps the last FTP entry with this verb. If none matches, the
    // result is a null value, and its members compare as null.
    Json::Value LastCommand(const std::string& verb)
    {
        Json::Value found;
        for (const auto& entry : sim.Journal(kSerial)) {
            if (entry["proto"] == "ftp" && entry["method"] == verb) {
                found = entry;
            }
        }
        return found;
    }
};

TEST_P(SimFtpTest, MakesFoldersUploadsAndListsWithLiteralNames)
{
    // libcurl unescapes %25 to '%': the server receives "My%20Show.files".
    const std::string folder = sim.FtpUrl(kSerial, "/program/My%2520Show.files/");
    // QUOTE sends this MKD on the control connection before the transfer. The folder name carries
    // a literal "%20", matching what the URL above decodes to.
    curl_slist* quote = curl_slist_append(nullptr, "MKD program/My%20Show.files");
    const FtpResult made = Ftp(sim.FtpUrl(kSerial, "/"), Active(), [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
        // NOBODY stops libcurl from transferring anything, so only the quoted command has an
        // effect.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    });
    curl_slist_free_all(quote);
    EXPECT_EQ(made.code, CURLE_OK);
    // The folder is stored under its literal name, percent sign included, and is not decoded to a
    // space.
    EXPECT_TRUE(CGlobalUtils::IsDirectory(sim.Stored(kSerial, "/program/My%20Show.files")));

    // The size, 5 * 1024 * 1024 + 17 = 5242897 bytes, leaves a short final block that must also
    // arrive.
    const std::string source = WriteLocal("video.mp4", 5 * 1024 * 1024 + 17);
    ASSERT_EQ(Upload(folder + "0123abcd.mp4", source, Active()).code, CURLE_OK);
    const std::string stored = sim.Stored(kSerial, "/program/My%20Show.files/0123abcd.mp4");
    EXPECT_EQ(CGlobalUtils::Md5OfFile(stored), CGlobalUtils::Md5OfFile(source));
    const Json::Value stor = LastCommand("STOR");
    EXPECT_EQ(stor["path"], "/program/My%20Show.files/0123abcd.mp4");
    EXPECT_EQ(stor["size"], 5 * 1024 * 1024 + 17);
    EXPECT_EQ(stor["body_md5"], CGlobalUtils::Md5OfFile(source));
    // Each mode checks its own data-connection command. EPRT is answered 200 when active, and EPSV
    // is answered 229 when passive.
    EXPECT_EQ(LastCommand(Active() ? "EPRT" : "EPSV")["status"], Active() ? 200 : 229);

    const FtpResult names =
        Ftp(folder, Active(), [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L); });
    EXPECT_EQ(names.code, CURLE_OK);
    // libcurl turns the listing's CRLF into LF, as ASCII mode allows.
    EXPECT_EQ(WithoutCarriageReturns(names.body), "0123abcd.mp4\n");
    const FtpResult listing = Ftp(folder, Active(), nullptr);
    EXPECT_EQ(listing.code, CURLE_OK);
    // The full listing shows the size as a number followed by a space, "5242897 " here.
    EXPECT_NE(listing.body.find(std::to_string(5 * 1024 * 1024 + 17) + " "), std::string::npos);
    EXPECT_TRUE(WithoutCarriageReturns(listing.body).ends_with(" 0123abcd.mp4\n")) << listing.body;

    const FtpResult downloaded = Ftp(folder + "0123abcd.mp4", Active(), nullptr);
    std::string original;
    CGlobalUtils::ReadFileToString(source, original);
    // The bytes are compared as a whole. EXPECT_TRUE avoids printing five megabytes when they
    // differ.
    EXPECT_TRUE(downloaded.body == original);

    // A folder that is not there lists as a failure, not as empty.
    EXPECT_NE(Ftp(sim.FtpUrl(kSerial, "/program/None.files/"), Active(), nullptr).code, CURLE_OK);
}

TEST_P(SimFtpTest, ProgramPostedAfterItsAssetsArrivedIsComplete)
{
    // The program text and the asset name as the client's program library
    // makes them.
    ProgramItem item;
    // The upper-case extension is lowered in the stored name, as the next check shows: md5 +
    // ".jpeg".
    item.path = WriteLocal("photo.JPEG", 1000);
    item.md5 = CGlobalUtils::Md5OfFile(item.path);
    item.type = PROGRAM_ITEM_PICTURE;
    const std::string stored = CProgramTexts::StoredAssetName(item.path, item.md5);
    EXPECT_EQ(stored, item.md5 + ".jpeg");
    // createFolders makes the "Trip%20Home.files" folder first. The %2520 in the URL reaches the
    // server as %20.
    ASSERT_EQ(Upload(sim.FtpUrl(kSerial, "/program/Trip%2520Home.files/" + stored), item.path,
                     Active(), true)
                  .code,
              CURLE_OK);

    const std::string text = CProgramTexts::BuildProgramJson("Trip Home", 288, 972, {item});
    // The program is posted only after its asset is stored, so the display can find the asset when
    // the program arrives. "{}\n" is the accepted reply.
    ASSERT_EQ(Http("POST", sim.Url(kSerial, "/api/program/Trip%20Home.vsn"), text).body, "{}\n");
    const Json::Value programs = ParsedJson(sim.Control(kSerial, "GET", "programs").body);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0]["name"], "Trip Home.vsn");
    // complete means every asset named in the program text is present. The whole list is printed
    // on failure.
    EXPECT_TRUE(programs[0]["complete"].asBool()) << programs.toStyledString();
    EXPECT_EQ(programs[0]["assets"][0], "/program/Trip%20Home.files/" + stored);
}

// The parameter names "Active" and "Passive" are appended to each test's name.
INSTANTIATE_TEST_SUITE_P(Modes, SimFtpTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Active" : "Passive"; });

// One session walks the steps in order, and later steps depend on earlier ones. Login comes before
// any file command, and CWD program is needed before Show.files is made. CDUP returns to program
// so that RMD can remove the folder.
TEST(SimFtpRulesTest, OnlyAnonymousInsideTheStorageAndBackToTheClient)
{
    SimRun sim({Display(kSerial, kAddress)});
    ASSERT_TRUE(sim.Started());
    RawFtp ftp(kAddress, sim.Host().FtpPort(kSerial));
    // Before login even PWD gets 530, and only "anonymous" is accepted. Any path that climbs above
    // the storage root gets 550. In PORT, the last two numbers are the port's high and low bytes:
    // 39*256+16 = 10000.
    const std::vector<std::pair<std::string, int>> steps = {
        {"PWD", 530},
        {"USER bob", 530},
        {"USER anonymous", 331},
        {"PASS guest@", 230},
        {"CWD ..", 550},
        {"CWD /program/../..", 550},
        {"MKD ../outside", 550},
        {"STOR ../../outside.bin", 550},
        {"DELE /nothing", 550},
        {"CWD program", 250},
        {"PWD", 257},
        {"MKD Show.files", 257},
        {"MKD Show.files", 550},
        {"CWD Show.files", 250},
        {"CDUP", 250},
        {"RMD Show.files", 250},
        // Data connections go back to the client only.
        {"PORT 127,0,0,9,39,16", 500},
        {"EPRT |1|127.0.0.9|10000|", 500},
        {"EPRT |2|::1|10000|", 522},
        {"PORT 127,0,0,1,39,16", 200},
        {"TYPE I", 200},
        {"SITE CHMOD 777 x", 502},
        {"QUIT", 221},
    };
    for (const auto& [command, code] : steps) {
        EXPECT_EQ(ftp.Command(command), code) << command;
    }
    // Neither escaping name left anything at the storage root.
    EXPECT_FALSE(CGlobalUtils::PathExists(sim.Host().StorageRoot() + "/outside.bin"));
    EXPECT_FALSE(CGlobalUtils::PathExists(sim.Host().StorageRoot() + "/outside"));
    const Json::Value journal = sim.Journal(kSerial);
    // Entry 0 is the connection. It is followed by PWD, USER bob and USER anonymous, which puts
    // PASS at index 4. Its argument is journaled as "***" instead of the password.
    EXPECT_EQ(journal[0]["method"], "CONNECT");
    EXPECT_EQ(journal[4]["method"], "PASS");
    EXPECT_EQ(journal[4]["arg"], "***");
}

TEST(SimFtpRulesTest, EveryReplyWaitsForTheLinkDelayAndSessionsAreNumbered)
{
    using namespace std::chrono_literals;
    SimRun sim({Display(kSerial, kAddress)});
    ASSERT_TRUE(sim.Started());
    // A reply delay of 150 ms is set through the control path. The checks below show it delays the
    // FTP greeting, each FTP reply and the HTTP replies alike.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "state", R"({"reply_delay_ms":150})").status, 200);
    const auto elapsedSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::steady_clock::now() - start;
    };

    auto start = std::chrono::steady_clock::now();
    // The constructor returns only after the greeting, so the delay is measured here.
    RawFtp first(kAddress, sim.Host().FtpPort(kSerial)); // waits for the banner
    EXPECT_GE(elapsedSince(start), 150ms);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(first.Command("USER anonymous"), 331);
    EXPECT_GE(elapsedSince(start), 150ms);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Http("GET", sim.Url(kSerial, "/api/info.json")).status, 200);
    EXPECT_GE(elapsedSince(start), 150ms);

    // A second connection gets the next session number, which is 2.
    RawFtp second(kAddress, sim.Host().FtpPort(kSerial));
    EXPECT_EQ(second.Command("NOOP"), 200);
    EXPECT_EQ(first.Command("NOOP"), 200);
    // Each entry is journaled after its reply, so only the order within a
    // session is fixed, and the last entry may come after the client has
    // its reply.
    const std::map<int, std::vector<std::string>> expected{{1, {"CONNECT", "USER", "NOOP"}},
                                                           {2, {"CONNECT", "NOOP"}}};
    std::map<int, std::vector<std::string>> seen;
    // seen is rebuilt on every try, so an earlier partial read of the journal does not linger.
    // WaitFor repeats until both sessions' sequences match.
    WaitFor([&] {
        seen.clear();
        for (const Json::Value& entry : sim.Journal(kSerial)) {
            if (entry["proto"] == "ftp") {
                seen[entry["session"].asInt()].push_back(entry["method"].asString());
            }
        }
        return seen == expected;
    });
    // The check is repeated so that, if WaitFor gave up, both maps are printed.
    EXPECT_EQ(seen, expected);
}

TEST(SimFtpRulesTest, DroppedConnectionBreaksOffTheUploadAndTheNextOneGetsThrough)
{
    SimRun sim({Display(kSerial, kAddress)});
    ASSERT_TRUE(sim.Started());
    TempDir local;
    const std::string source = local / "big.mp4";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source, std::string(4 * 1024 * 1024, 'v')));
    // The ftp_drop fault names the paths whose STOR the server breaks off.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "faults", R"({"ftp_drop":["/program/a.mp4"]})").status,
              200);

    EXPECT_NE(Upload(sim.FtpUrl(kSerial, "/program/a.mp4"), source, true).code, CURLE_OK);
    // The server journals the upload once it has dropped the connection,
    // which may be after the client has seen the drop.
    Json::Value dropped;
    ASSERT_TRUE(WaitFor([&] {
        const Json::Value journal = sim.Journal(kSerial);
        // Only the newest entry is examined, because the dropped STOR is the last thing the server
        // journals.
        dropped = journal[static_cast<int>(journal.size()) - 1];
        return dropped["method"] == "STOR";
    }));
    EXPECT_TRUE(dropped["dropped"].asBool());
    // Status 0 means no reply code was sent for the dropped store.
    EXPECT_EQ(dropped["status"], 0);
    // Part of the file may remain, but it is shorter than the 4 MiB source.
    EXPECT_LT(CGlobalUtils::GetFileLength(sim.Stored(kSerial, "/program/a.mp4")), 4 * 1024 * 1024);

    // The fault covers only a.mp4, so b.mp4 arrives whole. The earlier drop does not affect later
    // sessions.
    ASSERT_EQ(Upload(sim.FtpUrl(kSerial, "/program/b.mp4"), source, true).code, CURLE_OK);
    EXPECT_EQ(CGlobalUtils::GetFileLength(sim.Stored(kSerial, "/program/b.mp4")), 4 * 1024 * 1024);
}

TEST(SimFtpRulesTest, RefusedStoreKeepsNothingAndAHungServerNeverGreets)
{
    SimRun sim({Display(kSerial, kAddress)});
    ASSERT_TRUE(sim.Started());
    TempDir local;
    const std::string source = local / "a.png";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(source, std::string(100000, 'p')));
    // ftp_refuse makes the server reject STOR to the listed path.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "faults", R"({"ftp_refuse":["/program/a.png"]})").status,
              200);
    // libcurl reports the rejected store as CURLE_UPLOAD_FAILED.
    EXPECT_EQ(Upload(sim.FtpUrl(kSerial, "/program/a.png"), source, true).code,
              CURLE_UPLOAD_FAILED);
    // A refused store leaves no file at all, not even an empty one.
    EXPECT_FALSE(CGlobalUtils::PathExists(sim.Stored(kSerial, "/program/a.png")));
    // Other paths are taken.
    ASSERT_EQ(Upload(sim.FtpUrl(kSerial, "/program/b.png"), source, true).code, CURLE_OK);

    // The "hang" fault keeps the server from answering, including the greeting.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "faults", R"({"ftp":"hang"})").status, 200);
    const FtpResult hung = Ftp(sim.FtpUrl(kSerial, "/program/"), true, [](CURL* curl) {
        // A one-second response timeout makes libcurl give up long before the 20-second transfer
        // limit.
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);
    });
    EXPECT_EQ(hung.code, CURLE_OPERATION_TIMEDOUT);
    // Clearing the fault lets the hung session and new ones go on.
    ASSERT_EQ(sim.Control(kSerial, "PUT", "faults", "{}").status, 200);
    // With the fault cleared, a new session completes normally.
    EXPECT_EQ(Ftp(sim.FtpUrl(kSerial, "/program/"), true, nullptr).code, CURLE_OK);
}

} // namespace
