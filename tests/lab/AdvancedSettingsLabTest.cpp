// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The advanced settings dialog against simulated displays: what it shows and
// exactly what each action sends, read back from the display's journal.
#include "core/device/DeviceItem.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramTexts.h"
#include "gui/common/MessageBox.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/AdvancedSettings.h"
#include "gui/config/ContentOffsetPreview.h"
#include "tests/lab/LabGuiSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QToolButton>

#include <string>

namespace {

// The lab's displays: a tall panel and a short one.
struct Panel
{
    int width;
    int height;
};
// A tall panel on the 1920 x 1080 sending card allows X offsets of 0 to 1920 - 288 = 1632 and Y
// offsets of 0 to 1080 - 972 = 108. Six such ports side by side give 6 * 288 = 1728 x 972, the
// dialog's 16:9 entry.
constexpr Panel kTall{288, 972};
// On the same card the short panel allows X offsets of 0 to 1920 - 224 = 1696 and Y offsets of 0
// to 1080 - 756 = 324.
constexpr Panel kShort{224, 756};

// Builds a JSON array of six identical areas, one per port. The keys are in alphabetical order
// with no spaces, because the journal is compared as plain strings and the expected body must
// match the sent one byte for byte.
std::string NetAreas(int x, int y, Panel panel)
{
    std::string areas;
    for (int i = 0; i < 6; ++i) {
        areas += (i == 0 ? "" : ",") + std::string("{\"height\":") + std::to_string(panel.height) +
                 ",\"startx\":" + std::to_string(x) + ",\"starty\":" + std::to_string(y) +
                 ",\"width\":" + std::to_string(panel.width) + "}";
    }
    return "[" + areas + "]";
}

// The body of a content offset for six ports.
QString OffsetBody(int x, int y, Panel panel = kTall)
{
    // The trailing newline belongs to the body the dialog sends. Without it no comparison with a
    // journaled PUT would match.
    return QString::fromStdString("{\"netareas\":" + NetAreas(x, y, panel) + "}\n");
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The global position is mapped from the widget position. The last argument is the button
    // state after the event, so a press carries LeftButton and a release carries NoButton.
    QMouseEvent event(type, QPointF(position), widget->mapToGlobal(QPointF(position)), button,
                      buttons, Qt::NoModifier);
    // sendEvent delivers the event synchronously, so the preview has handled it before the next
    // line checks the fields.
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// QtTest runs the private slots in declaration order. It calls initTestCase once and init before
// each test, and each *_data slot supplies the rows for the slot of the same name.
class AdvancedSettingsLabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void OpensWithReadsInOrderAndShowsTallPanel();
    void ShortPanelFrameAndStep();
    void HorizontalSteps_data();
    void HorizontalSteps();
    void TypedOffsets();
    void ClearedFieldSendsZeroOnLeaving();
    void DragSendsOneRequestOnRelease();
    void ResolutionChoiceAtLoad_data();
    void ResolutionChoiceAtLoad();
    void CustomResolutionIsApplied();
    void SixteenByNineOfWidePanelIsRefused();
    void TestModeColoursAndReturn();
    void TestModeOffWithoutProgramSendsNothing();
    void ColourTemperatureSentOnceSettled_data();
    void ColourTemperatureSentOnceSettled();
    void HiddenClockControls();
    void CloseStoresOffsetWithResultTwo();
    void ClosedBeforeTheReadingsStoresNoOffset();
    void ClosingWithAnEmptiedOffsetField_data();
    void ClosingWithAnEmptiedOffsetField();
    void NoticeForAnotherDisplayIsIgnored();

private:
    // The record as the client learns it from the display's description.
    DeviceItem Record(int index) const;
    // Replaces the display's simulated state through the simulator's control API. A failure is
    // recorded, but QVERIFY2 returns only from this helper, so the calling test goes on.
    void PutState(int index, const std::string& json) const;
    // Reads the display's simulated state back, so a test can check what a request actually
    // changed.
    Json::Value State(int index) const;
    // The display's requests since the journal was last cleared, as
    // "METHOD path [body]" with the path percent-decoded.
    QStringList Requests(int index) const;
    // Empties the display's journal, so later Requests calls see only what was sent after this
    // point.
    void ClearJournal(int index) const;

    // Filled once in initTestCase. Index 0 is the tall display and index 1 the short one, as
    // initTestCase checks.
    std::vector<LabDisplay> m_displays;
};

void AdvancedSettingsLabTest::initTestCase()
{
    // Exactly two simulated displays are needed, and their order matters because every test
    // indexes them as 0 and 1.
    m_displays = LabDisplays();
    QVERIFY2(m_displays.size() == 2,
             "run through scripts/lab --sim-config advanced-settings-sim.json");
    // With both terminal pauses at zero, the requests follow one another without waits, so the
    // journal fills within the test's waits.
    TerminalTimings timings;
    timings.settlePause = std::chrono::milliseconds(0);
    timings.cardPause = std::chrono::milliseconds(0);
    CTerminalInterface::SetTimings(timings);
    // Slider changes settle after 50 ms. ColourTemperatureSentOnceSettled waits 200 ms, four times
    // as long, before it checks that nothing more was sent.
    CSliderSettle::SetDelay(std::chrono::milliseconds(50));
    for (int i = 0; i < 2; ++i) {
        // Confirms the geometry that every expected range, step and frame size below is derived
        // from: the panel size, six ports, and a 1920 x 1080 maximum.
        const DeviceItem device = Record(i);
        const Panel panel = i == 0 ? kTall : kShort;
        QCOMPARE(device.width, panel.width);
        QCOMPARE(device.height, panel.height);
        QCOMPARE(device.port_count, 6);
        QCOMPARE(device.max_width, 1920);
        QCOMPARE(device.max_height, 1080);
    }
}

void AdvancedSettingsLabTest::init()
{
    const Panel panels[] = {kTall, kShort};
    for (int i = 0; i < 2; ++i) {
        // Resets both displays to one baseline before each test: a 1920 x 1080 sending card with
        // all six offsets at 0,0, display dimension 1920 x 1080, 6500 K, no LAN programs and
        // nothing playing.
        PutState(i, "{\"sendingcard\":{\"dimension\":{\"width\":1920,\"height\":1080},"
                    "\"netareas\":" +
                        NetAreas(0, 0, panels[i]) +
                        "},\"dimension\":{\"width\":1920,\"height\":1080},"
                        "\"colortemperature\":6500,\"programs\":{\"lan\":[]},"
                        "\"playing\":{\"source\":\"\",\"name\":\"\"}}");
        // Clearing after the reset keeps the reset's own traffic out of the test's journal.
        ClearJournal(i);
    }
    // Drains the message boxes recorded by an earlier test, so that counts taken later start from
    // zero.
    CMessageBox::TakeShown();
}

DeviceItem AdvancedSettingsLabTest::Record(int index) const
{
    return LabDeviceItem(m_displays[static_cast<size_t>(index)]);
}

void AdvancedSettingsLabTest::PutState(int index, const std::string& json) const
{
    const LabDisplay& display = m_displays[static_cast<size_t>(index)];
    QVERIFY2(SimControlPut(display.addresses.front(), "state", json, display.serial), json.c_str());
}

Json::Value AdvancedSettingsLabTest::State(int index) const
{
    const LabDisplay& display = m_displays[static_cast<size_t>(index)];
    return SimControlGet(display.addresses.front(), "state", display.serial);
}

QStringList AdvancedSettingsLabTest::Requests(int index) const
{
    return JournalRequests(m_displays[static_cast<size_t>(index)]);
}

void AdvancedSettingsLabTest::ClearJournal(int index) const
{
    const LabDisplay& display = m_displays[static_cast<size_t>(index)];
    QVERIFY(ClearSimJournal(display.addresses.front(), display.serial));
}

void AdvancedSettingsLabTest::OpensWithReadsInOrderAndShowsTallPanel()
{
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(576, 32, kTall) + "}}");
    DeviceItem device = Record(0);
    ClearJournal(0);
    // The empty second argument means no program name is given to the dialog.
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));

    const QString get = "GET";
    // Opening sends five reads in this exact order, with sendingcard.json and
    // brightnessandcolortemp.json read twice.
    QCOMPARE(Requests(0), QStringList({JournalRequest(get, "/api/sendingcard.json"),
                                       JournalRequest(get, "/api/brightnessandcolortemp.json"),
                                       JournalRequest(get, "/api/dimension.json"),
                                       JournalRequest(get, "/api/sendingcard.json"),
                                       JournalRequest(get, "/api/brightnessandcolortemp.json")}));
    // What was read is kept in the record.
    QVERIFY(WaitForRequests(dialog));
    // The dialog writes its readings into the caller's record, so these fields change on the local
    // device object.
    QCOMPARE(device.sendingCardWidth, 1920);
    QCOMPARE(device.dimensionHeight, 1080);
    QCOMPARE(device.colorTemp, 6500);
    QCOMPARE(device.startX, 576);
    QCOMPARE(device.startY, 32);

    // The ranges follow from the card and the panel: 1920 - 288 = 1632 and 1080 - 972 = 108.
    QCOMPARE(Child<QLabel>(dialog, "offsetXRange")->text(), QString("Range: [0, 1632]"));
    QCOMPARE(Child<QLabel>(dialog, "offsetYRange")->text(), QString("Range: [0, 108]"));
    QCOMPARE(Child<QLineEdit>(dialog, "offsetXEdit")->text(), QString("576"));
    QCOMPARE(Child<QLineEdit>(dialog, "offsetYEdit")->text(), QString("32"));
    auto* preview = Child<CContentOffsetPreview>(dialog, "offsetPreview");
    // The preview scales by 12 here: 1920 / 160 = 12, so the 288 x 972 panel becomes 24 x 81 and
    // the 1920 x 1080 canvas becomes 160 x 90.
    QCOMPARE(preview->FrameRect(), QRect(CContentOffsetPreview::kFrameOrigin, QSize(24, 81)));
    // The canvas is drawn to the frame's scale, shifted by the offset:
    // 24 * 576 / 288 = 48 left, 81 * 32 / 972 = 2 up.
    QCOMPARE(preview->CanvasRect(),
             QRect(CContentOffsetPreview::kFrameOrigin - QPoint(48, 2), QSize(160, 90)));
    QCOMPARE(Child<QGroupBox>(dialog, "colourTempGroup")->title(),
             QString("Color Temperature (6500K)"));
    // The slider holds kelvin divided by 100, so 6500 K shows as 65.
    QCOMPARE(Child<QSlider>(dialog, "colourTempSlider")->value(), 65);

    // Test mode starts off, with White chosen and the colours disabled.
    QVERIFY(!Child<QCheckBox>(dialog, "testModeCheck")->isChecked());
    QVERIFY(Child<QRadioButton>(dialog, "whiteRadio")->isChecked());
    QVERIFY(!Child<QRadioButton>(dialog, "redRadio")->isEnabled());

    // Y steps by 16 on a tall panel.
    ClearJournal(0);
    // A single click moves Y from 32 to 48, and that one step sends one PUT carrying all six
    // areas.
    Child<QToolButton>(dialog, "offsetYUp")->click();
    QCOMPARE(Child<QLineEdit>(dialog, "offsetYEdit")->text(), QString("48"));
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList(JournalRequest("PUT", "/api/sendingcard", OffsetBody(576, 48))));
    // The canvas follows the new offset: 81 * 48 / 972 = 4 pixels up, while the X shift stays 48.
    QCOMPARE(preview->CanvasRect().topLeft(), CContentOffsetPreview::kFrameOrigin - QPoint(48, 4));
    // Index 5 is the last of the six areas, which shows that every port received the new offset.
    QCOMPARE(State(0)["sendingcard"]["netareas"][5]["starty"].asInt(), 48);
}

