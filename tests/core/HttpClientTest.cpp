// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/HttpClient.h"

#include "core/app/Log.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/util/GlobalUtils.h"
#include "tests/common/TempDir.h"
#include "tests/common/UploadProgressRecorder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The multipart boundary the client must use; MultipartContentTypeHeader, MultipartPart and
// MultipartBody are compared against texts built from it, so the two must match exactly.
const std::string kBoundary = "--------------------------283300815043599001326552";
// Every "Network error" log line must end with this text; tests check the URL prefix with
// starts_with and this tail with ends_with, which leaves the library's own message in between.
const std::string kAdvice = ", please check if your Lumatile and computer are connected to the "
                            "same network, and the communication is not blocked by Firewall.";

using HeaderSet = std::set<std::pair<std::string, std::string>>;

// One request as the test server saw it; tests compare vectors of these built by brace lists, so
// the field order here is the order those lists use.
struct ReceivedRequest
{
    std::string method;
    std::string path;
    // A set, so header order never affects comparisons, and two identical name/value pairs count
    // once.
    HeaderSet headers;
    std::string body;
};

// A TCP listener on 127.0.0.1 that either never accepts (the kernel still
// completes the connection) or accepts and sends a fixed text, then stays
// silent on every connection until it is destroyed.
class SilentServer
{
public:
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname reads back
    // into address. With accept false no thread starts, so connections complete in the kernel and
    // wait in the backlog of 8 without ever being accepted.
    explicit SilentServer(bool accept, std::string reply = {}) : m_reply(std::move(reply))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        }
        m_port = ntohs(address.sin_port);
        if (accept) {
            m_thread = std::thread([this] { Serve(); });
        }
    }
    // m_stop is seen by the serve loop within one 20 ms poll; the thread is joined before the
    // accepted sockets are closed, so m_connections is no longer being changed while it is walked.
    ~SilentServer()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (int fd : m_connections) {
            ::close(fd);
        }
        ::close(m_listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return m_port; }
    // True when a connection waits in the queue of a server that never accepts.
    bool HasPendingConnection() const
    {
        // A zero time-out makes poll return at once; a readable listener means a completed
        // connection is waiting to be accepted.
        pollfd entry{m_listener, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }

private:
    // Polls in 20 ms steps rather than blocking in accept, so the destructor's m_stop takes effect
    // quickly. Accepted sockets are never read and stay open, so a client waits for a reply that
    // never comes.
    void Serve()
    {
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            if (::poll(&entry, 1, 20) != 1) {
                continue;
            }
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            m_connections.push_back(fd);
            // MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE in the test
            // process.
            if (!m_reply.empty() && ::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL) < 0) {
                ADD_FAILURE() << "send failed";
            }
        }
    }

    std::string m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    // Written only by the serve thread, and read by the destructor only after that thread is
    // joined.
    std::vector<int> m_connections;
    std::thread m_thread;
};

// A port on 127.0.0.1 that refuses connections: bound once, then released.
int RefusingPort()
{
    // The listener is closed when server is destroyed on return, so the port had a listener a
    // moment ago and now has none, and connecting to it is refused.
    SilentServer server(false);
    return server.Port();
}

