// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IUploadProgress;

// FTP with a display over one control connection, anonymous and in active
// mode: the login is made by the first operation and kept for the next ones
// to the same display, which then cost only their own commands. When the
// connection is gone (the display dropped it, or an operation failed in a
// way that leaves it unusable), the next operation logs in again. Failures
// are logged at "Err" and never thrown. One thread at a time.
//
// The path of an FTP URL is the literal remote name: "/program/My%20Show.files"
// names a folder with a percent sign in it.
class CFtpSession
{
public:
    CFtpSession();
    ~CFtpSession();
    CFtpSession(const CFtpSession&) = delete;
    CFtpSession& operator=(const CFtpSession&) = delete;

    enum class Upload
    {
        Sent,
        LocalFileUnreadable, // nothing was sent
        Failed,
    };
    // Progress is reported after every chunk.
    Upload UploadFile(const std::string& url, const std::string& localPath,
                      IUploadProgress* progress);
    // Creates the folder, and any missing folder above it.
    void CreateFolder(const std::string& url);
    // Deletes the file; one that is not there is no failure.
    void RemoveFile(const std::string& url);
    // The size the server gives for the file (SIZE), or -1 when it gives none.
    int64_t FileSize(const std::string& url);
    // "ftp://" + server + path of every entry; empty for a missing folder.
    std::vector<std::string> ListFolder(const std::string& url);

    // Whether the last operation that went to the display ended without a
    // usable control connection.
    bool ConnectionLost() const { return m_lost; }

private:
    struct Handle;

    void NoteConnection();

    std::unique_ptr<Handle> m_handle;
    bool m_lost = false;
};