void AdvancedSettingsLabTest::ShortPanelFrameAndStep()
{
    PutState(1, "{\"sendingcard\":{\"netareas\":" + NetAreas(0, 100, kShort) + "}}");
    DeviceItem device = Record(1);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));

    auto* preview = Child<CContentOffsetPreview>(dialog, "offsetPreview");
    // The short panel's frame is 224 x 756 divided by 14, which gives 16 x 54. It sits 8 pixels
    // lower than kFrameOrigin.
    QCOMPARE(preview->FrameRect(),
             QRect(CContentOffsetPreview::kFrameOrigin + QPoint(0, 8), QSize(16, 54)));
    // The ranges are 1920 - 224 = 1696 and 1080 - 756 = 324.
    QCOMPARE(Child<QLabel>(dialog, "offsetXRange")->text(), QString("Range: [0, 1696]"));
    QCOMPARE(Child<QLabel>(dialog, "offsetYRange")->text(), QString("Range: [0, 324]"));

    // From 100 the Y arrows snap to multiples of 32.
    ClearJournal(1);
    // From 100, up goes to the next multiple of 32, 128. Down then goes to 96 and then 64. Each
    // click sends its own PUT, in click order.
    Child<QToolButton>(dialog, "offsetYUp")->click();
    Child<QToolButton>(dialog, "offsetYDown")->click();
    Child<QToolButton>(dialog, "offsetYDown")->click();
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(1),
             QStringList({JournalRequest("PUT", "/api/sendingcard", OffsetBody(0, 128, kShort)),
                          JournalRequest("PUT", "/api/sendingcard", OffsetBody(0, 96, kShort)),
                          JournalRequest("PUT", "/api/sendingcard", OffsetBody(0, 64, kShort))}));
}