// Replies by path: "/status/N" answers status N with body "body N"; "/nul"
// answers a body with NUL bytes; "/size/N" N bytes; "/endless" never ends;
// "/trickle" sends a byte every 100 ms and never ends; "/delay" answers "ok"
// after a second; anything else 200 with "ok". Every request is recorded
// with its headers, less the server's own REMOTE_* entries.
class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy",
                                 "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        // Runs once per suite; paired with GlobalCleanup in TearDownTestSuite.
        CHttpClient::GlobalInit();
    }
    static void TearDownTestSuite() { CHttpClient::GlobalCleanup(); }

    void SetUp() override
    {
        // Each test logs at trace level to a file in its own temporary directory, so LogMessages
        // sees only that test's lines.
        LogFilePath = m_dir / "net.log";
        LogThreshold = LOG_LEVEL_TRACE;
        // One handler serves all four methods; it records the request before answering, so even
        // failing requests appear in Requests().
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            std::smatch match;
            if (std::regex_match(request.path, match, std::regex("/status/(\\d+)"))) {
                // For example "/status/404" answers 404 with body "body 404", 8 bytes, which is
                // the Content-Length checked in the HttpRequest test.
                response.status = std::stoi(match[1]);
                response.set_content("body " + match[1].str(), "text/plain");
            } else if (request.path == "/nul") {
                response.set_content(NulBody(), "application/octet-stream");
            } else if (std::regex_match(request.path, match, std::regex("/size/(\\d+)"))) {
                // "/size/N" sends N bytes of 'x', used to hit a reply ceiling exactly and by one
                // byte more.
                response.set_content(std::string(std::stoul(match[1]), 'x'), "text/plain");
            } else if (request.path == "/endless" || request.path == "/trickle") {
                const bool trickle = request.path == "/trickle";
                // The provider never calls sink.done, so the reply has no end; "/endless" writes
                // 64 KiB chunks as fast as it can, "/trickle" one space every 100 ms.
                response.set_chunked_content_provider(
                    "application/json", [trickle](size_t, httplib::DataSink& sink) {
                        if (trickle) {
                            std::this_thread::sleep_for(100ms);
                        }
                        const std::string chunk(trickle ? 1 : 65536, ' ');
                        return sink.write(chunk.data(), chunk.size());
                    });
            } else if (request.path == "/delay") {
                std::this_thread::sleep_for(1s);
                response.set_content("ok", "text/plain");
            } else {
                response.set_content("ok", "text/plain");
            }
        };
        m_server.Get(".*", answer);
        m_server.Post(".*", answer);
        m_server.Put(".*", answer);
        m_server.Delete(".*", answer);
        // Binding first yields the port at once; listen_after_bind runs on its own thread, and the
        // loop waits up to 5 s for is_running so no request goes out before the server accepts.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        const auto deadline = Clock::now() + 5s;
        while (!m_server.is_running() && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(m_server.is_running());
    }

    void TearDown() override
    {
        // stop makes listen_after_bind return so the join below can finish.
        m_server.stop();
        m_thread.join();
        // The client's limits are static, so they are set back to 10s/20s and 30s here to keep one
        // test's shortened limits from reaching the next.
        CHttpClient::SetStallLimits(10s, 20s);
        CHttpClient::SetExchangeLimit(30s);
        LogFilePath.clear();
        LogThreshold = 0;
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Returns a copy taken under the lock, because the handler records requests from server
    // threads.
    std::vector<ReceivedRequest> Requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // The headers every request carries; tests add Content-Type and Content-Length per request.
    HeaderSet BaseHeaders(const std::string& accept, const std::string& agent) const
    {
        return {{"Host", "127.0.0.1:" + std::to_string(m_port)},
                {"Accept", accept},
                {"User-Agent", agent}};
    }

    std::vector<std::string> LogMessages() const
    {
        std::string text;
        CGlobalUtils::ReadFileToString(LogFilePath, text);
        std::vector<std::string> messages;
        std::istringstream in(text);
        // A line is a date, a time, a bracketed number, then "<Level> : text"; only the last part
        // is kept, so tests compare messages without the changing prefix.
        const std::regex prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] (<\w+> : .*)$)");
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            // A line that does not match fails the test, and an empty match is pushed so the count
            // of messages still equals the count of lines.
            EXPECT_TRUE(std::regex_match(line, match, prefix)) << line;
            messages.push_back(match[1]);
        }
        return messages;
    }

    static std::string Part(const std::string& field, const std::string& fileName,
                            const std::string& type, const std::string& content)
    {
        // Flattens one multipart part into a bracketed string so that parsed parts and plain
        // bodies compare as one text.
        return "[" + field + "|" + fileName + "|" + type + "|" + content + "]";
    }

    // Pieces of 1023 bytes: "x"*10, NUL, "y"*1012 | "z"*1023 | "w", NUL, "v".
    static std::string NulBody()
    {
        // Sizes: 10 + 1 + 1012 = 1023, then 1023, then 3, for 2049 bytes in all; cutting each
        // piece at its first NUL leaves 10 'x', 1023 'z' and "w".
        return std::string(10, 'x') + '\0' + std::string(1012, 'y') + std::string(1023, 'z') + "w" +
               '\0' + "v";
    }

    TempDir m_dir;
    httplib::Server m_server;
    int m_port = 0;

