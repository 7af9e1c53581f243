// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/AdvancedSettings.h"

#include "core/app/Log.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/MessageBox.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/ContentOffsetPreview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <mutex>

namespace {

// One test colour: the radio button's object name, its caption and the program name sent to the
// display.
struct TestColour
{
    const char* objectName;
    const char* text;
    const char* program;
};

// In the order of their radio buttons.
constexpr std::array<TestColour, 5> kTestColours{{
    {"whiteRadio", "White", "$SYS$WHITE"},
    {"redRadio", "Red", "$SYS$RED"},
    {"greenRadio", "Green", "$SYS$GREEN"},
    {"blueRadio", "Blue", "$SYS$BLUE"},
    {"rgbwRadio", "Rotating Red/Green/Blue/White/Black", "$SYS$RGBW"},
}};

// The input resolutions the sending card takes; the message names the same.
constexpr int kMinCardWidth = 512;
constexpr int kMaxCardWidth = 1920;
constexpr int kMinCardHeight = 512;
constexpr int kMaxCardHeight = 1080;

// Indexes of the resolution combo's items, in the order ShowGeometry adds them.
constexpr int kFullHd = 0;
constexpr int kSixteenByNine = 1;
constexpr int kCustom = 2;

// Four digits at most, as the display's figures never need more.
QLineEdit* NumberEdit(const char* objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setMaxLength(4);
    // The pattern also accepts an empty field, which OnOffsetEdited ignores and the focus-out
    // filter turns into 0.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), edit));
    edit->setFixedWidth(56);
    return edit;
}

QToolButton* ArrowButton(const char* objectName, Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setArrowType(arrow);
    // Auto-repeat makes a held arrow click again and again; each click is one step and one
    // request.
    button->setAutoRepeat(true);
    button->setFixedSize(18, 12);
    return button;
}

// Text or number, as displays differ in how they write the clock's members.
QString MemberText(const Json::Value& reply, const char* key)
{
    const Json::Value& value = reply[key];
    if (value.isString()) {
        return QString::fromStdString(value.asString());
    }
    // Anything neither text nor integral, a missing member included, gives an empty string.
    return value.isIntegral() ? QString::number(value.asInt64()) : QString();
}

} // namespace

CAdvancedSettings::CAdvancedSettings(DeviceItem& device, const QString& playingProgram,
                                     QWidget* parent)
    : QDialog(parent), m_device(device), m_requests(new CDeviceRequests(this)),
      m_playingProgram(playingProgram)
{
    setObjectName("advancedSettings");
    setWindowTitle("Advanced Settings");
    BuildControls();
    {
        // The record is shared with other threads, so each read or write of it here takes
        // DeviceRecordsMutex.
        std::lock_guard lock(DeviceRecordsMutex());
        m_sn = m_device.sn;
    }
    // White is checked and test mode is off; the empty name disables the colour buttons until test
    // mode is turned on.
    m_testColours->button(0)->setChecked(true);
    m_testMode->setChecked(false);
    ShowTestColour(QString());

    // A failed read leaves the record's value, and the dialog shows that.
    DeviceItem record;
    {
        std::lock_guard lock(DeviceRecordsMutex());
        // The worker reads into this copy, so the shared record is touched only under the lock,
        // here and in the result handler.
        record = m_device;
    }
    m_requests->Run(
        m_device, m_settings,
        [read = std::move(record)](CTerminalInterface& terminal) mutable {
            terminal.GetSendingCardDimension(read.sendingCardWidth, read.sendingCardHeight);
            terminal.GetBrightnessAndColorTemp(read.brightness, read.colorTemp);
            terminal.GetDimension(read.dimensionWidth, read.dimensionHeight);
            terminal.GetSendingCardStart(read.startX, read.startY);
            // The colour temperature is read once more as a notice would.
            int32_t brightness = read.brightness;
            int32_t colorTemp = read.colorTemp;
            // Only the temperature of this second read is used; its brightness is discarded.
            terminal.GetBrightnessAndColorTemp(brightness, colorTemp);
            return std::make_pair(read, colorTemp);
        },
        [this](const std::pair<DeviceItem, int32_t>& result) {
            // Only the fields read are copied back, so other fields of the record changed in the
            // meantime are kept.
            const DeviceItem& read = result.first;
            {
                std::lock_guard lock(DeviceRecordsMutex());
                m_device.sendingCardWidth = read.sendingCardWidth;
                m_device.sendingCardHeight = read.sendingCardHeight;
                m_device.brightness = read.brightness;
                m_device.colorTemp = read.colorTemp;
                m_device.dimensionWidth = read.dimensionWidth;
                m_device.dimensionHeight = read.dimensionHeight;
                m_device.startX = read.startX;
                m_device.startY = read.startY;
            }
            // ShowGeometry takes its values from the record just updated, not from result.
            ShowGeometry();
            ShowColourTemp(result.second);
        });
}