void AdvancedSettingsLabTest::HorizontalSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("up");
    // In each row the step is the panel width, 288, and the result stays within 0 to 1632.
    QTest::addColumn<int>("to"); // -1: nothing is sent

    // 1440 + 288 = 1728 passes the maximum, so the result is capped at 1632.
    QTest::newRow("up from 1440 is capped") << 1440 << true << 1632;
    // At the limit the click changes nothing: no request is sent and the field keeps its value.
    // The same holds for the "down at 0" row.
    QTest::newRow("up at the maximum") << 1632 << true << -1;
    // An unaligned 300 goes up to the next multiple of 288, which is 576, and down to the previous
    // one, which is 288.
    QTest::newRow("up from unaligned") << 300 << true << 576;
    // 1632 is not a multiple of 288, so down lands on 5 * 288 = 1440.
    QTest::newRow("down from the maximum") << 1632 << false << 1440;
    QTest::newRow("down from unaligned") << 300 << false << 288;
    QTest::newRow("down from one width") << 288 << false << 0;
    QTest::newRow("down at 0") << 0 << false << -1;
}

void AdvancedSettingsLabTest::HorizontalSteps()
{
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, to);
    // Y is fixed at 16, so only startx differs between the expected bodies.
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(from, 16, kTall) + "}}");
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    ClearJournal(0);

    Child<QToolButton>(dialog, up ? "offsetXUp" : "offsetXDown")->click();

    // The wait comes before the empty check as well, so a request sent late would still show up in
    // the journal.
    if (to < 0) {
        QVERIFY(WaitForRequests(dialog));
        QCOMPARE(Requests(0), QStringList());
        QCOMPARE(Child<QLineEdit>(dialog, "offsetXEdit")->text(), QString::number(from));
    } else {
        QVERIFY(WaitForRequests(dialog));
        QCOMPARE(Requests(0),
                 QStringList(JournalRequest("PUT", "/api/sendingcard", OffsetBody(to, 16))));
        QCOMPARE(Child<QLineEdit>(dialog, "offsetXEdit")->text(), QString::number(to));
        // Area 0 stands for all six, since every area in the expected body carries the same
        // offset.
        QCOMPARE(State(0)["sendingcard"]["netareas"][0]["startx"].asInt(), to);
    }
}