private:
    void Record(const httplib::Request& request)
    {
        // The server has already parsed a multipart body into request.files, so request.body alone
        // would not hold the parts; Part appends them.
        ReceivedRequest received{request.method, request.path, {}, request.body};
        // The server takes a multipart body apart: keep its parts in name order.
        for (const auto& [field, part] : request.files) {
            received.body += Part(field, part.filename, part.content_type, part.content);
        }
        for (const auto& [name, value] : request.headers) {
            // rfind with position 0 is a starts-with test; entries beginning with REMOTE_ or
            // LOCAL_ come from the server, not the client.
            if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) {
                received.headers.emplace(name, value);
            }
        }
        std::lock_guard lock(m_mutex);
        m_requests.push_back(received);
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
};

// Each case asks "/status/N" and expects the body below 400 and an empty string from 400 on, for
// every verb.
TEST_F(HttpClientTest, RepliesBelowStatus400AndNothingFrom400On)
{
    using Call = std::function<std::string(const std::string&)>;
    const Call get = [](const std::string& url) { return CHttpClient::GetPageDirect(url, 3000); };
    const Call post = [](const std::string& url) {
        return CHttpClient::SendPostRequest(url, "", "{}");
    };
    const Call put = [](const std::string& url) {
        return CHttpClient::SendPutRequest(url, "", "{}");
    };
    const Call del = [](const std::string& url) { return CHttpClient::SendDeleteRequest(url, ""); };
    const struct
    {
        const char* name;
        // A reference to the named lambdas above, which outlive the array.
        const Call& call;
        int status;
        std::string expected;
    } cases[] = {
        {"GET", get, 200, "body 200"},   {"GET", get, 302, "body 302"},
        {"GET", get, 399, "body 399"},   {"GET", get, 400, ""},
        {"GET", get, 404, ""},           {"GET", get, 500, ""},
        {"POST", post, 201, "body 201"}, {"POST", post, 404, ""},
        {"POST", post, 500, ""},         {"PUT", put, 200, "body 200"},
        {"PUT", put, 400, ""},           {"DELETE", del, 200, "body 200"},
        {"DELETE", del, 404, ""},
    };
    // Each case's request sends the status through the path and reads back the handler's "body N"
    // text.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(Url("/status/" + std::to_string(c.status))), c.expected)
            << c.name << " " << c.status;
    }
    // A status of 400 or above is an answer, not a network failure.
    for (const std::string& message : LogMessages()) {
        EXPECT_EQ(message.find("<Err>"), std::string::npos) << message;
    }
}

TEST_F(HttpClientTest, SendsExactlyTheDocumentedHeadersAndBody)
{
    const std::string json = "{\"name\":\"Lobby\"}";
    // Big enough for libcurl to ask for "100 Continue" unless told not to.
    const std::string video(2 << 20, 'v');
    const std::string upload = CHttpClient::MultipartPart("a.vsn", "text") +
                               CHttpClient::MultipartPart("b.mp4", video) +
                               CHttpClient::MultipartBody({});
    // Order matters: the received requests are compared to the expected ones position by position.
    CHttpClient::GetPageDirect(Url("/get"), 3000);
    CHttpClient::SendPostRequest(Url("/post-empty"), "", "");
    CHttpClient::SendPostRequest(Url("/post"), "Content-Type: application/json\r\n", json);
    // A default header wins over the caller's line of the same name.
    CHttpClient::SendPutRequest(Url("/put"), "accept: text/html\r\nX-Extra: 1\r\n", json);
    CHttpClient::SendDeleteRequest(Url("/delete"), "");
    CHttpClient::SendPostRequest(Url("/multipart"), CHttpClient::MultipartContentTypeHeader(),
                                 upload);

    HeaderSet get = BaseHeaders("text/*", "CInternetThread");
    HeaderSet postEmpty = BaseHeaders("*/*", "ConfigTool Agent");
    // A POST with an empty body still carries "Content-Length: 0".
    postEmpty.emplace("Content-Length", "0");
    HeaderSet post = BaseHeaders("*/*", "ConfigTool Agent");
    post.emplace("Content-Type", "application/json");
    post.emplace("Content-Length", std::to_string(json.size()));
    // The PUT keeps the caller's X-Extra line but not its accept line, and has no Content-Type
    // because none was given.
    HeaderSet put = BaseHeaders("*/*", "ConfigTool Agent");
    put.emplace("X-Extra", "1");
    put.emplace("Content-Length", std::to_string(json.size()));
    HeaderSet multipart = BaseHeaders("*/*", "ConfigTool Agent");
    multipart.emplace("Content-Type", "multipart/form-data; boundary=" + kBoundary);
    multipart.emplace("Content-Length", std::to_string(upload.size()));
    // Since headers compare as whole sets, any extra header the client sent, such as an Expect
    // line, would fail the test.
    const std::vector<ReceivedRequest> expected = {
        {"GET", "/get", get, ""},
        {"POST", "/post-empty", postEmpty, ""},
        {"POST", "/post", post, json},
        {"PUT", "/put", put, json},
        {"DELETE", "/delete", BaseHeaders("*/*", "ConfigTool Agent"), ""},
        {"POST", "/multipart", multipart,
         Part("a.vsn", "a.vsn", "application/octet-stream", "text") +
             Part("b.mp4", "b.mp4", "application/octet-stream", video)},
    };

    const std::vector<ReceivedRequest> received = Requests();
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i].method, expected[i].method) << i;
        EXPECT_EQ(received[i].path, expected[i].path) << i;
        EXPECT_EQ(received[i].headers, expected[i].headers) << expected[i].path;
        // EXPECT_TRUE on == prints only the path on a mismatch, not two bodies of up to 2 MiB.
        EXPECT_TRUE(received[i].body == expected[i].body) << expected[i].path;
    }
}

