// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/HttpClient.h"

#include "core/app/Log.h"
#include "core/net/CurlCall.h"
#include "core/net/FtpSession.h"
#include "core/util/GlobalUtils.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The same boundary text goes into the Content-Type header, the opening line of every part and the
// closing line of MultipartBody, so all three must stay identical for the server to split the
// body.
constexpr const char* kBoundary = "--------------------------283300815043599001326552";
constexpr const char* kDefaultHeaders = "Accept: */*\r\nUser-Agent: ConfigTool Agent\r\n";
constexpr const char* kDirectHeaders = "Accept: text/*\r\nUser-Agent: CInternetThread\r\n";
constexpr const char* kHttpProtocols = "http,https";
// DirectGet truncates each piece of this size at its own first NUL. A 2500-byte reply with a NUL
// at byte 10 is split into pieces 0-1022, 1023-2045 and 2046-2499, and keeps 10 + 1023 + 454 =
// 1487 bytes.
constexpr size_t kDirectPiece = 1023;

// Requests other than GetPageDirect go over TLS to port 443 whatever the
// scheme says.
std::string TlsOnPort443(const std::string& url)
{
    // Only an "http" URL whose port is 443 is rebuilt with the https scheme from its authority and
    // path. Every other URL, https included, passes through unchanged.
    const UrlParts parts = SplitUrl(url);
    return parts.scheme == "http" && parts.port == "443" ? "https://" + parts.authority + parts.path
                                                         : url;
}

// "Not Found" from "HTTP/1.1 404 Not Found\r\n...".
std::string ReasonPhrase(const std::string& rawHeaders)
{
    // On the example, lineEnd stops at '\r' and the status line is "HTTP/1.1 404 Not Found". Its
    // spaces sit at 8 and 12, so everything after index 12 is returned. A status line with fewer
    // than two spaces, or empty headers, gives an empty phrase.
    const size_t lineEnd = rawHeaders.find_first_of("\r\n");
    const std::string statusLine = rawHeaders.substr(0, lineEnd);
    const size_t first = statusLine.find(' ');
    const size_t second =
        first == std::string::npos ? std::string::npos : statusLine.find(' ', first + 1);
    return second == std::string::npos ? std::string() : statusLine.substr(second + 1);
}

