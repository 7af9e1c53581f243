// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/DeviceConfigDlg.h"

#include "core/app/Log.h"
#include "core/device/Brightness.h"
#include "core/net/DeviceRefresh.h"
#include "core/net/FactoryReset.h"
#include "core/net/RequestQueue.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/PlainLabel.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/Settings.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/AdvancedSettings.h"
#include "gui/config/ConnectionDetails.h"
#include "gui/config/DeviceRenameDlg.h"
#include "gui/config/IdentityDlg.h"
#include "gui/config/NetworkDlg.h"
#include "gui/config/ResetOptionsDlg.h"
#include "gui/programs/ProgramListDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// The program choice activates what the user picked; this names the entry.
QString SelectedProgram(const QComboBox* combo)
{
    // An index of -1 (nothing chosen) gives an empty name, which callers treat as no program.
    return combo->currentIndex() >= 0 ? combo->currentText() : QString();
}

QLabel* Heading(const QString& text, const char* name, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    heading->setObjectName(name);
    // Qt falls back to another family when this one is missing; the size is set in pixels, not
    // points.
    QFont font("Fangsong");
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    heading->setFont(font);
    return heading;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// A row of the panel: a fixed label, then the widgets.
void AddRow(QGridLayout* grid, const QString& label, std::initializer_list<QWidget*> widgets,
            QWidget* parent)
{
    // The next free row: the label goes in column 0 and the widgets side by side in column 1.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto* line = new QHBoxLayout;
    for (QWidget* widget : widgets) {
        // Buttons keep their size, and the other widgets share the spare width.
        line->addWidget(widget, widget->inherits("QPushButton") ? 0 : 1);
    }
    grid->addLayout(line, row, 1);
}

} // namespace