// HttpRequest returns the status, overwrites rawHeaders, appends the body, and appends a status
// text only on an error status.
TEST_F(HttpClientTest, HttpRequestReportsStatusHeadersAndStatusText)
{
    std::string rawHeaders = "old";
    std::string body = "kept";
    std::string statusText = "x";
    EXPECT_EQ(
        CHttpClient::HttpRequest(Url("/status/404"), "DELETE", "", rawHeaders, body, statusText),
        404);
    EXPECT_EQ(body, "kept");
    // On 404 the text "Not Found(404)" is appended after the earlier "x".
    EXPECT_EQ(statusText, "xNot Found(404)");
    EXPECT_EQ(rawHeaders.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << rawHeaders;
    EXPECT_NE(rawHeaders.find("Content-Length: 8\r\n"), std::string::npos) << rawHeaders;
    EXPECT_TRUE(rawHeaders.ends_with("\r\n\r\n")) << rawHeaders;

    EXPECT_EQ(CHttpClient::HttpRequest(Url("/status/200"), "GET", "", rawHeaders, body, statusText),
              200);
    // The 200 body is appended to "kept", while statusText keeps the 404 text because a success
    // adds nothing.
    EXPECT_EQ(body, "keptbody 200");
    EXPECT_EQ(statusText, "xNot Found(404)");
    EXPECT_EQ(rawHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << rawHeaders;

    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/";
    // A refused connection returns status 0 and leaves body and statusText as they were.
    EXPECT_EQ(CHttpClient::HttpRequest(refused, "DELETE", "", rawHeaders, body, statusText), 0);
    EXPECT_EQ(body, "keptbody 200");
    EXPECT_EQ(statusText, "xNot Found(404)");
}

// The NUL bytes arrive in separate pieces, and each piece is cut at its own first NUL, not the
// whole reply at the first one.
TEST_F(HttpClientTest, GetPageDirectCutsEachPieceAtItsFirstNul)
{
    EXPECT_EQ(CHttpClient::GetPageDirect(Url("/nul"), 3000),
              std::string(10, 'x') + std::string(1023, 'z') + "w");
}

// GetPageDirect logs its URL then "response: " and the body, which is empty for a 404; the writes
// log only the call line, and DELETE goes through HttpRequest.
TEST_F(HttpClientTest, TraceLinesNameTheCallAndTheReply)
{
    CHttpClient::GetPageDirect(Url("/status/404"), 3000);
    CHttpClient::GetPageDirect(Url("/status/200"), 3000);
    CHttpClient::SendPostRequest(Url("/p"), "", "");
    CHttpClient::SendPutRequest(Url("/q"), "", "");
    CHttpClient::SendDeleteRequest(Url("/r"), "");
    const std::vector<std::string> expected = {
        "<Trace> : GetPageDirect " + Url("/status/404"), "<Trace> : response: ",
        "<Trace> : GetPageDirect " + Url("/status/200"), "<Trace> : response: body 200",
        "<Trace> : SendPostRequest " + Url("/p"),        "<Trace> : SendPutRequest " + Url("/q"),
        "<Trace> : HttpRequest: DELETE " + Url("/r"),
    };
    // The full log is compared, so no other trace line may appear for these calls.
    EXPECT_EQ(LogMessages(), expected);
}

TEST_F(HttpClientTest, FailedExchangesLogOneNetworkErrorLine)
{
    const std::string http = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/x";
    const std::string ftp =
        "ftp://127.0.0.1:" + std::to_string(RefusingPort()) + "/program/a.files";
    // The local file exists, so UploadFile reaches the network and fails there rather than on
    // reading the file.
    const std::string local = m_dir / "local.bin";
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(local, "data"));
    // At the error level trace lines are dropped, so each call leaves exactly its one error line.
    LogThreshold = LOG_LEVEL_ERR;
    const struct
    {
        const char* name;
        std::string url;
        std::function<bool()> failedAsDocumented;
    } cases[] = {
        {"GetPageDirect", http, [&] { return CHttpClient::GetPageDirect(http, 3000).empty(); }},
        {"SendPostRequest", http,
         [&] { return CHttpClient::SendPostRequest(http, "", "{}").empty(); }},
        {"SendPutRequest", http,
         [&] { return CHttpClient::SendPutRequest(http, "", "{}").empty(); }},
        {"SendDeleteRequest", http,
         [&] { return CHttpClient::SendDeleteRequest(http, "").empty(); }},
        {"Connects", http, [&] { return !CHttpClient::Connects(http, 3000); }},
        {"UploadFile", ftp + "/a.jpg",
         [&] { return CHttpClient::UploadFile(ftp + "/a.jpg", local, nullptr) == -1; }},
        {"ListFolder", ftp, [&] { return CHttpClient::ListFolder(ftp).empty(); }},
        {"CreateFolder", ftp,
         [&] {
             CHttpClient::CreateFolder(ftp);
             // CreateFolder returns nothing to check, so only its log line is tested.
             return true;
         }},
    };
    for (const auto& c : cases) {
        // Deleting the log before each call makes LogMessages show that call's lines alone.
        CGlobalUtils::DeletePathRecursive(LogFilePath);
        EXPECT_TRUE(c.failedAsDocumented()) << c.name;
        const std::vector<std::string> messages = LogMessages();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        const std::string start = "<Err> : Network error: " + c.url + " : ";
        EXPECT_TRUE(messages[0].starts_with(start)) << messages[0];
        EXPECT_TRUE(messages[0].ends_with(kAdvice)) << messages[0];
        // The library's own words for the failure stand between the two.
        EXPECT_GT(messages[0].size(), start.size() + kAdvice.size()) << messages[0];
    }
}

// With a 300 ms time-out each case must take at least 250 ms and under 3 s; a reply that declares
// 100 bytes but sends "abc" still returns "abc".
TEST_F(HttpClientTest, GetPageDirectGivesUpAfterItsTimeOut)
{
    const struct
    {
        const char* name;
        bool accept;
        std::string reply;
        std::string expected;
    } cases[] = {
        {"never answers", false, "", ""},
        {"answers in part", true, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", "abc"},
    };
    for (const auto& c : cases) {
        SilentServer silent(c.accept, c.reply);
        const auto start = Clock::now();
        const std::string reply = CHttpClient::GetPageDirect(
            "http://127.0.0.1:" + std::to_string(silent.Port()) + "/", 300);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(reply, c.expected) << c.name;
        EXPECT_GE(elapsed, 250ms) << c.name;
        EXPECT_LT(elapsed, 3s) << c.name;
    }
}

// A probe needs a listener only: one that never accepts still completes the
// connection in the kernel.
TEST_F(HttpClientTest, ConnectsSucceedsWhereAConnectionIsAccepted)
{
    SilentServer silent(false);
    EXPECT_TRUE(
        CHttpClient::Connects("http://127.0.0.1:" + std::to_string(silent.Port()) + "/", 1000));
    // The connection sits in the listener's queue, showing Connects reached the port.
    EXPECT_TRUE(silent.HasPendingConnection());
}

// A description page counts only when it arrived whole and small: the same
// valid page cut off by the time-out, or followed by text that never ends,
// is no display, however much of it parses.
TEST_F(HttpClientTest, DisplayPagesCountOnlyWhenWholeAndWithinTheirCeiling)
{
    // Only error lines are logged, keeping the log quiet across the discovery calls.
    LogThreshold = LOG_LEVEL_ERR;
    const std::string page = R"({"model":"T1","sn":"LT0000001"})";
    const std::string length = std::to_string(page.size());
    std::ostringstream chunkSize;
    // The chunk size line of a chunked reply is in hexadecimal.
    chunkSize << std::hex << page.size();
    const struct
    {
        const char* name;
        std::string reply;
        bool found;
    } cases[] = {
        {"whole", "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + page, true},
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" + page,
         false},
        {"last chunk never sent",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkSize.str() + "\r\n" + page +
             "\r\n",
         false},
    };
    DiscoveryTimings timings;
    // 300 ms matches the GetDisplayPage time-out used below, so FetchDeviceInfo gives up on the
    // same cases.
    timings.deviceInfoTimeout = 300ms;
    DeviceDiscover discover(timings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentServer server(true, c.reply);
        const std::string address = "127.0.0.1:" + std::to_string(server.Port());
        EXPECT_EQ(CHttpClient::GetDisplayPage("http://" + address + "/device_info.html", 300),
                  c.found ? page : "");
        DeviceInfo record;
        EXPECT_EQ(discover.FetchDeviceInfo(address, record), c.found);
        EXPECT_EQ(record.sn, c.found ? "LT0000001" : "");
    }

    const size_t ceiling = CHttpClient::kPageCeiling;
    // A page of exactly kPageCeiling bytes comes back whole.
    EXPECT_EQ(CHttpClient::GetDisplayPage(Url("/size/" + std::to_string(ceiling)), 3000).size(),
              ceiling);
    for (const std::string& path :
         {std::string("/endless"), "/size/" + std::to_string(ceiling + 1)}) {
        SCOPED_TRACE(path);
        CGlobalUtils::DeletePathRecursive(LogFilePath);
        const auto start = Clock::now();
        EXPECT_EQ(CHttpClient::GetDisplayPage(Url(path), 20000), "");
        // The ceiling ends the read, not the time-out.
        EXPECT_LT(Clock::now() - start, 10s);
        const std::vector<std::string> messages = LogMessages();
        ASSERT_EQ(messages.size(), 1u);
        // The message fixes the page ceiling at 65536 bytes in the log text.
        EXPECT_EQ(messages[0], "<Err> : Network error: " + Url(path) +
                                   " : reply larger than 65536 bytes" + kAdvice);
    }
}

TEST_F(HttpClientTest, WritesGiveUpOnAServerThatStaysSilent)
{
    // Stall limits of 1 s let the calls end long before the 8 s bound; the server never accepts,
    // so connecting works but no reply arrives.
    CHttpClient::SetStallLimits(1s, 1s);
    SilentServer silent(false);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/";
    const auto start = Clock::now();
    EXPECT_EQ(CHttpClient::SendPostRequest(url, "", "{}"), "");
    std::string rawHeaders, body, statusText;
    EXPECT_EQ(CHttpClient::HttpRequest(url, "DELETE", "", rawHeaders, body, statusText), 0);
    EXPECT_LT(Clock::now() - start, 8s);
}

// The failure value of each call, and whether a call returned it.
struct FailingCall
{
    const char* name;
    std::function<bool(const std::string& url)> fails;
};

// For HttpRequest, failing means status 0 with rawHeaders, reply and statusText all left empty.
std::vector<FailingCall> HttpCalls()
{
    auto request = [](const std::string& url, const char* verb) {
        std::string rawHeaders, reply, statusText;
        const int status = CHttpClient::HttpRequest(url, verb, "", rawHeaders, reply, statusText);
        return status == 0 && rawHeaders.empty() && reply.empty() && statusText.empty();
    };
    return {
        {"GetPageDirect",
         [](const std::string& url) { return CHttpClient::GetPageDirect(url, 20000).empty(); }},
        {"SendPostRequest",
         [](const std::string& url) {
             return CHttpClient::SendPostRequest(url, "", "{}").empty();
         }},
        {"SendPutRequest",
         [](const std::string& url) { return CHttpClient::SendPutRequest(url, "", "{}").empty(); }},
        {"HttpRequest GET", [request](const std::string& url) { return request(url, "GET"); }},
        {"HttpRequest DELETE",
         [request](const std::string& url) { return request(url, "DELETE"); }},
    };
}

TEST_F(HttpClientTest, RepliesBeyondTheCeilingFailWithOneErrLine)
{
    LogThreshold = LOG_LEVEL_ERR;
    // The log text below fixes this ceiling at 8388608 bytes.
    const size_t ceiling = CHttpClient::kReplyCeiling;
    // Replies of exactly the ceiling pass for every kind of call and log nothing.
    EXPECT_EQ(CHttpClient::GetPageDirect(Url("/size/" + std::to_string(ceiling)), 20000).size(),
              ceiling);
    EXPECT_EQ(CHttpClient::SendPutRequest(Url("/size/" + std::to_string(ceiling)), "", "{}").size(),
              ceiling);
    std::string rawHeaders, body, statusText;
    EXPECT_EQ(CHttpClient::HttpRequest(Url("/size/" + std::to_string(ceiling)), "DELETE", "",
                                       rawHeaders, body, statusText),
              200);
    EXPECT_EQ(body.size(), ceiling);
    EXPECT_TRUE(LogMessages().empty());

    // An endless reply and one byte over the ceiling must both fail with the same single error
    // line.
    for (const std::string& path :
         {std::string("/endless"), "/size/" + std::to_string(ceiling + 1)}) {
        for (const FailingCall& call : HttpCalls()) {
            SCOPED_TRACE(std::string(call.name) + " " + path);
            CGlobalUtils::DeletePathRecursive(LogFilePath);
            EXPECT_TRUE(call.fails(Url(path)));
            const std::vector<std::string> messages = LogMessages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "<Err> : Network error: " + Url(path) +
                                       " : reply larger than 8388608 bytes" + kAdvice);
        }
    }
}

TEST_F(HttpClientTest, TrickledRepliesEndWithinTheOverallLimit)
{
    // /trickle never ends and sends a byte every 100 ms, so only the 1 s exchange limit stops it:
    // each call must take at least 900 ms and under 6 s.
    CHttpClient::SetExchangeLimit(1s);
    for (const FailingCall& call : HttpCalls()) {
        if (std::string_view(call.name) == "GetPageDirect") {
            continue; // its own time-out applies
        }
        SCOPED_TRACE(call.name);
        const auto start = Clock::now();
        EXPECT_TRUE(call.fails(Url("/trickle")));
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, 900ms);
        EXPECT_LT(elapsed, 6s);
    }
}

