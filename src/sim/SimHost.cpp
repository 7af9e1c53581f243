// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimHost.h"

#include "core/app/Log.h"
#include "core/util/GlobalUtils.h"
#include "sim/SimDiscoveryResponder.h"
#include "sim/SimDisplay.h"
#include "sim/SimFtpServer.h"
#include "sim/SimHttpServer.h"

#include <cstdlib>
#include <filesystem>

namespace {

// A listener that cannot reopen (its port still taken) is tried again after this.
constexpr auto kRetry = std::chrono::milliseconds(200);

// A serial number as a folder name: anything but letters, digits, '.', '-'
// and '_' becomes '_'.
std::string FolderName(const std::string& serial)
{
    // Each byte outside the allowed set becomes '_', so "AB 12/x" gives "AB_12_x" and a slash can
    // never reach the path.
    std::string name = serial;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        c = plain ? c : '_';
    }
    // A name of "." or ".." would join onto the storage folder as that folder or its parent, so it
    // gets a leading '_': ".." gives "_..".
    return name == "." || name == ".." ? "_" + name : name;
}

} // namespace

CSimHost::CSimHost(CSimConfig config) : m_config(std::move(config)), m_control(*this) {}

CSimHost::~CSimHost()
{
    // Stop returns at once when the host never started, so destroying a host that was not started,
    // or whose Start failed, does nothing more.
    Stop();
}

bool CSimHost::MakeStorage(std::string& error)
{
    // A configured storage folder is used as it stands and is never deleted. Without one, mkdtemp
    // replaces the trailing XXXXXX of the pattern in place with a unique name, and m_ownsStorage
    // makes Stop remove that folder.
    m_storage = m_config.storage;
    if (m_storage.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumatile-sim-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a temporary storage folder";
            return false;
        }
        m_storage = pattern;
        m_ownsStorage = true;
    }
    for (const auto& display : m_config.displays) {
        // Each display gets <storage>/<folder name>/program. The display's root, one level up (see
        // Start), is what its FTP session serves, so FTP clients see the folder as "/program".
        const std::string folder =
            CGlobalUtils::JoinPath(m_storage, FolderName(display.serial) + "/program");
        if (!CGlobalUtils::CreateDirectoryRecursive(folder)) {
            error = "cannot make the storage folder " + folder;
            return false;
        }
    }
    return true;
}

