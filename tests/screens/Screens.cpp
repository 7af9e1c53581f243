// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "tests/screens/Screens.h"

#include "core/app/ProgressSink.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/RemovableDrives.h"
#include "gui/config/AdvancedSettings.h"
#include "gui/config/CascadeWizardDlg.h"
#include "gui/config/ConnectionDetails.h"
#include "gui/config/DeviceConfigDlg.h"
#include "gui/config/DeviceRenameDlg.h"
#include "gui/config/GroupConfigDlg.h"
#include "gui/config/IdentityDlg.h"
#include "gui/config/NetworkDlg.h"
#include "gui/config/NetworkResetDrive.h"
#include "gui/config/ResetOptionsDlg.h"
#include "gui/config/WifiSearchDlg.h"
#include "gui/programs/ProgramEditDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "gui/programs/UsbDriveSelectDlg.h"
#include "tests/lab/WindowNotices.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <cstdio>
#include <map>
#include <optional>

// Looks the display up by its index in `displays`, so an index past the end throws
// std::out_of_range. It sends the JSON to the display's "state" control path at its first address,
// together with its serial. The display must have at least one address.
bool ScreenLab::PutState(size_t display, const std::string& json) const
{
    return SimControlPut(displays.at(display).addresses.front(), "state", json,
                         displays.at(display).serial);
}