TEST_F(HttpClientTest, LargeBodiesAreHeldToAMinimumSpeedInsteadOfTheOverallLimit)
{
    // /delay answers after 1 s, past the 500 ms exchange limit.
    CHttpClient::SetExchangeLimit(500ms);
    CHttpClient::SetStallLimits(2s, 3s);
    const std::string small = "{}";
    const std::string large(CHttpClient::kTransferBodySize + 1, 'b');
    // A small body fails on the exchange limit, while a body one byte over kTransferBodySize is
    // held to the stall limits instead and gets the "ok".
    EXPECT_EQ(CHttpClient::SendPostRequest(Url("/delay"), "", small), "");
    EXPECT_EQ(CHttpClient::SendPostRequest(Url("/delay"), "", large), "ok");

    const auto start = Clock::now();
    EXPECT_EQ(CHttpClient::SendPutRequest(Url("/trickle"), "", large), "");
    const auto elapsed = Clock::now() - start;
    // With a large body the trickled reply runs past 500 ms and ends only under the stall limits,
    // after at least 2.5 s.
    EXPECT_GE(elapsed, 2500ms);
    EXPECT_LT(elapsed, 10s);
}

// Cancelling is for good, so this runs in a process of its own (each test
// does, as CTest runs them).
TEST(HttpClientCancel, ExchangeUnderWayEndsAndLaterOnesFailAtOnceWithoutErrLines)
{
    TempDir dir;
    LogFilePath = dir / "client.log";
    // The server accepts but never replies, so GetPageDirect would wait its full 60 s unless
    // cancelled.
    SilentServer silent(true);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/";
    auto pending =
        std::async(std::launch::async, [&] { return CHttpClient::GetPageDirect(url, 60000); });
    // Let the exchange get under way before it is cancelled.
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
    CHttpClient::CancelAll();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(pending.get(), "");
    // A call after CancelAll also returns empty.
    EXPECT_EQ(CHttpClient::SendPutRequest(url, "", "{}"), "");
    std::string log;
    CGlobalUtils::ReadFileToString(LogFilePath, log);
    // Neither the cancelled nor the later call may log a network error.
    EXPECT_EQ(log.find("Network error"), std::string::npos) << log;
    LogFilePath.clear();
}