CAdvancedSettings::~CAdvancedSettings() = default;

void CAdvancedSettings::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    // m_settings holds every group, apart from the button row added below it.
    m_settings = new QWidget(this);
    m_settings->setObjectName("settingsArea");
    outer->addWidget(m_settings);
    auto* layout = new QVBoxLayout(m_settings);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* resolutionGroup = new QGroupBox("HDMI Input Resolution (EDID)", this);
    auto* resolutionRow = new QHBoxLayout(resolutionGroup);
    m_resolutionCombo = new QComboBox(resolutionGroup);
    m_resolutionCombo->setObjectName("resolutionCombo");
    // The resolution controls start disabled; Modify enables them.
    m_resolutionCombo->setEnabled(false);
    m_resolutionCombo->setMinimumWidth(180);
    m_resolutionWidth = NumberEdit("resolutionWidthEdit", resolutionGroup);
    m_resolutionWidth->setEnabled(false);
    m_resolutionX = new QLabel("X", resolutionGroup);
    m_resolutionX->setObjectName("resolutionXLabel");
    m_resolutionHeight = NumberEdit("resolutionHeightEdit", resolutionGroup);
    m_resolutionHeight->setEnabled(false);
    m_resolutionButton = new QPushButton("Modify", resolutionGroup);
    m_resolutionButton->setObjectName("resolutionButton");
    resolutionRow->addWidget(m_resolutionCombo);
    resolutionRow->addWidget(m_resolutionWidth);
    resolutionRow->addWidget(m_resolutionX);
    resolutionRow->addWidget(m_resolutionHeight);
    resolutionRow->addStretch();
    resolutionRow->addWidget(m_resolutionButton);
    layout->addWidget(resolutionGroup);

    auto* offsetGroup = new QGroupBox("Content Offset", this);
    auto* offsetRow = new QHBoxLayout(offsetGroup);
    m_preview = new CContentOffsetPreview(offsetGroup);
    offsetRow->addWidget(m_preview);
    auto* offsetGrid = new QGridLayout;
    // Builds one offset row and returns its field and range label; row 0 is X and row 1 is Y.
    auto addOffsetRow = [&](int row, const char* label, const char* edit, const char* up,
                            const char* down, const char* range, const char* rangeText) {
        offsetGrid->addWidget(new QLabel(label, offsetGroup), row, 0);
        QLineEdit* field = NumberEdit(edit, offsetGroup);
        offsetGrid->addWidget(field, row, 1);
        auto* arrows = new QVBoxLayout;
        arrows->setSpacing(0);
        QToolButton* upButton = ArrowButton(up, Qt::UpArrow, offsetGroup);
        QToolButton* downButton = ArrowButton(down, Qt::DownArrow, offsetGroup);
        arrows->addWidget(upButton);
        arrows->addWidget(downButton);
        offsetGrid->addLayout(arrows, row, 2);
        auto* rangeLabel = new QLabel(rangeText, offsetGroup);
        rangeLabel->setObjectName(range);
        offsetGrid->addWidget(rangeLabel, row, 3);
        const bool horizontal = row == 0;
        // The up arrow passes -1, which OnOffsetSpin takes as the larger offset, and the down
        // arrow +1 as the smaller.
        connect(upButton, &QToolButton::clicked, this,
                [this, horizontal] { OnOffsetSpin(horizontal, -1); });
        connect(downButton, &QToolButton::clicked, this,
                [this, horizontal] { OnOffsetSpin(horizontal, 1); });
        // textEdited comes only from the user's typing, never from setText, so ShowOffsets sends
        // nothing.
        connect(field, &QLineEdit::textEdited, this,
                [this, horizontal] { OnOffsetEdited(horizontal); });
        // The filter sees focus leave the field, so that an emptied field is filled with 0.
        field->installEventFilter(this);
        return std::pair{field, rangeLabel};
    };
    // These range texts stand until ShowGeometry writes the bounds from the readings.
    std::tie(m_offsetXEdit, m_rangeX) =
        addOffsetRow(0, "Horizontal Offset (X) pixels: ", "offsetXEdit", "offsetXUp", "offsetXDown",
                     "offsetXRange", "Range: [0,1632]");
    std::tie(m_offsetYEdit, m_rangeY) =
        addOffsetRow(1, "Vertical Offset (Y) pixels: ", "offsetYEdit", "offsetYUp", "offsetYDown",
                     "offsetYRange", "Range: [0,108]");

    m_testMode = new QCheckBox("Test Mode", offsetGroup);
    m_testMode->setObjectName("testModeCheck");
    offsetGrid->addWidget(m_testMode, 2, 0, 1, 4);
    m_testColours = new QButtonGroup(this);
    auto* colours = new QVBoxLayout;
    for (int i = 0; i < static_cast<int>(kTestColours.size()); ++i) {
        auto* radio = new QRadioButton(kTestColours[i].text, offsetGroup);
        radio->setObjectName(kTestColours[i].objectName);
        // Button ids equal the array index, which SelectedTestColour and ShowTestColour rely on.
        m_testColours->addButton(radio, i);
        colours->addWidget(radio);
    }
    offsetGrid->addLayout(colours, 3, 0, 1, 4);
    offsetGrid->setRowStretch(4, 1);
    offsetRow->addLayout(offsetGrid);
    layout->addWidget(offsetGroup);

    m_colourTempGroup = new QGroupBox("Color Temperature", this);
    m_colourTempGroup->setObjectName("colourTempGroup");
    auto* colourRow = new QHBoxLayout(m_colourTempGroup);
    m_colourTemp = new QSlider(Qt::Horizontal, m_colourTempGroup);
    m_colourTemp->setObjectName("colourTempSlider");
    // The settle helper is a child of the slider; its settled signal, not valueChanged, is what
    // sends the value.
    m_colourTempSettle = new CSliderSettle(m_colourTemp);
    colourRow->addWidget(m_colourTemp);
    layout->addWidget(m_colourTempGroup);

    // The clock: built and wired, but not offered to the user.
    m_dateTimeGroup = new QGroupBox("Date Time", this);
    m_dateTimeGroup->setObjectName("dateTimeGroup");
    auto* clockGrid = new QGridLayout(m_dateTimeGroup);
    clockGrid->addWidget(new QLabel("Current: ", m_dateTimeGroup), 0, 0);
    m_deviceTime = new QLineEdit(m_dateTimeGroup);
    m_deviceTime->setObjectName("deviceTimeEdit");
    clockGrid->addWidget(m_deviceTime, 0, 1);
    auto* modifyTime = new QPushButton("Modify...", m_dateTimeGroup);
    modifyTime->setObjectName("modifyTimeButton");
    modifyTime->setAutoDefault(false);
    clockGrid->addWidget(modifyTime, 0, 2);
    m_syncTime = new QCheckBox("Synchronize with internet time server", m_dateTimeGroup);
    m_syncTime->setObjectName("syncTimeCheck");
    clockGrid->addWidget(m_syncTime, 1, 0, 1, 3);
    clockGrid->addWidget(new QLabel("Time Zone:", m_dateTimeGroup), 2, 0);
    m_timeZone = new QSpinBox(m_dateTimeGroup);
    m_timeZone->setObjectName("timeZoneSpin");
    m_timeZone->setRange(-12, 12);
    clockGrid->addWidget(m_timeZone, 2, 1);
    m_autoTimeZone = new QCheckBox("Automatic Time Zone", m_dateTimeGroup);
    m_autoTimeZone->setObjectName("autoTimeZoneCheck");
    clockGrid->addWidget(m_autoTimeZone, 3, 0, 1, 3);
    m_dateTimeGroup->hide();
    layout->addWidget(m_dateTimeGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("okButton");
    ok->hide();
    auto* close = new QPushButton("Close", this);
    close->setObjectName("closeButton");
    buttons->addWidget(ok);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    // Enter must not close the dialog: no button is a default one.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }

    connect(m_resolutionButton, &QPushButton::clicked, this,
            &CAdvancedSettings::OnResolutionButton);
    connect(m_resolutionCombo, &QComboBox::activated, this, &CAdvancedSettings::OnResolutionChosen);
    connect(m_preview, &CContentOffsetPreview::pressed, this, &CAdvancedSettings::OnPreviewPressed);
    connect(m_preview, &CContentOffsetPreview::moved, this, &CAdvancedSettings::OnPreviewMoved);
    // The release position is dropped; only the button matters.
    connect(m_preview, &CContentOffsetPreview::released, this,
            [this](QPoint, Qt::MouseButton button) { OnPreviewReleased(button); });
    connect(m_testMode, &QCheckBox::clicked, this, &CAdvancedSettings::OnTestMode);
    connect(m_testColours, &QButtonGroup::buttonClicked, this, &CAdvancedSettings::OnTestColour);
    // valueChanged only updates the title; sending waits for settled.
    connect(m_colourTemp, &QSlider::valueChanged, this, &CAdvancedSettings::OnColourTempMoved);
    connect(m_colourTempSettle, &CSliderSettle::settled, this,
            &CAdvancedSettings::OnColourTempSettled);
    // Both the checkbox and Modify send the whole clock at once.
    connect(m_syncTime, &QCheckBox::clicked, this, &CAdvancedSettings::OnSetClock);
    connect(modifyTime, &QPushButton::clicked, this, &CAdvancedSettings::OnSetClock);
    // Close goes through reject, which stores the offsets before the dialog ends.
    connect(close, &QPushButton::clicked, this, &CAdvancedSettings::reject);
}