namespace {

// A display with programs to choose from, reached over the LAN, with its
// hotspot and wired network configured.
void BusyDisplay(ScreenLab& lab)
{
    // Only display 0 is changed. The playing program is one of the listed LAN programs, so a list
    // can mark it as current. The hotspot and wired entries are enabled and the wifi entry is
    // disabled, so the network dialogs show both states.
    lab.PutState(
        0, R"({"brightness":191,"inputmode":"hdmi",)"
           R"("programs":{"lan":[{"name":"Spring Sale.vsn"},{"name":"Opening Hours.vsn"}],)"
           R"("usb":[{"name":"usb.vsn"}]},"playing":{"source":"lan","name":"Spring Sale.vsn"},)"
           R"("network":{"types":[{"type":"wifi ap","enabled":1,"isstatic":0,"ips":{},)"
           R"("SSID":"LTSIM0000001","pass":"740195826","channel":6},)"
           R"({"type":"wifi","enabled":0,"isstatic":0,"ips":{},"SSID":"Office","pass":"x"},)"
           R"({"type":"lan","enabled":1,"isstatic":0,"ips":{}}]}})");
}

std::unique_ptr<QWidget> DevicePanel(ScreenLab& lab)
{
    // The state is put before the panel is built, so whatever the panel reads from the display
    // already reflects it.
    BusyDisplay(lab);
    auto panel = std::make_unique<CDeviceConfigDlg>();
    panel->LoadDevice(lab.items.front());
    // Only a starting size: main still calls adjustSize before the grab.
    panel->resize(460, 560);
    return panel;
}

std::unique_ptr<QWidget> Network(ScreenLab& lab)
{
    BusyDisplay(lab);
    // `items` follows the order of `displays`, so the first record is the display BusyDisplay just
    // filled.
    return std::make_unique<CNetworkDlg>(lab.items.front());
}

std::unique_ptr<QWidget> ConnectionDetails(ScreenLab& lab)
{
    BusyDisplay(lab);
    return std::make_unique<CConnectionDetails>(lab.items.front());
}

std::unique_ptr<QWidget> WifiSearch(ScreenLab&)
{
    return std::make_unique<CWifiSearchDlg>();
}

std::unique_ptr<QWidget> Identity(ScreenLab& lab)
{
    auto dialog = std::make_unique<CIdentityDlg>();
    // The dialog keeps a pointer, which is fine here because the lab's records outlive every
    // widget drawn.
    dialog->SetDevice(&lab.items.front());
    // Pressing the button draws the dialog in the state after the user has asked to show the
    // identity, not in its idle state.
    dialog->findChild<QPushButton*>("showIdentityButton")->click();
    return dialog;
}

std::unique_ptr<QWidget> ResetOptions(ScreenLab&)
{
    return std::make_unique<CResetOptionsDlg>();
}

std::unique_ptr<QWidget> ProgressRunning(ScreenLab&)
{
    auto dialog = std::make_unique<CProgressBarDlg>(nullptr, nullptr, QVariant());
    // A mid-way report of 35, so the bar is drawn partly filled with its message.
    dialog->OnProgressUpdate(35, "Resetting device");
    return dialog;
}

std::unique_ptr<QWidget> ProgressFinished(ScreenLab&)
{
    auto dialog = std::make_unique<CProgressBarDlg>(nullptr, nullptr, QVariant());
    // PROGRESS_FINISHED is passed in place of a percentage, so the dialog is drawn in its finished
    // state with this closing message.
    dialog->OnProgressUpdate(PROGRESS_FINISHED,
                             "The device has been reset to factory default state. \nPlease "
                             "re-conncect the device if you lose connection to the device.");
    return dialog;
}

// A group upload part-way: one member done, one uploading, one whose display
// went silent, one not started yet; finished, the dialog lists the failures.
std::unique_ptr<QWidget> GroupUpload(ScreenLab&, bool finished)
{
    auto dialog = std::make_unique<CProgressBarDlg>(nullptr, nullptr, QVariant());
    // An empty handler is enough to make the dialog offer a cancel control; pressing it does
    // nothing here.
    dialog->AllowCancel([] {});
    // Each AddRow gives its own sink, so the four members are driven independently; the first
    // label carries markup to show how row text is rendered.
    IProgressSink* done = dialog->AddRow("Lobby <b>left</b>");
    IProgressSink* uploading = dialog->AddRow("Lobby right");
    IProgressSink* silent = dialog->AddRow("Stairs");
    IProgressSink* waiting = dialog->AddRow("Cafeteria");
    // A row is filled to 100 before it is finished, the order a real upload reports in.
    done->ReportProgress(100, "");
    done->ReportProgress(PROGRESS_FINISHED, "done");
    uploading->ReportProgress(45, "Uploading to 'Lobby right', 2 of 3 files");
    silent->ReportProgress(12, "Uploading to 'Stairs', 1 of 3 files");
    // Finished at 12 with a failure message, so this row stays part-filled and carries the reason.
    silent->ReportProgress(PROGRESS_FINISHED, "failed: the display does not answer");
    if (finished) {
        for (IProgressSink* member : {uploading, waiting}) {
            member->ReportProgress(100, "");
            member->ReportProgress(PROGRESS_FINISHED, "done");
        }
        // The dialog's own sink reports the overall end once every row is finished, and its
        // message names the failed member's files.
        dialog->Sink()->ReportProgress(PROGRESS_FINISHED,
                                       "The upload did not complete. Not uploaded:\n'Stairs': "
                                       "Spring Sale.mp4, Spring Sale.jpg");
    }
    // The reports reach the dialog through its event queue.
    QApplication::processEvents();
    return dialog;
}

// The main window with the lab's displays listed: the software centre's
// screenshot.
std::unique_ptr<QWidget> MainWindow(ScreenLab&)
{
    // The notices object is local, so the sink must be reset before this function returns or the
    // global pointer would outlive it.
    auto window = std::make_unique<CLumadeskDlg>();
    WindowNotices notices(*window);
    SetDeviceNoticeSink(&notices);
    // A 400 ms reply window bounds how long the single cycle waits for answers, and a zero pause
    // keeps it from waiting after the cycle.
    DiscoveryTimings timings;
    timings.replyWindow = std::chrono::milliseconds(400);
    timings.cyclePause = std::chrono::milliseconds(0);
    // DiscoverOnce runs on this UI thread, so every notice is handed straight to the window before
    // the next line runs.
    DeviceDiscover(timings).DiscoverOnce();
    SetDeviceNoticeSink(nullptr);
    return window;
}

std::unique_ptr<QWidget> Rename(ScreenLab& lab)
{
    auto dialog = std::make_unique<CDeviceRenameDlg>();
    // Prefilled with the first display's name, as the dialog opens for a real rename.
    dialog->SetName(QString::fromStdString(lab.items.front().name));
    return dialog;
}

// The first display shows a window of its canvas away from the corner.
std::unique_ptr<QWidget> AdvancedSettings(ScreenLab& lab)
{
    DeviceItem& item = lab.items.front();
    Json::Value areas(Json::arrayValue);
    // One area per port, each one display-sized and placed two widths to the right, at 54 down.
    // For example, width 128 and two ports give two 128-wide areas starting at (256, 54). A
    // port_count of zero or less leaves the array empty.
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
    // Only the netareas member is sent, so the rest of the display's state stays as it was.
    lab.PutState(0, CGlobalUtils::ToJsonText(state));
    return std::make_unique<CAdvancedSettings>(item, QString());
}

// The lab's displays as the main window looks them up: present, or with
// the last one offline (three heartbeats missed).
CGroupConfigDlg::RecordLookup LabRecords(const ScreenLab& lab, bool lastOffline)
{
    std::map<std::string, DeviceItem> table;
    // Each record is a copy, so the lab's own records keep a heartbeat count of 0. Only copies
    // whose serial equals the last record's serial get 3; with a single display, that display is
    // the one marked offline.
    for (DeviceItem item : lab.items) {
        item.missingHeartBeatCount = lastOffline && item.sn == lab.items.back().sn ? 3 : 0;
        // Records with the same serial overwrite each other, and the last one wins.
        table[item.sn] = item;
    }
    // The table is captured by value, so the lookup stays valid after this function returns and
    // does not see later changes to `lab`. An unknown serial gives nullopt.
    return [table](const std::string& sn) -> std::optional<DeviceItem> {
        const auto found = table.find(sn);
        return found == table.end() ? std::nullopt : std::optional<DeviceItem>(found->second);
    };
}

// With the last display offline, after a change that therefore missed it.
std::unique_ptr<QWidget> GroupPanel(ScreenLab& lab, bool lastOffline)
{
    const std::string programs = R"({"programs":{"lan":[{"name":"Morning News.vsn"},)"
                                 R"({"name":"Spring Sale.vsn"}]},)"
                                 R"("playing":{"source":"lan","name":"Spring Sale.vsn"}})";
    GroupItem group;
    group.sn = "G20240131_14_05_09";
    group.type = DEVICE_TYPE_GROUP;
    group.model = "Group";
    group.name = "Entrance Hall";
    group.brightness = 178;
    group.colorTemp = 6500;
    // Every display gets the same program list, and the group holds a copy of each record in lab
    // order.
    for (size_t i = 0; i < lab.items.size(); ++i) {
        lab.PutState(i, programs);
        group.devices.push_back(lab.items[i]);
    }
    // A failed save is only reported on stderr; the panel is still built and loaded.
    if (!CGroupStore::SaveGroup(group)) {
        std::fprintf(stderr, "lumadesk-screens: the group store cannot be written\n");
    }
    auto panel = std::make_unique<CGroupConfigDlg>();
    // Installed before LoadGroup, so the load already resolves its members through the lab's
    // table.
    panel->SetRecordLookup(LabRecords(lab, lastOffline));
    panel->LoadGroup(group.sn);
    if (lastOffline) {
        // Makes a change while the last display counts as offline, giving the state the comment
        // above describes.
        panel->findChild<QCheckBox*>("prioritizeHdmiCheck")->click();
    }
    return panel;
}

// The wizard over the lab's first two displays, on its given step (0 to 2).
std::unique_ptr<QWidget> CascadeWizard(ScreenLab& lab, int step)
{
    std::map<std::string, DeviceItem> devices;
    // At most the first two displays are used. Keyed by serial, so two records with one serial
    // collapse into a single entry.
    for (size_t i = 0; i < 2 && i < lab.items.size(); ++i) {
        devices[lab.items[i].sn] = lab.items[i];
    }
    // A static setting, set before the wizard is built, so its requests run with no pause between
    // them; it also stays in force for any later wizard.
    CCascadeWizardDlg::SetRequestPause(std::chrono::milliseconds(0));
    auto wizard = std::make_unique<CCascadeWizardDlg>(devices);
    // Step() is checked before each press, so buttons are pressed in order only while the wizard
    // is below the wanted step. Step 0 presses none, and step 2 presses both. Step 1 presses the
    // first, then the second only if Step() is still below 1.
    for (const char* next : {"identifyNextButton", "arrangeNextButton"}) {
        if (wizard->Step() < step) {
            wizard->findChild<QPushButton*>(next)->click();
        }
    }
    return wizard;
}

// A small library: two programs made from generated pictures and a video file.
void MakeLibrary()
{
    std::vector<ProgramInfo> programs;
    // Gives up when listing fails, and does nothing when any program already exists. Existing
    // libraries are left alone, and only the first program screen of a run builds this one.
    if (!CProgramInterface::ListPrograms(programs).Ok() || !programs.empty()) {
        return;
    }
    // The pictures and the video are written to the parent of the programs folder, which is
    // created first.
    const std::string folder = CGlobalUtils::GetParentPath(CProgramInterface::GetProgramsFolder());
    CGlobalUtils::CreateDirectoryRecursive(folder);
    const auto picture = [&folder](const std::string& name, QColor colour) {
        QImage image(288, 972, QImage::Format_RGB32);
        image.fill(colour);
        // The painter is a temporary that ends with this statement, so drawing is complete before
        // the image is saved. The file's own name is drawn in the middle.
        QPainter(&image).drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(name));
        const std::string path = CGlobalUtils::JoinPath(folder, name);
        // QImage picks the file format from the extension, so one helper writes both the PNG and
        // the JPEG.
        image.save(QString::fromStdString(path));
        return ProgramItem{path, "", 0, 0, PROGRAM_ITEM_PICTURE};
    };
    const std::string video = CGlobalUtils::JoinPath(folder, "spring clip.mp4");
    // 300000 bytes of filler under a video name, so the program has a video entry with a real file
    // size.
    CGlobalUtils::WriteStringToFile(video, std::string(300000, 'v'));
    // Welcome matches the pictures' 288 by 972 size. Spring Sale is twice as wide and mixes a
    // picture with the video.
    CProgramInterface::SaveEditedProgram(
        "Welcome", 288, 972,
        {picture("welcome.png", Qt::darkBlue), picture("menu board.jpg", Qt::darkRed)}, "");
    CProgramInterface::SaveEditedProgram(
        "Spring Sale", 576, 972,
        {picture("sale.png", Qt::darkGreen), ProgramItem{video, "", 0, 0, PROGRAM_ITEM_VIDEO}}, "");
}