TEST_F(HttpClientTest, MultipartTextsAreExact)
{
    // The header line ends with "\r\n" so it can be passed straight as the headers of
    // SendPostRequest.
    EXPECT_EQ(CHttpClient::MultipartContentTypeHeader(),
              "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n");
    // Part content is kept byte for byte, NUL included, and the part name and file name are both
    // the given name.
    EXPECT_EQ(CHttpClient::MultipartPart("b.jpg", std::string("A\0B", 3)),
              "--" + kBoundary +
                  "\r\nContent-Disposition: form-data; name=\"b.jpg\"; filename=\"b.jpg\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n" +
                  std::string("A\0B", 3) + "\r\n");
    EXPECT_EQ(CHttpClient::MultipartBody({}), "--" + kBoundary + "--\r\n");

    ASSERT_TRUE(CGlobalUtils::CreateDirectoryRecursive(m_dir / "a"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "a/b.jpg", "JPEG"));
    ASSERT_TRUE(CGlobalUtils::WriteStringToFile(m_dir / "c.mp4", "MP4"));
    // Parts take the last component of each path and keep the given order; a missing file gives a
    // part with empty content instead of being skipped.
    EXPECT_EQ(
        CHttpClient::MultipartBody({m_dir / "a/b.jpg", m_dir / "missing.png", m_dir / "c.mp4"}),
        CHttpClient::MultipartPart("b.jpg", "JPEG") +
            CHttpClient::MultipartPart("missing.png", "") +
            CHttpClient::MultipartPart("c.mp4", "MP4") + "--" + kBoundary + "--\r\n");
}

