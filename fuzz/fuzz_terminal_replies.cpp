// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// A display's replies to every reading call of the REST client and of
// discovery's device_info.html / info.json checks. The readers sit behind
// HTTP requests, so a server on 127.0.0.1 answers every GET with the input
// (less its first byte, which picks the call) and every write with "{}\n".
#include "core/device/DeviceInfo.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/util/GlobalUtils.h"
#include "fuzz/FuzzSupport.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

class ReplyServer
{
public:
    ReplyServer()
    {
        m_server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.set_content(m_reply, "application/json");
        });
        // PUT and POST share this handler, so Written holds only the latest write of either kind,
        // and every write is answered with "{}\n".
        auto write = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_written = request.body;
            response.set_content("{}\n", "application/json");
        };
        m_server.Put(".*", write);
        m_server.Post(".*", write);
        // The port is picked by the system and returned here; a failed bind gives a value not
        // above zero, which the next check catches.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        fuzz::Check(m_port > 0, "the reply server binds to 127.0.0.1");
        // The listening thread is detached and never joined, so the server must outlive every
        // call; it is created once in LLVMFuzzerInitialize and kept for the whole run.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        m_thread.detach();
        // Waits up to 1000 × 5 ms = 5 s for the listener, so the first input is not sent to a
        // server that is not yet accepting.
        for (int tries = 0; !m_server.is_running() && tries < 1000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        fuzz::Check(m_server.is_running(), "the reply server runs");
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    void SetReply(const std::string& reply)
    {
        std::lock_guard lock(m_mutex);
        // Clearing the written body here means later checks see only writes caused by the current
        // input.
        m_reply = reply;
        m_written.clear();
    }

    std::string Written()
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_reply;
    std::string m_written;
};

// Set once in LLVMFuzzerInitialize; every helper below dereferences it, so they may run only after
// initialization.
ReplyServer* g_server = nullptr;
// Never loaded, so discovery in CallReader has no listed serials to map.
const CLegacySerials g_noLegacySerials;

// The configuration sent must be JSON whose "types" are objects: the kept
// interfaces disabled, none of the replaced type, and the new one last.
void CheckSentConfiguration(const Json::Value& object)
{
    Json::Value sent;
    fuzz::Check(CGlobalUtils::ParseJson(g_server->Written(), sent) && sent.isObject(),
                "the configuration sent is a JSON object");
    const Json::Value types = CGlobalUtils::GetJsonPath(sent, {"types"});
    fuzz::Check(types.isArray() && types.size() >= 1, "the configuration has its types");
    // The loop leaves out the last entry, which the final check compares with the new interface.
    for (Json::ArrayIndex i = 0; i + 1 < types.size(); ++i) {
        fuzz::Check(types[i].isObject(), "every kept interface is an object");
        fuzz::Check(CGlobalUtils::GetJsonString(types[i], "type", "") != "lan",
                    "the replaced interface is not kept");
        // A default of -1 makes a missing "enabled" fail just as a value of 1 would.
        fuzz::Check(CGlobalUtils::GetJsonInt(types[i], "enabled", -1) == 0,
                    "a kept interface is disabled");
        fuzz::Check(types[i].isMember("ips"), "a kept interface has its addresses");
    }
    fuzz::Check(types[types.size() - 1] == object, "the new interface comes last");
}

// An ordinary setting sends nothing when the current configuration cannot be
// read; the factory reset's form sends its interface alone then.
void CheckNetworkWrite(CTerminalInterface& terminal)
{
    Json::Value object(Json::objectValue);
    object["type"] = "lan";
    object["enabled"] = 1;
    object["isstatic"] = 0;
    object["ips"] = Json::Value(Json::objectValue);

    // kOverRead merges the object into the configuration read from the fuzzed reply. kUnread means
    // nothing was sent, which an empty Written confirms, since SetReply cleared it; any other
    // accepted result must have sent a whole configuration.
    const NetworkWrite merged = terminal.SetNetworkInterface(object, NetworkMerge::kOverRead);
    fuzz::Check(merged != NetworkWrite::kRefused, "the write is accepted or not sent");
    if (merged == NetworkWrite::kUnread) {
        fuzz::Check(g_server->Written().empty(), "an unread configuration sends nothing");
    } else {
        CheckSentConfiguration(object);
    }

    // With kAloneIfUnread, every reply must lead to an accepted write. That write replaces
    // Written, so the check that follows sees this call's body.
    fuzz::Check(terminal.SetNetworkInterface(object, NetworkMerge::kAloneIfUnread) ==
                    NetworkWrite::kAccepted,
                "the write is accepted");
    CheckSentConfiguration(object);
}

void CallReader(char selector, DeviceInfo& device)
{
    CTerminalInterface terminal(device);
    // Both start at -7, outside the display, so case 's' also catches a reader that leaves them
    // unset.
    int32_t a = -7;
    int32_t b = -7;
    switch (selector) {
    case 'n':
        terminal.GetNetworkStatus();
        break;
    case 'p':
        for (const DeviceProgram& program : terminal.ListDevicePrograms()) {
            fuzz::Check(!program.fileName.empty(), "a listed program has a file name");
            fuzz::Check(program.fileName.starts_with(program.shortName),
                        "the short name begins the file name");
        }
        break;
    case 'b':
        terminal.GetBrightnessAndColorTemp(a, b);
        terminal.GetInputMode();
        terminal.GetRtc();
        break;
    case 'd':
        terminal.GetDimension(a, b);
        terminal.GetSendingCardDimension(a, b);
        break;
    case 's':
        terminal.GetSendingCardStart(a, b);
        // Bounds come from device: 0..1920 wide and 0..1080 high, as set in
        // LLVMFuzzerTestOneInput.
        fuzz::Check(a >= 0 && a <= device.max_width && b >= 0 && b <= device.max_height,
                    "the content offset is clamped to the display");
        break;
    case 'w':
        CheckNetworkWrite(terminal);
        break;
    case 'i':
    case 'a': {
        DeviceDiscover discover({}, DeviceDiscover::DISCOVERY_PORT, g_noLegacySerials);
        if (selector == 'i') {
            DeviceInfo fresh;
            // Reads into a fresh record, so the device used for the address is left unchanged.
            discover.FetchDeviceInfo(device.ip, fresh);
        } else {
            discover.CheckAlive(device.ip, "LTX0000001");
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Setup();
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    CHttpClient::GlobalInit();
    g_server = new ReplyServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // A first byte in "npbdswia" picks its own call. Any other byte picks by modulo 8 (sizeof less
    // the NUL): 'z' is 122, and 122 % 8 = 2 gives 'b'.
    static constexpr char kSelectors[] = "npbdswia";
    char selector = static_cast<char>(data[0]);
    if (std::string_view(kSelectors).find(selector) == std::string_view::npos) {
        selector = kSelectors[data[0] % (sizeof kSelectors - 1)];
    }
    // The rest of the input becomes the reply to every GET made for this input.
    g_server->SetReply(fuzz::Text(data + 1, size - 1));

    DeviceInfo device;
    device.ip = g_server->Address();
    device.max_width = 1920;
    device.max_height = 1080;
    device.port_count = 2;
    CallReader(selector, device);
    return 0;
}