// Labels show placeholder values until LoadDevice; m_changedSink forwards each change notice to
// OnDeviceChanged.
CDeviceConfigDlg::CDeviceConfigDlg(QWidget* parent)
    : QWidget(parent), m_requests(new CDeviceRequests(this)),
      m_nameLabel(new CPlainLabel("Lumatile", this)), m_renameButton(new QPushButton("...", this)),
      m_serialLabel(new CPlainLabel("Lumatile0001", this)),
      m_modelLabel(new CPlainLabel("Lumatile1.9", this)),
      m_resolutionLabel(new QLabel("288 x 972", this)),
      m_brightnessSlider(new QSlider(Qt::Horizontal, this)),
      m_brightnessSettle(new CSliderSettle(m_brightnessSlider)),
      m_brightnessLabel(new QLabel("Brightness", this)),
      m_internalMedia(new QRadioButton("Internal Media", this)),
      m_usbDrive(new QRadioButton("USB Drive", this)),
      m_hdmi(new QCheckBox("Prioritize HDMI input", this)), m_programCombo(new QComboBox(this)),
      m_connectionLabel(new QLabel("WiFi", this)), m_ipLabel(new CPlainLabel(this)),
      m_changedSink([this](int changes, const std::string& sn) { OnDeviceChanged(changes, sn); })
{
    setObjectName("devicePanel");
    m_nameLabel->setObjectName("nameLabel");
    m_serialLabel->setObjectName("serialLabel");
    m_modelLabel->setObjectName("modelLabel");
    m_resolutionLabel->setObjectName("resolutionLabel");
    m_brightnessSlider->setObjectName("brightnessSlider");
    m_brightnessLabel->setObjectName("brightnessValueLabel");
    m_internalMedia->setObjectName("internalMediaRadio");
    m_usbDrive->setObjectName("usbDriveRadio");
    m_hdmi->setObjectName("hdmiCheck");
    m_programCombo->setObjectName("programCombo");
    m_connectionLabel->setObjectName("connectionTypeLabel");
    m_ipLabel->setObjectName("ipLabel");
    for (QLabel* value : {m_nameLabel, m_serialLabel, m_modelLabel, m_resolutionLabel,
                          m_connectionLabel, m_ipLabel}) {
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    m_renameButton->setObjectName("renameButton");
    // Hidden but still connected below, as are the schedule check, the schedule button and the
    // details button.
    auto* identityButton = Button("Where am I?", "identityButton", this);
    identityButton->hide();
    m_brightnessSlider->setRange(0, 100);
    auto* scheduleCheck = new QCheckBox("Automatically set brightness by schedule", this);
    scheduleCheck->setObjectName("scheduleCheck");
    scheduleCheck->hide();
    auto* scheduleButton = Button("Schedule", "scheduleButton", this);
    scheduleButton->hide();
    // The schedule button stays disabled until the check is ticked (see the last connect).
    scheduleButton->setEnabled(false);
    auto* programsButton = Button("...", "programsButton", this);
    auto* modifyButton = Button("Modify", "modifyNetworkButton", this);
    auto* detailsButton = Button("Details", "detailsButton", this);
    detailsButton->hide();
    auto* advancedButton = Button("Advanced Settings", "advancedButton", this);
    auto* resetButton = Button("Restore to Factory Default", "factoryResetButton", this);
    // Just wide enough for "..." plus 24 pixels.
    for (QPushButton* small : {m_renameButton, programsButton}) {
        small->setFixedWidth(small->fontMetrics().horizontalAdvance("...") + 24);
    }

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(12);
    // A heading opens each section: its text and a rule to the right edge.
    const auto heading = [&](const QString& text, const char* name) {
        // An empty grid counts one row already.
        const int row = grid->count() == 0 ? -1 : grid->rowCount();
        // Before any other row the heading goes to row 0; otherwise a 10-pixel spacer row comes
        // first, so rowCount 5 puts the spacer at 5 and the heading at 6.
        if (row >= 0) {
            grid->setRowMinimumHeight(row, 10);
        }
        auto* line = new QHBoxLayout;
        line->addWidget(Heading(text, name, this));
        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        line->addWidget(rule, 1);
        // The heading line spans both columns.
        grid->addLayout(line, row + 1, 0, 1, 2);
    };
    heading("General Information", "generalHeading");
    AddRow(grid, "Name:", {m_nameLabel, m_renameButton}, this);
    AddRow(grid, "Serial Number:", {m_serialLabel}, this);
    AddRow(grid, "Model:", {m_modelLabel}, this);
    AddRow(grid, "Resolution:", {m_resolutionLabel, identityButton}, this);

    heading("Brightness", "brightnessHeading");
    {
        const int row = grid->rowCount();
        auto* line = new QHBoxLayout;
        line->addWidget(m_brightnessSlider, 1);
        // Wide enough for "(100%)", so the slider does not shift as the text changes.
        m_brightnessLabel->setMinimumWidth(
            m_brightnessLabel->fontMetrics().horizontalAdvance("(100%)"));
        line->addWidget(m_brightnessLabel);
        grid->addLayout(line, row, 0, 1, 2);
        // The schedule check and button take the two rows after the slider line.
        grid->addWidget(scheduleCheck, row + 1, 0, 1, 2);
        grid->addWidget(scheduleButton, row + 2, 0);
    }

    heading("Input Source", "inputHeading");
    {
        const int row = grid->rowCount();
        auto* line = new QHBoxLayout;
        line->addWidget(m_internalMedia);
        line->addWidget(m_usbDrive);
        line->addStretch(1);
        grid->addLayout(line, row, 0, 1, 2);
        grid->addWidget(m_hdmi, row + 1, 0, 1, 2);
    }
    AddRow(grid, "Program", {m_programCombo, programsButton}, this);

    heading("Network Settings", "networkHeading");
    AddRow(grid, "Connection Type:", {m_connectionLabel, detailsButton}, this);
    AddRow(grid, "IP Address:", {m_ipLabel, modifyButton}, this);

    heading("Other", "otherHeading");
    {
        auto* line = new QHBoxLayout;
        line->addWidget(advancedButton);
        line->addWidget(resetButton);
        line->addStretch(1);
        grid->addLayout(line, grid->rowCount(), 0, 1, 2);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);

    // Moving the slider only updates the label; the value goes to the display once the settle
    // helper reports settled.
    connect(m_brightnessSlider, &QSlider::valueChanged, this, &CDeviceConfigDlg::OnBrightnessMoved);
    connect(m_brightnessSettle, &CSliderSettle::settled, this,
            &CDeviceConfigDlg::OnBrightnessSettled);
    // activated fires on user picks, even of the same entry, and not on the changes
    // FillProgramChoices makes.
    connect(m_programCombo, &QComboBox::activated, this, &CDeviceConfigDlg::OnProgramSelected);
    // clicked rather than toggled, so the setChecked calls made while loading send nothing.
    connect(m_internalMedia, &QRadioButton::clicked, this, &CDeviceConfigDlg::OnInternalMedia);
    connect(m_usbDrive, &QRadioButton::clicked, this, &CDeviceConfigDlg::OnUsbDrive);
    connect(m_hdmi, &QCheckBox::clicked, this, &CDeviceConfigDlg::OnPrioritizeHdmi);
    connect(programsButton, &QPushButton::clicked, this, &CDeviceConfigDlg::OnProgramManagement);
    connect(m_renameButton, &QPushButton::clicked, this, &CDeviceConfigDlg::OnRename);
    connect(modifyButton, &QPushButton::clicked, this, &CDeviceConfigDlg::OnModifyNetwork);
    connect(detailsButton, &QPushButton::clicked, this, &CDeviceConfigDlg::OnConnectionDetails);
    connect(identityButton, &QPushButton::clicked, this, &CDeviceConfigDlg::OnIdentity);
    connect(advancedButton, &QPushButton::clicked, this, &CDeviceConfigDlg::OnAdvancedSettings);
    connect(resetButton, &QPushButton::clicked, this, &CDeviceConfigDlg::OnFactoryReset);
    connect(scheduleCheck, &QCheckBox::toggled, scheduleButton, &QPushButton::setEnabled);
}

void CDeviceConfigDlg::LoadDevice(DeviceItem& device)
{
    // A change still settling belongs to the display shown so far.
    m_brightnessSettle->Flush();
    m_device = &device;
    // Internal media is the default; FillProgramChoices checks USB when a USB program is playing.
    m_internalMedia->setChecked(true);

    {
        // The record is read under the shared lock, because workers may write it.
        std::lock_guard records(DeviceRecordsMutex());
        // The controls show this display's requests from now on.
        m_requests->ShowRecord(device.sn);
        m_nameLabel->setText(QString::fromStdString(device.name));
        m_serialLabel->setText(QString::fromStdString(device.sn));
        m_modelLabel->setText(QString::fromStdString(device.model));
        m_resolutionLabel->setText(QString("%1 x %2").arg(device.width).arg(device.height));
        ShowConnection(device.connectionType, device.ip);
    }

    // What one worker read from the display, handed back to the GUI thread as one value.
    struct Readings
    {
        bool brightnessRead = false;
        int32_t brightness = 0;
        int32_t colorTemp = 0;
        int32_t inputMode = 0;
        std::vector<DeviceProgram> programs;
    };
    m_requests->Run(
        device, this,
        [](CTerminalInterface& terminal) {
            Readings read;
            // The brightness read can fail; the flag keeps a failed read from overwriting the
            // record or the slider.
            read.brightnessRead =
                terminal.GetBrightnessAndColorTemp(read.brightness, read.colorTemp);
            read.inputMode = terminal.GetInputMode();
            read.programs = terminal.ListDevicePrograms();
            return read;
        },
        [this, load = ++m_loads](Readings read) {
            // Each LoadDevice bumps m_loads, and the reply keeps its own number, so a reply for an
            // earlier display is dropped: load 3 arriving after load 4 started returns here.
            if (load != m_loads) {
                return;
            }
            {
                std::lock_guard records(DeviceRecordsMutex());
                if (read.brightnessRead) {
                    m_device->brightness = read.brightness;
                    m_device->colorTemp = read.colorTemp;
                }
                m_device->inputMode = read.inputMode;
                // The record is updated first, under the lock, so FillProgramChoices reads the new
                // list.
                m_device->programs = std::move(read.programs);
            }
            if (read.brightnessRead) {
                ShowBrightness(read.brightness);
            }
            // Input mode 2 is the one shown as HDMI priority, as in OnDeviceChanged.
            m_hdmi->setChecked(read.inputMode == 2);
            FillProgramChoices();
        });
}

void CDeviceConfigDlg::ShowBrightness(int brightness)
{
    // The raw brightness is converted to a percent; the label is set directly because setValue to
    // the current value emits no valueChanged.
    m_brightnessSlider->setValue(BrightnessToPercent(brightness));
    OnBrightnessMoved(m_brightnessSlider->value());
}

void CDeviceConfigDlg::ShowConnection(int32_t connectionType, const std::string& ip)
{
    // Any type other than USB and hotspot is shown as WiFi.
    m_connectionLabel->setText(connectionType == CONNECTION_USB       ? "USB"
                               : connectionType == CONNECTION_HOTSPOT ? "WiFi Hotspot"
                                                                      : "WiFi");
    m_ipLabel->setText(QString::fromStdString(ip));
}

void CDeviceConfigDlg::FillProgramChoices()
{
    // Cleared first, so no entry of the previous list lingers.
    m_programCombo->clear();
    bool usbAvailable = false;
    QString playing;
    {
        std::lock_guard records(DeviceRecordsMutex());
        for (const DeviceProgram& program : m_device->programs) {
            // System programs are never offered.
            if (program.system) {
                continue;
            }
            // Only LAN programs go into the combo; any USB program only enables the USB choice,
            // and a playing one also checks it.
            if (program.source == "lan") {
                m_programCombo->addItem(QString::fromStdString(program.shortName));
                if (program.playing) {
                    playing = QString::fromStdString(program.shortName);
                }
            } else if (program.source == "usb" || program.source == "usb-synced") {
                usbAvailable = true;
                if (program.playing) {
                    m_usbDrive->setChecked(true);
                }
            }
        }
    }
    // A sorted list, as the user looks for a name.
    m_programCombo->model()->sort(0);
    // The playing entry is looked up after sorting, because sorting moves indices; when none is
    // playing or the name is not found, nothing is selected (-1).
    m_programCombo->setCurrentIndex(playing.isEmpty() ? -1 : m_programCombo->findText(playing));
    // USB stays disabled for a display without USB programs.
    m_usbDrive->setEnabled(usbAvailable);
}

void CDeviceConfigDlg::OnBrightnessMoved(int position)
{
    m_brightnessLabel->setText(QString("(%1%)").arg(position));
}

void CDeviceConfigDlg::OnBrightnessSettled()
{
    if (m_device != nullptr) {
        // The percent is converted back to the display's scale when it settles; nothing is sent
        // before a display is loaded.
        const int32_t brightness = PercentToBrightness(m_brightnessSlider->value());
        m_requests->Run(*m_device, m_brightnessSlider, [brightness](CTerminalInterface& terminal) {
            terminal.SetBrightness(brightness);
        });
    }
}

void CDeviceConfigDlg::ActivateProgram(const QString& name, std::function<void()> then)
{
    // `then` runs after the call, and only when it is set.
    m_requests->Run(
        *m_device, m_programCombo,
        [name = name.toStdString()](CTerminalInterface& terminal) {
            terminal.ActivateLanProgram(name);
        },
        [then = std::move(then)] {
            if (then) {
                then();
            }
        });
}

void CDeviceConfigDlg::OnProgramSelected()
{
    const QString name = SelectedProgram(m_programCombo);
    // Nothing is sent when no display is loaded or no entry is chosen.
    if (m_device != nullptr && !name.isEmpty()) {
        ActivateProgram(name);
    }
}

// Both sources first set the input, and the display needs a moment before it
// takes the program.
void CDeviceConfigDlg::OnInternalMedia()
{
    if (m_device == nullptr) {
        return;
    }
    // The program name is read here on the GUI thread, at click time; with none chosen only the
    // input is switched.
    m_requests->Run(
        *m_device, m_internalMedia,
        [name = SelectedProgram(m_programCombo).toStdString()](CTerminalInterface& terminal) {
            terminal.SetInputModeDvi();
            std::this_thread::sleep_for(CTerminalInterface::Timings().settlePause);
            if (!name.empty()) {
                terminal.ActivateLanProgram(name);
            }
        });
}

void CDeviceConfigDlg::OnUsbDrive()
{
    if (m_device == nullptr) {
        return;
    }
    // After the pause it always activates the display's USB program.
    m_requests->Run(*m_device, m_usbDrive, [](CTerminalInterface& terminal) {
        terminal.SetInputModeDvi();
        std::this_thread::sleep_for(CTerminalInterface::Timings().settlePause);
        terminal.ActivateUsbProgram();
    });
}

void CDeviceConfigDlg::OnPrioritizeHdmi(bool checked)
{
    if (m_device == nullptr) {
        return;
    }
    // Unchecking goes back to the DVI input.
    m_requests->Run(*m_device, m_hdmi, [checked](CTerminalInterface& terminal) {
        if (checked) {
            terminal.SetInputModeHdmi();
        } else {
            terminal.SetInputModeDvi();
        }
    });
}

void CDeviceConfigDlg::OnProgramManagement()
{
    if (m_device == nullptr) {
        return;
    }
    // A copy for the dialog, taken under the lock.
    DeviceInfo device;
    {
        std::lock_guard records(DeviceRecordsMutex());
        device = *m_device;
    }
    // The refresh reads this display, whichever is shown when it starts.
    DeviceItem* record = m_device;
    CProgramListDlg dialog(this);
    dialog.SetDevice(device);
    // A display that refused the upload cannot play the program.
    // The list is read again once the program is activated.
    if (CModalDialog::Exec(dialog) == QDialog::Accepted &&
        dialog.UploadedTo().contains(QString::fromStdString(device.sn))) {
        // The activation is queued first and the refresh runs after it, 200 ms later; in every
        // other case the list is only refreshed.
        ActivateProgram(dialog.UploadedProgram(),
                        [this, record] { QueueProgramListRefresh(*record, 200); });
    } else {
        QueueProgramListRefresh(*record, 200);
    }
}

void CDeviceConfigDlg::OnRename()
{
    if (m_device == nullptr) {
        return;
    }
    CDeviceRenameDlg dialog(this);
    dialog.SetName(m_nameLabel->text());
    // Cancel sends the unchanged name again, as OK would send the new one.
    CModalDialog::Exec(dialog);
    // The label shows the dialog's name whichever button closed it, and that name is sent.
    m_nameLabel->setText(dialog.Name());
    m_requests->Run(*m_device, m_renameButton,
                    [name = dialog.Name().toStdString()](CTerminalInterface& terminal) {
                        terminal.SetTerminalName(name);
                    });
}

void CDeviceConfigDlg::OnModifyNetwork()
{
    if (m_device == nullptr) {
        return;
    }
    // The network dialog gets the display's record itself.
    CNetworkDlg dialog(*m_device, this);
    CModalDialog::Exec(dialog);
}

void CDeviceConfigDlg::OnConnectionDetails()
{
    if (m_device == nullptr) {
        return;
    }
    CConnectionDetails dialog(*m_device, this);
    CModalDialog::Exec(dialog);
}

void CDeviceConfigDlg::OnIdentity()
{
    // With no display loaded the dialog opens without one.
    CIdentityDlg dialog(this);
    if (m_device != nullptr) {
        dialog.SetDevice(m_device);
    }
    CModalDialog::Exec(dialog);
}

void CDeviceConfigDlg::OnAdvancedSettings()
{
    if (m_device == nullptr) {
        return;
    }
    DeviceItem* record = m_device;
    CAdvancedSettings dialog(*record, SelectedProgram(m_programCombo), this);
    // The list is refreshed at once, and only when the dialog returns kResultClosed.
    if (CModalDialog::Exec(dialog) == CAdvancedSettings::kResultClosed) {
        QueueProgramListRefresh(*record, 0);
    }
}

void CDeviceConfigDlg::OnFactoryReset()
{
    if (m_device == nullptr) {
        return;
    }
    // The reset ends by turning the hotspot on with this password, which no
    // hotspot takes outside these lengths: a bad setting stops it before the
    // display is touched, not half-way.
    if (!CSettings::IsValidHotspotPassword(CSettings::HotspotPassword())) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                          "The setting \"HotspotPassword\" (or LUMADESK_HOTSPOT_PASSWORD), the "
                          "password of the hotspot that a factory reset turns on, needs 8 to 63 "
                          "characters. Nothing was sent to the device.");
        return;
    }
    // The user picks the wallpaper and network options; Cancel sends nothing.
    CResetOptionsDlg options(this);
    if (CModalDialog::Exec(options) != QDialog::Accepted) {
        return;
    }
    // The two choices go to the progress dialog as a list, in the order StartWork reads them back.
    CProgressBarDlg progress(this, this,
                             QVariantList{options.SetDefaultWallpaper(), options.KeepNetwork()});
    CModalDialog::Exec(progress);
    // The progress dialog lives on this stack frame, so the pointer is dropped once it has closed.
    m_progressWindow = nullptr;
}

