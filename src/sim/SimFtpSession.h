// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimSocket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <json/value.h>

class CSimJournal;

// What an FTP session asks of its display; any member may be empty.
struct SimFtpHooks
{
    // A file was stored, with its digest.
    std::function<void(const std::string& localPath, const std::string& md5)> stored;
    // Whether a listing of the path is to be a hostile one that never ends.
    std::function<bool(const std::string& path)> endlessListing;
    // Whether the connection is to drop in the middle of a STOR to the path.
    std::function<bool(const std::string& path)> dropStore;
    // Whether a STOR to the path is refused before any data.
    std::function<bool(const std::string& path)> refuseStore;
    // Before every reply: the display's link delay.
    std::function<void()> beforeReply;
};

// One anonymous FTP control connection of a display: a small RFC 959 subset
// with active (PORT, EPRT) and passive (PASV, EPSV) data connections, enough
// for listing, making folders and binary uploads. Names are literal; a path
// that climbs above the display's storage folder is refused. The journal gets
// a "CONNECT" entry when the connection opens, and every entry of the
// session carries its number ("session", from 1 for each display).
class CSimFtpSession
{
public:
    CSimFtpSession(int controlFd, const sockaddr_in& peer, const sockaddr_in& local,
                   std::string root, std::string serial, int number, CSimJournal& journal,
                   SimFtpHooks hooks);

    // Serves the connection until QUIT, end of input or Abort.
    void Run();
    // From another thread: ends Run soon by shutting the sockets down.
    void Abort();
    bool Finished() const { return m_finished; }

private:
    using Command = void (CSimFtpSession::*)(const std::string&);
    enum class ListStyle
    {
        Long,
        Names,
        Facts
    };

    bool ReadLine(std::string& line);
    void Reply(int code, const std::string& text);
    // Any reply text, after the display's delay.
    void Send(const std::string& text);
    // Closes the control connection at once, without a reply.
    void Drop();
    Json::Value NewEntry(const std::string& verb, const std::string& argument) const;
    void SendEndlessListing();
    void Dispatch(const std::string& verb, const std::string& argument);

    // Absolute path inside the storage folder ("/program/x"); false when the
    // argument climbs above it.
    bool Resolve(const std::string& argument, std::string& path) const;
    std::string LocalPath(const std::string& path) const;
    // Each replies 550 and returns false when the path will not do.
    bool ResolveExisting(const std::string& argument, std::string& path, bool wantFolder);
    bool ResolveNew(const std::string& argument, std::string& path);

    int OpenData();
    void TrackData(int fd);
    void SetPassive(int fd);

    void User(const std::string& argument);
    void Pass(const std::string& argument);
    void Syst(const std::string& argument);
    void Feat(const std::string& argument);
    void Opts(const std::string& argument);
    void Pwd(const std::string& argument);
    void Cwd(const std::string& argument);
    void Cdup(const std::string& argument);
    void Type(const std::string& argument);
    void Mode(const std::string& argument);
    void Stru(const std::string& argument);
    void Port(const std::string& argument);
    void Eprt(const std::string& argument);
    void Pasv(const std::string& argument);
    void Epsv(const std::string& argument);
    void List(const std::string& argument);
    void Nlst(const std::string& argument);
    void Mlsd(const std::string& argument);
    void Mlst(const std::string& argument);
    void Mkd(const std::string& argument);
    void Rmd(const std::string& argument);
    void Dele(const std::string& argument);
    void Stor(const std::string& argument);
    void Retr(const std::string& argument);
    void Size(const std::string& argument);
    void Mdtm(const std::string& argument);
    void Noop(const std::string& argument);
    void Quit(const std::string& argument);
    void Abor(const std::string& argument);

    void SendListing(const std::string& argument, ListStyle style);
    bool SetActiveTarget(const std::string& address, int port);

    CSimFd m_control;
    const sockaddr_in m_peer;
    const sockaddr_in m_local;
    const std::string m_root;
    const std::string m_serial;
    const int m_number;
    CSimJournal& m_journal;
    const SimFtpHooks m_hooks;

    std::string m_cwd = "/";
    bool m_userGiven = false;
    bool m_loggedIn = false;
    bool m_quit = false;
    std::optional<sockaddr_in> m_activeTarget;
    std::string m_input;
    int m_lastCode = 0;
    Json::Value m_entry; // the journal entry of the command being served

    // Sockets Abort shuts down, guarded for the other thread.
    std::mutex m_socketsMutex;
    CSimFd m_passive;
    int m_dataFd = -1;
    bool m_aborted = false;
    std::atomic<bool> m_finished{false};
};