std::unique_ptr<QWidget> ProgramList(ScreenLab&)
{
    MakeLibrary();
    return std::make_unique<CProgramListDlg>();
}

std::unique_ptr<QWidget> ProgramListDevice(ScreenLab& lab)
{
    MakeLibrary();
    // One program the display holds without a copy on this computer.
    DeviceInfo display = lab.items.front();
    // Posted straight to the display, so the device list shows a program that has no local copy
    // next to the library's.
    CTerminalInterface(display).PostProgramText("Lobby Loop.vsn", "{}");
    auto dialog = std::make_unique<CProgramListDlg>();
    dialog->SetDevice(display);
    return dialog;
}

std::unique_ptr<QWidget> ProgramEdit(ScreenLab&)
{
    MakeLibrary();
    // Opens the saved Spring Sale for editing at the size it was saved with, 576 by 972.
    ProgramEditSetup setup;
    setup.name = "Spring Sale";
    setup.editing = true;
    setup.deviceMode = true;
    setup.width = 576;
    setup.height = 972;
    return std::make_unique<CProgramEditDlg>(nullptr, setup);
}

QStringList SampleDrives()
{
    // Fixed mount paths stand in for the drives the dialogs list.
    return {"/media/user/LUMAUSB", "/media/user/SIGNS"};
}

