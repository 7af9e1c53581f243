// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "sim/SimConfig.h"
#include "sim/SimDisplayState.h"
#include "sim/SimFaults.h"
#include "sim/SimHttpExchange.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One simulated display: its state, its faults and its REST interface,
// apart from any transport. The servers hand it requests; a host advances
// its clock (restarts ending, faults clearing) and keeps its listeners in
// step with HttpListening and FtpListening.
class CSimDisplay
{
public:
    using Clock = std::chrono::steady_clock;

    struct DiscoveryAnswer
    {
        std::string payload;
        int delayMs = 0;
        int junkFloodMs = 0;
        // Replies for serials of no display, sent after the real one.
        std::vector<std::string> fakes;
    };

    // storageRoot is this display's own folder: what FTP shows as "/".
    CSimDisplay(const SimDisplayConfig& config, const std::string& storageRoot);

    const std::string& Serial() const { return m_serial; }
    const std::vector<std::string>& Addresses() const { return m_addresses; }
    bool Legacy() const { return m_legacy; }
    const std::string& StorageRoot() const { return m_root; }
    Json::Value Record() const { return m_record; }

    // The display's own HTTP interface ("/device_info.html", "/api/...").
    SimReply HandleApi(const SimRequest& request);

    // The reply to a discovery datagram sent from the local address `from`;
    // nothing while silent or restarting.
    std::optional<DiscoveryAnswer> AnswerDiscovery(const std::string& from) const;

    SimFaults Faults() const;
    bool HttpListening() const;
    bool FtpListening() const;
    bool Rebooting() const;
    // Blocks while HTTP requests are to hang, or for a delay; both end early
    // when the display shuts down.
    void WaitWhileHanging();
    // The same for FTP replies while the "ftp" fault is "hang".
    void WaitWhileFtpHangs();
    void Sleep(int ms);
    // The state's "reply_delay_ms", before a reply of the HTTP or FTP server.
    void DelayReply();

    // Ends restarts and clears faults that are due; returns when the next
    // such change is due.
    std::optional<Clock::time_point> Advance(Clock::time_point now);
    // Called (outside the display's lock) when listeners may have to follow.
    void SetChangeListener(std::function<void()> listener);
    void Shutdown();

    // Control path.
    Json::Value StateJson() const;
    bool MergeState(const Json::Value& members, std::string& error);
    Json::Value FaultsJson() const;
    bool SetFaults(const Json::Value& faults, std::string& error);
    Json::Value ProgramsJson() const;

    // A file FTP has just stored, with its digest, so that program checks
    // need not read it again.
    void NoteStoredFile(const std::string& localPath, const std::string& md5);

private:
    using Handler = SimReply (CSimDisplay::*)(const SimRequest&);

    SimReply GetDeviceInfo(const SimRequest& request);
    SimReply GetInfo(const SimRequest& request);
    SimReply GetBrightness(const SimRequest& request);
    SimReply GetRtc(const SimRequest& request);
    SimReply GetInputMode(const SimRequest& request);
    SimReply GetDimension(const SimRequest& request);
    SimReply GetSendingCard(const SimRequest& request);
    SimReply GetNetwork(const SimRequest& request);
    SimReply GetIfStatus(const SimRequest& request);
    SimReply GetPrograms(const SimRequest& request);
    // A valid list of tiny programs filling at most `bytes`.
    static SimReply LongProgramList(size_t bytes);
    SimReply PutTerminal(const SimRequest& request);
    SimReply PostShowToast(const SimRequest& request);
    SimReply PutBrightness(const SimRequest& request);
    SimReply PutColorTemp(const SimRequest& request);
    SimReply PutSave(const SimRequest& request);
    SimReply PutRtc(const SimRequest& request);
    SimReply PutInputMode(const SimRequest& request);
    SimReply PutDimension(const SimRequest& request);
    SimReply PutSendingCard(const SimRequest& request);
    SimReply PostNetwork(const SimRequest& request);
    SimReply DeleteResUnused(const SimRequest& request);
    SimReply DeleteCache(const SimRequest& request);
    SimReply DeletePrograms(const SimRequest& request);

    // Sets a state figure from the request's member key within lowest..highest.
    SimReply SetBounded(const SimRequest& request, const char* key, int lowest, int highest,
                        int SimDisplayState::*field);
    SimReply PostProgram(const std::string& name, const SimRequest& request);
    SimReply ActivateProgram(const std::string& source, const std::string& name);
    SimReply DeleteProgram(const std::string& source, const std::string& name);
    // Stores the asset parts of a multipart upload; the program text part
    // comes back in text.
    SimReply StoreMultipart(const std::string& name, const SimRequest& request, std::string& text);

    std::string ReportedSerial() const; // under the lock
    std::string ProgramFolder() const { return m_root + "/program"; }
    std::string Md5Of(const std::string& localPath);
    void NotifyChange();

    // "My Show.vsn" -> "My%20Show.files": the folder of a program's assets.
    static std::string AssetFolderName(const std::string& programName);

    const std::string m_serial;
    const std::vector<std::string> m_addresses;
    const bool m_legacy;
    const Json::Value m_record;
    const std::string m_root;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    SimDisplayState m_state;
    SimFaults m_faults;
    std::optional<Clock::time_point> m_rebootEnds;
    std::optional<Clock::time_point> m_faultsEnd;
    bool m_stopping = false;
    std::function<void()> m_onChange;

    struct StoredDigest
    {
        int64_t size = 0;
        int64_t mtime = 0;
        std::string md5;
    };
    std::mutex m_digestMutex;
    std::map<std::string, StoredDigest> m_digests;
};