int CAdvancedSettings::RefreshFromDevice(int changes, const std::string& sn)
{
    LOG_DEBUG << "received device update notice, sn: " << sn << ", change flags: " << changes;
    // A notice for another display returns -1 and changes nothing; a matching one returns 0.
    if (sn != m_sn) {
        return -1;
    }
    // Either bit of 0x06 redraws the geometry from the record; bit 0x40 reads the colour
    // temperature afresh from the display.
    if ((changes & 0x06) != 0) {
        ShowGeometry();
    }
    if ((changes & 0x40) != 0) {
        int32_t brightness = 0;
        int32_t colorTemp = 0;
        {
            std::lock_guard lock(DeviceRecordsMutex());
            brightness = m_device.brightness;
            colorTemp = m_device.colorTemp;
        }
        // The record's brightness and temperature only seed the worker's copies, which the read
        // overwrites.
        m_requests->Run(
            m_device, m_colourTemp,
            [brightness, colorTemp](CTerminalInterface& terminal) mutable {
                terminal.GetBrightnessAndColorTemp(brightness, colorTemp);
                return colorTemp;
            },
            [this](int32_t read) { ShowColourTemp(read); });
    }
    return 0;
}

void CAdvancedSettings::ShowGeometry()
{
    int cardWidth = 0;
    int cardHeight = 0;
    {
        // Every value shown is copied into members under the lock, so the handlers that follow
        // read them without locking.
        std::lock_guard lock(DeviceRecordsMutex());
        m_offsetX = m_device.startX;
        m_offsetY = m_device.startY;
        m_panelWidth = m_device.width;
        m_panelHeight = m_device.height;
        m_displayWidth = m_device.dimensionWidth;
        m_displayHeight = m_device.dimensionHeight;
        cardWidth = m_device.sendingCardWidth;
        cardHeight = m_device.sendingCardHeight;
    }
    ShowOffsets();
    m_resolutionWidth->setText(QString::number(cardWidth));
    m_resolutionHeight->setText(QString::number(cardHeight));

    // The combo is rebuilt each time, as its second item depends on the panel's width and height.
    m_resolutionCombo->clear();
    m_resolutionCombo->addItem(QString("%1 x %2 (Full HD)").arg(1920).arg(1080));
    m_resolutionCombo->addItem(QString("%1 x %2 (16:9)").arg(6 * m_panelWidth).arg(m_panelHeight));
    m_resolutionCombo->addItem("Custom");
    // Full HD is tested first, so a card at 1920 by 1080 picks it even when the second item has
    // the same size; a size matching neither is Custom.
    int choice = kCustom;
    if (cardWidth == 1920 && cardHeight == 1080) {
        choice = kFullHd;
    } else if (cardWidth == 6 * m_panelWidth && cardHeight == m_panelHeight) {
        choice = kSixteenByNine;
    }
    ShowResolutionFields(choice == kCustom);
    m_resolutionCombo->setCurrentIndex(choice);
    // Kept so OnResolutionChosen can tell whether the choice changed, and so reject knows the
    // readings arrived.
    m_resolutionAtLoad = choice;

    m_rangeX->setText(QString("Range: [0, %1]").arg(MaxOffsetX()));
    m_rangeY->setText(QString("Range: [0, %1]").arg(MaxOffsetY()));
    // The preview takes the sizes before UpdatePreview places the offset within them.
    m_preview->SetSizes(m_panelWidth, m_panelHeight, m_displayWidth, m_displayHeight);
    UpdatePreview();
    ShowOffsets();
}

