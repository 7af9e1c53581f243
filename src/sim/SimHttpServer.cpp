// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimHttpServer.h"

#include "core/net/HttpClient.h"
#include "core/util/GlobalUtils.h"
#include "sim/SimDisplay.h"
#include "sim/SimJournal.h"
#include "sim/SimMultipart.h"
#include "sim/SimTaskQueue.h"

#include <httplib.h>

namespace {

// Where the pre-routing step parks a multipart Content-Type (see MakeServer).
constexpr const char* kParkedContentType = "X-Sim-Parked-Content-Type";
// Largest request body taken; a program upload with its assets fits.
constexpr size_t kMaxRequestBody = 256 * 1024 * 1024;
// What a long or endless reply is written in.
constexpr size_t kStreamPiece = 64 * 1024;
// One byte goes out per interval, which makes two bytes a second.
constexpr int kTrickleIntervalMs = 500;
// Connections a listener serves at once, as many as the library's own pool.
constexpr size_t kConnectionsAtOnce = 8;

// Valid JSON larger than the client's reply ceiling: a long "padding" text,
// then the reply's members. The padding is written as it goes out.
void MakeOversized(SimReply& reply)
{
    static constexpr std::string_view kHead = "{\"padding\":\"";
    // The padding alone is one MiB more than the client's ceiling, so the whole body is always
    // over it.
    static constexpr size_t kPadding = CHttpClient::kReplyCeiling + 1024 * 1024;
    Json::Value value;
    // A generated body, or a body that is not a JSON object, is replaced by an empty object, and
    // its content is dropped.
    if (reply.generate || !CGlobalUtils::ParseJson(reply.body, value) || !value.isObject()) {
        value = Json::Value(Json::objectValue);
    }
    // An existing "padding" member is removed so the key does not appear twice.
    value.removeMember("padding");
    // "}\n" or the members and "}\n".
    const std::string members = CGlobalUtils::ToJsonText(value).substr(1);
    const std::string tail = (value.empty() ? "\"" : "\",") + members;
    reply.body.clear();
    reply.generatedSize = kHead.size() + kPadding + tail.size();
    // The body is produced from three regions: the head at 0, kPadding 'x' bytes after it, then
    // the tail. The tail is captured by value so it outlives this function.
    reply.generate = [tail](size_t offset, size_t count, std::string& out) {
        SimReply::AppendOverlap(kHead, 0, offset, count, out);
        const size_t from = std::max(offset, kHead.size());
        const size_t to = std::min(offset + count, kHead.size() + kPadding);
        if (from < to) {
            out.append(to - from, 'x');
        }
        SimReply::AppendOverlap(tail, kHead.size() + kPadding, offset, count, out);
    };
}

void MakeMalformed(SimReply& reply)
{
    // Any proper prefix of a JSON object or array is not JSON.
    if (reply.generate) {
        // Halving the length cuts the writer's output short. The minimum of 1 keeps at least one
        // byte.
        reply.generatedSize = std::max<size_t>(1, reply.generatedSize / 2);
        return;
    }
    std::string& text = reply.body;
    // Trailing line ends are stripped first so the cut falls inside the JSON text: "{\"a\":1}\n"
    // becomes 7 characters, and half of that is "{\"a".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    text = text.substr(0, std::max<size_t>(1, text.size() / 2));
}

Json::Value PartsJson(const SimRequest& request)
{
    std::vector<SimMultipartPart> parts;
    std::string error;
    Json::Value out(Json::arrayValue);
    // A body that cannot be parsed as multipart gives an empty array, and the error is not kept.
    if (!CSimMultipart::Parse(request.contentType, request.body, parts, error)) {
        return out;
    }
    for (const auto& part : parts) {
        Json::Value entry(Json::objectValue);
        entry["name"] = part.name;
        entry["filename"] = part.filename;
        entry["content_type"] = part.contentType;
        CSimJournal::PutBody(entry, part.data);
        out.append(entry);
    }
    return out;
}

} // namespace

CSimHttpServer::CSimHttpServer(CSimDisplay& display, int port, CSimJournal& journal,
                               ControlHandler control)
    : m_display(display), m_journal(journal), m_control(std::move(control)), m_port(port)
{
}

CSimHttpServer::~CSimHttpServer()
{
    Stop();
}