// SendPostRequest and SendPutRequest share this function. libcurl always sends the body through
// its POST path, and for any other verb only the method name on the request line is replaced.
std::string SendWithBody(const char* verb, const std::string& url, const std::string& headers,
                         const std::string& body)
{
    CCurlCall call(TlsOnPort443(url), kHttpProtocols);
    // A body of exactly kTransferBodySize bytes still gets the overall exchange limit. One byte
    // more makes it a file transfer, held to a minimum speed instead.
    if (body.size() > CHttpClient::kTransferBodySize) {
        call.LimitTransfer();
    } else {
        call.LimitExchange();
    }
    call.AddHeaders(kDefaultHeaders);
    call.AddHeaders(headers);
    // No form type of libcurl's own, and no waiting for "100 Continue".
    call.AddHeaders(call.HasHeader("content-type") ? "Expect:" : "Content-Type:\r\nExpect:");
    // libcurl reads these bytes without copying them, so body must outlive Run; as a caller's
    // reference it does. The explicit size sends bodies that contain NUL bytes whole.
    curl_easy_setopt(call.Handle(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(call.Handle(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.size()));
    if (std::string_view(verb) != "POST") {
        curl_easy_setopt(call.Handle(), CURLOPT_CUSTOMREQUEST, verb);
    }
    call.CollectBody();
    // A failed run and a refusal both come back as an empty string, the same as a successful empty
    // reply.
    if (!call.Run(url) || call.Status() >= 400) {
        return {};
    }
    return std::move(call.Body());
}

// The GET of GetPageDirect. Without wholeOnly, what arrived before a failure
// is kept, unless the reply was too large.
std::string DirectGet(const std::string& url, int timeoutMs, int connectTimeoutMs, size_t ceiling,
                      bool wholeOnly, bool* answered = nullptr)
{
    LOG_TRACE << "GetPageDirect " << url;
    std::string result;
    {
        CCurlCall call(url, kHttpProtocols);
        if (timeoutMs > 0) {
            // timeoutMs 5000 with connectTimeoutMs 1500 gives 1500 ms to connect and 5000 ms
            // overall. connectTimeoutMs 0 or 8000 gives 5000 ms for both.
            const int connect =
                connectTimeoutMs > 0 ? std::min(connectTimeoutMs, timeoutMs) : timeoutMs;
            curl_easy_setopt(call.Handle(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect));
            curl_easy_setopt(call.Handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
        } else {
            call.LimitExchange();
        }
        call.AddHeaders(kDirectHeaders);
        // The ceiling is kReplyCeiling for GetPageDirect and kPageCeiling for GetDisplayPage.
        call.CollectBody(ceiling);
        const bool complete = call.Run(url);
        if (answered != nullptr) {
            *answered = call.Status() != 0;
        }
        // A status of 0 also passes the first test. A cut-off body is kept only when wholeOnly is
        // false, and never once the ceiling was exceeded.
        if (call.Status() < 400 && !call.TooLarge() && (complete || !wholeOnly)) {
            result = std::move(call.Body());
        }
    }
    // Each piece is cut at its first NUL in place: a reply near the ceiling
    // is held once, not twice.
    size_t kept = 0;
    for (size_t piece = 0; piece < result.size(); piece += kDirectPiece) {
        const std::string_view text(result.data() + piece,
                                    std::min(kDirectPiece, result.size() - piece));
        const std::string_view whole = text.substr(0, text.find('\0'));
        // kept never exceeds piece, so source and target can overlap and memmove is needed here,
        // not memcpy.
        std::memmove(result.data() + kept, whole.data(), whole.size());
        kept += whole.size();
    }
    result.resize(kept);
    LOG_TRACE << "response: " << LogBody{result};
    return result;
}

} // namespace

void CHttpClient::GlobalInit()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void CHttpClient::GlobalCleanup()
{
    curl_global_cleanup();
}

CHttpClient::ExchangeTally CHttpClient::ThreadTally()
{
    return CCurlCall::ThreadTally();
}

CHttpClient::ThreadDeadline::ThreadDeadline(std::chrono::milliseconds limit)
    : m_end(std::chrono::steady_clock::now() + limit)
{
    // SetThreadDeadline returns the deadline it replaces. If that outer one is earlier, it is put
    // back: a 10 s ThreadDeadline created while 3 s remain of an outer one still ends after 3 s.
    m_outer = CCurlCall::SetThreadDeadline(m_end);
    // A limit already running on this thread stays the earlier one.
    if (m_outer < m_end) {
        m_end = m_outer;
        CCurlCall::SetThreadDeadline(m_end);
    }
}

CHttpClient::ThreadDeadline::~ThreadDeadline()
{
    // Restoring the outer deadline needs nested ThreadDeadlines to end in reverse order of
    // construction, as scoped objects do.
    CCurlCall::SetThreadDeadline(m_outer);
}

bool CHttpClient::ThreadDeadline::Passed() const
{
    // m_end is the effective deadline, which may be the earlier outer one.
    return std::chrono::steady_clock::now() >= m_end;
}

void CHttpClient::CancelAll()
{
    CCurlCall::CancelAll();
}

void CHttpClient::SetStallLimits(std::chrono::milliseconds connect, std::chrono::seconds stall)
{
    CCurlCall::SetStallLimits(connect, stall);
}

void CHttpClient::SetExchangeLimit(std::chrono::milliseconds total)
{
    CCurlCall::SetExchangeLimit(total);
}

std::string CHttpClient::GetPageDirect(const std::string& url, int timeoutMs, int connectTimeoutMs)
{
    return DirectGet(url, timeoutMs, connectTimeoutMs, kReplyCeiling, false);
}

std::string CHttpClient::GetDisplayPage(const std::string& url, int timeoutMs, int connectTimeoutMs,
                                        bool* answered)
{
    return DirectGet(url, timeoutMs, connectTimeoutMs, kPageCeiling, true, answered);
}

bool CHttpClient::Connects(const std::string& url, int connectTimeoutMs)
{
    CCurlCall call(url, kHttpProtocols);
    // libcurl only connects and then returns, and the same limit bounds both the connect and the
    // whole call.
    curl_easy_setopt(call.Handle(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(call.Handle(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    curl_easy_setopt(call.Handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    return call.Run(url);
}

std::string CHttpClient::SendPostRequest(const std::string& url, const std::string& headers,
                                         const std::string& body)
{
    LOG_TRACE << "SendPostRequest " << url;
    return SendWithBody("POST", url, headers, body);
}

std::string CHttpClient::SendPutRequest(const std::string& url, const std::string& headers,
                                        const std::string& body)
{
    LOG_TRACE << "SendPutRequest " << url;
    return SendWithBody("PUT", url, headers, body);
}

int CHttpClient::HttpRequest(const std::string& url, const std::string& verb,
                             const std::string& headers, std::string& rawHeaders, std::string& body,
                             std::string& statusText)
{
    LOG_TRACE << "HttpRequest: " << verb << " " << url;
    CCurlCall call(TlsOnPort443(url), kHttpProtocols);
    call.LimitExchange();
    call.AddHeaders(kDefaultHeaders);
    call.AddHeaders(headers);
    call.AddHeaders("Expect:");
    // HEAD goes through NOBODY so libcurl waits for no body. GET is libcurl's default, and any
    // other verb only renames the request line.
    if (verb == "HEAD") {
        curl_easy_setopt(call.Handle(), CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
        curl_easy_setopt(call.Handle(), CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    call.CollectHeaders();
    call.CollectBody();
    // A reply cut short (too large, too slow, broken off) counts as none:
    // its status would claim a success the body does not hold.
    const bool whole = call.Run(url);
    const long status = whole ? call.Status() : 0;
    rawHeaders = whole ? call.ReplyHeaders() : std::string();
    // body and statusText are appended to, never cleared, so a caller reusing them must empty them
    // first.
    if (status >= 400) {
        statusText += ReasonPhrase(rawHeaders) + "(" + std::to_string(status) + ")";
    } else if (status > 0) {
        body += call.Body();
    }
    return static_cast<int>(status);
}

std::string CHttpClient::SendDeleteRequest(const std::string& url, const std::string& headers)
{
    std::string rawHeaders;
    std::string body;
    std::string statusText;
    // The status is dropped: a failure and a status of 400 or above both give an empty body.
    HttpRequest(url, "DELETE", headers, rawHeaders, body, statusText);
    return body;
}

std::string CHttpClient::MultipartContentTypeHeader()
{
    return std::string("Content-Type: multipart/form-data; boundary=") + kBoundary + "\r\n";
}

std::string CHttpClient::MultipartPart(const std::string& name, const std::string& data)
{
    std::string part;
    // The 200 extra bytes cover the fixed header text around the name, which appears twice.
    part.reserve(data.size() + 2 * name.size() + 200);
    part += "--";
    part += kBoundary;
    part +=
        "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name + "\"\r\n";
    part += "Content-Type: application/octet-stream\r\n\r\n";
    part += data;
    part += "\r\n";
    return part;
}

std::string CHttpClient::MultipartBody(const std::vector<std::string>& paths)
{
    std::string body;
    for (const std::string& path : paths) {
        std::string data;
        CGlobalUtils::ReadFileToString(path, data);
        // "/data/show.bin" gives the part name "show.bin". A path with no '/' makes rfind return
        // npos, and npos + 1 wraps to 0, so the whole path becomes the name.
        body += MultipartPart(path.substr(path.rfind('/') + 1), data);
    }
    // The closing boundary carries a trailing "--" and ends the multipart body.
    body += std::string("--") + kBoundary + "--\r\n";
    return body;
}

int CHttpClient::UploadFile(const std::string& url, const std::string& localPath,
                            IUploadProgress* progress)
{
    // Each call builds a fresh CFtpSession, so each one logs in anew. Only Sent maps to 0.
    return CFtpSession().UploadFile(url, localPath, progress) == CFtpSession::Upload::Sent ? 0 : -1;
}

void CHttpClient::CreateFolder(const std::string& url)
{
    CFtpSession().CreateFolder(url);
}

std::vector<std::string> CHttpClient::ListFolder(const std::string& url)
{
    return CFtpSession().ListFolder(url);
}

std::string CHttpClient::EncodePathSegment(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Space (0x20) and DEL (0x7f) fall inside the two range tests. Each byte becomes two
        // uppercase hex digits: '#' gives "%23", and UTF-8 "é" (0xC3 0xA9) gives "%C3%A9".
        if (byte <= 0x20 || byte >= 0x7f || c == '%' || c == '?' || c == '#' || c == '/') {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0f];
        } else {
            encoded += c;
        }
    }
    return encoded;
}