void CDeviceConfigDlg::SetProgressWindow(CProgressBarDlg* window)
{
    m_progressWindow = window;
}

void CDeviceConfigDlg::StartWork(const QVariant& parameter)
{
    // Missing entries read as 0, so each option is on only when its value is exactly 1.
    const QVariantList values = parameter.toList();
    const int setWallpaper = values.value(0).toInt();
    const int keepNetwork = values.value(1).toInt();
    FactoryResetOptions options;
    options.setWallpaper = setWallpaper == 1;
    options.keepNetwork = keepNetwork == 1;
    options.wallpaperFolder = FindWallpaperFolder();
    options.hotspotPassword = CSettings::HotspotPassword().toStdString();
    std::string key;
    {
        std::lock_guard records(DeviceRecordsMutex());
        // The queue key comes from the record, read under the lock.
        key = RequestKey(*m_device);
    }
    // Behind the changes the user made before, so none of them undoes the
    // reset. The progress dialog is modal until the reset reports its end,
    // so the panel keeps this device and its progress window meanwhile.
    DeviceRequestQueue::Instance().Post(key, m_tasks.Track([this, options] {
        // The record is copied again when the task runs, so the reset uses it as it is at that
        // moment.
        DeviceItem device;
        {
            std::lock_guard records(DeviceRecordsMutex());
            device = *m_device;
        }
        // Progress goes to the progress window's sink; the task is tracked in m_tasks, which the
        // destructor waits for.
        RunFactoryReset(device, options, *m_progressWindow->Sink());
    }));
}

