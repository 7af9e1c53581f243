// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/CurlCall.h"

#include "core/app/Log.h"
#include "core/net/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

namespace {

// Process-wide limits, read only when LimitStalls or LimitExchange applies them, so a change
// reaches only calls set up afterwards. Connect and whole-exchange limits are in milliseconds, the
// stall limit in seconds.
std::atomic<long> g_connectMs{10000};
std::atomic<long> g_stallSeconds{20};
std::atomic<long> g_exchangeMs{30000};
// Set once at shutdown: every exchange gives up at once.
std::atomic<bool> g_cancelled{false};

// Run counts into the calling thread's tally and ThreadTally returns a copy of it, so exchanges on
// other threads never mix into it.
thread_local CHttpClient::ExchangeTally t_tally;
// The time_point maximum means no deadline; PastDeadline checks for it before reading the clock.
thread_local std::chrono::steady_clock::time_point t_deadline =
    std::chrono::steady_clock::time_point::max();

bool PastDeadline()
{
    return t_deadline != std::chrono::steady_clock::time_point::max() &&
           std::chrono::steady_clock::now() >= t_deadline;
}

// libcurl calls it on the exchange's own thread, at least once a second.
int AbortWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes libcurl end the exchange with CURLE_ABORTED_BY_CALLBACK, so
    // cancellation and the thread's deadline also stop a transfer already under way.
    return g_cancelled.load() || PastDeadline() ? 1 : 0;
}

size_t AppendToSink(char* data, size_t size, size_t count, void* target) noexcept
{
    // Returning less than size * count, as Append does at its ceiling, makes libcurl stop the
    // transfer with a write error.
    return static_cast<ReplySink*>(target)->Append(std::string_view(data, size * count));
}

// libcurl's own default writes a reply to standard output, and an FTP call
// without a body hands it "Content-Length:" lines as one: what a call does
// not collect goes nowhere.
size_t Discard(char*, size_t size, size_t count, void*) noexcept
{
    return size * count;
}

// Keeps the header lines of the last reply: an interim 1xx reply is dropped
// when the final status line arrives.
size_t CollectHeaderLine(char* data, size_t size, size_t count, void* target) noexcept
{
    auto* headers = static_cast<ReplySink*>(target);
    const std::string_view line(data, size * count);
    // Each status line starts a new reply, so the lines gathered so far belong to an earlier one:
    // after "HTTP/1.1 100 Continue" and then "HTTP/1.1 200 OK", only the 200 reply's lines remain.
    if (line.starts_with("HTTP/")) {
        headers->text.clear();
    }
    return headers->Append(line);
}

std::string LowerHeaderName(std::string_view line)
{
    // A line without ':' is taken whole as its name; trailing blanks are cut and case is folded,
    // so "Content-Type " and "content-type" count as one name.
    std::string name(line.substr(0, line.find(':')));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

} // namespace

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
    // With no '/' the count is npos, which takes the rest of the string.
    parts.authority = url.substr(start, slash == std::string::npos ? slash : slash - start);
    parts.path = slash == std::string::npos ? "/" : url.substr(slash);
    const size_t colon = parts.authority.rfind(':');
    const size_t bracket = parts.authority.rfind(']');
    // A colon counts as the port separator only after any ']', so "[fe80::1]" has no port while
    // "[fe80::1]:80" has port "80".
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        parts.port = parts.authority.substr(colon + 1);
    }
    return parts;
}

size_t ReplySink::Append(std::string_view data) noexcept
{
    // Written as a subtraction so the check cannot overflow, and text never grows past ceiling, so
    // the difference stays valid. With ceiling 1000 and 900 bytes held, a 200-byte chunk is
    // refused whole, not cut to 100.
    if (data.size() > ceiling - text.size()) {
        tooLarge = true;
        return 0;
    }
    // The callback is noexcept, so an allocation failure is turned into a too-large reply that
    // aborts the exchange instead of throwing into libcurl.
    try {
        text.append(data);
    } catch (...) {
        tooLarge = true;
        return 0;
    }
    return data.size();
}

CCurlCall::CCurlCall(const std::string& url, const char* protocols)
    : m_handle(curl_easy_init()), m_owned(true)
{
    Setup(url, protocols);
}

CCurlCall::CCurlCall(CURL* reused, const std::string& url, const char* protocols)
    : m_handle(reused), m_owned(false)
{
    // Clears every option the previous call set, including pointers into that call's object, while
    // the handle keeps its connections.
    curl_easy_reset(m_handle);
    Setup(url, protocols);
}

CCurlCall::~CCurlCall()
{
    if (m_owned) {
        curl_easy_cleanup(m_handle);
    } else {
        // The handle lives on: nothing in it may point into this call.
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(m_handle, CURLOPT_READDATA, nullptr);
    }
    // Freed only once the handle no longer points at the list: an owned handle is gone and a
    // reused one had CURLOPT_HTTPHEADER cleared above.
    curl_slist_free_all(m_headers);
}