void AdvancedSettingsLabTest::TypedOffsets()
{
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(288, 0, kTall) + "}}");
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    dialog.show();
    ClearJournal(0);
    auto* edit = Child<QLineEdit>(dialog, "offsetXEdit");

    // Pasted over the whole field: beyond the range, so the old value comes back.
    edit->selectAll();
    // "2000" is beyond 1632, so the field refuses the insert and keeps "288". Nothing is sent.
    edit->insert("2000");
    QCOMPARE(edit->text(), QString("288"));
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), QStringList());

    // Every accepted keystroke is sent; one that goes too far is refused.
    edit->selectAll();
    // After selectAll the first key replaces the text. The field then holds 1, 17 and 170 in turn,
    // each within range, and each is sent as its own PUT.
    QTest::keyClicks(edit, "170");
    QCOMPARE(edit->text(), QString("170"));
    // "1700" would exceed 1632, so the key is refused and no fourth PUT follows.
    QTest::keyClicks(edit, "0");
    QCOMPARE(edit->text(), QString("170"));
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList({JournalRequest("PUT", "/api/sendingcard", OffsetBody(1, 0)),
                          JournalRequest("PUT", "/api/sendingcard", OffsetBody(17, 0)),
                          JournalRequest("PUT", "/api/sendingcard", OffsetBody(170, 0))}));

    ClearJournal(0);
    auto* yEdit = Child<QLineEdit>(dialog, "offsetYEdit");
    yEdit->selectAll();
    // 108 is the tall panel's Y maximum and is accepted. 109 is refused, so only one Y request
    // appears.
    yEdit->insert("108");
    yEdit->selectAll();
    yEdit->insert("109");
    QCOMPARE(yEdit->text(), QString("108"));
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList(JournalRequest("PUT", "/api/sendingcard", OffsetBody(170, 108))));
    // The canvas offset is 24 * 170 / 288 = 14 pixels left and 81 * 108 / 972 = 9 pixels up, using
    // integer division.
    QCOMPARE(Child<CContentOffsetPreview>(dialog, "offsetPreview")->CanvasRect().topLeft(),
             CContentOffsetPreview::kFrameOrigin - QPoint(24 * 170 / 288, 81 * 108 / 972));
}

void AdvancedSettingsLabTest::ClearedFieldSendsZeroOnLeaving()
{
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(864, 16, kTall) + "}}");
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    dialog.show();
    // The window must be active for the focus changes below to take effect.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    ClearJournal(0);
    auto* edit = Child<QLineEdit>(dialog, "offsetXEdit");
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    edit->selectAll();
    // The emptied field holds no value yet, so it sends nothing and keeps the record as it was.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString());
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), QStringList());

    // Moving the focus to the other field leaves this one. The empty X then becomes 0 and is sent
    // with the unchanged Y of 16.
    Child<QLineEdit>(dialog, "offsetYEdit")->setFocus();
    QTRY_COMPARE(edit->text(), QString("0"));
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList(JournalRequest("PUT", "/api/sendingcard", OffsetBody(0, 16))));
}

