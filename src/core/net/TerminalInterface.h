// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceProgram.h"
#include "core/net/NetworkInterface.h"
#include "core/net/RequestQueue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

class IUploadProgress;

// Time constants of the conversation with a display. The defaults are what
// the displays are built for; tests shorten them.
struct TerminalTimings
{
    std::chrono::milliseconds readTimeout{3000};
    // Before saving a new brightness or colour temperature, and between the
    // clearing requests.
    std::chrono::milliseconds settlePause{200};
    // Between reading the content offset and writing the sending card.
    std::chrono::milliseconds cardPause{100};
};

// How an asset upload can be stopped from outside, and why it stopped.
struct AssetUploadStop
{
    // Read before each file: once cancelled, no further file is sent.
    CancelToken cancel;
    // Set when the upload stopped because the display no longer answered.
    bool displayGone = false;
};

// What became of a network setting.
enum class NetworkWrite
{
    kAccepted,
    // Sent, and not accepted (or not answered).
    kRefused,
    // The display's current configuration could not be read, so nothing was
    // sent: a configuration without the other interfaces would lose them.
    kUnread,
};

// Whether a network setter may send its interface alone when the current
// configuration cannot be read. Only the factory reset wants that: the
// hotspot it turns on replaces whatever the display had.
enum class NetworkMerge
{
    kOverRead,
    kAloneIfUnread,
};

// The REST client of one display: one blocking request (or a short fixed
// sequence) per operation, addressed to the `ip` of the bound record as it is
// at the time of the call. A failed request is logged by CHttpClient and
// shows as the operation's failure value; nothing is thrown. Holds no lock:
// callers on different threads use their own objects.
class CTerminalInterface
{
public:
    explicit CTerminalInterface(DeviceInfo& device) : m_device(&device) {}

    // Owners point the interface at another record when the shown device changes.
    void SetDevice(DeviceInfo& device) { m_device = &device; }
    DeviceInfo& Device() const { return *m_device; }

    // Process-wide; read at every call.
    static void SetTimings(const TerminalTimings& timings);
    static TerminalTimings Timings();

    // "http://" + ip, no port, no trailing slash.
    std::string BaseUrl() const;
    // The reply body of a GET with the read time-out; empty on failure.
    std::string HttpGet(const std::string& url) const;

    // Display settings. SetTerminalName and the input modes are true only
    // when the display answers "{}" and a line feed; the other writes when it
    // answered every request they make (a reply, and a status below 400).
    bool SetTerminalName(const std::string& name);
    bool DisableToasts();
    // False when the reply is not JSON; the outputs are then untouched.
    bool GetBrightnessAndColorTemp(int32_t& brightness, int32_t& colorTemp);
    // Sets, pauses, then has the display save brightness and colour
    // temperature.
    bool SetBrightness(int32_t value);
    bool SetColorTemp(int32_t value);
    // The reply as it came; empty on failure.
    std::string GetRtc();
    void SetRtc(const std::string& time, int32_t timezone, int32_t isautotimezone,
                int32_t isautotime);
    // True only when the display answers "{}" and a line feed.
    bool SetInputModeHdmi();
    bool SetInputModeDvi();
    // 2 for "hdmi", 0 for anything else or no answer.
    int32_t GetInputMode();
    // Unused resources, the cache, then the stored programs; all three are
    // asked even when one fails.
    bool ClearStorage();

