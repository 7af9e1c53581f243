// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// lumatile-sim: simulated Lumatile displays for tests, the lab and demos.

#include "core/app/Log.h"
#include "core/util/GlobalUtils.h"
#include "sim/SimConfig.h"
#include "sim/SimHost.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Printed to stdout by --help. The defaults it names come from CSimConfig, not from this file.
constexpr const char* kHelp = R"(Usage:
  lumatile-sim --config FILE [options]
  lumatile-sim --display serial=S,name=N,ip=A[,ip=B...][,legacy][,model=M][,reply_delay_ms=D]
               [--display ...] [options]

Runs one or several simulated displays in one process until SIGTERM or
SIGINT. Each display answers discovery on UDP, serves its HTTP interface and
an anonymous FTP server on each of its IPv4 addresses. The addresses must be
local to the machine (or network namespace) the simulator runs in.

Options:
  --config FILE        read ports, storage and displays from a JSON file
  --display SPEC       add a display; repeat for several. SPEC items:
                         serial=S   serial number (required)
                         name=N     name reported by discovery (default: S)
                         ip=A       an address to answer on; repeat for more
                         legacy     no "/device_info.html", only "/api/info.json"
                         model=M    model of the device record
                         reply_delay_ms=D  D ms before every HTTP and FTP
                                    reply: the round trip of a slow link
  --http-port N        HTTP port of every display (default 80)
  --ftp-port N         FTP port of every display (default 21)
  --udp-port N         discovery port (default 9041); 0 picks free ports
  --udp-bind any|each  listen for discovery on 0.0.0.0, hearing broadcasts
                       (default), or only on each display address
  --storage DIR        folder for the displays' FTP files (default: a
                       temporary folder removed at exit); each display
                       uses DIR/<serial>
  --ready-file PATH    write PATH once every listener is up; it holds the
                       bound ports as JSON
  --verbose            log every start, stop and error at debug level
  --help               show this text

Configuration file:
  {"http_port": 80, "ftp_port": 21, "udp_port": 9041, "udp_bind": "any",
   "storage": "/path",
   "displays": [{"serial": "LT0001", "name": "Lobby",
                 "addresses": ["10.77.0.11", "192.168.42.129"],
                 "legacy": false,
                 "record": {"model": "Lumatile1.9", "width": 288, ...},
                 "state": {"brightness": 100, ...},
                 "faults": {"silent": true, ...}}]}
  Missing members take defaults: a 288 x 972 panel with 6 ports on a
  1920 x 1080 canvas; a "port_count" outside 0..64 is taken as the nearest
  bound. Command-line ports override the file's.

Control path (on every display's HTTP port; "?serial=S" targets another
display of the same process):
  GET|DELETE /_sim/journal[?all=1]  requests received / forget them
  GET|PUT    /_sim/state            state / merge members into it; its
                                    "reply_delay_ms" delays every HTTP and
                                    FTP reply (not the control path)
  GET|PUT    /_sim/faults           active faults / replace them
  GET        /_sim/programs         stored programs, complete or not
  GET        /_sim/displays         displays with their ports

Journal entries of FTP carry "session", the number of their control
connection (from 1 per display); a "CONNECT" entry marks each new one.

Faults (JSON members of /_sim/faults or "faults" in the file):
  "silent": true               no discovery reply
  "discovery_delay_ms": N      discovery reply after N ms; or {"ADDRESS": N, ...}
                               for the replies sent from those addresses only
  "omit_terminate_name": true  discovery reply without "terminateName"
  "omit_serial": true          discovery reply without "serial"
  "reply_bytes": N             discovery reply padded to exactly N bytes
                               (at most 65507, what a datagram carries)
  "oversized_reply": true      discovery reply longer than 256 bytes
  "http": "refuse"|"hang"      connections refused / requests never answered
  "http_delay_ms": N           every HTTP reply after N ms
  "status_500": true|[paths]   status 500 on every or on the listed paths
  "malformed": true|[paths]    replies cut short, so not JSON
  "endless": true|[paths]      replies and FTP listings that never end
  "trickle": true|[paths]      replies sent at 2 bytes/s that never end
  "oversized_json": true|[paths]  valid JSON replies beyond the client's 8 MiB
  "ftp_drop": true|[paths]     the FTP connection closes in the middle of a
                               STOR to the paths ("/program/x.files/y.jpg")
  "ftp": "hang"                FTP banner and replies never come
  "ftp_refuse": true|[paths]   a STOR to the paths is refused (553) before
                               any data
  "junk_flood_ms": N           a junk datagram every N ms to the latest
                               discovery sender, while the fault lasts
  "claim_group": true          "/device_info.html" says "type": 1
  "port_count": N              "/device_info.html" says this "port_count"
  "serial": "S2"               another serial number at the same address
  "clear_after_ms": N          all faults clear themselves after N ms

Setting the dimension (PUT /api/dimension) restarts the display: HTTP, FTP
and discovery are down for "reboot_ms" of its state (default 3000).

