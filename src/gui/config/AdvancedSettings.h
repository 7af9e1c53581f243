// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <string>

class CContentOffsetPreview;
class CDeviceRequests;
class CSliderSettle;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;

// "Advanced Settings" of one display: the sending card's input resolution,
// the content offset (typed, stepped or dragged in a preview), test patterns
// and the colour temperature. Every change goes to the display at once, on
// the display's queue and in the order made; the dialog has no OK step. Its
// clock controls exist but stay hidden. It reads the display when it is made
// (its settings busy until the readings arrive) and always ends with
// result 2, after storing the offset it last set into the record (none when
// it closes before the readings arrive).
class CAdvancedSettings : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kResultClosed = 2;

    // `device` is the window's record of the display, not owned.
    // `playingProgram` is the internal-media program to return to when test
    // mode ends (may be empty).
    CAdvancedSettings(DeviceItem& device, const QString& playingProgram, QWidget* parent = nullptr);
    ~CAdvancedSettings() override;

    // Shows the record's geometry (flags 2 or 4) and re-reads the colour
    // temperature (0x40), shown when it arrives. -1 when the notice is for
    // another display.
    int RefreshFromDevice(int changes, const std::string& sn);

    // Sends a colour temperature still settling, stores the offset shown
    // into the record and ends with result 2. From then on nothing is sent: the focus
    // leaving a field while the dialog hides changes neither the display nor
    // the record.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum ResolutionState
    {
        kModify = 0,
        kEditing = 1,
        kApply = 2,
    };

    void BuildControls();
    void ShowGeometry();
    void ShowColourTemp(int32_t colorTemp);
    void ShowOffsets();
    void UpdatePreview();
    int MaxOffsetX() const { return m_displayWidth - m_panelWidth; }
    int MaxOffsetY() const { return m_displayHeight - m_panelHeight; }
    void SendOffset();

    // delta -1 is the up arrow (a step up), +1 the down arrow.
    void OnOffsetSpin(bool horizontal, int delta);
    void OnOffsetEdited(bool horizontal);
    void OnPreviewPressed(QPoint position, Qt::MouseButton button);
    void OnPreviewMoved(QPoint position, Qt::MouseButtons buttons);
    void OnPreviewReleased(Qt::MouseButton button);

    void OnResolutionButton();
    void OnResolutionChosen(int index);
    void ShowResolutionFields(bool shown);

    void OnTestMode();
    void OnTestColour();
    void ShowTestColour(const QString& name);
    void SendTestProgram(const QString& name, QWidget* busy);
    QString SelectedTestColour() const;

    void OnColourTempMoved(int position);
    void OnColourTempSettled();

    void OnSetClock();

    DeviceItem& m_device;
    CDeviceRequests* m_requests;
    // Every setting, busy until the readings arrive.
    QWidget* m_settings = nullptr;
    std::string m_sn;

    bool m_closing = false;
    bool m_dragging = false;
    QPoint m_lastMouse;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_panelWidth = 0;
    int m_panelHeight = 0;
    // 0 "Full HD", 1 "16:9", 2 "Custom"; -1 until the geometry is shown.
    int m_resolutionAtLoad = -1;
    QString m_playingProgram;
    ResolutionState m_resolutionState = kModify;

    QComboBox* m_resolutionCombo = nullptr;
    QLineEdit* m_resolutionWidth = nullptr;
    QLabel* m_resolutionX = nullptr;
    QLineEdit* m_resolutionHeight = nullptr;
    QPushButton* m_resolutionButton = nullptr;
    CContentOffsetPreview* m_preview = nullptr;
    QLineEdit* m_offsetXEdit = nullptr;
    QLineEdit* m_offsetYEdit = nullptr;
    QLabel* m_rangeX = nullptr;
    QLabel* m_rangeY = nullptr;
    QCheckBox* m_testMode = nullptr;
    QButtonGroup* m_testColours = nullptr;
    QGroupBox* m_colourTempGroup = nullptr;
    QSlider* m_colourTemp = nullptr;
    CSliderSettle* m_colourTempSettle = nullptr;
    QGroupBox* m_dateTimeGroup = nullptr;
    QLineEdit* m_deviceTime = nullptr;
    QCheckBox* m_syncTime = nullptr;
    QSpinBox* m_timeZone = nullptr;
    QCheckBox* m_autoTimeZone = nullptr;
};