// Unreserved characters, sub-delimiters, ':' '@' '[' ']' stay as they are; every other byte
// becomes '%' and two uppercase hex digits, '%' included, so "My%20Show" encodes again, and UTF-8
// is encoded byte by byte.
TEST(HttpClientPaths, EncodePathSegmentEncodesOnlyWhatAPathNeeds)
{
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"My Show", "My%20Show"},
        {"$SYS$TEST_MODE.vsn", "$SYS$TEST_MODE.vsn"},
        {"AZaz09-._~!$&'()*+,;=:@[]", "AZaz09-._~!$&'()*+,;=:@[]"},
        {"a#b?c/d%e", "a%23b%3Fc%2Fd%25e"},
        {"My%20Show", "My%2520Show"},
        {std::string("t\tn\nr\rz\0x\x7f", 10), "t%09n%0Ar%0Dz%00x%7F"},
        {"Caf\xc3\xa9", "Caf%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHttpClient::EncodePathSegment(c.text), c.expected) << c.text;
    }
}

TEST(HttpClientUpload, UnreadableLocalFileFailsWithoutConnecting)
{
    TempDir dir;
    SilentServer server(false);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/program/x.jpg";
    UploadProgressRecorder progress;
    // A missing file and a directory both fail with -1.
    EXPECT_EQ(CHttpClient::UploadFile(url, dir / "missing.jpg", &progress), -1);
    EXPECT_EQ(CHttpClient::UploadFile(url, dir.Path(), &progress), -1);
    // The never-accepting server would show a queued connection had the upload tried to connect.
    EXPECT_FALSE(server.HasPendingConnection());
    EXPECT_TRUE(progress.reports.empty());
}

} // namespace