Examples:
  lumatile-sim --display serial=LT0001,name=Lobby,ip=127.0.0.2 \
               --http-port 8080 --ftp-port 2121 --udp-port 19041 --udp-bind each
  lumatile-sim --config displays.json --ready-file /tmp/sim.ready
)";

// Accepts only a whole decimal number in 0..65535: "80x", "" and "-1" fail, and out keeps its old
// value then. strtol skips leading spaces and takes a '+', so " 80" and "+80" pass.
bool ReadNumber(const char* text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Exit status 2 marks a usage error. A failed start gives 1 and a stop by signal gives 0.
int Usage(const std::string& problem)
{
    std::fprintf(stderr, "lumatile-sim: %s\nTry lumatile-sim --help.\n", problem.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Info by default. --verbose raises this to debug wherever it appears on the line.
    LogThreshold = LOG_LEVEL_INFO;
    CSimConfig config;
    std::vector<std::string> displaySpecs;
    std::string configFile;
    std::string readyFile;
    // -1 means the option was not given, so the file's value or the default stands. 0 is kept as
    // given: a free port is picked.
    int httpPort = -1;
    int ftpPort = -1;
    int udpPort = -1;
    std::string udpBind;
    std::string storage;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes effect when reached and ignores what follows. An earlier bad option has already
        // ended the run with status 2.
        if (option == "--help" || option == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (option == "--verbose") {
            LogThreshold = LOG_LEVEL_DEBUG;
            continue;
        }
        // Every other option takes a value. A last argument such as "--bogus" therefore reports
        // "needs a value" rather than "unknown option".
        if (i + 1 >= argc) {
            return Usage(option + " needs a value");
        }
        // The next argument is taken as the value even when it starts with "--". For example,
        // "--config --verbose" reads a file named "--verbose".
        const char* value = argv[++i];
        if (option == "--config") {
            configFile = value;
        } else if (option == "--display") {
            // Specs are only collected here and are parsed after the config file, so --display
            // adds to the file's displays.
            displaySpecs.push_back(value);
        } else if (option == "--ready-file") {
            readyFile = value;
        } else if (option == "--storage") {
            storage = value;
        } else if (option == "--udp-bind") {
            udpBind = value;
            if (udpBind != "any" && udpBind != "each") {
                return Usage("--udp-bind takes any or each");
            }
        } else if (option == "--http-port" || option == "--ftp-port" || option == "--udp-port") {
            // The reference picks which of the three ports this value fills.
            int& port = option == "--http-port"  ? httpPort
                        : option == "--ftp-port" ? ftpPort
                                                 : udpPort;
            if (!ReadNumber(value, port)) {
                return Usage(option + " takes a port number");
            }
        } else {
            return Usage("unknown option " + option);
        }
    }

    std::string error;
    // The file is read first, then the specs are added, then the command-line options override,
    // and Validate sees the merged result.
    if (!configFile.empty() && !config.LoadFile(configFile, error)) {
        return Usage(error);
    }
    for (const auto& spec : displaySpecs) {
        if (!config.AddDisplaySpec(spec, error)) {
            return Usage(error);
        }
    }
    // A port given on the command line replaces the file's, including 0.
    config.httpPort = httpPort >= 0 ? httpPort : config.httpPort;
    config.ftpPort = ftpPort >= 0 ? ftpPort : config.ftpPort;
    config.udpPort = udpPort >= 0 ? udpPort : config.udpPort;
    // Without --udp-bind, the file's choice stands. Otherwise only "each" binds per address.
    config.udpBindEach = udpBind.empty() ? config.udpBindEach : udpBind == "each";
    // An empty --storage value keeps the file's folder, or the default temporary one.
    config.storage = storage.empty() ? config.storage : storage;
    if (!config.Validate(error)) {
        return Usage(error);
    }

    // Threads started from here on inherit the blocked signals; this thread
    // takes them with sigwait.
    sigset_t stopSignals;
    // The signals are blocked before CSimHost starts any thread, so all of its threads inherit the
    // mask. Without this, a signal could reach a server thread and end the process by its default
    // action, skipping Stop.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // config is moved into the host and is not used after this.
    CSimHost host(std::move(config));
    if (!host.Start(error)) {
        LOG_ERR << "lumatile-sim: " << error;
        return 1;
    }
    // Written only after Start has bound every listener, so a test can wait for this file to
    // appear. Summary reports the ports in use, including those picked for port 0.
    if (!readyFile.empty() &&
        !CGlobalUtils::WriteStringToFile(readyFile, CGlobalUtils::ToJsonText(host.Summary()))) {
        LOG_ERR << "lumatile-sim: cannot write " << readyFile;
        // The listeners are stopped before exiting with status 1.
        host.Stop();
        return 1;
    }
    int received = 0;
    // Blocks until SIGTERM or SIGINT arrives. received holds the signal's number.
    sigwait(&stopSignals, &received);
    LOG_INFO << "lumatile-sim: stopping on signal " << received;
    // Every display is stopped before main returns with status 0.
    host.Stop();
    return 0;
}