void CAdvancedSettings::ShowColourTemp(int32_t colorTemp)
{
    // The blocker keeps this setValue from reaching OnColourTempMoved, so the title is set here
    // from the exact value.
    const QSignalBlocker blocker(m_colourTemp);
    m_colourTemp->setRange(20, 100);
    // The slider counts hundreds of kelvin from 20 to 100: 6500 shows at position 65, and the
    // title keeps 6500K.
    m_colourTemp->setValue(colorTemp / 100);
    m_colourTempGroup->setTitle(QString("Color Temperature (%1K)").arg(colorTemp));
}

void CAdvancedSettings::ShowOffsets()
{
    m_offsetXEdit->setText(QString::number(m_offsetX));
    m_offsetYEdit->setText(QString::number(m_offsetY));
}

void CAdvancedSettings::UpdatePreview()
{
    m_preview->SetOffset(m_offsetX, m_offsetY);
}

void CAdvancedSettings::SendOffset()
{
    // Once reject has begun closing, no offset is sent.
    if (m_closing) {
        return;
    }
    // The fields stay enabled: digits typed while a step is sent follow it
    // in order.
    m_requests->Run(m_device, nullptr,
                    [x = m_offsetX, y = m_offsetY](CTerminalInterface& terminal) {
                        terminal.SetSendingCardStart(x, y);
                    });
}