void AdvancedSettingsLabTest::DragSendsOneRequestOnRelease()
{
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(1440, 54, kTall) + "}}");
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    ClearJournal(0);
    auto* preview = Child<CContentOffsetPreview>(dialog, "offsetPreview");
    // The drag must start inside the canvas, so the press uses the canvas centre.
    const QPoint start = preview->CanvasRect().center();

    // Outside the canvas nothing starts.
    SendMouse(preview, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
    SendMouse(preview, QEvent::MouseMove, QPoint(40, 2), Qt::NoButton, Qt::LeftButton);
    SendMouse(preview, QEvent::MouseButtonRelease, QPoint(40, 2), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(Child<QLineEdit>(dialog, "offsetXEdit")->text(), QString("1440"));
    QCOMPARE(Requests(0), QStringList());

    SendMouse(preview, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Right by 6 and 6: X falls by 6 * 288 / 24 twice. Up by 3: Y rises by 3 * 972 / 81.
    SendMouse(preview, QEvent::MouseMove, start + QPoint(6, 0), Qt::NoButton, Qt::LeftButton);
    // Each move of 6 pixels lowers X by 6 * 288 / 24 = 72, so X goes 1440 → 1296. Raising by 3
    // pixels adds 3 * 972 / 81 = 36, so Y goes 54 → 90.
    SendMouse(preview, QEvent::MouseMove, start + QPoint(12, -3), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(Child<QLineEdit>(dialog, "offsetXEdit")->text(), QString("1296"));
    QCOMPARE(Child<QLineEdit>(dialog, "offsetYEdit")->text(), QString("90"));
    // Far beyond the range: clamped.
    SendMouse(preview, QEvent::MouseMove, start + QPoint(12, -30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(Child<QLineEdit>(dialog, "offsetYEdit")->text(), QString("108"));
    // The canvas shifts by 24 * 1296 / 288 = 108 pixels left and 81 * 108 / 972 = 9 pixels up.
    QCOMPARE(preview->CanvasRect().topLeft(),
             CContentOffsetPreview::kFrameOrigin - QPoint(24 * 1296 / 288, 81 * 108 / 972));
    // Moves update only the fields and the preview. Nothing reaches the display until the button
    // is released.
    QCOMPARE(Requests(0), QStringList());

    SendMouse(preview, QEvent::MouseButtonRelease, start + QPoint(12, -30), Qt::LeftButton,
              Qt::NoButton);
    QVERIFY(WaitForRequests(dialog));
    // The release sends a single PUT with the final pair of values.
    QCOMPARE(Requests(0),
             QStringList(JournalRequest("PUT", "/api/sendingcard", OffsetBody(1296, 108))));
    // A move after the release is no drag.
    SendMouse(preview, QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(Child<QLineEdit>(dialog, "offsetXEdit")->text(), QString("1296"));
}

void AdvancedSettingsLabTest::ResolutionChoiceAtLoad_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("choice");

    // 1728 x 972 is the tall panel's 16:9 entry, six ports of 288 by 972, so it loads as index 1.
    QTest::newRow("16:9") << 1728 << 972 << 1;
    QTest::newRow("Full HD") << 1920 << 1080 << 0;
    QTest::newRow("custom") << 1280 << 720 << 2;
}

void AdvancedSettingsLabTest::ResolutionChoiceAtLoad()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, choice);
    PutState(0, "{\"sendingcard\":{\"dimension\":{\"width\":" + std::to_string(width) +
                    ",\"height\":" + std::to_string(height) + "}}}");
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    dialog.show();

    auto* combo = Child<QComboBox>(dialog, "resolutionCombo");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QString("1920 x 1080 (Full HD)"));
    QCOMPARE(combo->itemText(1), QString("1728 x 972 (16:9)"));
    QCOMPARE(combo->itemText(2), QString("Custom"));
    QCOMPARE(combo->currentIndex(), choice);
    // The combo stays disabled until Modify is clicked.
    QVERIFY(!combo->isEnabled());
    auto* widthEdit = Child<QLineEdit>(dialog, "resolutionWidthEdit");
    // The width, height and "x" controls show only when Custom is chosen.
    QCOMPARE(widthEdit->isVisible(), choice == 2);
    QCOMPARE(Child<QLabel>(dialog, "resolutionXLabel")->isVisible(), choice == 2);
    QCOMPARE(Child<QLineEdit>(dialog, "resolutionHeightEdit")->isVisible(), choice == 2);
    // The edits hold the loaded sending card dimension even while they are hidden.
    QCOMPARE(widthEdit->text(), QString::number(width));
    QCOMPARE(Child<QLineEdit>(dialog, "resolutionHeightEdit")->text(), QString::number(height));
}

void AdvancedSettingsLabTest::CustomResolutionIsApplied()
{
    // The sending card starts at 1728 x 972, so the combo loads on index 1. The offsets 288,32 are
    // set so the test can check they survive the change.
    PutState(0, "{\"sendingcard\":{\"dimension\":{\"width\":1728,\"height\":972},\"netareas\":" +
                    NetAreas(288, 32, kTall) + "}}");
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    dialog.show();
    ClearJournal(0);
    auto* button = Child<QPushButton>(dialog, "resolutionButton");
    auto* combo = Child<QComboBox>(dialog, "resolutionCombo");

    // Modify, then Cancel: nothing sent.
    button->click();
    QCOMPARE(button->text(), QString("Cancel"));
    QVERIFY(combo->isEnabled());
    button->click();
    QCOMPARE(button->text(), QString("Modify"));
    QVERIFY(!combo->isEnabled());

    // Choosing the entry of the load keeps the state; another one asks for Apply.
    button->click();
    // Emitting activated stands for a user's pick without opening the popup. Picking the loaded
    // entry again leaves nothing to apply, so the button still says Cancel.
    emit combo->activated(1);
    QCOMPARE(button->text(), QString("Cancel"));
    emit combo->activated(2);
    QCOMPARE(button->text(), QString("Apply"));
    auto* widthEdit = Child<QLineEdit>(dialog, "resolutionWidthEdit");
    auto* heightEdit = Child<QLineEdit>(dialog, "resolutionHeightEdit");
    QVERIFY(widthEdit->isVisible() && widthEdit->isEnabled());
    QCOMPARE(widthEdit->text(), QString("1920")); // the display dimension
    QCOMPARE(heightEdit->text(), QString("1080"));
    widthEdit->setText("1280");
    heightEdit->setText("720");
    // Typing in the edits sends nothing. Only Apply reaches the display.
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), QStringList());

    // Apply first re-reads sendingcard.json and then sends the new dimension together with the
    // netareas just read, so the offsets 288,32 are kept.
    button->click();
    QCOMPARE(button->text(), QString("Modify"));
    QVERIFY(!combo->isEnabled());
    QCOMPARE(CMessageBox::TakeShown().size(), 0);
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList({JournalRequest("GET", "/api/sendingcard.json"),
                          JournalRequest(
                              "PUT", "/api/sendingcard",
                              QString::fromStdString(
                                  "{\"dimension\":{\"height\":720,\"width\":1280},\"netareas\":" +
                                  NetAreas(288, 32, kTall) + "}\n"))}));
    const Json::Value card = State(0)["sendingcard"];
    QCOMPARE(card["dimension"]["width"].asInt(), 1280);
    QCOMPARE(card["dimension"]["height"].asInt(), 720);
    QCOMPARE(card["netareas"][3]["startx"].asInt(), 288);
}

