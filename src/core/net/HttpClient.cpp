#include "core/net/HttpClient.h"

#include "core/app/Log.h"
#include "core/net/UploadProgress.h"
#include "core/util/GlobalUtils.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kBoundary = "--------------------------283300815043599001326552";
constexpr const char* kDefaultHeaders = "Accept: */*\r\nUser-Agent: ConfigTool Agent\r\n";
constexpr const char* kDirectHeaders = "Accept: text/*\r\nUser-Agent: CInternetThread\r\n";
constexpr const char* kHttpProtocols = "http,https";
constexpr const char* kFtpProtocols = "ftp";
constexpr size_t kUploadChunk = 32768;
constexpr size_t kUploadBuffer = 2 * kUploadChunk;
constexpr size_t kDirectPiece = 1023;

std::atomic<long> g_connectMs{10000};
std::atomic<long> g_stallSeconds{20};
std::atomic<long> g_exchangeMs{30000};
// Set once at shutdown: every exchange gives up at once.
std::atomic<bool> g_cancelled{false};

int AbortWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return g_cancelled.load() ? 1 : 0;
}

struct UrlParts
{
    std::string scheme;    // lower case
    std::string authority; // host[:port]
    std::string port;      // empty when the URL names none
    std::string path;      // from the first '/' after the authority on; "/" at least
};

UrlParts SplitUrl(const std::string& url)
{
    UrlParts parts;
    size_t start = 0;
    const size_t sep = url.find("://");
    if (sep != std::string::npos) {
        parts.scheme = url.substr(0, sep);
        std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        start = sep + 3;
    }
    const size_t slash = url.find('/', start);
    parts.authority = url.substr(start, slash == std::string::npos ? slash : slash - start);
    parts.path = slash == std::string::npos ? "/" : url.substr(slash);
    const size_t colon = parts.authority.rfind(':');
    const size_t bracket = parts.authority.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        parts.port = parts.authority.substr(colon + 1);
    }
    return parts;
}

// Requests other than GetPageDirect go over TLS to port 443 whatever the
// scheme says.
std::string TlsOnPort443(const std::string& url)
{
    const UrlParts parts = SplitUrl(url);
    return parts.scheme == "http" && parts.port == "443" ? "https://" + parts.authority + parts.path
                                                         : url;
}

// Every byte but A-Z a-z 0-9 - . _ ~ percent-encoded, so that nothing in a
// name (";type=" included) means anything to libcurl's FTP URL parsing.
std::string EscapeAll(const std::string& text)
{
    std::unique_ptr<char, void (*)(void*)> escaped(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
    return escaped ? std::string(escaped.get()) : std::string();
}

// The literal remote path, escaped segment by segment so that libcurl's
// decoding gives the server exactly that text. Ends with '/' for a folder.
std::string FtpUrl(const UrlParts& parts, bool folder)
{
    std::string url = "ftp://" + parts.authority;
    size_t start = 1;
    while (start <= parts.path.size()) {
        size_t end = parts.path.find('/', start);
        if (end == std::string::npos) {
            end = parts.path.size();
        }
        url += '/';
        url += EscapeAll(parts.path.substr(start, end - start));
        start = end + 1;
    }
    if (folder && url.back() != '/') {
        url += '/';
    }
    return url;
}

// What an exchange received, up to the reply ceiling. A callback that
// returns less than it was handed makes libcurl abort the exchange.
struct ReplySink
{
    std::string text;
    bool tooLarge = false;

    size_t Append(std::string_view data) noexcept
    {
        if (data.size() > CHttpClient::kReplyCeiling - text.size()) {
            tooLarge = true;
            return 0;
        }
        try {
            text.append(data);
        } catch (...) {
            tooLarge = true;
            return 0;
        }
        return data.size();
    }
};

size_t AppendToSink(char* data, size_t size, size_t count, void* target) noexcept
{
    return static_cast<ReplySink*>(target)->Append(std::string_view(data, size * count));
}

// Keeps the header lines of the last reply: an interim 1xx reply is dropped
// when the final status line arrives.
size_t CollectHeaderLine(char* data, size_t size, size_t count, void* target) noexcept
{
    auto* headers = static_cast<ReplySink*>(target);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers->text.clear();
    }
    return headers->Append(line);
}