void CAdvancedSettings::OnOffsetSpin(bool horizontal, int delta)
{
    // X steps by one panel width; Y steps by 32 pixels on panels under 900 high, else by 16. A
    // zero width means no readings yet, so nothing moves.
    const int step = horizontal ? m_panelWidth : (m_panelHeight < 900 ? 32 : 16);
    if (step <= 0 || (delta != -1 && delta != 1)) {
        return;
    }
    const int value = horizontal ? m_offsetX : m_offsetY;
    // A negative maximum counts as 0.
    const int maximum = std::max(horizontal ? MaxOffsetX() : MaxOffsetY(), 0);
    int next = 0;
    if (delta == -1) {
        // Up goes to the next multiple of step above the value: step 32 and value 40 give 40 - 8 +
        // 32 = 64, then capped at the maximum.
        next = std::min(value - value % step + step, maximum);
    } else {
        // Down goes to the multiple below: value 40 rounds up to 64, less 32 gives 32; value 64
        // also gives 32; 0 stays 0.
        next = std::max((value + step - 1) / step * step - step, 0);
    }
    // At a bound nothing is shown or sent.
    if (next == value) {
        return;
    }
    (horizontal ? m_offsetX : m_offsetY) = next;
    ShowOffsets();
    UpdatePreview();
    SendOffset();
}