void AdvancedSettingsLabTest::SixteenByNineOfWidePanelIsRefused()
{
    DeviceItem device = Record(0);
    // Only the local record gets the wider panel; the display keeps its state. The 16:9 entry
    // becomes 6 * 348 = 2088 x 1044, which is wider than 1920.
    device.width = 348;
    device.height = 1044;
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    ClearJournal(0);
    auto* button = Child<QPushButton>(dialog, "resolutionButton");
    button->click();
    emit Child<QComboBox>(dialog, "resolutionCombo")->activated(1);
    QCOMPARE(Child<QLineEdit>(dialog, "resolutionWidthEdit")->text(), QString("2088"));
    QCOMPARE(Child<QLineEdit>(dialog, "resolutionHeightEdit")->text(), QString("1044"));

    // The queued answer lets the error box return at once during the click.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    button->click();
    const auto shown = CMessageBox::TakeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, QString("Error"));
    QCOMPARE(shown[0].text,
             QString("Invalid input!\nValid width range: [512, 1920], height range: [512, 1080]"));
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // After a refusal the button stays on Apply, so the values can be corrected and applied again.
    QCOMPARE(button->text(), QString("Apply"));
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), QStringList());

    // The lower bounds are 512: 511 is refused, 512 x 512 accepted.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    // A width of 511 is below the lower bound of 512, so it is refused while the height of 512
    // passes. The next click, with 512 x 512, is accepted.
    Child<QLineEdit>(dialog, "resolutionWidthEdit")->setText("511");
    Child<QLineEdit>(dialog, "resolutionHeightEdit")->setText("512");
    button->click();
    QCOMPARE(CMessageBox::TakeShown().size(), 1);
    Child<QLineEdit>(dialog, "resolutionWidthEdit")->setText("512");
    button->click();
    QCOMPARE(CMessageBox::TakeShown().size(), 0);
    QCOMPARE(button->text(), QString("Modify"));
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(State(0)["sendingcard"]["dimension"]["width"].asInt(), 512);
}

void AdvancedSettingsLabTest::TestModeColoursAndReturn()
{
    DeviceItem device = Record(0);
    CTerminalInterface terminal(device);
    // The display gets a program named Show.vsn. The dialog is given "Show", and reactivation
    // later uses the path of Show.vsn.
    terminal.PostProgramText("Show.vsn", CProgramTexts::BuildTestModeProgramJson("$SYS$BLUE"));
    CAdvancedSettings dialog(device, "Show");
    QVERIFY(WaitForRequests(dialog));
    ClearJournal(0);
    // The path is the journal's percent-decoded form, so the $ signs appear literally.
    const QString testProgram = "/api/program/$SYS$TEST_MODE.vsn";

    // Turning test mode on enables the colours and posts the test program for the chosen colour,
    // which is White at open.
    Child<QCheckBox>(dialog, "testModeCheck")->click();
    QVERIFY(Child<QRadioButton>(dialog, "redRadio")->isEnabled());
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList(JournalRequest(
                 "POST", testProgram,
                 QString::fromStdString(CProgramTexts::BuildTestModeProgramJson("$SYS$WHITE")))));
    Json::Value state = State(0);
    QCOMPARE(state["shown"]["name"].asString(), std::string("$SYS$TEST_MODE.vsn"));
    // The BackColor value found in the shown program text confirms that the display is showing the
    // white program.
    QVERIFY(state["shown"]["text"].asString().find("\"BackColor\":\"0xFFFFFFFF\"") !=
            std::string::npos);

    ClearJournal(0);
    // Each colour chosen while test mode is on posts a new test program right away.
    Child<QRadioButton>(dialog, "redRadio")->click();
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList(JournalRequest(
                 "POST", testProgram,
                 QString::fromStdString(CProgramTexts::BuildTestModeProgramJson("$SYS$RED")))));
    QVERIFY(State(0)["shown"]["text"].asString().find("\"BackColor\":\"0xFFFF0000\"") !=
            std::string::npos);

    ClearJournal(0);
    Child<QRadioButton>(dialog, "rgbwRadio")->click();
    QVERIFY(WaitForRequests(dialog));
    // The RGBW program's shown text must contain every one of the five colour values listed.
    const std::string rotating = State(0)["shown"]["text"].asString();
    for (const char* colour :
         {"0xFFFFFFFF", "0xFFFF0000", "0xFF00FF00", "0xFF0000FF", "0xFF000000"}) {
        QVERIFY2(rotating.find(colour) != std::string::npos, colour);
    }

    // Off: back to the program that played, and the colours are disabled
    // with the last one still chosen; on again shows that one.
    ClearJournal(0);
    Child<QCheckBox>(dialog, "testModeCheck")->click();
    QVERIFY(!Child<QRadioButton>(dialog, "rgbwRadio")->isEnabled());
    QVERIFY(Child<QRadioButton>(dialog, "rgbwRadio")->isChecked());
    QVERIFY(WaitForRequests(dialog));
    // Turning test mode off reactivates the program named at open, with one PUT and no POST.
    QCOMPARE(Requests(0),
             QStringList(JournalRequest("PUT", "/api/vsns/sources/lan/vsns/Show.vsn/activated")));
    QCOMPARE(State(0)["playing"]["name"].asString(), std::string("Show.vsn"));
    ClearJournal(0);
    // Turning it on again posts the colour still chosen, which is RGBW, not White.
    Child<QCheckBox>(dialog, "testModeCheck")->click();
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0),
             QStringList(JournalRequest(
                 "POST", testProgram,
                 QString::fromStdString(CProgramTexts::BuildTestModeProgramJson("$SYS$RGBW")))));
}

void AdvancedSettingsLabTest::TestModeOffWithoutProgramSendsNothing()
{
    DeviceItem device = Record(0);
    // No program name is given, so turning test mode off has no program to return to.
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    Child<QCheckBox>(dialog, "testModeCheck")->click();
    QVERIFY(WaitForRequests(dialog));
    ClearJournal(0);
    Child<QCheckBox>(dialog, "testModeCheck")->click();
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), QStringList());
}

void AdvancedSettingsLabTest::ColourTemperatureSentOnceSettled_data()
{
    // The rows come from the lab support code and fill the gestureValue column fetched below.
    AddSliderGestureRows();
}