std::unique_ptr<httplib::Server> CSimHttpServer::MakeServer()
{
    auto server = std::make_unique<httplib::Server>();
    // Each server gets its own pool of eight connections. Idle keep-alive connections close after
    // one second and reads time out after ten, so stalled clients give up their place in the pool.
    server->new_task_queue = [] { return new CSimTaskQueue(kConnectionsAtOnce); };
    server->set_keep_alive_timeout(1);
    server->set_read_timeout(10);
    server->set_payload_max_length(kMaxRequestBody);
    // The library parses multipart bodies by itself and keeps no raw bytes;
    // without the Content-Type it reads the body whole, as the journal wants.
    server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        // The handler receives a const request, so const_cast is used to move the header under the
        // parked name. Serve renames it back. Returning Unhandled lets routing continue to Serve.
        if (request.is_multipart_form_data()) {
            auto& editable = const_cast<httplib::Request&>(request);
            const std::string type = editable.get_header_value("Content-Type");
            editable.headers.erase("Content-Type");
            editable.headers.emplace(kParkedContentType, type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        Serve(request, response);
    };
    // Every path for each of these methods goes to Serve.
    server->Get(".*", serve);
    server->Post(".*", serve);
    server->Put(".*", serve);
    server->Delete(".*", serve);
    server->Patch(".*", serve);
    server->Options(".*", serve);
    return server;
}

bool CSimHttpServer::Start(std::string& error)
{
    std::lock_guard lock(m_mutex);
    // A non-empty set of listeners means the server is already started, so the call just reports
    // success.
    if (!m_listeners.empty()) {
        return true;
    }
    std::vector<Listener> listeners;
    bool running = true;
    for (const auto& address : m_display.Addresses()) {
        Listener listener{MakeServer(), {}};
        bool bound = false;
        // With port 0, the first address binds any free port and m_port records it. Later
        // addresses, and later restarts, bind that same port, so a display keeps one port across
        // all its addresses.
        if (m_port == 0) {
            const int port = listener.server->bind_to_any_port(address);
            bound = port > 0;
            m_port = bound ? port : 0;
        } else {
            bound = listener.server->bind_to_port(address, m_port);
        }
        // The first bind failure stops the loop. Listeners bound before it still get threads, so
        // StopLocked can stop and join them like the rest.
        if (!bound) {
            error = "HTTP cannot listen on " + address + ":" + std::to_string(m_port);
            running = false;
            break;
        }
        listeners.push_back(std::move(listener));
    }
    for (auto& listener : listeners) {
        listener.thread =
            std::thread([server = listener.server.get()] { server->listen_after_bind(); });
    }
    // Stop only acts on a server that runs its accept loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto& listener : listeners) {
        while (!listener.server->is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!listener.server->is_running() && running) {
            running = false;
            error = "HTTP listener of " + m_display.Serial() + " did not start";
        }
    }
    // The listeners are stored, and m_running is set, even on failure, so that StopLocked stops
    // and joins the threads that were started.
    m_listeners = std::move(listeners);
    m_running = true;
    if (!running) {
        StopLocked();
    }
    return running;
}

void CSimHttpServer::Stop()
{
    std::lock_guard lock(m_mutex);
    StopLocked();
}

void CSimHttpServer::StopLocked()
{
    m_running = false;
    // Every server is told to stop before any thread is joined, so they shut down in parallel
    // rather than one at a time.
    for (auto& listener : m_listeners) {
        listener.server->stop();
    }
    for (auto& listener : m_listeners) {
        listener.thread.join();
    }
    m_listeners.clear();
}

bool CSimHttpServer::Running() const
{
    return m_running;
}

// When the configured port is 0, this stays 0 until a bind succeeds.
int CSimHttpServer::Port() const
{
    return m_port;
}

