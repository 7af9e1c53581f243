#include "tests/screens/Screens.h"

#include "core/app/ProgressSink.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/config/AdvancedSettings.h"
#include "gui/config/DeviceRenameDlg.h"

bool ScreenLab::PutState(size_t display, const std::string& json) const
{
    return SimControlPut(displays.at(display).addresses.front(), "state", json,
                         displays.at(display).serial);
}

namespace {

std::unique_ptr<QWidget> ProgressRunning(ScreenLab&)
{
    auto dialog = std::make_unique<CProgressBarDlg>(nullptr, nullptr, QVariant());
    dialog->OnProgressUpdate(35, "Resetting device");
    return dialog;
}

std::unique_ptr<QWidget> ProgressFinished(ScreenLab&)
{
    auto dialog = std::make_unique<CProgressBarDlg>(nullptr, nullptr, QVariant());
    dialog->OnProgressUpdate(PROGRESS_FINISHED,
                             "The device has been reset to factory default state. \nPlease "
                             "re-conncect the device if you lose connection to the device.");
    return dialog;
}

std::unique_ptr<QWidget> Rename(ScreenLab& lab)
{
    auto dialog = std::make_unique<CDeviceRenameDlg>();
    dialog->SetName(QString::fromStdString(lab.items.front().name));
    return dialog;
}

// The first display shows a window of its canvas away from the corner.
std::unique_ptr<QWidget> AdvancedSettings(ScreenLab& lab)
{
    DeviceItem& item = lab.items.front();
    Json::Value areas(Json::arrayValue);
    for (int32_t port = 0; port < item.port_count; ++port) {
        Json::Value area(Json::objectValue);
        area["startx"] = item.width * 2;
        area["starty"] = 54;
        area["width"] = item.width;
        area["height"] = item.height;
        areas.append(area);
    }
    Json::Value state(Json::objectValue);
    state["sendingcard"]["netareas"] = areas;
    lab.PutState(0, CGlobalUtils::ToJsonText(state));
    CTerminalInterface& terminal = lab.terminals.emplace_back(item);
    return std::make_unique<CAdvancedSettings>(terminal, item, QString());
}

} // namespace

std::vector<Screen> AllScreens()
{
    return {
        {"advanced-settings", AdvancedSettings},
        {"progress", ProgressRunning},
        {"progress-finished", ProgressFinished},
        {"rename", Rename},
    };
}
