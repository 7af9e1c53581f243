// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/net/FactoryReset.h"

#include "core/app/Log.h"
#include "core/app/ProgressSink.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramTexts.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace {

// The progress text and the final messages Finish picks from; FailureMessage replaces them when a
// step failed.
constexpr const char* kResetting = "Resetting device";
constexpr const char* kReset = "The device has been reset to factory default state.";
constexpr const char* kResetReconnect =
    "The device has been reset to factory default state. \nPlease re-conncect the device if you "
    "lose connection to the device.";
constexpr const char* kResetReboot =
    "The device has been reset to factory default state, will automatically reboot.";
constexpr const char* kRedoAfterReboot =
    "This Lumatile needs to reboot to complete the resetting process, Please re-connect to the "
    "device after reboot and redo the 'Restore to Factory Default'";

bool IsWallpaperPicture(const std::string& path)
{
    // Compares the last four characters case-blind: "a.JPG" and "b.png" pass, "c.jpeg" does not.
    if (path.size() < 4) {
        return false;
    }
    std::string extension = path.substr(path.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg" || extension == ".png";
}

// A hotspot channel from 1 to 11.
int32_t RandomChannel()
{
    // One engine per thread, seeded once; random() % 11 gives 0 to 10, so the result is 1 to 11.
    static thread_local std::minstd_rand random{std::random_device{}()};
    return static_cast<int32_t>(random() % 11) + 1;
}

class ResetRun
{
public:
    // m_terminal is built from m_device, the run's own copy, which works because m_device is
    // declared before it.
    ResetRun(const DeviceItem& device, const FactoryResetOptions& options, IProgressSink& sink)
        : m_device(device), m_terminal(m_device), m_options(options), m_sink(sink)
    {
    }

    // True when every step was answered and accepted.
    bool Run();

private:
    void Report(int value) { m_sink.ReportProgress(value, kResetting); }
    void Wait() const { std::this_thread::sleep_for(m_options.pause); }
    // Runs one step and notes it when it failed: as unanswered when one of
    // its requests got no reply, else as refused (a status of 400 or above,
    // or a reply the step does not take).
    template <typename Request> void Step(const char* step, Request request)
    {
        // Only a rise in the unanswered count tells the two failures apart: a false result that
        // left it unchanged counts as a refusal.
        const CHttpClient::ExchangeTally before = CHttpClient::ThreadTally();
        if (request()) {
            return;
        }
        std::vector<std::string>& failed =
            CHttpClient::ThreadTally().unanswered > before.unanswered ? m_unanswered : m_refused;
        // A step name is kept once even when that step fails again.
        if (std::find(failed.begin(), failed.end(), step) == failed.end()) {
            failed.push_back(step);
        }
    }
    void UploadWallpaper();
    void SetHotspot()
    {
        // The hotspot replaces whatever the display had, read or not.
        Step("turning the hotspot on", [this] {
            // A fresh channel is drawn each time the hotspot is set.
            return m_terminal.SetWifiAp(m_device.sn, m_options.hotspotPassword, RandomChannel(),
                                        NetworkMerge::kAloneIfUnread) == NetworkWrite::kAccepted;
        });
    }
    void SetDefaultDimension()
    {
        Step("setting the display dimension", [this] {
            return m_terminal.SetDimension(m_device.default_canvas_width,
                                           m_device.default_canvas_height);
        });
    }
    std::string Finish();
    // The final message when a step failed.
    std::string FailureMessage() const;

    // A copy, so the caller's record may change while the reset runs.
    DeviceItem m_device;
    CTerminalInterface m_terminal;
    const FactoryResetOptions& m_options;
    IProgressSink& m_sink;
    std::vector<std::string> m_unanswered;
    std::vector<std::string> m_refused;
};

std::string JoinSteps(const std::vector<std::string>& steps)
{
    std::string text;
    for (const std::string& step : steps) {
        text += (text.empty() ? "" : ", ") + step;
    }
    return text;
}

bool ResetRun::Run()
{
    Report(5);
    Step("clearing the storage", [this] { return m_terminal.ClearStorage(); });
    Report(10);
    Wait();
    Step("colour temperature", [this] { return m_terminal.SetColorTemp(6500); });
    Report(15);
    Wait();
    Step("brightness", [this] { return m_terminal.SetBrightness(127); });
    Report(20);
    Wait();
    Step("name", [this] { return m_terminal.SetTerminalName(m_device.sn); });
    Report(25);
    Wait();
    Step("content offset", [this] { return m_terminal.SetSendingCardStart(0, 0); });
    Report(35);
    Wait();
    Step("on-screen notices", [this] { return m_terminal.DisableToasts(); });
    Report(40);
    Wait();
    if (m_options.setWallpaper) {
        UploadWallpaper();
        Report(60);
        Wait();
    }

    int32_t cardWidth = 0;
    int32_t cardHeight = 0;
    // When this read fails, cardWidth and cardHeight stay 0, so the write below is tried unless
    // the default size is 0 by 0.
    Step("reading the sending card",
         [&] { return m_terminal.GetSendingCardDimension(cardWidth, cardHeight); });
    if (cardWidth != m_device.default_canvas_width ||
        cardHeight != m_device.default_canvas_height) {
        Wait();
        Step("setting the sending card", [this] {
            return m_terminal.SetSendingCardDimension(m_device.default_canvas_width,
                                                      m_device.default_canvas_height);
        });
    }
    Report(60);
    Wait();

    // Finish runs steps of its own, so its message is replaced below when any of them failed too.
    std::string message = Finish();
    if (!m_unanswered.empty() || !m_refused.empty()) {
        LOG_ERR << "factory reset of " << m_device.sn
                << " did not complete, no answer: " << JoinSteps(m_unanswered)
                << "; refused: " << JoinSteps(m_refused);
        message = FailureMessage();
    } else {
        LOG_INFO << "factory reset of " << m_device.sn << " done";
    }
    // The same final message goes out twice: at 100 percent, then with PROGRESS_FINISHED.
    m_sink.ReportProgress(100, message);
    m_sink.ReportProgress(PROGRESS_FINISHED, message);
    return m_unanswered.empty() && m_refused.empty();
}

std::string ResetRun::FailureMessage() const
{
    std::string reasons;
    if (!m_unanswered.empty()) {
        reasons = "the device did not answer these steps: " + JoinSteps(m_unanswered);
    }
    if (!m_refused.empty()) {
        reasons += (reasons.empty() ? "" : "; ") + std::string("the device refused these steps: ") +
                   JoinSteps(m_refused);
    }
    // Example: with "name" unanswered and "brightness" refused, the text reads "The reset did not
    // complete: the device did not answer these steps: name; the device refused these steps:
    // brightness." followed by the re-connect advice.
    return "The reset did not complete: " + reasons +
           ".\nPlease re-connect to the device and redo the 'Restore to Factory Default'.";
}

void ResetRun::UploadWallpaper()
{
    // No folder, or one that does not exist, leaves the wallpaper step out, so it is neither done
    // nor noted as failed.
    if (m_options.wallpaperFolder.empty() || !CGlobalUtils::PathExists(m_options.wallpaperFolder)) {
        return;
    }
    std::vector<ProgramItem> items;
    std::vector<std::string> paths;
    // Files not ending in .jpg or .png are skipped; each picture gets a duration of 5000.
    for (const std::string& path : CGlobalUtils::ListFiles(m_options.wallpaperFolder, "*.*")) {
        if (!IsWallpaperPicture(path)) {
            continue;
        }
        ProgramItem item;
        item.path = path;
        item.type = PROGRAM_ITEM_PICTURE;
        item.duration = 5000;
        items.push_back(item);
        paths.push_back(path);
    }
    // The program is sized to the device's width and height, not to its default canvas.
    const std::string text =
        CProgramTexts::BuildProgramJson("Wallpaper", m_device.width, m_device.height, items);
    Step("default wallpaper",
         [&] { return m_terminal.UploadProgramMultipart("Wallpaper.vsn", text, paths); });
}

std::string ResetRun::Finish()
{
    int32_t width = 0;
    int32_t height = 0;
    Step("reading the display dimension", [&] { return m_terminal.GetDimension(width, height); });
    // Four outcomes follow from whether the dimension is already the default, whether the network
    // is kept and whether the display is on USB; only a dimension that still has to be set leads
    // to the reboot messages.
    const bool atDefault =
        width == m_device.default_canvas_width && height == m_device.default_canvas_height;
    const bool usb = m_device.connectionType == CONNECTION_USB;
    const bool keep = m_options.keepNetwork;
    if (atDefault) {
        if (!keep) {
            Wait();
            SetHotspot();
        }
        // No dimension write is needed here; over the network the message adds the re-connect
        // advice.
        return usb ? kReset : kResetReconnect;
    }
    // Network kept: no hotspot, only the dimension is put back, after a double pause.
    if (keep) {
        Wait();
        Wait();
        SetDefaultDimension();
        return kResetReboot;
    }
    // On USB the hotspot does not cut the link, so both the hotspot and the dimension are set.
    if (usb) {
        Wait();
        SetHotspot();
        Wait();
        SetDefaultDimension();
        return kResetReboot;
    }
    // Over the network a hotspot would cut the display off before the
    // reboot; the user redoes the reset afterwards.
    SetDefaultDimension();
    return kRedoAfterReboot;
}

} // namespace

std::string FindWallpaperFolder(const std::string& moduleFolder)
{
    // The folder beside the executable is tried before the installed one.
    for (const char* relative : {"Wallpaper", "../share/lumatile/Wallpaper"}) {
        const std::string folder = CGlobalUtils::JoinPath(moduleFolder, relative);
        if (CGlobalUtils::IsDirectory(folder)) {
            return folder;
        }
    }
    return {};
}

std::string FindWallpaperFolder()
{
    std::string moduleFolder;
    // Empty when the module folder cannot be found.
    return CGlobalUtils::GetModuleFolder(moduleFolder) ? FindWallpaperFolder(moduleFolder)
                                                       : std::string();
}

bool RunFactoryReset(const DeviceItem& device, const FactoryResetOptions& options,
                     IProgressSink& sink)
{
    // Each call builds a fresh run, so the lists of failed steps start empty.
    return ResetRun(device, options, sink).Run();
}
