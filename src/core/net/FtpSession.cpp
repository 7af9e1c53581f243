// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/FtpSession.h"

#include "core/app/Log.h"
#include "core/net/CurlCall.h"
#include "core/net/UploadProgress.h"
#include "core/util/GlobalUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* kFtpProtocols = "ftp";
constexpr size_t kUploadChunk = 32768;
constexpr size_t kUploadBuffer = 2 * kUploadChunk;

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

// The easy handle whose connection cache holds the control connection.
struct CFtpSession::Handle
{
    CURL* curl = curl_easy_init();
    ~Handle() { curl_easy_cleanup(curl); }
};

CFtpSession::CFtpSession() : m_handle(std::make_unique<Handle>()) {}

CFtpSession::~CFtpSession() = default;

void CFtpSession::NoteConnection()
{
    // libcurl keeps the connection of a finished transfer only when it is
    // still good for the next one.
    curl_socket_t socket = CURL_SOCKET_BAD;
    curl_easy_getinfo(m_handle->curl, CURLINFO_ACTIVESOCKET, &socket);
    m_lost = socket == CURL_SOCKET_BAD;
}

CFtpSession::Upload CFtpSession::UploadFile(const std::string& url, const std::string& localPath,
                                            IUploadProgress* progress)
{
    LOG_TRACE << "UploadFile: " << url;
    std::error_code error;
    const int fd = CGlobalUtils::OpenRegularFile(localPath, error);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr,
                                                         std::fclose);
    struct stat info = {};
    if (!file || ::fstat(fd, &info) != 0) {
        if (fd >= 0 && !file) {
            ::close(fd);
        }
        LOG_ERR << "UploadFile: \"" << localPath << "\" cannot be read: " << error.message();
        return Upload::LocalFileUnreadable;
    }
    UploadSource source{file.get(), static_cast<int64_t>(info.st_size), 0, progress};

    CCurlCall call(m_handle->curl, FtpUrl(SplitUrl(url), false), kFtpProtocols);
    call.LimitTransfer();
    call.UseActiveFtp();
    curl_easy_setopt(call.Handle(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(call.Handle(), CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kUploadBuffer));
    curl_easy_setopt(call.Handle(), CURLOPT_READFUNCTION, ReadUploadChunk);
    curl_easy_setopt(call.Handle(), CURLOPT_READDATA, &source);
    curl_easy_setopt(call.Handle(), CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(source.total));
    const bool sent = call.Run(url);
    NoteConnection();
    return sent ? Upload::Sent : Upload::Failed;
}

void CFtpSession::CreateFolder(const std::string& url)
{
    CCurlCall call(m_handle->curl, FtpUrl(SplitUrl(url), true), kFtpProtocols);
    call.LimitExchange();
    call.UseActiveFtp();
    // Changing into each folder of the path and making the ones that fail.
    curl_easy_setopt(call.Handle(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(call.Handle(), CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    call.Run(url);
    NoteConnection();
}

void CFtpSession::RemoveFile(const std::string& url)
{
    UrlParts parts = SplitUrl(url);
    const std::string command = "*DELE " + parts.path; // '*': a refusal is no failure
    // The literal path goes into a command line: no line breaks.
    if (std::any_of(parts.path.begin(), parts.path.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        return;
    }
    parts.path.erase(parts.path.rfind('/') + 1);
    CCurlCall call(m_handle->curl, FtpUrl(parts, true), kFtpProtocols);
    call.LimitExchange();
    call.UseActiveFtp();
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> commands(
        curl_slist_append(nullptr, command.c_str()), curl_slist_free_all);
    curl_easy_setopt(call.Handle(), CURLOPT_QUOTE, commands.get());
    curl_easy_setopt(call.Handle(), CURLOPT_NOBODY, 1L);
    call.Run(url);
    curl_easy_setopt(call.Handle(), CURLOPT_QUOTE, nullptr);
    NoteConnection();
}

int64_t CFtpSession::FileSize(const std::string& url)
{
    CCurlCall call(m_handle->curl, FtpUrl(SplitUrl(url), false), kFtpProtocols);
    call.LimitExchange();
    call.UseActiveFtp();
    // No body of a file: libcurl asks for its size and transfers nothing.
    curl_easy_setopt(call.Handle(), CURLOPT_NOBODY, 1L);
    curl_off_t size = -1;
    if (call.Run(url)) {
        curl_easy_getinfo(call.Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    }
    NoteConnection();
    return size;
}

std::vector<std::string> CFtpSession::ListFolder(const std::string& url)
{
    LOG_TRACE << "ListFolder: " << url;
    const UrlParts parts = SplitUrl(url);
    CCurlCall call(m_handle->curl, FtpUrl(parts, true), kFtpProtocols);
    call.LimitExchange();
    call.UseActiveFtp();
    curl_easy_setopt(call.Handle(), CURLOPT_DIRLISTONLY, 1L);
    call.CollectBody();
    const CURLcode code = call.Perform();
    NoteConnection();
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