bool CSimHost::Start(std::string& error)
{
    // A second Start while running changes nothing and reports success.
    if (m_started) {
        return true;
    }
    // The configuration is validated before anything is made on disk, so a bad configuration
    // creates no storage folder.
    if (!m_config.Validate(error) || !MakeStorage(error)) {
        return false;
    }
    // This is set before the nodes are built because Stop returns at once unless m_started is
    // true, and the failure paths below rely on Stop to tear down whatever already exists.
    m_started = true;
    std::vector<CSimDisplay*> displays;
    for (const auto& config : m_config.displays) {
        const std::string root = CGlobalUtils::JoinPath(m_storage, FolderName(config.serial));
        Node node;
        // The node owns the display. The raw pointer goes into the hooks and the discovery
        // responder, and it stays valid until Stop clears m_nodes, after the servers and the
        // responder are stopped.
        node.display = std::make_unique<CSimDisplay>(config, root);
        CSimDisplay* display = node.display.get();
        std::string problem;
        // Initial state and faults are applied only when the configuration gives them (non-null).
        // A problem is reported as "display <serial>: <problem>".
        if ((!config.state.isNull() && !display->MergeState(config.state, problem)) ||
            (!config.faults.isNull() && !display->SetFaults(config.faults, problem))) {
            error = "display " + config.serial + ": " + problem;
            Stop();
            return false;
        }
        // Every display's HTTP server hands its "_sim" requests to the one shared control object
        // through this lambda.
        node.http = std::make_unique<CSimHttpServer>(
            *display, m_config.httpPort, m_journal,
            [this](const SimRequest& request, CSimDisplay& target) {
                return m_control.Handle(request, target);
            });
        // The hooks connect an FTP session to its display. FTP names are literal, so each fault
        // lookup passes the same path as both the raw and the decoded form.
        SimFtpHooks hooks;
        hooks.stored = [display](const std::string& path, const std::string& md5) {
            display->NoteStoredFile(path, md5);
        };
        hooks.endlessListing = [display](const std::string& path) {
            return display->Faults().endless.Matches(path, path);
        };
        hooks.dropStore = [display](const std::string& path) {
            return display->Faults().ftpDrop.Matches(path, path);
        };
        hooks.refuseStore = [display](const std::string& path) {
            return display->Faults().ftpRefuse.Matches(path, path);
        };
        // A reply first waits out an FTP hang and then the display's ordinary reply delay.
        hooks.beforeReply = [display] {
            display->WaitWhileFtpHangs();
            display->DelayReply();
        };
        node.ftp = std::make_unique<CSimFtpServer>(config.serial, root, config.addresses,
                                                   m_config.ftpPort, m_journal, std::move(hooks));
        // Any change to a display wakes the supervisor, so listeners and due times are checked
        // again at once rather than at the next deadline.
        display->SetChangeListener([this] { Wake(); });
        displays.push_back(display);
        m_nodes.push_back(std::move(node));
    }
    // Listeners start only after every node exists. A display that is not to listen starts without
    // that server, and the supervisor's Reconcile opens it later. Any failure stops everything
    // that was started.
    for (auto& node : m_nodes) {
        if ((node.display->HttpListening() && !node.http->Start(error)) ||
            (node.display->FtpListening() && !node.ftp->Start(error))) {
            Stop();
            return false;
        }
    }
    m_discovery = std::make_unique<CSimDiscoveryResponder>(displays, m_config.udpPort,
                                                           m_config.udpBindEach, m_journal);
    if (!m_discovery->Start(error)) {
        Stop();
        return false;
    }
    // A previous Stop left this true. It has to be cleared before the thread starts, or Supervise
    // would leave its loop at once.
    m_stopping = false;
    m_supervisor = std::thread([this] { Supervise(); });
    // The ports are logged only after start, because a configured port of 0 is replaced by the one
    // actually bound.
    for (const auto& node : m_nodes) {
        LOG_INFO << "display " << node.display->Serial() << " ("
                 << (node.display->Legacy() ? "legacy" : "current") << "): HTTP port "
                 << node.http->Port() << ", FTP port " << node.ftp->Port() << ", discovery port "
                 << m_discovery->Port();
    }
    return true;
}

void CSimHost::Stop()
{
    if (!m_started) {
        return;
    }
    {
        // The flag is set under the mutex so the supervisor cannot check it and then begin waiting
        // after the notify, which would lose the wake-up.
        std::lock_guard lock(m_superviseMutex);
        m_stopping = true;
    }
    m_superviseWake.notify_all();
    // The supervisor is joined first, so it no longer calls Advance or Reconcile on nodes that are
    // being torn down.
    if (m_supervisor.joinable()) {
        m_supervisor.join();
    }
    if (m_discovery) {
        m_discovery->Stop();
    }
    // Every display is shut down before any server stops. Streaming HTTP replies check the
    // display's HttpListening on each piece, and a server's Stop joins threads that wait for
    // requests under way.
    for (auto& node : m_nodes) {
        node.display->Shutdown();
    }
    for (auto& node : m_nodes) {
        node.http->Stop();
        node.ftp->Stop();
    }
    m_discovery.reset();
    m_nodes.clear();
    // Only a temporary folder made by MakeStorage is deleted; a configured storage folder is left
    // in place.
    if (m_ownsStorage) {
        CGlobalUtils::DeletePathRecursive(m_storage);
        m_ownsStorage = false;
    }
    m_started = false;
}

void CSimHost::Wake()
{
    {
        std::lock_guard lock(m_superviseMutex);
        // Setting the flag under the mutex means a change that arrives while the supervisor is
        // working is still seen by its wait predicate.
        m_changed = true;
    }
    m_superviseWake.notify_all();
}