// "Not Found" from "HTTP/1.1 404 Not Found\r\n...".
std::string ReasonPhrase(const std::string& rawHeaders)
{
    const size_t lineEnd = rawHeaders.find_first_of("\r\n");
    const std::string statusLine = rawHeaders.substr(0, lineEnd);
    const size_t first = statusLine.find(' ');
    const size_t second =
        first == std::string::npos ? std::string::npos : statusLine.find(' ', first + 1);
    return second == std::string::npos ? std::string() : statusLine.substr(second + 1);
}

std::string LowerHeaderName(std::string_view line)
{
    std::string name(line.substr(0, line.find(':')));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// One libcurl easy handle with what every exchange shares: the URL, the
// allowed protocols, no signals (calls run on any thread) and an error text.
class CurlCall
{
public:
    CurlCall(const std::string& url, const char* protocols) : m_handle(curl_easy_init())
    {
        curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenCancelled);
    }
    ~CurlCall()
    {
        curl_easy_cleanup(m_handle);
        curl_slist_free_all(m_headers);
    }
    CurlCall(const CurlCall&) = delete;
    CurlCall& operator=(const CurlCall&) = delete;

    CURL* Handle() const { return m_handle; }

    // Small exchanges without a time-out of their own: the stall rule and an
    // overall limit, so a trickled reply cannot hold the caller for long.
    void LimitExchange()
    {
        LimitStalls(1L);
        curl_easy_setopt(m_handle, CURLOPT_TIMEOUT_MS, g_exchangeMs.load());
    }

    // File transfers take as long as their size needs, as long as they keep
    // a minimum speed.
    void LimitTransfer() { LimitStalls(CHttpClient::kMinTransferBytesPerSecond); }

    // Only what fits under the reply ceiling is taken.
    void CollectBody()
    {
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, AppendToSink);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_body);
    }
    void CollectHeaders()
    {
        curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, CollectHeaderLine);
        curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, &m_replyHeaders);
    }
    std::string& Body() { return m_body.text; }
    std::string& ReplyHeaders() { return m_replyHeaders.text; }
    bool TooLarge() const { return m_body.tooLarge || m_replyHeaders.tooLarge; }

    // Anonymous login; the display connects back for data (PORT, not EPRT).
    void UseActiveFtp()
    {
        curl_easy_setopt(m_handle, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(m_handle, CURLOPT_FTP_USE_EPRT, 0L);
    }

    // Adds each "Name: value" line whose name is not there yet: the first
    // of two lines with one name wins.
    void AddHeaders(std::string_view text)
    {
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.empty() || HasHeader(LowerHeaderName(line))) {
                continue;
            }
            m_names.push_back(LowerHeaderName(line));
            m_headers = curl_slist_append(m_headers, std::string(line).c_str());
        }
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
    }

    bool HasHeader(const std::string& lowerName) const
    {
        return std::find(m_names.begin(), m_names.end(), lowerName) != m_names.end();
    }

    CURLcode Perform()
    {
        m_error[0] = '\0';
        if (g_cancelled.load()) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        return curl_easy_perform(m_handle);
    }

    long Status() const
    {
        long status = 0;
        curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    void LogFailure(const std::string& url, CURLcode code) const
    {
        if (g_cancelled.load()) {
            return; // shutting down: nothing failed that anyone waits for
        }
        const std::string reason =
            TooLarge()
                ? "reply larger than " + std::to_string(CHttpClient::kReplyCeiling) + " bytes"
            : m_error[0] != '\0' ? std::string(m_error)
                                 : std::string(curl_easy_strerror(code));
        LOG_ERR << "Network error: " << url << " : " << reason
                << ", please check if your Lumatile and computer are connected to the same "
                   "network, and the communication is not blocked by Firewall.";
    }

    // Perform, logging a failure under the caller's URL.
    bool Run(const std::string& url)
    {
        const CURLcode code = Perform();
        if (code != CURLE_OK) {
            LogFailure(url, code);
        }
        return code == CURLE_OK;
    }

private:
    void LimitStalls(long lowestBytesPerSecond)
    {
        const long connectMs = g_connectMs.load();
        const long stallSeconds = g_stallSeconds.load();
        curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
        curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_LIMIT, lowestBytesPerSecond);
        curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
        curl_easy_setopt(m_handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds);
        curl_easy_setopt(m_handle, CURLOPT_ACCEPTTIMEOUT_MS, connectMs);
    }

    CURL* m_handle;
    curl_slist* m_headers = nullptr;
    ReplySink m_body;
    ReplySink m_replyHeaders;
    std::vector<std::string> m_names;
    char m_error[CURL_ERROR_SIZE] = "";
};