void CCurlCall::Setup(const std::string& url, const char* protocols)
{
    curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error);
    // Progress must be on for libcurl to call AbortWhenCancelled at all.
    curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenCancelled);
    // Both start at Discard; CollectBody and CollectHeaders later point them at a ReplySink.
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, Discard);
}

void CCurlCall::LimitExchange()
{
    // A floor of one byte a second trips the stall rule only when no byte at all arrives for the
    // stall time.
    LimitStalls(1L);
    curl_easy_setopt(m_handle, CURLOPT_TIMEOUT_MS, g_exchangeMs.load());
}

void CCurlCall::LimitTransfer()
{
    LimitStalls(CHttpClient::kMinTransferBytesPerSecond);
}

void CCurlCall::CollectBody(size_t ceiling)
{
    m_body.ceiling = ceiling;
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, AppendToSink);
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_body);
}

void CCurlCall::CollectHeaders()
{
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, CollectHeaderLine);
    curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, &m_replyHeaders);
}

void CCurlCall::UseActiveFtp()
{
    // "-" makes libcurl use its default local address for the port the display connects back to.
    curl_easy_setopt(m_handle, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(m_handle, CURLOPT_FTP_USE_EPRT, 0L);
}

void CCurlCall::AddHeaders(std::string_view text)
{
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; text then becomes empty so the loop ends after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Skips blank lines and names already added by this or an earlier call, since m_names
        // lasts as long as the object.
        if (line.empty() || HasHeader(LowerHeaderName(line))) {
            continue;
        }
        m_names.push_back(LowerHeaderName(line));
        m_headers = curl_slist_append(m_headers, std::string(line).c_str());
    }
    // Set after the loop because the first append turns the empty list into a new head pointer.
    curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
}

bool CCurlCall::HasHeader(const std::string& lowerName) const
{
    return std::find(m_names.begin(), m_names.end(), lowerName) != m_names.end();
}

CURLcode CCurlCall::Perform()
{
    // Cleared first so a message left by an earlier Perform is not logged for this one.
    m_error[0] = '\0';
    // Gives up before any connection is tried; LogFailure then stays silent when CancelAll was the
    // cause.
    if (g_cancelled.load() || PastDeadline()) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    return curl_easy_perform(m_handle);
}

long CCurlCall::Status() const
{
    long status = 0;
    // Stays 0 when no reply was received.
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

void CCurlCall::LogFailure(const std::string& url, CURLcode code) const
{
    if (g_cancelled.load()) {
        return; // shutting down: nothing failed that anyone waits for
    }
    // Names the ceiling of whichever sink overflowed, checking the body first.
    const size_t ceiling = m_body.tooLarge ? m_body.ceiling : m_replyHeaders.ceiling;
    // Preference order: the ceiling overflow, then libcurl's detailed error text, then the generic
    // text for the code.
    const std::string reason = TooLarge()
                                   ? "reply larger than " + std::to_string(ceiling) + " bytes"
                               : m_error[0] != '\0' ? std::string(m_error)
                                                    : std::string(curl_easy_strerror(code));
    LOG_ERR << "Network error: " << url << " : " << reason
            << ", please check if your Lumatile and computer are connected to the same "
               "network, and the communication is not blocked by Firewall.";
}

bool CCurlCall::Run(const std::string& url)
{
    const CURLcode code = Perform();
    if (code != CURLE_OK) {
        LogFailure(url, code);
        ++t_tally.unanswered;
    } else if (Status() >= 400) {
        ++t_tally.refused;
    }
    return code == CURLE_OK;
}

CHttpClient::ExchangeTally CCurlCall::ThreadTally()
{
    return t_tally;
}

void CCurlCall::SetStallLimits(std::chrono::milliseconds connect, std::chrono::seconds stall)
{
    g_connectMs = static_cast<long>(connect.count());
    g_stallSeconds = static_cast<long>(stall.count());
}

void CCurlCall::SetExchangeLimit(std::chrono::milliseconds total)
{
    g_exchangeMs = static_cast<long>(total.count());
}

void CCurlCall::CancelAll()
{
    g_cancelled = true;
}

std::chrono::steady_clock::time_point
CCurlCall::SetThreadDeadline(std::chrono::steady_clock::time_point end)
{
    // Returns the deadline it replaced so the caller can restore it afterwards.
    return std::exchange(t_deadline, end);
}

void CCurlCall::LimitStalls(long lowestBytesPerSecond)
{
    // Each limit is loaded once so all options set here come from one reading.
    const long connectMs = g_connectMs.load();
    const long stallSeconds = g_stallSeconds.load();
    curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_LIMIT, lowestBytesPerSecond);
    // A transfer below lowestBytesPerSecond for stallSeconds is ended; the same seconds bound the
    // wait for an FTP server's reply.
    curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(m_handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds);
    // The connect limit also bounds how long active FTP waits for the server to connect back.
    curl_easy_setopt(m_handle, CURLOPT_ACCEPTTIMEOUT_MS, connectMs);
}