void CSimHost::Supervise()
{
    // The lock guards only the flags and the wait. It is released during each pass, so Wake can
    // take it while displays advance and listeners are reconciled.
    std::unique_lock lock(m_superviseMutex);
    while (!m_stopping) {
        // The flag is cleared before the pass. A change made during the pass sets it again, and
        // the wait below then returns at once.
        m_changed = false;
        lock.unlock();
        // With nothing due, the deadline stays at the maximum and the thread sleeps until Wake or
        // Stop.
        auto next = std::chrono::steady_clock::time_point::max();
        const auto now = std::chrono::steady_clock::now();
        for (auto& node : m_nodes) {
            // Advance returns the display's next due time, if it has one. The earliest of these
            // across all displays becomes the deadline.
            if (auto due = node.display->Advance(now)) {
                next = std::min(next, *due);
            }
        }
        Reconcile();
        for (auto& node : m_nodes) {
            // A listener that still does not match its display after Reconcile, for example
            // because its port is still taken, brings the deadline forward to 200 ms from now so
            // the start is tried again.
            if (node.display->HttpListening() != node.http->Running() ||
                node.display->FtpListening() != node.ftp->Running()) {
                next = std::min(next, std::chrono::steady_clock::now() + kRetry);
            }
        }
        lock.lock();
        // The predicate covers spurious wake-ups. The wait ends at the deadline, on a change, or
        // on stop.
        m_superviseWake.wait_until(lock, next, [this] { return m_stopping || m_changed; });
    }
}

void CSimHost::Reconcile()
{
    for (auto& node : m_nodes) {
        // Each server is started or stopped to match its display. A failed start is only logged,
        // and Supervise retries it.
        std::string error;
        const bool http = node.display->HttpListening();
        if (http && !node.http->Running()) {
            if (!node.http->Start(error)) {
                LOG_ERR << error;
            }
        } else if (!http && node.http->Running()) {
            node.http->Stop();
        }
        const bool ftp = node.display->FtpListening();
        if (ftp && !node.ftp->Running()) {
            if (!node.ftp->Start(error)) {
                LOG_ERR << error;
            }
        } else if (!ftp && node.ftp->Running()) {
            node.ftp->Stop();
        }
    }
}

// A linear search by serial. It returns nullptr for an unknown serial, and always returns nullptr
// after Stop, which empties m_nodes.
CSimDisplay* CSimHost::FindDisplay(const std::string& serial) const
{
    for (const auto& node : m_nodes) {
        if (node.display->Serial() == serial) {
            return node.display.get();
        }
    }
    return nullptr;
}

int CSimHost::HttpPort(const std::string& serial) const
{
    for (const auto& node : m_nodes) {
        if (node.display->Serial() == serial) {
            return node.http->Port();
        }
    }
    // -1 marks an unknown serial, as it does in FtpPort.
    return -1;
}

int CSimHost::FtpPort(const std::string& serial) const
{
    for (const auto& node : m_nodes) {
        if (node.display->Serial() == serial) {
            return node.ftp->Port();
        }
    }
    return -1;
}

int CSimHost::UdpPort() const
{
    // -1 is returned while no discovery responder exists, that is, before Start or after Stop.
    return m_discovery ? m_discovery->Port() : -1;
}

// After Stop the "displays" array is empty, and "udp_port" is -1.
Json::Value CSimHost::Summary() const
{
    Json::Value summary(Json::objectValue);
    summary["storage"] = m_storage;
    summary["udp_port"] = UdpPort();
    summary["displays"] = Json::Value(Json::arrayValue);
    for (const auto& node : m_nodes) {
        Json::Value display(Json::objectValue);
        display["serial"] = node.display->Serial();
        display["legacy"] = node.display->Legacy();
        display["addresses"] = Json::Value(Json::arrayValue);
        for (const auto& address : node.display->Addresses()) {
            display["addresses"].append(address);
        }
        display["http_port"] = node.http->Port();
        display["ftp_port"] = node.ftp->Port();
        display["storage"] = node.display->StorageRoot();
        summary["displays"].append(display);
    }
    return summary;
}
