// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimFtpSession.h"

#include "core/util/GlobalUtils.h"
#include "sim/SimJournal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Serves one FTP control connection of the simulated display, over a folder tree kept under
// m_root. Run sends the banner, reads command lines with ReadLine and hands each verb to Dispatch,
// which checks login, calls the handler from a static table and adds one journal entry per command
// carrying the last reply code. Handlers turn client paths into virtual paths with Resolve and
// into disk paths with LocalPath. Transfers get their data socket from OpenData, through a
// PASV/EPSV listener or a PORT/EPRT target, each good for one transfer. Abort may run on another
// thread, so m_socketsMutex guards the sockets it shuts down, and m_aborted makes sockets opened
// later shut down at once.
constexpr size_t kMaxLine = 8192;
// Buffer size for STOR and RETR: each recv or read moves at most 64 KiB.
constexpr size_t kChunk = 64 * 1024;
// Wait for the data connection to be accepted or connected. OpenData also derives the send and
// receive limit from it: 10000 / 1000 * 3 = 30 seconds.
constexpr int kDataTimeoutMs = 10000;
// Receive timeout of the control socket. When it expires, recv fails, ReadLine returns false and
// the session ends.
constexpr int kIdleSeconds = 300;

// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// "/a/b" -> "\"/a/b\"", with inner quotes doubled.
std::string Quoted(const std::string& path)
{
    std::string out = "\"";
    for (char c : path) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

// The buffer of 32 bytes holds the short numeric and month-day-time formats used in this file.
std::string TimeText(time_t when, const char* format, bool utc)
{
    std::tm parts{};
    if (utc) {
        gmtime_r(&when, &parts);
    } else {
        localtime_r(&when, &parts);
    }
    char text[32] = "";
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// With facts it yields an MLSD/MLST line such as "type=file;size=1234;modify=YYYYMMDDhhmmss;
// name", with the time in UTC. Otherwise it yields an ls -l style line, "-rw-r--r-- 1 ftp ftp
// 1234 <month day hh:mm> name", in local time. Folders report size 0.
std::string EntryLine(const std::string& name, const struct stat& info, bool folder, bool facts)
{
    const long long size = folder ? 0 : static_cast<long long>(info.st_size);
    if (facts) {
        return std::string("type=") + (folder ? "dir" : "file") + ";size=" + std::to_string(size) +
               ";modify=" + TimeText(info.st_mtime, "%Y%m%d%H%M%S", true) + "; " + name + "\r\n";
    }
    // Only the fixed fields go through the 96-byte buffer; the name is appended afterwards, so a
    // long name is not cut.
    char line[96];
    std::snprintf(line, sizeof line, "%s 1 ftp ftp %12lld %s ",
                  folder ? "drwxr-xr-x" : "-rw-r--r--", size,
                  TimeText(info.st_mtime, "%b %d %H:%M", false).c_str());
    return line + name + "\r\n";
}

} // namespace

CSimFtpSession::CSimFtpSession(int controlFd, const sockaddr_in& peer, const sockaddr_in& local,
                               std::string root, std::string serial, int number,
                               CSimJournal& journal, SimFtpHooks hooks)
    : m_control(controlFd), m_peer(peer), m_local(local), m_root(std::move(root)),
      m_serial(std::move(serial)), m_number(number), m_journal(journal), m_hooks(std::move(hooks))
{
}

// Stop calls this from another thread while Run may be blocked. Shutdown wakes any recv, send or
// accept pending on these sockets without closing descriptors the session thread still uses.
void CSimFtpSession::Abort()
{
    std::lock_guard lock(m_socketsMutex);
    m_aborted = true;
    if (m_control.Valid()) {
        ::shutdown(m_control.Get(), SHUT_RDWR);
    }
    if (m_passive.Valid()) {
        ::shutdown(m_passive.Get(), SHUT_RDWR);
    }
    if (m_dataFd >= 0) {
        ::shutdown(m_dataFd, SHUT_RDWR);
    }
}

void CSimFtpSession::Run()
{
    // A client idle for kIdleSeconds makes recv fail, which ends the session.
    timeval idle{kIdleSeconds, 0};
    ::setsockopt(m_control.Get(), SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    // The entry is made before the banner, so its time is when the connection began; its status is
    // the banner's code.
    Json::Value opened = NewEntry("CONNECT", "");
    Reply(220, "Service ready.");
    opened["status"] = m_lastCode;
    m_journal.Add(m_serial, opened);
    std::string line;
    // m_quit is set by QUIT and by a dropped STOR. The loop also ends on close, error, timeout or
    // an overlong line.
    while (!m_quit && ReadLine(line)) {
        const size_t space = line.find(' ');
        // Only the verb is uppercased, and the argument is everything after the first space. For
        // example, "stor My File.jpg" gives STOR and "My File.jpg".
        const std::string verb = Upper(line.substr(0, space));
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        Dispatch(verb, argument);
    }
    {
        // Closed here, not when the session is reaped, so the client sees
        // the end at once.
        std::lock_guard lock(m_socketsMutex);
        m_control.Reset();
    }
    // Set last, so ReapFinished joins the thread only once it has nothing left to do.
    m_finished = true;
}

// A line ends at LF, and a CR just before it is dropped. Bytes after the line stay in m_input, so
// several commands sent in one packet are served in turn.
bool CSimFtpSession::ReadLine(std::string& line)
{
    for (;;) {
        const size_t end = m_input.find('\n');
        if (end != std::string::npos) {
            line = m_input.substr(0, end);
            m_input.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        // The check runs only when no full line is buffered, so up to kMaxLine plus one 4096-byte
        // read can build up before the 500 reply ends the session.
        if (m_input.size() > kMaxLine) {
            Reply(500, "Command line too long.");
            return false;
        }
        char buffer[4096];
        const ssize_t count = ::recv(m_control.Get(), buffer, sizeof buffer, 0);
        if (count <= 0) {
            // 0 is an orderly close. A negative count is an error, a timeout or a shutdown by
            // Abort.
            return false;
        }
        m_input.append(buffer, static_cast<size_t>(count));
    }
}

// m_lastCode is what Dispatch writes as the journal status.
void CSimFtpSession::Reply(int code, const std::string& text)
{
    m_lastCode = code;
    Send(std::to_string(code) + " " + text + "\r\n");
}

void CSimFtpSession::Send(const std::string& text)
{
    // The hook runs before every write to the control socket, multi-line replies included, so a
    // blocking hook holds back the reply. The result of SendAll is not checked here.
    if (m_hooks.beforeReply) {
        m_hooks.beforeReply();
    }
    CSimSocket::SendAll(m_control.Get(), text);
}

// Ends the control connection without any reply and stops the Run loop; the descriptor itself is
// closed at the end of Run.
void CSimFtpSession::Drop()
{
    std::lock_guard lock(m_socketsMutex);
    ::shutdown(m_control.Get(), SHUT_RDWR);
    m_quit = true;
}

Json::Value CSimFtpSession::NewEntry(const std::string& verb, const std::string& argument) const
{
    Json::Value entry(Json::objectValue);
    entry["time_ms"] = static_cast<Json::Int64>(m_journal.ElapsedMs());
    entry["proto"] = "ftp";
    entry["session"] = m_number;
    entry["method"] = verb;
    // The password text never reaches the journal.
    entry["arg"] = verb == "PASS" ? std::string("***") : argument;
    entry["path"] = "";
    entry["peer"] = CSimSocket::FormatEndpoint(m_peer);
    entry["local"] = CSimSocket::FormatIPv4(m_local.sin_addr);
    return entry;
}

void CSimFtpSession::Dispatch(const std::string& verb, const std::string& argument)
{
    // The bool tells whether the verb is allowed before login. Unknown verbs get 502; the others
    // get 530 until PASS succeeds.
    static const std::map<std::string, std::pair<Command, bool>> commands = {
        // verb -> handler, allowed before login
        {"USER", {&CSimFtpSession::User, true}},  {"PASS", {&CSimFtpSession::Pass, true}},
        {"SYST", {&CSimFtpSession::Syst, true}},  {"FEAT", {&CSimFtpSession::Feat, true}},
        {"OPTS", {&CSimFtpSession::Opts, true}},  {"NOOP", {&CSimFtpSession::Noop, true}},
        {"QUIT", {&CSimFtpSession::Quit, true}},  {"PWD", {&CSimFtpSession::Pwd, false}},
        {"XPWD", {&CSimFtpSession::Pwd, false}},  {"CWD", {&CSimFtpSession::Cwd, false}},
        {"CDUP", {&CSimFtpSession::Cdup, false}}, {"XCUP", {&CSimFtpSession::Cdup, false}},
        {"TYPE", {&CSimFtpSession::Type, false}}, {"MODE", {&CSimFtpSession::Mode, false}},
        {"STRU", {&CSimFtpSession::Stru, false}}, {"PORT", {&CSimFtpSession::Port, false}},
        {"EPRT", {&CSimFtpSession::Eprt, false}}, {"PASV", {&CSimFtpSession::Pasv, false}},
        {"EPSV", {&CSimFtpSession::Epsv, false}}, {"LIST", {&CSimFtpSession::List, false}},
        {"NLST", {&CSimFtpSession::Nlst, false}}, {"MLSD", {&CSimFtpSession::Mlsd, false}},
        {"MLST", {&CSimFtpSession::Mlst, false}}, {"MKD", {&CSimFtpSession::Mkd, false}},
        {"XMKD", {&CSimFtpSession::Mkd, false}},  {"RMD", {&CSimFtpSession::Rmd, false}},
        {"XRMD", {&CSimFtpSession::Rmd, false}},  {"DELE", {&CSimFtpSession::Dele, false}},
        {"STOR", {&CSimFtpSession::Stor, false}}, {"RETR", {&CSimFtpSession::Retr, false}},
        {"SIZE", {&CSimFtpSession::Size, false}}, {"MDTM", {&CSimFtpSession::Mdtm, false}},
        {"ABOR", {&CSimFtpSession::Abor, false}},
    };
    // A fresh entry for each command, so handlers can add "path", "size" and other fields to it.
    m_entry = NewEntry(verb, argument);

    auto command = commands.find(verb);
    if (command == commands.end()) {
        Reply(502, "Command not implemented.");
    } else if (!command->second.second && !m_loggedIn) {
        Reply(530, "Please login with USER and PASS.");
    } else {
        (this->*command->second.first)(argument);
    }
    // After a dropped STOR this is 0, because no reply was sent.
    m_entry["status"] = m_lastCode;
    m_journal.Add(m_serial, m_entry);
}

// It builds an absolute virtual path from m_cwd and the argument, skipping empty and "." parts and
// popping one part for each "..". A ".." above the root fails, so the result stays under m_root.
// For example, with cwd "/a", "b//../c" gives "/a/c", while "../.." fails.
bool CSimFtpSession::Resolve(const std::string& argument, std::string& path) const
{
    if (argument.find('\0') != std::string::npos) {
        return false;
    }
    const std::string full =
        argument.empty() ? m_cwd : (argument[0] == '/' ? argument : m_cwd + "/" + argument);
    std::vector<std::string> parts;
    size_t start = 0;
    // The test uses <=, so the last part is handled even without a trailing slash.
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) {
            slash = full.size();
        }
        const std::string part = full.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    path.clear();
    for (const auto& part : parts) {
        path += "/" + part;
    }
    if (path.empty()) {
        path = "/";
    }
    return true;
}

std::string CSimFtpSession::LocalPath(const std::string& path) const
{
    // The virtual "/" is m_root itself, and "/x" becomes m_root + "/x".
    return path == "/" ? m_root : m_root + path;
}

// It replies 550 and returns false when the path escapes the root, is missing or is of the wrong
// kind; wantFolder must match what is on disk.
bool CSimFtpSession::ResolveExisting(const std::string& argument, std::string& path,
                                     bool wantFolder)
{
    if (!Resolve(argument, path)) {
        Reply(550, "Permission denied.");
        return false;
    }
    // The path goes into the journal before the existence check, so failed lookups still record
    // it.
    m_entry["path"] = path;
    const std::string local = LocalPath(path);
    if (!CGlobalUtils::PathExists(local) || CGlobalUtils::IsDirectory(local) != wantFolder) {
        Reply(550, wantFolder ? "No such directory." : "No such file.");
        return false;
    }
    return true;
}

// Records the live data socket for Abort, and -1 clears it after a transfer. If Abort has already
// run, the new socket is shut down at once and the transfer fails fast.
void CSimFtpSession::TrackData(int fd)
{
    std::lock_guard lock(m_socketsMutex);
    m_dataFd = fd;
    if (m_aborted && fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Replaces the listener held in m_passive, under the same rule as TrackData for a session already
// aborted.
void CSimFtpSession::SetPassive(int fd)
{
    std::lock_guard lock(m_socketsMutex);
    m_passive.Reset(fd);
    if (m_aborted && fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// It returns -1 only after replying 425, so callers just return. Each listener or target serves
// one transfer, and a new PASV, EPSV, PORT or EPRT is needed for the next.
int CSimFtpSession::OpenData()
{
    int fd = -1;
    int passive = -1;
    {
        std::lock_guard lock(m_socketsMutex);
        // Only the descriptor is read under the lock; the wait of up to kDataTimeoutMs runs
        // without it, so Abort can shut the listener meanwhile.
        passive = m_passive.Get();
    }
    if (passive >= 0) {
        sockaddr_in peer{};
        fd = CSimSocket::AcceptWithin(passive, peer, kDataTimeoutMs);
        SetPassive(-1);
        // Only the client on the control connection may connect.
        if (fd >= 0 && peer.sin_addr.s_addr != m_peer.sin_addr.s_addr) {
            ::close(fd);
            fd = -1;
        }
    } else if (m_activeTarget) {
        // It connects from the address the client reached to the target that SetActiveTarget
        // checked.
        fd = CSimSocket::ConnectTcp(m_local.sin_addr, *m_activeTarget, kDataTimeoutMs);
        m_activeTarget.reset();
    } else {
        Reply(425, "Use PORT or PASV first.");
        return -1;
    }
    if (fd < 0) {
        Reply(425, "Cannot open data connection.");
        return -1;
    }
    // 10000 / 1000 * 3 gives 30 seconds, so a client that stops reading or sending cannot stall
    // the session for ever.
    timeval limit{kDataTimeoutMs / 1000 * 3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    TrackData(fd);
    return fd;
}

void CSimFtpSession::User(const std::string& argument)
{
    // Any USER clears the login. Only "anonymous" or "ftp", in any case, are accepted.
    const std::string user = Upper(argument);
    m_loggedIn = false;
    m_userGiven = user == "ANONYMOUS" || user == "FTP";
    if (m_userGiven) {
        Reply(331, "Please specify the password.");
    } else {
        Reply(530, "Only anonymous logins are accepted.");
    }
}

void CSimFtpSession::Pass(const std::string&)
{
    // Any password is accepted, but only after an accepted USER.
    if (!m_userGiven) {
        Reply(503, "Login with USER first.");
        return;
    }
    m_loggedIn = true;
    Reply(230, "Login successful.");
}

void CSimFtpSession::Syst(const std::string&)
{
    Reply(215, "UNIX Type: L8");
}

void CSimFtpSession::Feat(const std::string&)
{
    // The multi-line reply is sent through Send, which does not record the code, so it is set
    // here.
    m_lastCode = 211;
    Send("211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n MLST type*;size*;modify*;\r\n PASV\r\n"
         " SIZE\r\n UTF8\r\n211 End\r\n");
}

void CSimFtpSession::Opts(const std::string& argument)
{
    const std::string option = Upper(argument);
    if (option == "UTF8 ON" || option == "UTF8") {
        Reply(200, "Always in UTF8 mode.");
    } else {
        Reply(501, "Option not understood.");
    }
}

void CSimFtpSession::Pwd(const std::string&)
{
    Reply(257, Quoted(m_cwd) + " is the current directory");
}

void CSimFtpSession::Cwd(const std::string& argument)
{
    std::string path;
    if (ResolveExisting(argument, path, true)) {
        m_cwd = path;
        Reply(250, "Directory successfully changed.");
    }
}

void CSimFtpSession::Cdup(const std::string&)
{
    // At the root, ".." fails in Resolve and the reply is 550.
    Cwd("..");
}

// Binary and ASCII are both accepted, but STOR and RETR always copy raw bytes.
void CSimFtpSession::Type(const std::string& argument)
{
    const std::string type = Upper(argument);
    if (type == "I" || type == "L 8") {
        Reply(200, "Switching to Binary mode.");
    } else if (type == "A" || type == "A N") {
        Reply(200, "Switching to ASCII mode.");
    } else {
        Reply(504, "Unknown type.");
    }
}

void CSimFtpSession::Mode(const std::string& argument)
{
    Upper(argument) == "S" ? Reply(200, "Mode set to S.") : Reply(504, "Only stream mode.");
}

void CSimFtpSession::Stru(const std::string& argument)
{
    Upper(argument) == "F" ? Reply(200, "Structure set to F.") : Reply(504, "Only file structure.");
}

// The address must equal the client's own, and the port must be 1 to 65535.
bool CSimFtpSession::SetActiveTarget(const std::string& address, int port)
{
    in_addr target{};
    // A data connection goes only back to the client itself, never to a
    // third host.
    if (!CSimSocket::ParseIPv4(address, target) || target.s_addr != m_peer.sin_addr.s_addr ||
        port <= 0 || port > 65535) {
        return false;
    }
    // The passive listener is dropped, so the next OpenData uses this target.
    SetPassive(-1);
    m_activeTarget = CSimSocket::Endpoint(target, port);
    return true;
}

void CSimFtpSession::Port(const std::string& argument)
{
    int parts[6];
    char tail = 0;
    // The trailing %c catches any extra text, which makes read 7 and rejects the command.
    const int read = std::sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d%c", &parts[0], &parts[1],
                                 &parts[2], &parts[3], &parts[4], &parts[5], &tail);
    const bool inRange = read == 6 && std::all_of(parts, parts + 6, [](int part) {
                             return part >= 0 && part <= 255;
                         });
    const std::string address =
        inRange ? std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                      std::to_string(parts[2]) + "." + std::to_string(parts[3])
                : std::string();
    // The last two numbers are the high and low bytes of the port: "h1,h2,h3,h4,156,64" gives 156
    // * 256 + 64 = 40000.
    if (inRange && SetActiveTarget(address, parts[4] * 256 + parts[5])) {
        Reply(200, "PORT command successful.");
    } else {
        Reply(500, "Illegal PORT command.");
    }
}

void CSimFtpSession::Eprt(const std::string& argument)
{
    // |1|a.b.c.d|port| with any delimiter.
    if (argument.size() < 7) {
        Reply(501, "Bad EPRT argument.");
        return;
    }
    // For example, "|1|h|40000|" splits into "1", "h" and "40000"; the first character is the
    // delimiter.
    const char delimiter = argument[0];
    std::vector<std::string> fields;
    size_t start = 1;
    for (size_t end; (end = argument.find(delimiter, start)) != std::string::npos;
         start = end + 1) {
        fields.push_back(argument.substr(start, end - start));
    }
    if (fields.size() != 3) {
        Reply(501, "Bad EPRT argument.");
        return;
    }
    if (fields[0] != "1") {
        Reply(522, "Network protocol not supported, use (1)");
        return;
    }
    char* end = nullptr;
    const long port = std::strtol(fields[2].c_str(), &end, 10);
    // The port must be all digits; its range is checked in SetActiveTarget.
    if (end == fields[2].c_str() || *end != '\0' ||
        !SetActiveTarget(fields[1], static_cast<int>(port))) {
        Reply(500, "Illegal EPRT command.");
        return;
    }
    Reply(200, "EPRT command successful.");
}

void CSimFtpSession::Pasv(const std::string&)
{
    std::string error;
    // The listener binds the address the client reached, on a port the system picks.
    const std::string address = CSimSocket::FormatIPv4(m_local.sin_addr);
    const int fd = CSimSocket::ListenTcp(address, 0, error);
    if (fd < 0) {
        Reply(425, "Cannot open passive connection.");
        return;
    }
    const int port = CSimSocket::LocalPort(fd);
    SetPassive(fd);
    m_activeTarget.reset();
    std::string numbers = address;
    std::replace(numbers.begin(), numbers.end(), '.', ',');
    // The address is written with commas and the port as two bytes: port 40000 is sent as
    // "156,64".
    Reply(227, "Entering Passive Mode (" + numbers + "," + std::to_string(port / 256) + "," +
                   std::to_string(port % 256) + ").");
}

void CSimFtpSession::Epsv(const std::string& argument)
{
    const std::string option = Upper(argument);
    // "ALL" is acknowledged and changes nothing.
    if (option == "ALL") {
        Reply(200, "EPSV ALL ok.");
        return;
    }
    if (!option.empty() && option != "1") {
        Reply(522, "Network protocol not supported, use (1)");
        return;
    }
    std::string error;
    const int fd = CSimSocket::ListenTcp(CSimSocket::FormatIPv4(m_local.sin_addr), 0, error);
    if (fd < 0) {
        Reply(425, "Cannot open passive connection.");
        return;
    }
    const int port = CSimSocket::LocalPort(fd);
    SetPassive(fd);
    m_activeTarget.reset();
    Reply(229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
}

void CSimFtpSession::SendListing(const std::string& argument, ListStyle style)
{
    // Options such as "-a" or "-la" come before the path, if any.
    std::string target = argument;
    // Options are stripped: "-la /x" leaves "/x", while "-la" alone leaves "", which lists the
    // current folder.
    while (target.starts_with("-")) {
        const size_t space = target.find(' ');
        target = space == std::string::npos ? "" : target.substr(space + 1);
    }
    std::string path;
    if (!Resolve(target, path)) {
        Reply(550, "Permission denied.");
        return;
    }
    m_entry["path"] = path;
    // The hook sees the resolved path before any stat, so an endless listing needs no real folder.
    if (m_hooks.endlessListing && m_hooks.endlessListing(path)) {
        SendEndlessListing();
        return;
    }
    const std::string local = LocalPath(path);
    struct stat info
    {
    };
    // MLSD lists only folders; LIST and NLST of a file list that file alone.
    if (::stat(local.c_str(), &info) != 0 ||
        (style == ListStyle::Facts && !S_ISDIR(info.st_mode))) {
        Reply(550, "No such file or directory.");
        return;
    }
    std::vector<std::pair<std::string, struct stat>> entries;
    if (S_ISDIR(info.st_mode)) {
        std::error_code ec;
        for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat entryInfo
            {
            };
            // stat follows links; entries whose stat fails are left out.
            if (::stat(it->path().c_str(), &entryInfo) == 0) {
                entries.emplace_back(it->path().filename().string(), entryInfo);
            }
        }
        // Sorted by name, byte by byte, so listings come out in a stable order.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        entries.emplace_back(fs::path(local).filename().string(), info);
    }
    std::string listing;
    for (const auto& [name, entryInfo] : entries) {
        if (style == ListStyle::Names) {
            listing += name + "\r\n";
        } else {
            listing +=
                EntryLine(name, entryInfo, S_ISDIR(entryInfo.st_mode), style == ListStyle::Facts);
        }
    }
    // The listing is fully built before the data connection is opened, so path errors are answered
    // with 550 without using the listener.
    CSimFd data(OpenData());
    if (!data.Valid()) {
        return;
    }
    Reply(150, "Here comes the directory listing.");
    const bool sent = CSimSocket::SendAll(data.Get(), listing);
    // The tracked socket is cleared before it is closed, so Abort never shuts a descriptor number
    // that may be reused.
    TrackData(-1);
    data.Reset();
    sent ? Reply(226, "Directory send OK.") : Reply(426, "Connection closed; transfer aborted.");
}

void CSimFtpSession::SendEndlessListing()
{
    CSimFd data(OpenData());
    if (!data.Valid()) {
        return;
    }
    Reply(150, "Here comes the directory listing.");
    std::string names;
    // One block of 4096 names, sent again and again.
    for (int i = 0; i < 4096; ++i) {
        names += "endless-" + std::to_string(i) + ".jpg\r\n";
    }
    // Until the client closes the connection, or Abort shuts it down.
    while (CSimSocket::SendAll(data.Get(), names)) {
    }
    TrackData(-1);
    data.Reset();
    // This listing never completes, so it always ends with 426.
    Reply(426, "Connection closed; transfer aborted.");
}

void CSimFtpSession::List(const std::string& argument)
{
    SendListing(argument, ListStyle::Long);
}

void CSimFtpSession::Nlst(const std::string& argument)
{
    SendListing(argument, ListStyle::Names);
}

void CSimFtpSession::Mlsd(const std::string& argument)
{
    SendListing(argument, ListStyle::Facts);
}

// The answer comes on the control connection, and the name in it is the full virtual path; files
// and folders are both accepted.
void CSimFtpSession::Mlst(const std::string& argument)
{
    std::string path;
    if (!Resolve(argument, path)) {
        Reply(550, "Permission denied.");
        return;
    }
    m_entry["path"] = path;
    struct stat info
    {
    };
    if (::stat(LocalPath(path).c_str(), &info) != 0) {
        Reply(550, "No such file or directory.");
        return;
    }
    m_lastCode = 250;
    Send("250-Listing " + path + "\r\n " + EntryLine(path, info, S_ISDIR(info.st_mode), true) +
         "250 End\r\n");
}

bool CSimFtpSession::ResolveNew(const std::string& argument, std::string& path)
{
    // The root is refused, as it cannot be created or written as a file. The path need not exist.
    if (!Resolve(argument, path) || path == "/") {
        Reply(550, "Permission denied.");
        return false;
    }
    m_entry["path"] = path;
    return true;
}

void CSimFtpSession::Mkd(const std::string& argument)
{
    std::string path;
    if (!ResolveNew(argument, path)) {
        return;
    }
    std::error_code ec;
    // create_directory fails when the name already exists or its parent folder is missing.
    if (!fs::create_directory(LocalPath(path), ec) || ec) {
        Reply(550, "Create directory operation failed.");
        return;
    }
    Reply(257, Quoted(path) + " created");
}

void CSimFtpSession::Rmd(const std::string& argument)
{
    std::string path;
    if (!ResolveExisting(argument, path, true)) {
        return;
    }
    std::error_code ec;
    // Only empty folders are removed. ResolveExisting accepts the root, so "/" is refused here.
    if (path == "/" || !fs::is_empty(LocalPath(path), ec) || !fs::remove(LocalPath(path), ec)) {
        Reply(550, "Remove directory operation failed.");
        return;
    }
    Reply(250, "Remove directory operation successful.");
}

void CSimFtpSession::Dele(const std::string& argument)
{
    std::string path;
    // wantFolder false means only files can be deleted this way.
    if (!ResolveExisting(argument, path, false)) {
        return;
    }
    std::error_code ec;
    if (!fs::remove(LocalPath(path), ec)) {
        Reply(550, "Delete operation failed.");
        return;
    }
    Reply(250, "Delete operation successful.");
}

void CSimFtpSession::Stor(const std::string& argument)
{
    std::string path;
    if (!ResolveNew(argument, path)) {
        return;
    }
    const std::string local = LocalPath(path);
    // These checks come before the data connection, so a 553 leaves the client's PASV listener
    // unused.
    if (!CGlobalUtils::IsDirectory(CGlobalUtils::GetParentPath(local)) ||
        CGlobalUtils::IsDirectory(local) || (m_hooks.refuseStore && m_hooks.refuseStore(path))) {
        Reply(553, "Could not create file.");
        return;
    }
    CSimFd data(OpenData());
    if (!data.Valid()) {
        return;
    }
    // The file is opened only once the data connection exists, so a 425 leaves an existing file as
    // it was; O_TRUNC replaces its contents.
    CSimFd file(::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.Valid()) {
        TrackData(-1);
        Reply(553, "Could not create file.");
        return;
    }
    Reply(150, "Ok to send data.");
    // Decided once per upload from the virtual path.
    const bool drop = m_hooks.dropStore && m_hooks.dropStore(path);
    // Streamed through one buffer: a video of several gigabytes never sits
    // in memory.
    std::vector<char> buffer(kChunk);
    int64_t total = 0;
    bool received = true;
    bool written = true;
    // With drop, the loop ends after the first chunk that arrives, so at most one 64 KiB read is
    // written before the connections close.
    while (!drop || total == 0) {
        const ssize_t count = ::recv(data.Get(), buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // 0 is the normal end of an upload. A negative count (error, timeout or Abort) marks
            // it as broken off.
            received = count == 0;
            break;
        }
        // Partial writes are retried; a write of 0 or an error stops the copy.
        for (ssize_t done = 0; done < count && written;) {
            const ssize_t now =
                ::write(file.Get(), buffer.data() + done, static_cast<size_t>(count - done));
            written = now > 0;
            done += now > 0 ? now : 0;
        }
        if (!written) {
            break;
        }
        total += count;
    }
    TrackData(-1);
    data.Reset();
    file.Reset();
    m_entry["size"] = static_cast<Json::Int64>(total);
    if (drop) {
        // What arrived stays, as a server keeps a broken-off upload.
        m_entry["dropped"] = true;
        // Status 0 marks in the journal that no reply was sent.
        m_lastCode = 0;
        Drop();
        return;
    }
    // The hash is taken from the closed file on disk, so the journal and the stored hook see what
    // was actually kept, even after a broken-off upload.
    const std::string md5 = CGlobalUtils::Md5OfFile(local);
    m_entry["body_md5"] = md5;
    if (m_hooks.stored) {
        m_hooks.stored(local, md5);
    }
    // A write error is reported in preference to a broken-off receive.
    if (!written) {
        Reply(452, "Error writing file.");
    } else if (!received) {
        Reply(426, "Connection closed; transfer aborted.");
    } else {
        Reply(226, "Transfer complete.");
    }
}

void CSimFtpSession::Retr(const std::string& argument)
{
    std::string path;
    if (!ResolveExisting(argument, path, false)) {
        return;
    }
    // The file is opened before the data connection, so a file that cannot be read gets 550
    // without using the listener.
    CSimFd file(::open(LocalPath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) {
        Reply(550, "Failed to open file.");
        return;
    }
    CSimFd data(OpenData());
    if (!data.Valid()) {
        return;
    }
    Reply(150, "Opening BINARY mode data connection.");
    std::vector<char> buffer(kChunk);
    bool sent = true;
    ssize_t count;
    while (sent && (count = ::read(file.Get(), buffer.data(), buffer.size())) > 0) {
        sent = CSimSocket::SendAll(data.Get(), buffer.data(), static_cast<size_t>(count));
    }
    TrackData(-1);
    data.Reset();
    sent ? Reply(226, "Transfer complete.") : Reply(426, "Connection closed; transfer aborted.");
}

void CSimFtpSession::Size(const std::string& argument)
{
    std::string path;
    if (ResolveExisting(argument, path, false)) {
        // The length on disk, in bytes; folders get 550 from ResolveExisting.
        Reply(213, std::to_string(CGlobalUtils::GetFileLength(LocalPath(path))));
    }
}

void CSimFtpSession::Mdtm(const std::string& argument)
{
    std::string path;
    struct stat info
    {
    };
    if (ResolveExisting(argument, path, false) && ::stat(LocalPath(path).c_str(), &info) == 0) {
        // The modification time in UTC, as YYYYMMDDhhmmss.
        Reply(213, TimeText(info.st_mtime, "%Y%m%d%H%M%S", true));
    }
}

void CSimFtpSession::Noop(const std::string&)
{
    Reply(200, "NOOP ok.");
}

void CSimFtpSession::Quit(const std::string&)
{
    Reply(221, "Goodbye.");
    // The reply goes out first; the Run loop then ends at its next check.
    m_quit = true;
}

void CSimFtpSession::Abor(const std::string&)
{
    // Transfers run to their end inside their own command, so when ABOR is read there is never one
    // still in progress.
    Reply(225, "No transfer to abort.");
}
