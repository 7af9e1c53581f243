// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/net/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The pieces of a URL as the exchanges use them.
struct UrlParts
{
    std::string scheme;    // lower case
    std::string authority; // host[:port]
    std::string port;      // empty when the URL names none
    std::string path;      // from the first '/' after the authority on; "/" at least
};

UrlParts SplitUrl(const std::string& url);

// What an exchange received, up to its ceiling. A callback that returns
// less than it was handed makes libcurl abort the exchange.
struct ReplySink
{
    std::string text;
    size_t ceiling = CHttpClient::kReplyCeiling;
    bool tooLarge = false;

    size_t Append(std::string_view data) noexcept;
};

// One exchange on a libcurl easy handle with what every exchange shares: the
// URL, the allowed protocols, no signals (calls run on any thread), the
// process-wide limits and cancellation, and an error text for the log.
class CCurlCall
{
public:
    // A handle of its own, closed with the call.
    CCurlCall(const std::string& url, const char* protocols);
    // A handle that outlives the call and keeps its connection for the next
    // one; its options start again from libcurl's defaults.
    CCurlCall(CURL* reused, const std::string& url, const char* protocols);
    ~CCurlCall();
    CCurlCall(const CCurlCall&) = delete;
    CCurlCall& operator=(const CCurlCall&) = delete;

    CURL* Handle() const { return m_handle; }

    // Small exchanges without a time-out of their own: the stall rule and an
    // overall limit, so a trickled reply cannot hold the caller for long.
    void LimitExchange();
    // File transfers take as long as their size needs, as long as they keep
    // a minimum speed.
    void LimitTransfer();

    // Only what fits under the ceiling is taken. A reply or header that is
    // not collected is dropped, never written anywhere.
    void CollectBody(size_t ceiling = CHttpClient::kReplyCeiling);
    void CollectHeaders();
    std::string& Body() { return m_body.text; }
    std::string& ReplyHeaders() { return m_replyHeaders.text; }
    bool TooLarge() const { return m_body.tooLarge || m_replyHeaders.tooLarge; }

    // Anonymous login; the display connects back for data (PORT, not EPRT).
    void UseActiveFtp();

    // Adds each "Name: value" line whose name is not there yet: the first
    // of two lines with one name wins.
    void AddHeaders(std::string_view text);
    bool HasHeader(const std::string& lowerName) const;

    CURLcode Perform();
    long Status() const;
    void LogFailure(const std::string& url, CURLcode code) const;
    // Perform, logging a failure under the caller's URL and counting the
    // outcome in the thread's tally.
    bool Run(const std::string& url);
    static CHttpClient::ExchangeTally ThreadTally();

    // Process-wide limits of the calls that have no time-out of their own.
    static void SetStallLimits(std::chrono::milliseconds connect, std::chrono::seconds stall);
    static void SetExchangeLimit(std::chrono::milliseconds total);
    // Every exchange gives up at once from now on, without logging.
    static void CancelAll();
    // The calling thread's exchanges give up once `end` has passed; the
    // time_point's maximum lifts the limit. Gives the limit it replaced.
    static std::chrono::steady_clock::time_point
    SetThreadDeadline(std::chrono::steady_clock::time_point end);

private:
    void Setup(const std::string& url, const char* protocols);
    void LimitStalls(long lowestBytesPerSecond);

    CURL* m_handle;
    bool m_owned;
    curl_slist* m_headers = nullptr;
    ReplySink m_body;
    ReplySink m_replyHeaders;
    std::vector<std::string> m_names;
    char m_error[CURL_ERROR_SIZE] = "";
};
