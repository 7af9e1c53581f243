#include "core/net/FactoryReset.h"

#include "core/app/Log.h"
#include "core/app/ProgressSink.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramTexts.h"
#include "core/util/GlobalUtils.h"

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace {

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
    static thread_local std::minstd_rand random{std::random_device{}()};
    return static_cast<int32_t>(random() % 11) + 1;
}

class ResetRun
{
public:
    ResetRun(const DeviceItem& device, const FactoryResetOptions& options, IProgressSink& sink)
        : m_device(device), m_terminal(m_device), m_options(options), m_sink(sink)
    {
    }

    void Run();

private:
    void Report(int value) { m_sink.ReportProgress(value, kResetting); }
    void Wait() const { std::this_thread::sleep_for(m_options.pause); }
    // Notes a step whose request got no answer.
    void Check(bool answered, const char* step)
    {
        if (!answered && std::find(m_failed.begin(), m_failed.end(), step) == m_failed.end()) {
            m_failed.push_back(step);
        }
    }
    void UploadWallpaper();
    void SetHotspot()
    {
        Check(m_terminal.SetWifiAp(m_device.sn, m_options.hotspotPassword, RandomChannel()),
              "turning the hotspot on");
    }
    void SetDefaultDimension()
    {
        Check(
            m_terminal.SetDimension(m_device.default_canvas_width, m_device.default_canvas_height),
            "setting the display dimension");
    }
    std::string Finish();

    DeviceItem m_device;
    CTerminalInterface m_terminal;
    const FactoryResetOptions& m_options;
    IProgressSink& m_sink;
    std::vector<std::string> m_failed;
};

void ResetRun::Run()
{
    Report(5);
    Check(m_terminal.ClearStorage(), "clearing the storage");
    Report(10);
    Wait();
    Check(m_terminal.SetColorTemp(6500), "colour temperature");
    Report(15);
    Wait();
    Check(m_terminal.SetBrightness(127), "brightness");
    Report(20);
    Wait();
    Check(m_terminal.SetTerminalName(m_device.sn), "name");
    Report(25);
    Wait();
    Check(m_terminal.SetSendingCardStart(0, 0), "content offset");
    Report(35);
    Wait();
    Check(m_terminal.DisableToasts(), "on-screen notices");
    Report(40);
    Wait();
    if (m_options.setWallpaper) {
        UploadWallpaper();
        Report(60);
        Wait();
    }

    int32_t cardWidth = 0;
    int32_t cardHeight = 0;
    Check(m_terminal.GetSendingCardDimension(cardWidth, cardHeight), "reading the sending card");
    if (cardWidth != m_device.default_canvas_width ||
        cardHeight != m_device.default_canvas_height) {
        Wait();
        Check(m_terminal.SetSendingCardDimension(m_device.default_canvas_width,
                                                 m_device.default_canvas_height),
              "setting the sending card");
    }
    Report(60);
    Wait();

    std::string message = Finish();
    if (!m_failed.empty()) {
        std::string steps;
        for (const std::string& step : m_failed) {
            steps += (steps.empty() ? "" : ", ") + step;
        }
        LOG_ERR << "factory reset of " << m_device.sn << " did not complete, no answer: " << steps;
        message = "The reset did not complete: the device did not answer these steps: " + steps +
                  ".\nPlease re-connect to the device and redo the 'Restore to Factory Default'.";
    } else {
        LOG_INFO << "factory reset of " << m_device.sn << " done";
    }
    m_sink.ReportProgress(100, message);
    m_sink.ReportProgress(PROGRESS_FINISHED, message);
}

void ResetRun::UploadWallpaper()
{
    if (m_options.wallpaperFolder.empty() || !CGlobalUtils::PathExists(m_options.wallpaperFolder)) {
        return;
    }
    std::vector<ProgramItem> items;
    std::vector<std::string> paths;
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
    const std::string text =
        CProgramTexts::BuildProgramJson("Wallpaper", m_device.width, m_device.height, items);
    Check(m_terminal.UploadProgramMultipart("Wallpaper.vsn", text, paths), "default wallpaper");
}

std::string ResetRun::Finish()
{
    int32_t width = 0;
    int32_t height = 0;
    Check(m_terminal.GetDimension(width, height), "reading the display dimension");
    const bool atDefault =
        width == m_device.default_canvas_width && height == m_device.default_canvas_height;
    const bool usb = m_device.connectionType == CONNECTION_USB;
    const bool keep = m_options.keepNetwork;
    if (atDefault) {
        if (!keep) {
            Wait();
            SetHotspot();
        }
        return usb ? kReset : kResetReconnect;
    }
    if (keep) {
        Wait();
        Wait();
        SetDefaultDimension();
        return kResetReboot;
    }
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
    return CGlobalUtils::GetModuleFolder(moduleFolder) ? FindWallpaperFolder(moduleFolder)
                                                       : std::string();
}

void RunFactoryReset(const DeviceItem& device, const FactoryResetOptions& options,
                     IProgressSink& sink)
{
    ResetRun(device, options, sink).Run();
}
