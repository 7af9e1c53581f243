#include "tests/screens/Screens.h"

#include "core/app/ProgressSink.h"
#include "gui/common/ProgressBarDlg.h"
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

} // namespace

std::vector<Screen> AllScreens()
{
    return {
        {"progress", ProgressRunning},
        {"progress-finished", ProgressFinished},
        {"rename", Rename},
    };
}