// Whatever moves the slider, the display gets the shown temperature once.
void AdvancedSettingsLabTest::ColourTemperatureSentOnceSettled()
{
    QFETCH(int, gestureValue);
    const auto gesture = static_cast<SliderGesture>(gestureValue);
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* slider = Child<QSlider>(dialog, "colourTempSlider");
    QCOMPARE(slider->minimum(), 20);
    QCOMPARE(slider->maximum(), 100);
    // A range of 20 to 100 on the slider means 2000 K to 10000 K. The value 65 comes from the 6500
    // K set in init.
    QCOMPARE(slider->value(), 65);
    slider->setFocus();
    ClearJournal(0);

    MoveSlider(slider, gesture);
    // The shown kelvin value is the slider value times 100. Every gesture must move it above the
    // 6500 K start.
    const int shown = slider->value() * 100;
    QVERIFY2(shown > 6500, qPrintable(QString::number(shown)));
    QCOMPARE(Child<QGroupBox>(dialog, "colourTempGroup")->title(),
             QString("Color Temporature (%1K)").arg(shown));
    const QStringList once{
        JournalRequest("PUT", "/api/colortemp", QString("{\"colortemp\":%1}").arg(shown)),
        JournalRequest("PUT", "/api/savebrightnessandcolortemp")};
    // The busy property reads 1 only after the drag gesture and 0 after every other gesture.
    QCOMPARE(slider->property("busy").toInt(), gesture == SliderGesture::kDrag ? 1 : 0);
    // QTRY retries until the settle delay has passed and both requests have arrived: the
    // temperature, then the save.
    QTRY_COMPARE(Requests(0), once);
    // Waiting 200 ms, four times the settle delay, gives any repeated send time to land before the
    // journal is checked again.
    QTest::qWait(200);
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), once);
    QCOMPARE(State(0)["colortemperature"].asInt(), shown);
}

void AdvancedSettingsLabTest::HiddenClockControls()
{
    // Automatic time and automatic time zone start on, with an empty time and zone 0.
    PutState(0, "{\"rtc\":{\"time\":\"\",\"timezone\":0,\"isautotimezone\":1,\"isautotime\":1}}");
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    dialog.show();
    // The clock group and the OK button are hidden, but the widgets still exist and act on the
    // display.
    QVERIFY(!Child<QGroupBox>(dialog, "dateTimeGroup")->isVisible());
    QVERIFY(!Child<QPushButton>(dialog, "okButton")->isVisible());
    ClearJournal(0);

    // Setting the fields sends nothing by itself. The click on the sync box then sends one PUT
    // with all four fields, keys in alphabetical order, followed by a GET of rtc.json.
    Child<QLineEdit>(dialog, "deviceTimeEdit")->setText("2026-12-13 15:00:00");
    Child<QSpinBox>(dialog, "timeZoneSpin")->setValue(8);
    Child<QCheckBox>(dialog, "autoTimeZoneCheck")->setChecked(false);
    Child<QCheckBox>(dialog, "syncTimeCheck")->click(); // checks it
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(
        Requests(0),
        QStringList({JournalRequest("PUT", "/api/rtc",
                                    "{\"isautotime\":1,\"isautotimezone\":0,\"time\":\"2026-12-13 "
                                    "15:00:00\",\"timezone\":8}\n"),
                     JournalRequest("GET", "/api/rtc.json")}));
    // What the display answers is shown back.
    const Json::Value rtc = State(0)["rtc"];
    // The display stored the new zone, and the controls show the answer that was read back.
    QCOMPARE(rtc["timezone"].asInt(), 8);
    QCOMPARE(Child<QSpinBox>(dialog, "timeZoneSpin")->value(), 8);
    QVERIFY(!Child<QCheckBox>(dialog, "autoTimeZoneCheck")->isChecked());
    QVERIFY(Child<QCheckBox>(dialog, "syncTimeCheck")->isChecked());
    QVERIFY(!Child<QLineEdit>(dialog, "deviceTimeEdit")->text().isEmpty());

    // "OK" does nothing and Enter does not close the dialog.
    Child<QPushButton>(dialog, "okButton")->click();
    // Neither the OK click nor Return closes the dialog, since it is still visible afterwards.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
}

void AdvancedSettingsLabTest::CloseStoresOffsetWithResultTwo()
{
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(288, 0, kTall) + "}}");
    DeviceItem device = Record(0);
    {
        // The dialog lives in this block, so it is destroyed before the record is checked.
        CAdvancedSettings dialog(device, {});
        QVERIFY(WaitForRequests(dialog));
        dialog.show();
        // X goes from 288 to 576 and Y from 0 to 16, and Close writes both into the record.
        Child<QToolButton>(dialog, "offsetXUp")->click();
        Child<QToolButton>(dialog, "offsetYUp")->click();
        Child<QPushButton>(dialog, "closeButton")->click();
        // The result is 2, which is neither QDialog::Accepted (1) nor QDialog::Rejected (0).
        QCOMPARE(dialog.result(), 2);
        QVERIFY(!dialog.isVisible());
    }
    QCOMPARE(device.startX, 576);
    QCOMPARE(device.startY, 16);

    // Escape closes the same way.
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    dialog.show();
    // X goes from 576 back to 288, and Escape stores the value just as Close does.
    Child<QToolButton>(dialog, "offsetXDown")->click();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), 2);
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(device.startX, 288);
}