void CAdvancedSettings::OnOffsetEdited(bool horizontal)
{
    QLineEdit* edit = horizontal ? m_offsetXEdit : m_offsetYEdit;
    int& offset = horizontal ? m_offsetX : m_offsetY;
    bool isNumber = false;
    const int value = edit->text().toInt(&isNumber);
    // An emptied field is no value yet; leaving it makes it 0.
    if (!isNumber || value == offset) {
        return;
    }
    // Before the readings arrive the panel size is 0, and the typed text is left as it is.
    if ((horizontal ? m_panelWidth : m_panelHeight) <= 0) {
        return;
    }
    // Out of range, the field reverts to the last valid offset and nothing is sent: 200 against a
    // maximum of 108 shows the old value again.
    if (value < 0 || value > (horizontal ? MaxOffsetX() : MaxOffsetY())) {
        edit->setText(QString::number(offset));
        return;
    }
    // The field already shows value, so only the preview and the display need it.
    offset = value;
    UpdatePreview();
    SendOffset();
}

bool CAdvancedSettings::eventFilter(QObject* watched, QEvent* event)
{
    // m_closing keeps focus lost during closing from sending an offset.
    if (!m_closing && event->type() == QEvent::FocusOut &&
        (watched == m_offsetXEdit || watched == m_offsetYEdit)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        if (edit->text().isEmpty()) {
            edit->setText("0");
            OnOffsetEdited(edit == m_offsetXEdit);
        }
    }
    // The event always goes on to the base filter, so the field still loses focus as usual.
    return QDialog::eventFilter(watched, event);
}

void CAdvancedSettings::OnPreviewPressed(QPoint position, Qt::MouseButton button)
{
    // A drag starts only with the left button inside the canvas.
    if (button == Qt::LeftButton && m_preview->CanvasRect().contains(position)) {
        m_dragging = true;
        m_lastMouse = position;
    }
}

void CAdvancedSettings::OnPreviewMoved(QPoint position, Qt::MouseButtons buttons)
{
    if (!m_dragging || !(buttons & Qt::LeftButton)) {
        return;
    }
    const QRect frame = m_preview->FrameRect();
    // Dragging the canvas right shows a part of the picture further left.
    auto drag = [](int& offset, int delta, int maximum, int panelSize, int frameSize) {
        // A step is ignored when the frame has no size, or when the offset already sits at the
        // bound it would move toward.
        if (frameSize <= 0 || !((delta > 0 && offset > 0) || (delta < 0 && offset < maximum))) {
            return false;
        }
        const int next =
            std::clamp(offset - delta * panelSize / frameSize, 0, std::max(maximum, 0));
        const bool changed = next != offset;
        offset = next;
        return changed;
    };
    const bool changedX =
        drag(m_offsetX, position.x() - m_lastMouse.x(), MaxOffsetX(), m_panelWidth, frame.width());
    if (changedX) {
        // The fields follow the drag, but nothing is sent until the button is released.
        m_offsetXEdit->setText(QString::number(m_offsetX));
    }
    const bool changedY = drag(m_offsetY, position.y() - m_lastMouse.y(), MaxOffsetY(),
                               m_panelHeight, frame.height());
    if (changedY) {
        m_offsetYEdit->setText(QString::number(m_offsetY));
    }
    if (changedX || changedY) {
        UpdatePreview();
    }
    // The last position moves on with every event, so each step is measured from the one before.
    m_lastMouse = position;
}

