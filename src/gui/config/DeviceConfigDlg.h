// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/app/TaskPool.h"
#include "core/device/DeviceItem.h"
#include "gui/common/ProgressBarHandler.h"
#include "gui/common/SinkAdapters.h"

#include <QWidget>

#include <functional>
#include <string>

class CDeviceRequests;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class CSliderSettle;

// The panel that configures one display. The main window creates it once and
// calls LoadDevice with its own record of the activated display; the panel
// works on that record until the next LoadDevice. Its requests run on the
// display's queue through CDeviceRequests, in the order the user made them;
// the control that waits is busy meanwhile, and the whole panel until the
// opening reads have arrived. Busy states belong to the display: another
// display loaded shows its own at once, and a request of the one shown
// before changes no control. The record's fields are read and written under
// DeviceRecordsMutex, never held during a request. For the factory reset the
// panel is the progress dialog's handler and queues the reset on the
// display's lane like every other request.
class CDeviceConfigDlg : public QWidget, public CProgressBarHandler
{
    Q_OBJECT

public:
    explicit CDeviceConfigDlg(QWidget* parent = nullptr);
    // Closes the panel and waits for the refreshes and the reset it queued.
    ~CDeviceConfigDlg() override;

    void LoadDevice(DeviceItem& device);
    // The record shown, or nullptr before the first LoadDevice.
    DeviceItem* Device() const { return m_device; }

    // Where refreshes report changes of the shown display.
    IDeviceChangedSink& ChangedSink() { return m_changedSink; }
    // A refresh of the shown display's program list on its lane, reported
    // to this panel.
    void QueueProgramListRefresh(int delayMs);
    // The change notice of a refresh; -1 when it is for another display.
    int OnDeviceChanged(int changes, const std::string& sn);
    // Called by the main window when it closes: a brightness change still
    // settling is sent, nothing reaches the panel any more, and refreshes
    // blocked in a notice return.
    void Close();

    // CProgressBarHandler, for the factory reset. The parameter is the list
    // [set default wallpaper, keep network settings].
    void SetProgressWindow(CProgressBarDlg* window) override;
    void StartWork(const QVariant& parameter) override;

    // Control handlers.
    void OnBrightnessMoved(int position);
    // Sends the shown brightness once the user's change has settled.
    void OnBrightnessSettled();
    void OnProgramSelected();
    void OnInternalMedia();
    void OnUsbDrive();
    void OnPrioritizeHdmi(bool checked);
    void OnProgramManagement();
    void OnRename();
    void OnModifyNetwork();
    void OnConnectionDetails();
    void OnIdentity();
    void OnAdvancedSettings();
    void OnFactoryReset();

private:
    // A refresh of that display's program list, reported to this panel
    // (which shows it only while that display is shown).
    void QueueProgramListRefresh(DeviceItem& device, int delayMs);
    // Activates the program on the shown display, then runs `then`.
    void ActivateProgram(const QString& name, std::function<void()> then = {});
    void FillProgramChoices();
    void ShowBrightness(int brightness);
    void ShowConnection(int32_t connectionType, const std::string& ip);

    DeviceItem* m_device = nullptr;
    CProgressBarDlg* m_progressWindow = nullptr;
    CDeviceRequests* m_requests;
    // Counts the loads, so that the readings of a display shown before are
    // not applied to the one shown now.
    int m_loads = 0;

    QLabel* m_nameLabel;
    QPushButton* m_renameButton;
    QLabel* m_serialLabel;
    QLabel* m_modelLabel;
    QLabel* m_resolutionLabel;
    QSlider* m_brightnessSlider;
    CSliderSettle* m_brightnessSettle;
    QLabel* m_brightnessLabel;
    QRadioButton* m_internalMedia;
    QRadioButton* m_usbDrive;
    QCheckBox* m_hdmi;
    QComboBox* m_programCombo;
    QLabel* m_connectionLabel;
    QLabel* m_ipLabel;

    CDeviceChangedAdapter m_changedSink;
    // The refreshes and the reset the panel queued; they use the panel.
    TaskTracker m_tasks;
};