// Closed while the readings are still to come: the settings took no click,
// the record keeps the offset it had (the dialog never learned the
// display's), and the display gets the readings only.
void AdvancedSettingsLabTest::ClosedBeforeTheReadingsStoresNoOffset()
{
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(288, 0, kTall) + "}}");
    DeviceItem device = Record(0);
    // The record's offsets differ from the display's 288,0. A store of what the dialog read would
    // therefore show up in the record.
    device.startX = 576;
    device.startY = 32;
    ClearJournal(0);
    // Each reply is delayed by 300 ms, so the dialog is still waiting for its readings when the
    // clicks arrive.
    PutState(0, R"({"reply_delay_ms":300})");
    // The guard resets the delay when the function returns, including when a check fails early, so
    // later tests get prompt replies.
    const auto prompt = qScopeGuard([this] { PutState(0, R"({"reply_delay_ms":0})"); });
    {
        CAdvancedSettings dialog(device, {});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // While the readings are pending, the settings area is busy and the offset click has no
        // effect.
        QVERIFY(IsBusy(Child<QWidget>(dialog, "settingsArea")));
        QTest::mouseClick(Child<QToolButton>(dialog, "offsetXUp"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
        QCOMPARE(dialog.result(), 2);
        QVERIFY(!dialog.isVisible());
    }
    QCOMPARE(device.startX, 576);
    QCOMPARE(device.startY, 32);
    // The five GETs of opening arrive one after another, each delayed. The 10 s timeout covers
    // them.
    QTRY_COMPARE_WITH_TIMEOUT(Requests(0).size(), 5, 10000);
    // A write sent by mistake would be journaled after its own delay.
    QTest::qWait(600);
    const QStringList requests = Requests(0);
    QCOMPARE(requests.size(), 5);
    // Only reads may appear; any PUT would mean the dialog wrote an offset it never read.
    for (const QString& request : requests) {
        QVERIFY2(request.startsWith("GET "), qPrintable(request));
    }
}

void AdvancedSettingsLabTest::ClosingWithAnEmptiedOffsetField_data()
{
    QTest::addColumn<QString>("closing");
    QTest::addColumn<int>("offset");
    // Escape and the close box close from the field: it is not left first,
    // and nothing is sent after the closing began. A click on "Close"
    // leaves the field before, which makes it 0 as any leaving does.
    QTest::newRow("Escape") << "Escape" << 576;
    QTest::newRow("close box") << "close box" << 576;
    QTest::newRow("Close") << "Close" << 0;
}

// The record and the display hold the same offset after the dialog closed.
void AdvancedSettingsLabTest::ClosingWithAnEmptiedOffsetField()
{
    QFETCH(QString, closing);
    QFETCH(int, offset);
    // The display starts at 576,16, and the data row's offset is compared against the 576 in this
    // line.
    PutState(0, "{\"sendingcard\":{\"netareas\":" + NetAreas(576, 16, kTall) + "}}");
    DeviceItem device = Record(0);
    // Opened from a window, as the device panel does.
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    CAdvancedSettings dialog(device, {}, &window);
    QVERIFY(WaitForRequests(dialog));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* edit = Child<QLineEdit>(dialog, "offsetXEdit");
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // Clearing after the focus is settled leaves only the closing's own requests in the journal.
    ClearJournal(0);
    // One edit: an emptied field is no value yet and sends nothing.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString());

    if (closing == "Escape") {
        QTest::keyClick(edit, Qt::Key_Escape);
    } else if (closing == "close box") {
        // close() returns true only when the close is accepted.
        QVERIFY(dialog.close());
    } else {
        // A real mouse click moves focus to the button first, so the field is left and becomes 0
        // before the dialog closes.
        QTest::mouseClick(Child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
    }
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), 2);
    // Gives a send made during closing time to reach the journal before it is read.
    QTest::qWait(100);
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), offset == 576 ? QStringList()
                                        : QStringList(JournalRequest("PUT", "/api/sendingcard",
                                                                     OffsetBody(0, 16))));
    // The record, the display and the expected journal all agree on the same X for each way of
    // closing.
    QCOMPARE(device.startX, offset);
    QCOMPARE(device.startY, 16);
    QCOMPARE(State(0)["sendingcard"]["netareas"][0]["startx"].asInt(), offset);
}

void AdvancedSettingsLabTest::NoticeForAnotherDisplayIsIgnored()
{
    DeviceItem device = Record(0);
    CAdvancedSettings dialog(device, {});
    QVERIFY(WaitForRequests(dialog));
    ClearJournal(0);
    // The serial with its last character removed names a different display.
    const std::string other = device.sn.substr(0, device.sn.size() - 1);
    // A notice for another serial is rejected with -1 and sends no request.
    QCOMPARE(dialog.RefreshFromDevice(0x8fff, other), -1);
    // Brightness and colour temperature come as 0x20: nothing is read again.
    QCOMPARE(dialog.RefreshFromDevice(0x20, device.sn), 0);
    QCOMPARE(Requests(0), QStringList());
    // The display's temperature changes behind the dialog. The 0x40 notice below makes the dialog
    // read it with a single GET.
    PutState(0, "{\"colortemperature\":3000}");
    QCOMPARE(dialog.RefreshFromDevice(0x40, device.sn), 0);
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(Requests(0), QStringList(JournalRequest("GET", "/api/brightnessandcolortemp.json")));
    // The slider shows 3000 / 100 = 30, and the title shows the new value.
    QCOMPARE(Child<QSlider>(dialog, "colourTempSlider")->value(), 30);
    QCOMPARE(Child<QGroupBox>(dialog, "colourTempGroup")->title(),
             QString("Color Temperature (3000K)"));
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(AdvancedSettingsLabTest)
#include "AdvancedSettingsLabTest.moc"