void CAdvancedSettings::OnPreviewReleased(Qt::MouseButton button)
{
    if (button != Qt::LeftButton) {
        return;
    }
    // One request for the whole drag, sent at release.
    if (m_dragging) {
        SendOffset();
    }
    m_dragging = false;
}

void CAdvancedSettings::ShowResolutionFields(bool shown)
{
    m_resolutionWidth->setVisible(shown);
    m_resolutionX->setVisible(shown);
    m_resolutionHeight->setVisible(shown);
}

void CAdvancedSettings::OnResolutionButton()
{
    // Modify opens editing and Cancel closes it; the Apply state is set by OnResolutionChosen once
    // a different item is chosen.
    switch (m_resolutionState) {
    case kModify:
        m_resolutionCombo->setEnabled(true);
        m_resolutionWidth->setEnabled(true);
        m_resolutionHeight->setEnabled(true);
        m_resolutionButton->setText("Cancel");
        m_resolutionState = kEditing;
        break;
    case kEditing:
        m_resolutionCombo->setEnabled(false);
        m_resolutionWidth->setEnabled(false);
        m_resolutionHeight->setEnabled(false);
        m_resolutionButton->setText("Modify");
        m_resolutionState = kModify;
        break;
    case kApply: {
        // A field that is no number gives 0, which fails the range check.
        const int width = m_resolutionWidth->text().toInt();
        const int height = m_resolutionHeight->text().toInt();
        // Width 512 to 1920 and height 512 to 1080; 1920 by 400 fails, and the state stays Apply.
        if (width < kMinCardWidth || width > kMaxCardWidth || height < kMinCardHeight ||
            height > kMaxCardHeight) {
            CMessageBox::Show(this, QMessageBox::Critical, "Error",
                              QString("Invalid input!\nValid width range: [%1, %2], height "
                                      "range: [%3, %4]")
                                  .arg(kMinCardWidth)
                                  .arg(kMaxCardWidth)
                                  .arg(kMinCardHeight)
                                  .arg(kMaxCardHeight));
            return;
        }
        m_requests->Run(m_device, m_resolutionButton,
                        [width, height](CTerminalInterface& terminal) {
                            terminal.SetSendingCardDimension(width, height);
                        });
        // The controls lock again at once, without waiting for the request to end.
        m_resolutionCombo->setEnabled(false);
        m_resolutionWidth->setEnabled(false);
        m_resolutionHeight->setEnabled(false);
        m_resolutionButton->setText("Modify");
        m_resolutionState = kModify;
        break;
    }
    }
}

void CAdvancedSettings::OnResolutionChosen(int index)
{
    // The fields are hidden first and shown again only for Custom.
    ShowResolutionFields(false);
    int width = 1920;
    int height = 1080;
    if (index == kSixteenByNine) {
        width = 6 * m_panelWidth;
        height = m_panelHeight;
    } else if (index == kCustom) {
        ShowResolutionFields(true);
        m_resolutionWidth->setEnabled(true);
        m_resolutionHeight->setEnabled(true);
        // Custom starts from the display's dimensions, which the user may then edit.
        width = m_displayWidth;
        height = m_displayHeight;
    }
    m_resolutionWidth->setText(QString::number(width));
    m_resolutionHeight->setText(QString::number(height));
    // Choosing any item but the loaded one arms Apply; choosing the loaded one again leaves the
    // button as it is.
    if (index != m_resolutionAtLoad) {
        m_resolutionState = kApply;
        m_resolutionButton->setText("Apply");
    }
}

QString CAdvancedSettings::SelectedTestColour() const
{
    const int checked = m_testColours->checkedId();
    // With no button checked, white is used.
    return checked < 0 ? "$SYS$WHITE" : kTestColours[static_cast<size_t>(checked)].program;
}

