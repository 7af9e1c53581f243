// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/GlobalUtils.h"
#include "sim/SimConfig.h"
#include "sim/SimDisplay.h"
#include "sim/SimHost.h"
#include "tests/common/TempDir.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Displays run in-process on 127.0.0.x with ports the system picks, so that
// test processes running side by side never meet.
namespace simtest {

// Outcome of one exchange: code is libcurl's transfer result, status the HTTP status, which
// libcurl leaves at 0 when no response arrived.
struct HttpResult
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl write callback that appends each chunk to the std::string given as WRITEDATA; returning
// the full byte count tells libcurl every byte was taken, since any other value aborts the
// transfer.
inline size_t AppendTo(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

inline void EnsureCurl()
{
    // The static runs curl_global_init once per process; ASSERT_TRUE fails the current test and
    // returns from this function when it did not succeed.
    static const bool ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    ASSERT_TRUE(ready);
}

// One HTTP exchange with libcurl; the path goes out exactly as given.
inline HttpResult Http(const std::string& method, const std::string& url,
                       const std::string& body = "", const std::vector<std::string>& headers = {},
                       long timeoutMs = 5000)
{
    EnsureCurl();
    HttpResult result;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& header : headers) {
        list = curl_slist_append(list, header.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps sequences such as "/../" or "//" in the path instead of letting libcurl squash them.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Only PUT and POST send the body; for other methods it is ignored. libcurl reads the body
    // without copying it, which works because the reference outlives curl_easy_perform.
    if (method == "PUT" || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // A failed transfer is not asserted here; callers inspect code and status themselves.
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    // The header list is freed only after cleanup because the handle points at it until then.
    curl_slist_free_all(list);
    return result;
}

inline Json::Value ParsedJson(const std::string& text)
{
    Json::Value value;
    // EXPECT rather than ASSERT, so a parse failure records the offending text and the test goes
    // on with whatever value holds.
    EXPECT_TRUE(CGlobalUtils::ParseJson(text, value)) << text;
    return value;
}

// Polls until the condition holds; false when it did not within the time.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before any sleep, so one already true returns at once, and even a
    // zero limit gets one check; after that it is retried every 5 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline SimDisplayConfig Display(const std::string& serial, const std::string& address,
                                bool legacy = false)
{
    SimDisplayConfig display;
    display.serial = serial;
    display.name = "Name of " + serial;
    display.addresses = {address};
    display.legacy = legacy;
    // The default record is taken first and its "sn" then overwritten, so the record always
    // matches the serial.
    display.record = CSimConfig::DefaultRecord();
    display.record["sn"] = serial;
    return display;
}

// A running simulator with the given displays and a storage folder of its own.
class SimRun
{
public:
    explicit SimRun(std::vector<SimDisplayConfig> displays)
    {
        CSimConfig config;
        // Port 0 lets the system pick free ports; the real ones come from HttpPort and FtpPort.
        config.httpPort = 0;
        config.ftpPort = 0;
        config.udpPort = 0;
        config.udpBindEach = true;
        config.storage = m_storage.Path();
        config.displays = std::move(displays);
        m_host = std::make_unique<CSimHost>(config);
        std::string error;
        // A failed start is only expected, not asserted, so tests should check Started() before
        // using the host.
        m_started = m_host->Start(error);
        EXPECT_TRUE(m_started) << error;
    }

    bool Started() const { return m_started; }
    CSimHost& Host() { return *m_host; }
    // The serial must name one of the configured displays, since the lookup result is dereferenced
    // directly.
    CSimDisplay& Display(const std::string& serial) { return *m_host->FindDisplay(serial); }

    std::string Url(const std::string& serial, const std::string& path)
    {
        // Built from the display's first address and the port the host reports for that serial.
        return "http://" + Display(serial).Addresses().front() + ":" +
               std::to_string(m_host->HttpPort(serial)) + path;
    }
    std::string FtpUrl(const std::string& serial, const std::string& path)
    {
        return "ftp://" + Display(serial).Addresses().front() + ":" +
               std::to_string(m_host->FtpPort(serial)) + path;
    }
    // The display's storage path of an FTP path.
    std::string Stored(const std::string& serial, const std::string& ftpPath)
    {
        // Plain concatenation: root "R" and ftpPath "/a.txt" give "R/a.txt".
        return Display(serial).StorageRoot() + ftpPath;
    }

    HttpResult Control(const std::string& serial, const std::string& method,
                       const std::string& what, const std::string& body = "")
    {
        // For example what "state" requests "/_sim/state" on that display.
        return Http(method, Url(serial, "/_sim/" + what), body);
    }
    Json::Value State(const std::string& serial)
    {
        return ParsedJson(Control(serial, "GET", "state").body);
    }
    Json::Value Journal(const std::string& serial)
    {
        return ParsedJson(Control(serial, "GET", "journal").body);
    }

private:
    // Declared before m_host, so the host is destroyed before its storage folder goes away.
    TempDir m_storage;
    std::unique_ptr<CSimHost> m_host;
    bool m_started = false;
};

} // namespace simtest