std::string SendWithBody(const char* verb, const std::string& url, const std::string& headers,
                         const std::string& body)
{
    CurlCall call(TlsOnPort443(url), kHttpProtocols);
    if (body.size() > CHttpClient::kTransferBodySize) {
        call.LimitTransfer();
    } else {
        call.LimitExchange();
    }
    call.AddHeaders(kDefaultHeaders);
    call.AddHeaders(headers);
    // No form type of libcurl's own, and no waiting for "100 Continue".
    call.AddHeaders(call.HasHeader("content-type") ? "Expect:" : "Content-Type:\r\nExpect:");
    curl_easy_setopt(call.Handle(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(call.Handle(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.size()));
    if (std::string_view(verb) != "POST") {
        curl_easy_setopt(call.Handle(), CURLOPT_CUSTOMREQUEST, verb);
    }
    call.CollectBody();
    if (!call.Run(url) || call.Status() >= 400) {
        return {};
    }
    return std::move(call.Body());
}

struct UploadSource
{
    std::FILE* file;
    int64_t total;
    int64_t sent;
    IUploadProgress* progress;
};

// Fills libcurl's upload buffer from the file in pieces of kUploadChunk bytes,
// with a progress report after each piece.
size_t ReadUploadChunk(char* buffer, size_t size, size_t count, void* source) noexcept
{
    auto* upload = static_cast<UploadSource*>(source);
    const size_t wanted = size * count;
    size_t filled = 0;
    while (filled < wanted) {
        const size_t read =
            std::fread(buffer + filled, 1, std::min(wanted - filled, kUploadChunk), upload->file);
        if (read == 0) {
            if (std::ferror(upload->file)) {
                return CURL_READFUNC_ABORT;
            }
            break;
        }
        filled += read;
        upload->sent += static_cast<int64_t>(read);
        if (upload->progress != nullptr) {
            try {
                upload->progress->ReportProgress(upload->total, upload->sent);
            } catch (...) {
                return CURL_READFUNC_ABORT; // nothing may throw through libcurl
            }
        }
    }
    return filled;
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

void CHttpClient::CancelAll()
{
    g_cancelled = true;
}

void CHttpClient::SetStallLimits(std::chrono::milliseconds connect, std::chrono::seconds stall)
{
    g_connectMs = static_cast<long>(connect.count());
    g_stallSeconds = static_cast<long>(stall.count());
}

void CHttpClient::SetExchangeLimit(std::chrono::milliseconds total)
{
    g_exchangeMs = static_cast<long>(total.count());
}

std::string CHttpClient::GetPageDirect(const std::string& url, int timeoutMs)
{
    LOG_TRACE << "GetPageDirect " << url;
    std::string raw;
    {
        CurlCall call(url, kHttpProtocols);
        if (timeoutMs > 0) {
            curl_easy_setopt(call.Handle(), CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(timeoutMs));
            curl_easy_setopt(call.Handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
        } else {
            call.LimitExchange();
        }
        call.AddHeaders(kDirectHeaders);
        call.CollectBody();
        // What arrived before a failure is kept, unless the reply was too large.
        call.Run(url);
        if (call.Status() < 400 && !call.TooLarge()) {
            raw = std::move(call.Body());
        }
    }
    std::string result;
    result.reserve(raw.size());
    for (size_t piece = 0; piece < raw.size(); piece += kDirectPiece) {
        const std::string_view text(raw.data() + piece, std::min(kDirectPiece, raw.size() - piece));
        result.append(text.substr(0, text.find('\0')));
    }
    LOG_TRACE << "response: " << result;
    return result;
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
    CurlCall call(TlsOnPort443(url), kHttpProtocols);
    call.LimitExchange();
    call.AddHeaders(kDefaultHeaders);
    call.AddHeaders(headers);
    call.AddHeaders("Expect:");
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
        body += MultipartPart(path.substr(path.rfind('/') + 1), data);
    }
    body += std::string("--") + kBoundary + "--\r\n";
    return body;
}

int CHttpClient::UploadFile(const std::string& url, const std::string& localPath,
                            IUploadProgress* progress)
{
    LOG_TRACE << "UploadFile: " << url;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(localPath.c_str(), "rb"),
                                                         std::fclose);
    struct stat info = {};
    if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    UploadSource source{file.get(), static_cast<int64_t>(info.st_size), 0, progress};

    CurlCall call(FtpUrl(SplitUrl(url), false), kFtpProtocols);
    call.LimitTransfer();
    call.UseActiveFtp();
    curl_easy_setopt(call.Handle(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(call.Handle(), CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kUploadBuffer));
    curl_easy_setopt(call.Handle(), CURLOPT_READFUNCTION, ReadUploadChunk);
    curl_easy_setopt(call.Handle(), CURLOPT_READDATA, &source);
    curl_easy_setopt(call.Handle(), CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(source.total));
    return call.Run(url) ? 0 : -1;
}

void CHttpClient::CreateFolder(const std::string& url)
{
    CurlCall call(FtpUrl(SplitUrl(url), true), kFtpProtocols);
    call.LimitExchange();
    call.UseActiveFtp();
    // Changing into each folder of the path and making the ones that fail.
    curl_easy_setopt(call.Handle(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(call.Handle(), CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    call.Run(url);
}

std::vector<std::string> CHttpClient::ListFolder(const std::string& url)
{
    LOG_TRACE << "ListFolder: " << url;
    const UrlParts parts = SplitUrl(url);
    CurlCall call(FtpUrl(parts, true), kFtpProtocols);
    call.LimitExchange();
    call.UseActiveFtp();
    curl_easy_setopt(call.Handle(), CURLOPT_DIRLISTONLY, 1L);
    call.CollectBody();
    const CURLcode code = call.Perform();
    // A folder the server cannot change into does not exist: no entries.
    if (code != CURLE_OK && code != CURLE_REMOTE_ACCESS_DENIED) {
        call.LogFailure(url, code);
    }
    if (call.TooLarge()) {
        return {};
    }
    const std::string& listing = call.Body();

    std::string prefix = "ftp://" + parts.authority + parts.path;
    while (!prefix.empty() && prefix.back() == '/') {
        prefix.pop_back();
    }
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        // An unfinished last line of a broken listing is no entry.
        if (end == std::string::npos && code != CURLE_OK) {
            break;
        }
        end = std::min(end, listing.size());
        std::string name = listing.substr(start, end - start);
        if (!name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        if (!name.empty() && name != "." && name != "..") {
            entries.push_back(prefix + "/" + name);
        }
        start = end + 1;
    }
    return entries;
}

std::string CHttpClient::EncodePathSegment(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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
