// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

class IUploadProgress;

// Stateless HTTP and FTP exchanges with a display: each call opens its own
// libcurl handle, does one exchange and closes it again. A failed exchange is
// logged at "Err" and comes back as an empty reply, status 0 or -1, never as
// an exception. Header texts are "Name: value\r\n" lines.
class CHttpClient
{
public:
    // What the calling thread's exchanges met so far, to tell a display
    // that refused a request from one that never answered it: replies with
    // a status of 400 or above, and exchanges that got no whole reply.
    struct ExchangeTally
    {
        unsigned refused = 0;
        unsigned unanswered = 0;
    };
    static ExchangeTally ThreadTally();

    // The largest reply any exchange takes: HTTP headers and bodies of every
    // verb, and FTP listings. A longer one aborts the exchange as a failure.
    static constexpr size_t kReplyCeiling = 8 * 1024 * 1024;
    // The largest page a display describes itself with. Its record is under
    // a kilobyte with every text at its longest; hundreds of reads at once
    // (an address scan) then hold a few MiB, not gigabytes.
    static constexpr size_t kPageCeiling = 64 * 1024;
    // Request bodies above this size are file transfers: they are held to a
    // minimum speed instead of the overall time limit.
    static constexpr size_t kTransferBodySize = 64 * 1024;
    // Slowest a file transfer may run, averaged over the stall window.
    static constexpr long kMinTransferBytesPerSecond = 1024;

    // libcurl's process-wide state: before any other thread starts a call,
    // and after the last call has ended.
    static void GlobalInit();
    static void GlobalCleanup();

    // Empty when the display does not answer or answers with status 400 or
    // above. The time-out covers connecting and the whole exchange; a shorter
    // connectTimeoutMs (0: none) gives up sooner on an address where nothing
    // answers. The reply is taken in 1023-byte pieces, each cut at its first
    // NUL byte.
    static std::string GetPageDirect(const std::string& url, int timeoutMs,
                                     int connectTimeoutMs = 0);
    // A display's own small page (its description, its info), read as
    // GetPageDirect reads, but empty unless the reply arrived whole within
    // kPageCeiling: a page cut off by the time-out is no page. answered,
    // when given, tells whether a reply's status line came, whatever the
    // status.
    static std::string GetDisplayPage(const std::string& url, int timeoutMs,
                                      int connectTimeoutMs = 0, bool* answered = nullptr);
    // Whether anything accepts a connection at the URL's host and port
    // within connectTimeoutMs; nothing is sent.
    static bool Connects(const std::string& url, int connectTimeoutMs);
    // Empty when the exchange fails or the status is 400 or above.
    static std::string SendPostRequest(const std::string& url, const std::string& headers,
                                       const std::string& body);
    static std::string SendPutRequest(const std::string& url, const std::string& headers,
                                      const std::string& body);
    // Any verb, no request body. Returns the status (0 when the exchange
    // failed, also after the status was read), sets rawHeaders to the reply's
    // header lines, appends the reply to body below status 400 and
    // "Reason(status)" to statusText from 400 on.
    static int HttpRequest(const std::string& url, const std::string& verb,
                           const std::string& headers, std::string& rawHeaders, std::string& body,
                           std::string& statusText);
    static std::string SendDeleteRequest(const std::string& url, const std::string& headers);

    // A multipart/form-data upload: one part per file, then the closing line.
    static std::string MultipartContentTypeHeader();
    static std::string MultipartPart(const std::string& name, const std::string& data);
    // Each file as a part named after the text behind the path's last '/'.
    static std::string MultipartBody(const std::vector<std::string>& paths);

    // FTP, anonymous and in active mode, one connection per call (a
    // CFtpSession keeps one for several). The path of an FTP URL is the
    // literal remote name: "/program/My%20Show.files" names a folder with a
    // percent sign in it.
    // 0, or -1 when the local file cannot be read (then no connection is
    // made) or the transfer fails. Progress is reported after every chunk.
    static int UploadFile(const std::string& url, const std::string& localPath,
                          IUploadProgress* progress);
    // Creates the folder, and any missing folder above it.
    static void CreateFolder(const std::string& url);
    // "ftp://" + server + path of every entry; empty for a missing folder.
    static std::vector<std::string> ListFolder(const std::string& url);

    // One segment of an HTTP path, encoded as far as a path needs and no
    // further: space, '%', '?', '#', '/', control characters and bytes from
    // 0x80 on ("My Show#2" -> "My%20Show%232"; "$SYS$A.vsn" stays as it is).
    static std::string EncodePathSegment(const std::string& text);

    // When calls without a time-out of their own give up: connecting, and a
    // transfer that moves no byte for stall (for file transfers: moves less
    // than kMinTransferBytesPerSecond). Defaults 10 s and 20 s.
    static void SetStallLimits(std::chrono::milliseconds connect, std::chrono::seconds stall);
    // The overall limit of an exchange without a time-out of its own that is
    // no file transfer, connecting included. Default 30 s.
    static void SetExchangeLimit(std::chrono::milliseconds total);

    // While it lives, every exchange of the constructing thread gives up
    // (as unanswered, within a second) once `limit` has passed since: one
    // time limit for a whole conversation with a display, however many
    // exchanges it takes.
    class ThreadDeadline
    {
    public:
        explicit ThreadDeadline(std::chrono::milliseconds limit);
        ~ThreadDeadline();
        ThreadDeadline(const ThreadDeadline&) = delete;
        ThreadDeadline& operator=(const ThreadDeadline&) = delete;

        bool Passed() const;

    private:
        std::chrono::steady_clock::time_point m_end;
        std::chrono::steady_clock::time_point m_outer;
    };

    // For shutdown: exchanges under way give up within a second, later ones
    // at once, without logging. There is no way back.
    static void CancelAll();
};