    // Network settings. The setters read the display's whole configuration
    // and send it back with the given interface enabled and every other one
    // disabled.
    std::vector<NetworkInterface> GetNetworkStatus();
    NetworkWrite SetWifiAp(const std::string& ssid, const std::string& pass, int32_t channel,
                           NetworkMerge merge = NetworkMerge::kOverRead);
    NetworkWrite SetWifiClient(const std::string& ssid, const std::string& pass);
    NetworkWrite SetLanDhcp();
    NetworkWrite SetLanStatic(const std::string& ip, const std::string& mask,
                              const std::string& gateway);
    // The interfaces the setters enable, for a caller that reads and sends
    // in two steps (to be able to stop between them).
    static Json::Value WifiApInterface(const std::string& ssid, const std::string& pass,
                                       int32_t channel);
    static Json::Value WifiClientInterface(const std::string& ssid, const std::string& pass);
    static Json::Value LanDhcpInterface();
    static Json::Value LanStaticInterface(const std::string& ip, const std::string& mask,
                                          const std::string& gateway);
    // Reads the configuration and returns it less the interface of the type
    // of `object`, with the others disabled and `object` appended. Nothing
    // (and logged) when it cannot be read, unless `merge` lets `object` go
    // alone.
    std::optional<Json::Value> MergeNetworkInterface(const Json::Value& object, NetworkMerge merge);
    // Sends a configuration made by MergeNetworkInterface.
    NetworkWrite SendNetworkConfiguration(const Json::Value& configuration);
    // Both steps at once.
    NetworkWrite SetNetworkInterface(const Json::Value& object, NetworkMerge merge);

    // Canvas and sending card. Reads leave their outputs untouched when the
    // reply is not JSON, and are then false.
    bool GetDimension(int32_t& width, int32_t& height);
    bool GetSendingCardDimension(int32_t& width, int32_t& height);
    // The first net area's start, then (also after a failed read) clamped to
    // 0..max_width and 0..max_height of the record. Returns 0.
    int32_t GetSendingCardStart(int32_t& x, int32_t& y);
    // The display restarts after a new dimension.
    bool SetDimension(int32_t width, int32_t height);
    // One net area per port of the record, each panel-sized at (x, y). True
    // when the display accepted them.
    bool SetSendingCardStart(int32_t x, int32_t y);
    // Keeps the current content offset; true when the write was answered.
    bool SetSendingCardDimension(int32_t width, int32_t height);

    // A display lists at most this many programs: a longer list is a
    // hostile reply, refused whole and logged.
    static constexpr size_t kMaxDevicePrograms = 10000;

    // Programs on the display. Names are program names without ".vsn";
    // fileName arguments include it. Empty when the display does not answer
    // or its list is refused; refused, when given, tells the two apart.
    std::vector<DeviceProgram> ListDevicePrograms(bool* refused = nullptr);
    bool ActivateLanProgram(const std::string& name);
    // Returns "usb".
    std::string ActivateUsbProgram();
    bool DeleteLanProgram(const std::string& name);
    // True when the display accepted the text.
    bool PostProgramText(const std::string& fileName, const std::string& text);
    // The identity screen: the input to DVI and the content to 0,0 (each
    // with the settle pause after it), then a grey screen showing the name
    // above the serial. Nothing is restored afterwards. True when the display
    // accepted the screen.
    bool ShowIdentity(const std::string& name, const std::string& serial);
    // A test colour as CProgramTexts::BuildTestModeProgramJson names it
    // ("$SYS$RED", ...). True when the display accepted it.
    bool ShowTestColour(const std::string& colourName);
    // The program text and the asset files in one multipart POST.
    bool UploadProgramMultipart(const std::string& fileName, const std::string& text,
                                const std::vector<std::string>& assetPaths);

    // Sends the assets of a library program by FTP into its ".files" folder
    // on the display, each named by its digest, skipping those the folder
    // already holds at their full size. One control connection carries the
    // listing, the folder and every file; when it breaks, the next file goes
    // over a new one, and when that breaks too the remaining files are not
    // tried. Returns the asset file names that were not sent; when an item
    // names no file of the program's assets folder, those items, and nothing
    // is sent. Given a stop, a cancel ends the upload after the file under
    // way (the files left are returned as not sent), and a display that
    // stopped answering is noted there.
    std::vector<std::string> UploadProgramAssets(const std::string& name, IUploadProgress* progress,
                                                 AssetUploadStop* stop = nullptr);

private:
    // A PUT, the settle pause, then the display's save of brightness and
    // colour temperature.
    bool SetAndSave(const std::string& path, const std::string& body);
    // GET of a path under BaseUrl; false when the reply is not JSON.
    bool GetJson(const std::string& path, Json::Value& reply) const;
    std::string ProgramUrl(const std::string& path, const std::string& fileName) const;

    DeviceInfo* m_device;
};