void CSimHttpServer::Serve(const httplib::Request& request, httplib::Response& response)
{
    SimRequest simRequest;
    simRequest.method = request.method;
    simRequest.body = request.body;
    simRequest.peer = request.remote_addr + ":" + std::to_string(request.remote_port);
    simRequest.local = request.local_addr;
    for (const auto& [key, value] : request.headers) {
        // The library adds the endpoints as headers of its own.
        if (key == "LOCAL_ADDR" || key == "LOCAL_PORT" || key == "REMOTE_ADDR" ||
            key == "REMOTE_PORT") {
            continue;
        }
        // The parked header goes back under its real name, and repeated headers are joined with ",
        // " in the order received.
        const std::string name = key == kParkedContentType ? "Content-Type" : key;
        std::string& slot = simRequest.headers[name];
        slot = slot.empty() ? value : slot + ", " + value;
    }
    auto type = simRequest.headers.find("Content-Type");
    simRequest.contentType = type == simRequest.headers.end() ? "" : type->second;

    SimReply reply;
    // A bad target gets 400 before the journal, so it is never recorded. A first segment of "_sim"
    // goes to the control handler and skips the device faults and the journal.
    if (!simRequest.SetTarget(request.target)) {
        reply = SimReply::Error(400, "the path is not valid percent-encoding");
    } else if (!simRequest.segments.empty() && simRequest.segments[0] == "_sim") {
        reply = m_control(simRequest, m_display);
    } else {
        reply = ServeDevice(simRequest);
    }
    response.status = reply.status;
    // An ordinary reply is sent whole.
    if (reply.stream == SimReply::Stream::None && !reply.generate) {
        response.set_content(reply.body, reply.contentType.c_str());
        return;
    }
    // A long or endless reply is written a piece at a time, so the server
    // holds a piece per connection whatever the reply's length. Either ends
    // when the client gives up or the listener is to close (a restart,
    // "refuse", shutdown), which waits for the requests under way.
    const std::string contentType = reply.contentType;
    // A long reply with a known length is sent through a content provider. Each call writes up to
    // 64 KiB from the given offset, and returning false once the display stops listening ends the
    // transfer.
    if (reply.stream == SimReply::Stream::None) {
        const size_t size = reply.Size();
        response.set_content_provider(
            size, contentType,
            [this, reply = std::move(reply)](size_t offset, size_t, httplib::DataSink& sink) {
                std::string piece;
                reply.AppendBody(offset, kStreamPiece, piece);
                return m_display.HttpListening() && sink.write(piece.data(), piece.size());
            });
        return;
    }
    // The variable sent counts body bytes. Once the body is used up, AppendBody yields nothing and
    // spaces are sent instead (64 KiB, or a single space when trickling), until the client leaves
    // or the display stops listening.
    const bool trickle = reply.stream == SimReply::Stream::Trickle;
    response.set_chunked_content_provider(
        contentType, [this, trickle, reply = std::move(reply),
                      sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
            if (!m_display.HttpListening()) {
                return false;
            }
            std::string piece;
            if (trickle) {
                m_display.Sleep(kTrickleIntervalMs);
                reply.AppendBody(sent, 1, piece);
            } else {
                reply.AppendBody(sent, kStreamPiece, piece);
            }
            sent += piece.size();
            if (piece.empty()) {
                piece.assign(trickle ? 1 : kStreamPiece, ' ');
            }
            return m_display.HttpListening() && sink.write(piece.data(), piece.size());
        });
}

SimReply CSimHttpServer::ServeDevice(const SimRequest& request)
{
    // The entry is built before any fault applies, so every device request is recorded, hung ones
    // included.
    Json::Value entry(Json::objectValue);
    entry["time_ms"] = static_cast<Json::Int64>(m_journal.ElapsedMs());
    entry["proto"] = "http";
    entry["method"] = request.method;
    entry["path"] = request.target;
    entry["peer"] = request.peer;
    entry["local"] = request.local;
    for (const auto& [key, value] : request.headers) {
        entry["headers"][key] = value;
    }
    CSimJournal::PutBody(entry, request.body);
    if (request.contentType.starts_with("multipart/form-data")) {
        entry["parts"] = PartsJson(request);
    }

    const SimFaults faults = m_display.Faults();
    // For a hang, the entry is added with status 0 before the wait, so it shows while the request
    // hangs. A 503 follows only once the hang ends.
    if (faults.http == "hang") {
        entry["status"] = 0;
        m_journal.Add(m_display.Serial(), entry);
        m_display.WaitWhileHanging();
        return SimReply::Error(503, "the display did not answer");
    }
    m_display.DelayReply();
    if (faults.httpDelayMs > 0) {
        m_display.Sleep(faults.httpDelayMs);
    }
    SimReply reply;
    // A matched status500 fault replaces the handler entirely, and HandleApi is never called.
    if (faults.status500.Matches(request.rawPath, request.decodedPath)) {
        reply = SimReply::Error(500, "simulated fault");
    } else {
        reply = m_display.HandleApi(request);
        const auto matches = [&request](const SimPathSet& set) {
            return set.Matches(request.rawPath, request.decodedPath);
        };
        // Both body faults apply only to successful replies. If both match, MakeOversized finds
        // the truncated body unparsable and pads an empty object, so the body ends up as valid,
        // oversized JSON.
        if (reply.status < 400 && matches(faults.malformed)) {
            MakeMalformed(reply);
        }
        if (reply.status < 400 && matches(faults.oversizedJson)) {
            MakeOversized(reply);
        }
        // When both stream faults match, endless wins over trickle.
        if (matches(faults.endless)) {
            reply.stream = SimReply::Stream::Endless;
        } else if (matches(faults.trickle)) {
            reply.stream = SimReply::Stream::Trickle;
        }
    }
    // The status recorded is the one after the faults were applied.
    entry["status"] = reply.status;
    m_journal.Add(m_display.Serial(), entry);
    return reply;
}