std::unique_ptr<QWidget> UsbExport(ScreenLab&)
{
    // The sample source is in place only while the dialog is constructed, so the drives it takes
    // at construction come from SampleDrives. Resetting it afterwards keeps every later dialog
    // from seeing them.
    CRemovableDrives::SetSource(SampleDrives);
    auto dialog = std::make_unique<CUSBDriveSelectDlg>(nullptr, "Welcome");
    CRemovableDrives::SetSource({});
    return dialog;
}

std::unique_ptr<QWidget> NetworkDrive(ScreenLab&)
{
    CRemovableDrives::SetSource(SampleDrives);
    auto dialog = std::make_unique<CNetworkResetDrive>();
    CRemovableDrives::SetSource({});
    // The SSID is typed after construction, so the picture shows a filled form.
    dialog->findChild<QLineEdit*>("ssidEdit")->setText("Showroom");
    return dialog;
}

} // namespace

std::vector<Screen> AllScreens()
{
    // The entries are drawn in this order, and each name becomes the file name and the NAME
    // accepted on the command line. The lambdas fix the flag or step for the variants of one
    // dialog.
    return {
        {"main-window", MainWindow},
        {"advanced-settings", AdvancedSettings},
        {"device-panel", DevicePanel},
        {"network", Network},
        {"connection-details", ConnectionDetails},
        {"wifi-search", WifiSearch},
        {"identity", Identity},
        {"reset-options", ResetOptions},
        {"progress", ProgressRunning},
        {"progress-finished", ProgressFinished},
        {"group-upload", [](ScreenLab& lab) { return GroupUpload(lab, false); }},
        {"group-upload-finished", [](ScreenLab& lab) { return GroupUpload(lab, true); }},
        {"rename", Rename},
        {"group-panel", [](ScreenLab& lab) { return GroupPanel(lab, false); }},
        {"group-panel-offline", [](ScreenLab& lab) { return GroupPanel(lab, true); }},
        {"cascade-step1", [](ScreenLab& lab) { return CascadeWizard(lab, 0); }},
        {"cascade-step2", [](ScreenLab& lab) { return CascadeWizard(lab, 1); }},
        {"cascade-step3", [](ScreenLab& lab) { return CascadeWizard(lab, 2); }},
        {"program-list", ProgramList},
        {"program-list-device", ProgramListDevice},
        {"program-edit", ProgramEdit},
        {"usb-export", UsbExport},
        {"network-drive", NetworkDrive},
    };
}