void CAdvancedSettings::OnTestMode()
{
    // Turning test mode on shows and sends the checked colour; turning it off disables the colours
    // and starts again the program that was playing, when one was named.
    if (m_testMode->isChecked()) {
        const QString name = SelectedTestColour();
        ShowTestColour(name);
        SendTestProgram(name, m_testMode);
        return;
    }
    ShowTestColour(QString());
    if (!m_playingProgram.isEmpty()) {
        m_requests->Run(m_device, m_testMode,
                        [name = m_playingProgram.toStdString()](CTerminalInterface& terminal) {
                            terminal.ActivateLanProgram(name);
                        });
    }
}

void CAdvancedSettings::OnTestColour()
{
    // The colours stay enabled, as test mode switches them on and off.
    SendTestProgram(SelectedTestColour(), nullptr);
}

void CAdvancedSettings::ShowTestColour(const QString& name)
{
    bool known = false;
    // A name that matches no entry, the empty one included, checks nothing and disables every
    // colour button.
    for (size_t i = 0; i < kTestColours.size(); ++i) {
        if (name == kTestColours[i].program) {
            m_testColours->button(static_cast<int>(i))->setChecked(true);
            known = true;
        }
    }
    for (QAbstractButton* radio : m_testColours->buttons()) {
        radio->setEnabled(known);
    }
}

void CAdvancedSettings::SendTestProgram(const QString& name, QWidget* busy)
{
    // busy is the widget handed over with the request; OnTestColour passes none.
    m_requests->Run(m_device, busy, [colour = name.toStdString()](CTerminalInterface& terminal) {
        terminal.ShowTestColour(colour);
    });
}

void CAdvancedSettings::OnColourTempMoved(int position)
{
    // Only the title follows the slider while it moves; position 45 reads as 4500K.
    m_colourTempGroup->setTitle(QString("Color Temporature (%1K)").arg(position * 100));
}

void CAdvancedSettings::OnColourTempSettled()
{
    // Once closing, a settled value is not sent; reject flushes before it sets the flag, so a
    // pending change still goes out.
    if (m_closing) {
        return;
    }
    // The slider position times 100 is sent, so 65 becomes 6500.
    m_requests->Run(m_device, m_colourTemp,
                    [value = m_colourTemp->value() * 100](CTerminalInterface& terminal) {
                        terminal.SetColorTemp(value);
                    });
}

void CAdvancedSettings::OnSetClock()
{
    // The time, zone and both flags are copied at the call; the worker sets the clock, then reads
    // it back.
    m_requests->Run(
        m_device, m_dateTimeGroup,
        [time = m_deviceTime->text().toStdString(), zone = m_timeZone->value(),
         autoZone = m_autoTimeZone->isChecked() ? 1 : 0,
         autoTime = m_syncTime->isChecked() ? 1 : 0](CTerminalInterface& terminal) {
            terminal.SetRtc(time, zone, autoZone, autoTime);
            return terminal.GetRtc();
        },
        [this](const std::string& text) {
            Json::Value reply;
            // An unreadable reply, or one that is no object, leaves the fields as they were.
            if (!CGlobalUtils::ParseJson(text, reply) || !reply.isObject()) {
                return;
            }
            m_deviceTime->setText(MemberText(reply, "time"));
            // A time zone that is no number becomes 0.
            m_timeZone->setValue(MemberText(reply, "timezone").toInt());
            m_autoTimeZone->setChecked(CGlobalUtils::GetJsonInt(reply, "isautotimezone", 0) != 0);
            m_syncTime->setChecked(CGlobalUtils::GetJsonInt(reply, "isautotime", 0) != 0);
        });
}

void CAdvancedSettings::reject()
{
    // A second reject while closing does nothing.
    if (m_closing) {
        return;
    }
    // Flush comes before m_closing is set, so a colour temperature still waiting is sent.
    m_colourTempSettle->Flush();
    m_closing = true;
    // Closed before the readings arrived, the dialog knows no offset to store.
    if (m_resolutionAtLoad >= 0) {
        std::lock_guard lock(DeviceRecordsMutex());
        // The offsets shown go back into the record, so whoever holds it sees them once the dialog
        // has gone.
        m_device.startX = m_offsetX;
        m_device.startY = m_offsetY;
    }
    done(kResultClosed);
}