void CDeviceConfigDlg::QueueProgramListRefresh(int delayMs)
{
    // With no display loaded nothing is queued.
    if (m_device != nullptr) {
        QueueProgramListRefresh(*m_device, delayMs);
    }
}

void CDeviceConfigDlg::QueueProgramListRefresh(DeviceItem& device, int delayMs)
{
    // Only the program-list flag is asked for; the result comes back through m_changedSink to
    // OnDeviceChanged, and the task is tracked in m_tasks.
    QueueRefresh(device, DEVICE_CHANGE_PROGRAMS, &m_changedSink, delayMs, &m_tasks);
}

int CDeviceConfigDlg::OnDeviceChanged(int changes, const std::string& sn)
{
    LOG_DEBUG << "received device update notice, sn: " << sn << ", change flags: 0x" << LogHex
              << changes;
    // Notices for other displays return -1 and change nothing; 0 means the notice was handled.
    if (m_device == nullptr || sn != m_device->sn) {
        LOG_DEBUG << "update notice is not for current device, skip";
        return -1;
    }
    int32_t brightness = 0;
    int32_t inputMode = 0;
    int32_t connectionType = 0;
    std::string ip;
    {
        // The values are copied under the lock, and the widgets are updated after it is released.
        std::lock_guard records(DeviceRecordsMutex());
        brightness = m_device->brightness;
        inputMode = m_device->inputMode;
        connectionType = m_device->connectionType;
        ip = m_device->ip;
    }
    // Each flag updates only its own part: BRIGHTNESS|INPUT sets the slider and the HDMI check but
    // leaves the program list as it is.
    if ((changes & DEVICE_CHANGE_BRIGHTNESS) != 0) {
        ShowBrightness(brightness);
    }
    if ((changes & DEVICE_CHANGE_PROGRAMS) != 0) {
        FillProgramChoices();
    }
    if ((changes & DEVICE_CHANGE_INPUT) != 0) {
        m_hdmi->setChecked(inputMode == 2);
    }
    // The connection type and address are shown again on every notice for this display, whatever
    // its flags.
    ShowConnection(connectionType, ip);
    return 0;
}

CDeviceConfigDlg::~CDeviceConfigDlg()
{
    // A queued refresh still reports to this panel and may sit in a delivery:
    // closing releases it, then it is waited for.
    Close();
    // Waits for every tracked task, such as a queued reset or refresh, after the sink is closed.
    m_tasks.Wait();
}

void CDeviceConfigDlg::Close()
{
    // Flushed first, so the last slider value still goes to the display that is loaded.
    m_brightnessSettle->Flush();
    m_changedSink.Close();
}
