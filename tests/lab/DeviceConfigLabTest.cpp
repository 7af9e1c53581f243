// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The device panel and the dialogs it opens against simulated displays
// (scripts/lab --displays 2 --usb): what they show and exactly what they send,
// read back from the display's journal.
#include "core/app/TaskPool.h"
#include "core/device/Brightness.h"
#include "core/device/DeviceItem.h"
#include "core/net/DeviceRefresh.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/ProgramTexts.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/ConnectionDetails.h"
#include "gui/config/DeviceConfigDlg.h"
#include "gui/config/IdentityDlg.h"
#include "gui/config/NetworkDlg.h"
#include "gui/config/ResetOptionsDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "tests/lab/LabGuiSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Plays "Spring", holds a system program and a USB program, shows HDMI.
const std::string kBusyDisplay =
    R"({"name":"Lumatile 1","brightness":255,"colortemperature":6500,"inputmode":"hdmi",)"
    R"("programs":{"lan":[{"name":"Spring.vsn"},{"name":"Autumn.vsn"},)"
    R"({"name":"$SYS$DEVICE_IDENTITY.vsn"}],"usb":[{"name":"usb.vsn"}],"usb-synced":[]},)"
    R"("playing":{"source":"lan","name":"Spring.vsn"}})";

// Wraps a comma-joined list of interface objects into the network part of the display state. An
// empty string gives an empty "types" array, which is how NetworkWithoutStatus gets a display with
// no interfaces at all.
std::string NetworkState(const std::string& types)
{
    return R"({"network":{"types":[)" + types + "]}}";
}

// Builds a hotspot ("wifi ap") interface with enabled written as 1 or 0. Its password "apsecret"
// has eight characters, so it passes the dialog's length check when it is sent back unchanged. The
// channel defaults to 6; NetworkHotspot also passes 36 to get a channel outside the dialog's list.
std::string Hotspot(bool enabled, int channel = 6)
{
    return R"({"type":"wifi ap","enabled":)" + std::to_string(enabled ? 1 : 0) +
           R"(,"isstatic":0,"ips":{},"SSID":"LT-AP","pass":"apsecret","channel":)" +
           std::to_string(channel) + "}";
}

// Builds a WiFi client interface on the network "Office" with channel 0. The dialog shows its
// stored password as "*" (NetworkWifiClient), so OK fails the eight-character check until a new
// password is typed.
std::string WifiClient(bool enabled)
{
    return R"({"type":"wifi","enabled":)" + std::to_string(enabled ? 1 : 0) +
           R"(,"isstatic":0,"ips":{},"SSID":"Office","pass":"officepass","channel":0})";
}

std::string Lan(bool enabled, bool fixed = false)
{
    return R"({"type":"lan","enabled":)" + std::to_string(enabled ? 1 : 0) + R"(,"isstatic":)" +
           (fixed
                ? std::string(
                      R"(1,"ips":{"ip":"10.77.0.11","mask":"255.255.255.0","gateway":"10.77.0.1"}})")
                : std::string(R"(0,"ips":{}})"));
}

// Drains the message boxes recorded since the last drain into "caption: text" strings, the form
// the k* constants below use. Because calling it also empties the record, some tests call it and
// drop the result so that one test's boxes do not show up in the next check.
QStringList ShownTexts()
{
    // Entries keep the order in which the boxes were shown.
    QStringList texts;
    for (const CMessageBox::Shown& shown : CMessageBox::TakeShown()) {
        texts << shown.caption + ": " + shown.text;
    }
    return texts;
}

// The inputmode bodies exactly as the journal records them, compared whole in JournalRequest
// strings.
const QString kDviBody = R"({"inputmode":"dvi"})";
const QString kHdmiBody = R"({"inputmode":"hdmi"})";
const QString kRenameBody = "{\"name\": \"Lobby \\\"East\\\" \\\\ 1\",\"leddescription\" : \"\"}";

// The texts below are "caption: text" pairs, compared against ShownTexts().
const QString kUpdated =
    "Lumatile: Network setting has been updated. You may need to re-connect to the device.";
const QString kShortPassword = "Lumatile: WiFi password needs at least 8 characters";
const QString kIncomplete = "Lumatile: Please input complete address information.";
const QString kFailed = "Lumatile: Failed to update network setting.";
// Shown when Cancel stops a change during the read, before the write goes out (the "cancelled
// while reading" row).
const QString kNotSent = "Lumatile: The network change was cancelled before it was sent. Nothing "
                         "has been changed.";
// Shown when Cancel comes after the write has been sent (the "cancelled while writing" row).
const QString kMayHaveTaken = "Lumatile: The network change was cancelled while it was being sent. "
                              "The device may have taken it.";
// Shown when the dialog cannot read the current configuration before its limit, so it sends
// nothing.
const QString kUnread = "Lumatile: The current network settings of the device could not be read. "
                        "Nothing has been changed.";

// The sliders settle quickly here; one test keeps the shipped delay.
constexpr std::chrono::milliseconds kSettleDelay{50};

// The journal's clock (ms) at each request whose "METHOD path" is given, in order.
QList<qint64> JournalTimes(const Json::Value& entries, const QStringList& requests)
{
    // The entries are scanned in journal order, so the times come back in the order the display
    // handled the requests, not in the order of the requests list. Only method and path are
    // compared, so requests that carry a body still match.
    QList<qint64> times;
    for (const Json::Value& entry : entries) {
        const QString request =
            QString::fromStdString(entry["method"].asString() + " " + entry["path"].asString());
        // A request that appears twice adds two times. BrightnessPausesInTheJournal relies on each
        // one appearing once so that the list has exactly three entries.
        if (requests.contains(request)) {
            times << entry["time_ms"].asInt64();
        }
    }
    return times;
}

// Lists a combo's texts in display order, so one comparison can check both the content and the
// sorting.
QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

} // namespace

// Drives the device panel and its dialogs against simulated displays and checks both what the
// widgets show and the requests each display journals. Each test starts from kBusyDisplay with
// only the wired interface enabled, reached over USB. Message-box and modal-dialog answers are
// queued ahead of time through CMessageBox and CModalDialog, so no dialog waits for a user.
class DeviceConfigLabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void LoadFillsEveryControl();
    void LoadWithoutLanOrHdmiAfterABusyDisplay();
    void PanelClosedDuringASlowRead();
    void BrightnessShown_data();
    void BrightnessShown();
    void BrightnessSentOnceSettled_data();
    void BrightnessSentOnceSettled();
    void BrightnessPausesInTheJournal();
    void RefreshedBrightnessIsNotSentBack();
    void ProgramChoiceAndInputSources();
    void RenameSendsTheEscapedName();
    void UpdateNotices();
    void QueuedRefreshReachesThePanel();
    void ProgramManagementActivatesWhatTheDisplayTook();
    void BusyControlKeepsTheKeyboard_data();
    void BusyControlKeepsTheKeyboard();
    void BusyStateBelongsToTheDisplayShown();
    void FollowUpRefreshReadsTheDisplayItWasFor();

    void NetworkHotspot();
    void NetworkWifiClient();
    void NetworkLan();
    void NetworkOneModeWhenSeveralAreEnabled();
    void NetworkWithoutStatus();
    void NetworkUnreadConfigurationIsKept();
    void NetworkChangeWaitsOffTheUiThreadAndCancels();
    void NetworkOkWaitsForTheReading();
    void NetworkChangeStopsBetweenReadAndWrite_data();
    void NetworkChangeStopsBetweenReadAndWrite();
    void AddressFieldsTakeDottedQuadsOnly();
    void ConnectionDetailsShowTheLastEnabledInterface();

    void IdentityShowsNameAndSerial();
    void ResetOptionsOpenWithTheirDefaults();
    void FactoryResetFromThePanel();
    void FactoryResetChecksTheHotspotPasswordSetting_data();
    void FactoryResetChecksTheHotspotPasswordSetting();
    void FactoryResetStartsWhileRefreshesWait();
    void FactoryResetComesAfterQueuedChanges();

private:
    // The first lab display. Every helper below talks to its first address, and all state changes
    // and journal reads go to that same display.
    const LabDisplay& Display() const { return m_displays.front(); }
    // Sends a state change to the display through the simulator's control interface. The JSON is
    // also the failure message, so a rejected body shows up in the test log.
    void PutState(const std::string& json) const
    {
        QVERIFY2(SimControlPut(Display().addresses.front(), "state", json, Display().serial),
                 json.c_str());
    }
    // The display's current state as the simulator reports it, used to confirm what a request
    // actually changed.
    Json::Value State() const
    {
        return SimControlGet(Display().addresses.front(), "state", Display().serial);
    }
    // Empties the display's journal so that a later Requests() shows only what the step under test
    // sent.
    void ClearJournal() const
    {
        QVERIFY(ClearSimJournal(Display().addresses.front(), Display().serial));
    }
    // The display's journal as "METHOD path" strings. Requests with a body are followed by "
    // [body", as the prefix checks in IdentityShowsNameAndSerial and
    // FactoryResetComesAfterQueuedChanges rely on.
    QStringList Requests() const { return JournalRequests(Display()); }
    // The panel on m_device, shown, once its opening reads have arrived.
    void ShowLoaded(CDeviceConfigDlg& panel)
    {
        // The load comes before show(), and its reads are awaited before the panel appears. Tests
        // that send keys then start with every control free rather than busy.
        panel.LoadDevice(m_device);
        QVERIFY(WaitForRequests(panel));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
    }
    // The second display, for a panel that switches between two.
    const LabDisplay& Other() const { return m_displays[1]; }
    // Same as PutState, but for the second display. Used by tests in which one panel switches
    // between the two displays.
    void PutOtherState(const std::string& json) const
    {
        QVERIFY2(SimControlPut(Other().addresses.front(), "state", json, Other().serial),
                 json.c_str());
    }
    // The interface enabled by the network request sent last; null when none was sent.
    Json::Value SentInterface() const;
    // Opens the network dialog on the given interfaces with a cleared journal.
    std::unique_ptr<CNetworkDlg> OpenNetwork(const std::string& types);
    // Presses OK, answering its message box; true when the dialog accepted.
    bool PressOk(CNetworkDlg& dialog);

    // Filled once in initTestCase. The checks there need at least two entries, and the first one
    // must have two addresses.
    std::vector<LabDisplay> m_displays;
    // Rebuilt in init before every test. Tests that change its fields do so under
    // DeviceRecordsMutex, as the panel's workers read the same record.
    DeviceItem m_device;
    // A separate terminal to the same display. Tests call GetInputMode on it to leave a mark in
    // the journal just before a measured step.
    std::unique_ptr<CTerminalInterface> m_terminal;
};

// Fails at once unless the lab was started with two displays and the first one can be reached at
// two addresses.
void DeviceConfigLabTest::initTestCase()
{
    m_displays = LabDisplays();
    QVERIFY2(m_displays.size() >= 2 && Display().addresses.size() == 2,
             "run through scripts/lab --displays 2 --usb");
    // Zero pauses keep terminal requests from waiting between steps. The slider settle delay is
    // cut to 50 ms so that settling tests run quickly; BrightnessPausesInTheJournal puts the
    // shipped values back for itself.
    TerminalTimings timings;
    timings.settlePause = std::chrono::milliseconds(0);
    timings.cardPause = std::chrono::milliseconds(0);
    CTerminalInterface::SetTimings(timings);
    CSliderSettle::SetDelay(kSettleDelay);
}

// Restores the short timings and settle delay that some tests change, so the next test starts from
// initTestCase's values.
void DeviceConfigLabTest::cleanup()
{
    TerminalTimings timings;
    timings.settlePause = std::chrono::milliseconds(0);
    timings.cardPause = std::chrono::milliseconds(0);
    CTerminalInterface::SetTimings(timings);
    CSliderSettle::SetDelay(kSettleDelay);
    // Clears injected faults, such as the hang, the 500 reply and the HTTP delay, on every
    // display, including the second one used by FactoryResetStartsWhileRefreshesWait.
    for (const LabDisplay& display : m_displays) {
        QVERIFY(SimControlPut(display.addresses.front(), "faults", "{}", display.serial));
    }
}

void DeviceConfigLabTest::init()
{
    // The full busy state goes first, then the network state; the order follows the listing.
    PutState(kBusyDisplay);
    PutState(NetworkState(Hotspot(false) + "," + WifiClient(false) + "," + Lan(true)));
    // Reached over the USB tether.
    m_device = LabDeviceItem(Display(), CONNECTION_USB, 1);
    // The terminal is built before the journal is cleared. Anything its construction sends
    // therefore does not count against the test.
    m_terminal = std::make_unique<CTerminalInterface>(m_device);
    ClearJournal();
    // Drops any message boxes still recorded from the previous test.
    CMessageBox::TakeShown();
}

// Returns the last enabled interface found across every POST /api/network in the journal. When two
// changes were posted, the later one wins. A body whose interfaces are all disabled adds nothing,
// and the result stays null when no such request was journaled.
Json::Value DeviceConfigLabTest::SentInterface() const
{
    Json::Value sent;
    for (const Json::Value& entry : JournalEntries(Display())) {
        if (entry["method"].asString() == "POST" && entry["path"].asString() == "/api/network") {
            Json::Value body;
            CGlobalUtils::ParseJson(entry["body"].asString(), body);
            for (const Json::Value& type : body["types"]) {
                // Only enabled == 1 counts. Interfaces sent along disabled, as in
                // NetworkUnreadConfigurationIsKept, are skipped.
                if (type["enabled"].asInt() == 1) {
                    sent = type;
                }
            }
        }
    }
    return sent;
}

// Sets the display's interfaces, clears the journal and then opens the dialog, whose construction
// starts the read. A late read only logs a warning, because QVERIFY cannot return from a function
// that returns a value; the checks that follow then fail instead.
std::unique_ptr<CNetworkDlg> DeviceConfigLabTest::OpenNetwork(const std::string& types)
{
    PutState(NetworkState(types));
    ClearJournal();
    auto dialog = std::make_unique<CNetworkDlg>(m_device);
    if (!WaitForRequests(*dialog)) {
        qWarning("the network dialog's reading did not arrive");
    }
    return dialog;
}

// Resets the result first, so that an earlier accepted press cannot make a refused one look
// accepted. The queued Ok answers the box that the press shows, whether that is an error or the
// update notice. Returns true only when the requests ended and the dialog accepted.
bool DeviceConfigLabTest::PressOk(CNetworkDlg& dialog)
{
    dialog.setResult(0);
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    dialog.accept();
    return WaitForRequests(dialog) && dialog.result() == QDialog::Accepted;
}

// Loads the busy display and checks every control against kBusyDisplay. Brightness 255 shows as
// 100%, HDMI input checks the HDMI box, and the combo leaves out the system and USB programs.
void DeviceConfigLabTest::LoadFillsEveryControl()
{
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));

    QCOMPARE(Child<QLabel>(panel, "nameLabel")->text(), QString("Lumatile 1"));
    QCOMPARE(Child<QLabel>(panel, "serialLabel")->text(), QString("LTSIM0000001"));
    QCOMPARE(Child<QLabel>(panel, "modelLabel")->text(), QString("Lumatile1.9"));
    QCOMPARE(Child<QLabel>(panel, "resolutionLabel")->text(), QString("288 x 972"));
    QCOMPARE(Child<QLabel>(panel, "connectionTypeLabel")->text(), QString("USB"));
    QCOMPARE(Child<QLabel>(panel, "ipLabel")->text(), QString("192.168.42.129"));
    QCOMPARE(Child<QSlider>(panel, "brightnessSlider")->value(), 100);
    QCOMPARE(Child<QLabel>(panel, "brightnessValueLabel")->text(), QString("(100%)"));
    QVERIFY(Child<QCheckBox>(panel, "hdmiCheck")->isChecked());
    QVERIFY(Child<QRadioButton>(panel, "internalMediaRadio")->isChecked());
    // Sorted, without the system program; the playing one chosen.
    auto* programs = Child<QComboBox>(panel, "programCombo");
    QCOMPARE(Items(programs), QStringList({"Autumn", "Spring"}));
    QCOMPARE(programs->currentText(), QString("Spring"));
    QVERIFY(Child<QRadioButton>(panel, "usbDriveRadio")->isEnabled());
    QVERIFY(Child<QPushButton>(panel, "programsButton")->isEnabled());
    QVERIFY(Child<QPushButton>(panel, "advancedButton")->isEnabled());

    // Exactly three reads on load, in this order: brightness and colour temperature, input mode,
    // and the program list.
    QCOMPARE(Requests(), QStringList({JournalRequest("GET", "/api/brightnessandcolortemp.json"),
                                      JournalRequest("GET", "/api/inputmode.json"),
                                      JournalRequest("GET", "/api/vsns.json")}));
    // The record holds what the display reported. Input "hdmi" is stored as 2, and all four
    // programs are kept, including the system one and the one on USB.
    std::lock_guard records(DeviceRecordsMutex());
    QCOMPARE(m_device.brightness, 255);
    QCOMPARE(m_device.colorTemp, 6500);
    QCOMPARE(m_device.inputMode, 2);
    QCOMPARE(m_device.programs.size(), size_t(4));
}

// Reloads the same panel twice on changed states, to check that nothing from the busy display's
// earlier load stays behind.
void DeviceConfigLabTest::LoadWithoutLanOrHdmiAfterABusyDisplay()
{
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    auto* usb = Child<QRadioButton>(panel, "usbDriveRadio");

    // A USB program plays: the choice moves to "USB Drive".
    PutState(R"({"inputmode":"dvi","programs":{"lan":[],"usb":[{"name":"usb.vsn"}]},)"
             R"("playing":{"source":"usb","name":"usb.vsn"}})");
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    QVERIFY(!Child<QCheckBox>(panel, "hdmiCheck")->isChecked());
    QCOMPARE(Child<QComboBox>(panel, "programCombo")->count(), 0);
    // "USB Drive" is enabled while the USB list holds a program that is not a system program, and
    // it is chosen because the program playing comes from USB.
    QVERIFY(usb->isEnabled());
    QVERIFY(usb->isChecked());

    // Only system programs: no choice at all.
    PutState(R"({"programs":{"lan":[{"name":"$SYS$RGBW.vsn"}],"usb":[{"name":"$SYS$X.vsn"}]},)"
             R"("playing":{"source":"lan","name":"$SYS$RGBW.vsn"}})");
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    QCOMPARE(Child<QComboBox>(panel, "programCombo")->count(), 0);
    QVERIFY(!usb->isEnabled());
    QVERIFY(Child<QRadioButton>(panel, "internalMediaRadio")->isChecked());

    // "Internal Media" with nothing to play only sets the input mode.
    ClearJournal();
    Child<QRadioButton>(panel, "internalMediaRadio")->click();
    QVERIFY(WaitForRequests(panel));
    // With an empty combo there is no activation to send. The click journals one DVI input-mode
    // write and nothing else.
    QCOMPARE(Requests(), QStringList({JournalRequest("PUT", "/api/inputmode", kDviBody)}));
}

// A display slow to answer: loading returns at once with the panel busy (a
// click on a control changes nothing), the panel closed meanwhile goes
// without waiting, and the late readings are dropped instead of reaching the
// closed panel or the record.
void DeviceConfigLabTest::PanelClosedDuringASlowRead()
{
    // A 1500 ms reply delay keeps the opening reads unanswered while the panel is checked and
    // closed. The scope guard puts the delay back to zero even if a check fails.
    PutState(R"({"reply_delay_ms":1500})");
    const auto prompt = qScopeGuard([this] { PutState(R"({"reply_delay_ms":0})"); });
    {
        // Record values that the display does not hold (it has 255 and HDMI). If a late reading
        // were written in, the final checks would see 255 and 2 instead.
        std::lock_guard records(DeviceRecordsMutex());
        m_device.brightness = 7;
        m_device.inputMode = 5;
    }
    auto panel = std::make_unique<CDeviceConfigDlg>();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    panel->LoadDevice(m_device);
    // No reply has gone out yet: the journal has it only once sent.
    QCOMPARE(Requests(), QStringList());
    // Busy right after LoadDevice returns: the load does not wait for the display.
    QVERIFY(IsBusy(panel.get()));
    auto* hdmi = Child<QCheckBox>(*panel, "hdmiCheck");
    const bool checked = hdmi->isChecked();
    // Clicks near the left edge, where the check indicator is. Under a busy panel the box must
    // keep its state.
    QTest::mouseClick(hdmi, Qt::LeftButton, Qt::NoModifier, QPoint(6, hdmi->height() / 2));
    QCOMPARE(hdmi->isChecked(), checked);
    // Destroying the panel must not wait for the three pending replies. The journal is still empty
    // right afterwards.
    panel.reset();
    QCOMPARE(Requests(), QStringList());

    // A later request to the display comes after the closed panel's reads.
    CDeviceRequests later(nullptr);
    bool reached = false;
    later.Run(
        m_device, nullptr, [](CTerminalInterface& terminal) { return terminal.GetRtc(); },
        [&reached](const std::string&) { reached = true; });
    // The 20 s limit covers the three 1500 ms replies ahead of it and the RTC read itself.
    QTRY_VERIFY_WITH_TIMEOUT(reached, 20000);
    // The closed panel's reads were still sent and answered. They come before the later RTC read,
    // in load order.
    QCOMPARE(Requests(), QStringList({JournalRequest("GET", "/api/brightnessandcolortemp.json"),
                                      JournalRequest("GET", "/api/inputmode.json"),
                                      JournalRequest("GET", "/api/vsns.json"),
                                      JournalRequest("GET", "/api/rtc.json")}));
    // The late readings never reached the record: it still holds 7 and 5.
    std::lock_guard records(DeviceRecordsMutex());
    QCOMPARE(m_device.brightness, 7);
    QCOMPARE(m_device.inputMode, 5);
}

// Display brightness (0 to 255) against the slider position in percent. 128 and 127 both show 50,
// and 0 stays 0.
void DeviceConfigLabTest::BrightnessShown_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("position");
    QTest::newRow("255") << 255 << 100;
    QTest::newRow("128") << 128 << 50;
    QTest::newRow("127") << 127 << 50;
    QTest::newRow("0") << 0 << 0;
}

void DeviceConfigLabTest::BrightnessShown()
{
    QFETCH(int, brightness);
    QFETCH(int, position);
    // Only the brightness is changed; the rest of kBusyDisplay stays as init set it.
    PutState(R"({"brightness":)" + std::to_string(brightness) + "}");
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    QCOMPARE(Child<QSlider>(panel, "brightnessSlider")->value(), position);
    QCOMPARE(Child<QLabel>(panel, "brightnessValueLabel")->text(), QString("(%1%)").arg(position));
}

void DeviceConfigLabTest::BrightnessSentOnceSettled_data()
{
    // The rows, one per way of moving the slider, come from the shared lab support, keyed by
    // gestureValue.
    AddSliderGestureRows();
}

// Whatever moves the slider, the display gets the shown value once: at the
// release of a drag, else once the steps have settled.
void DeviceConfigLabTest::BrightnessSentOnceSettled()
{
    QFETCH(int, gestureValue);
    // Each row stores the gesture as an int; it is cast back for MoveSlider.
    const auto gesture = static_cast<SliderGesture>(gestureValue);
    // 127 shows as 50%, so any upward move must end above 50.
    PutState(R"({"brightness":127})");
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* slider = Child<QSlider>(panel, "brightnessSlider");
    // Focus on the slider lets key-driven gestures reach it.
    slider->setFocus();
    ClearJournal();

    // Moves the slider as the row describes, then reads the value it ended on.
    MoveSlider(slider, gesture);
    const int shown = slider->value();
    QVERIFY2(shown > 50, qPrintable(QString::number(shown)));
    QCOMPARE(Child<QLabel>(panel, "brightnessValueLabel")->text(), QString("(%1%)").arg(shown));
    // The single write expected: the shown percent converted back to a brightness, then one save.
    const QStringList once{
        JournalRequest("PUT", "/api/brightness",
                       QString("{\"brightness\":%1}").arg(PercentToBrightness(shown))),
        JournalRequest("PUT", "/api/savebrightnessandcolortemp")};
    // The event loop has not run since: only a release has sent yet.
    QCOMPARE(slider->property("busy").toInt(), gesture == SliderGesture::kDrag ? 1 : 0);
    // Waits for exactly the write and the save. A duplicate or an intermediate value would make
    // the lists differ.
    QTRY_COMPARE(Requests(), once);
    // Four settle delays (200 ms) with no further requests shows that settling does not send the
    // same value a second time.
    QTest::qWait(4 * static_cast<int>(kSettleDelay.count()));
    QCOMPARE(Requests(), once);
    // The display took the converted value.
    QCOMPARE(State()["brightness"].asInt(), PercentToBrightness(shown));
}

// With the shipped delays: the first write about 300 ms after the last
// step, the save 200 ms after the write.
void DeviceConfigLabTest::BrightnessPausesInTheJournal()
{
    // The shipped settle delay and the default terminal timings, so the journal shows the real
    // pauses. cleanup restores the short ones.
    CSliderSettle::SetDelay(CSliderSettle::kDefaultDelay);
    CTerminalInterface::SetTimings(TerminalTimings());
    PutState(R"({"brightness":127})");
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* slider = Child<QSlider>(panel, "brightnessSlider");
    ClearJournal();
    // A mark in the journal just before the key.
    m_terminal->GetInputMode();
    // One step to the right: 50% becomes 51%.
    QTest::keyClick(slider, Qt::Key_Right);
    // Three entries: the GetInputMode mark, the brightness write and the save.
    QTRY_COMPARE_WITH_TIMEOUT(Requests().size(), 3, 5000);
    const QList<qint64> times =
        JournalTimes(JournalEntries(Display()), {"GET /api/inputmode.json", "PUT /api/brightness",
                                                 "PUT /api/savebrightnessandcolortemp"});
    QCOMPARE(times.size(), 3);
    // The write comes at least 300 ms after the mark, as the settle delay requires, and well under
    // 1500 ms, which shows it was not held up further.
    QVERIFY2(times[1] - times[0] >= 300 && times[1] - times[0] < 1500,
             qPrintable(QString::number(times[1] - times[0])));
    // The save trails the write by at least the 200 ms pause.
    QVERIFY2(times[2] - times[1] >= 200, qPrintable(QString::number(times[2] - times[1])));
    // The display ends at the brightness for 51%.
    QCOMPARE(State()["brightness"].asInt(), PercentToBrightness(51));
}

// A value shown from a refresh is no user change: nothing goes back.
void DeviceConfigLabTest::RefreshedBrightnessIsNotSentBack()
{
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    {
        std::lock_guard records(DeviceRecordsMutex());
        // Record 64 shows as 25%. Only the record changes, not the display.
        m_device.brightness = 64;
    }
    ClearJournal();
    // A notice for the shown serial is handled (return 0) and moves the slider from the record
    // alone.
    QCOMPARE(panel.OnDeviceChanged(DEVICE_CHANGE_BRIGHTNESS, "LTSIM0000001"), 0);
    QCOMPARE(Child<QSlider>(panel, "brightnessSlider")->value(), 25);
    // Well past the 50 ms settle delay, and still nothing was sent, so a value set from a refresh
    // never starts a settle-and-write.
    QTest::qWait(4 * static_cast<int>(kSettleDelay.count()));
    QCOMPARE(Requests(), QStringList());
}

void DeviceConfigLabTest::ProgramChoiceAndInputSources()
{
    // Walks program choice, USB, internal media and HDMI on one panel, clearing the journal before
    // each step so that each step's requests are checked alone.
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    ClearJournal();
    auto* programs = Child<QComboBox>(panel, "programCombo");
    const int autumn = programs->findText("Autumn");
    programs->setCurrentIndex(autumn);
    // setCurrentIndex does not emit activated, which in Qt only follows a user choice, so the test
    // emits it to stand for the user picking Autumn.
    emit programs->activated(autumn);
    QVERIFY(WaitForRequests(panel));
    const QString activateAutumn =
        JournalRequest("PUT", "/api/vsns/sources/lan/vsns/Autumn.vsn/activated");
    const QString dvi = JournalRequest("PUT", "/api/inputmode", kDviBody);
    // Picking a program sends only its activation. The input mode already allows it, so no
    // input-mode write is added.
    QCOMPARE(Requests(), QStringList({activateAutumn}));
    QCOMPARE(State()["playing"]["name"].asString(), std::string("Autumn.vsn"));

    ClearJournal();
    Child<QRadioButton>(panel, "usbDriveRadio")->click();
    QVERIFY(WaitForRequests(panel));
    // "USB Drive" first sets DVI input, then activates the USB program.
    QCOMPARE(
        Requests(),
        QStringList({dvi, JournalRequest("PUT", "/api/vsns/sources/usb/vsns/usb.vsn/activated")}));

    ClearJournal();
    Child<QRadioButton>(panel, "internalMediaRadio")->click();
    QVERIFY(WaitForRequests(panel));
    // Back on "Internal Media": DVI again, then the program the combo holds, which is Autumn from
    // the first step.
    QCOMPARE(Requests(), QStringList({dvi, activateAutumn}));

    ClearJournal();
    auto* hdmi = Child<QCheckBox>(panel, "hdmiCheck");
    QVERIFY(hdmi->isChecked());
    // Unchecking HDMI sends DVI, and checking it again sends HDMI; the display ends on HDMI.
    hdmi->click();
    QVERIFY(WaitForRequests(panel));
    hdmi->click();
    QVERIFY(WaitForRequests(panel));
    QCOMPARE(Requests(), QStringList({dvi, JournalRequest("PUT", "/api/inputmode", kHdmiBody)}));
    QCOMPARE(State()["inputmode"].asString(), std::string("hdmi"));
}

void DeviceConfigLabTest::RenameSendsTheEscapedName()
{
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    ClearJournal();
    const QString name = "Lobby \"East\" \\ 1";
    // The answer runs in place of the rename dialog's exec. It returns -1, which is not an
    // accepted result, when the edit was not prefilled with the current name, so that case fails
    // the later checks.
    CModalDialog::SetNextAnswer([&](QDialog& dialog) {
        if (Child<QLineEdit>(dialog, "nameEdit")->text() != "Lumatile 1") {
            return -1;
        }
        Child<QLineEdit>(dialog, "nameEdit")->setText(name);
        dialog.accept();
        return dialog.result();
    });
    // The panel shows the new name right away and sends one PUT /api/terminal with the escaped
    // body.
    panel.OnRename();
    QVERIFY(WaitForRequests(panel));
    QCOMPARE(Child<QLabel>(panel, "nameLabel")->text(), name);
    const QString renamed = JournalRequest("PUT", "/api/terminal", kRenameBody);
    QCOMPARE(Requests(), QStringList({renamed}));
    QCOMPARE(QString::fromStdString(State()["name"].asString()), name);

    // Cancel sends the name shown again.
    ClearJournal();
    // The edit is changed and then cancelled. The request journaled (one, per the count check)
    // leaves the display's name as it was.
    CModalDialog::SetNextAnswer([](QDialog& dialog) {
        Child<QLineEdit>(dialog, "nameEdit")->setText("not taken");
        dialog.reject();
        return dialog.result();
    });
    panel.OnRename();
    QVERIFY(WaitForRequests(panel));
    QCOMPARE(Child<QLabel>(panel, "nameLabel")->text(), name);
    QCOMPARE(Requests().size(), 1);
    QCOMPARE(QString::fromStdString(State()["name"].asString()), name);
}

// Changes the record behind the panel's back and then sends notices. The notices must be read from
// the record alone; nothing goes to the display.
void DeviceConfigLabTest::UpdateNotices()
{
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    // The slider starts at 100% from the load and moves only when a notice covers brightness.
    auto* slider = Child<QSlider>(panel, "brightnessSlider");
    {
        std::lock_guard records(DeviceRecordsMutex());
        m_device.brightness = 127;
        m_device.inputMode = 0;
        m_device.ip = "10.77.0.11";
        m_device.connectionType = CONNECTION_NETWORK;
    }
    ClearJournal();
    // A prefix of the shown serial is another display.
    QCOMPARE(panel.OnDeviceChanged(0xa0, "LTSIM000000"), -1);
    QCOMPARE(slider->value(), 100);
    QCOMPARE(Child<QLabel>(panel, "ipLabel")->text(), QString("192.168.42.129"));

    // Flags 0 still refresh the connection labels, and nothing else.
    QCOMPARE(panel.OnDeviceChanged(0, "LTSIM0000001"), 0);
    QCOMPARE(Child<QLabel>(panel, "ipLabel")->text(), QString("10.77.0.11"));
    QCOMPARE(Child<QLabel>(panel, "connectionTypeLabel")->text(), QString("WiFi"));
    QCOMPARE(slider->value(), 100);
    QVERIFY(Child<QCheckBox>(panel, "hdmiCheck")->isChecked());

    // Flags 0xa0 bring in the record's brightness and input mode: 127 shows as 50%, and input mode
    // 0 unchecks HDMI.
    QCOMPARE(panel.OnDeviceChanged(0xa0, "LTSIM0000001"), 0);
    QCOMPARE(slider->value(), 50);
    QCOMPARE(Child<QLabel>(panel, "brightnessValueLabel")->text(), QString("(50%)"));
    QVERIFY(!Child<QCheckBox>(panel, "hdmiCheck")->isChecked());
    // The panel reads only the record in a notice.
    QCOMPARE(Requests(), QStringList());
}

void DeviceConfigLabTest::QueuedRefreshReachesThePanel()
{
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    // A new program, Winter, and a USB program playing, set only on the display. The refresh must
    // read them.
    PutState(
        R"({"programs":{"lan":[{"name":"Spring.vsn"},{"name":"Autumn.vsn"},)"
        R"({"name":"$SYS$DEVICE_IDENTITY.vsn"},{"name":"Winter.vsn"}],"usb":[{"name":"usb.vsn"}]},)"
        R"("playing":{"source":"usb","name":"usb.vsn"}})");
    ClearJournal();
    // Queues a program-list refresh. The combo fills in later, so the check below retries for up
    // to 10 s.
    panel.QueueProgramListRefresh(0);
    auto* programs = Child<QComboBox>(panel, "programCombo");
    QTRY_COMPARE_WITH_TIMEOUT(Items(programs), QStringList({"Autumn", "Spring", "Winter"}), 10000);
    // The choice only ever moves to "USB Drive".
    QVERIFY(Child<QRadioButton>(panel, "usbDriveRadio")->isChecked());
    // A refresh sends only the program-list read.
    QCOMPARE(Requests(), QStringList({JournalRequest("GET", "/api/vsns.json")}));
    // Closed explicitly while the queued work may still be tracked.
    panel.Close();
}

// "..." uploads through the program list and activates the program only
// when the display took it; the program list is read again either way.
void DeviceConfigLabTest::ProgramManagementActivatesWhatTheDisplayTook()
{
    QTemporaryDir files;
    // A picture 96 x 324 for programs declared 288 x 972, the lab display's resolution shown in
    // LoadFillsEveryControl.
    QImage image(96, 324, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString picture = files.path() + "/red.png";
    QVERIFY(image.save(picture));
    // Two programs are saved locally. The upload of "Refused" is made to fail below.
    for (const std::string name : {"Taken", "Refused"}) {
        const FileOpResult saved = CProgramInterface::SaveEditedProgram(
            name, 288, 972, {{picture.toStdString(), "", 0, 0, PROGRAM_ITEM_PICTURE}}, "");
        QVERIFY2(saved.Ok(), saved.error.c_str());
    }
    // Any POST to Refused.vsn is answered with status 500, so the display does not take that
    // program.
    QVERIFY(SimControlPut(Display().addresses.front(), "faults",
                          R"({"status_500":["/api/program/Refused.vsn"]})", Display().serial));

    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    auto* programs = Child<QComboBox>(panel, "programCombo");
    // Keeps only the write requests, dropping the GETs that refreshes send.
    const auto writes = [this] {
        QStringList requests = Requests();
        requests.removeIf([](const QString& request) { return request.startsWith("GET "); });
        return requests;
    };
    for (const QString program : {"Taken", "Refused"}) {
        ClearJournal();
        // Tells the program list, opened by "...", which program to upload next.
        UploadNext(program);
        Child<QPushButton>(panel, "programsButton")->click();
        QVERIFY(WaitForRequests(panel));
        const QString post = "POST /api/program/" + program + ".vsn";
        // The refresh after the first upload lists the new program.
        QTRY_VERIFY_WITH_TIMEOUT(Items(programs).contains("Taken"), 10000);
        if (program == "Taken") {
            const QString activate =
                JournalRequest("PUT", "/api/vsns/sources/lan/vsns/Taken.vsn/activated");
            // Taken: the upload, then its activation, and the display now plays it.
            QCOMPARE(writes().size(), 2);
            QVERIFY(writes().front().startsWith(post));
            QCOMPARE(writes().back(), activate);
            QCOMPARE(State()["playing"]["name"].asString(), std::string("Taken.vsn"));
        } else {
            // Refused: only the failed upload and no activation, so Taken keeps playing.
            QCOMPARE(writes().size(), 1);
            QVERIFY(writes().front().startsWith(post));
            QCOMPARE(State()["playing"]["name"].asString(), std::string("Taken.vsn"));
        }
    }
    // Clears the fault and drains whatever boxes the failure showed before the panel closes.
    QVERIFY(SimControlPut(Display().addresses.front(), "faults", "{}", Display().serial));
    CMessageBox::TakeShown();
    panel.Close();
}

void DeviceConfigLabTest::BusyControlKeepsTheKeyboard_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("first");
    QTest::addColumn<QStringList>("sent");
    // Right moves 50% to 51%: one write and one save.
    QTest::newRow("brightness slider, Right")
        << "brightnessSlider" << int(Qt::Key_Right)
        << QStringList({JournalRequest("PUT", "/api/brightness",
                                       QString("{\"brightness\":%1}").arg(PercentToBrightness(51))),
                        JournalRequest("PUT", "/api/savebrightnessandcolortemp")});
    // Space unchecks HDMI: one DVI write.
    QTest::newRow("Prioritize HDMI, Space")
        << "hdmiCheck" << int(Qt::Key_Space)
        << QStringList({JournalRequest("PUT", "/api/inputmode", kDviBody)});
}

// The user's first key sends a request to a slow display; while it runs the
// control keeps the focus, and the keys, clicks and wheel turns that follow
// change nothing: no other control moves, and the display gets the one
// request.
void DeviceConfigLabTest::BusyControlKeepsTheKeyboard()
{
    QFETCH(QString, control);
    QFETCH(int, first);
    QFETCH(QStringList, sent);
    // 127 starts the slider at 50%, so Right gives 51%.
    PutState(R"({"brightness":127})");
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    auto* focused = Child<QWidget>(panel, qPrintable(control));
    focused->setFocus();
    auto* programs = Child<QComboBox>(panel, "programCombo");
    const QString program = programs->currentText();
    // The reply delay starts only after the load, so just the requests started by the first key
    // are slow.
    PutState(R"({"reply_delay_ms":1500})");
    const auto prompt = qScopeGuard([this] { PutState(R"({"reply_delay_ms":0})"); });
    ClearJournal();

    // Keys go where the user's keys go: to the window, then its focus.
    QTest::keyClick(panel.windowHandle(), static_cast<Qt::Key>(first));
    QTRY_VERIFY(IsBusy(focused));
    const bool hdmiChecked = Child<QCheckBox>(panel, "hdmiCheck")->isChecked();
    const int brightness = Child<QSlider>(panel, "brightnessSlider")->value();
    // Every key that could move the slider or toggle the box, sent while the first request is
    // still running.
    for (Qt::Key key :
         {Qt::Key_Right, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Space, Qt::Key_PageUp}) {
        QTest::keyClick(panel.windowHandle(), key);
    }
    // On the slider, a point near its right end, where a click would page it; on the box, its
    // indicator.
    const QPoint inside = qobject_cast<QSlider*>(focused) != nullptr
                              ? QPoint(focused->width() - 2, focused->height() / 2)
                              : QPoint(6, focused->height() / 2);
    QTest::mouseClick(focused, Qt::LeftButton, Qt::NoModifier, inside);
    // One wheel notch upward (angle delta 120), sent straight to the control.
    QWheelEvent wheel(QPointF(inside), focused->mapToGlobal(QPointF(inside)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(focused, &wheel);
    // The busy control has kept the focus, and none of the keys, the click or the wheel changed
    // any control.
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(Child<QCheckBox>(panel, "hdmiCheck")->isChecked(), hdmiChecked);
    QCOMPARE(Child<QSlider>(panel, "brightnessSlider")->value(), brightness);
    QCOMPARE(programs->currentText(), program);
    QVERIFY(Child<QRadioButton>(panel, "internalMediaRadio")->isChecked());

    // Once the request ends, the control is free again and still focused. The display got only the
    // first key's requests.
    QVERIFY(WaitForRequests(panel));
    QVERIFY(!IsBusy(focused));
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(Requests(), sent);
}

// A brightness change to a slow display, then another display shown: its
// controls are its own at once (nothing busy, "USB Drive" off as it has no
// USB program) and stay so when the first display's requests end; the
// first display shown again while its request runs is busy again. Each
// display gets exactly what was sent to it.
void DeviceConfigLabTest::BusyStateBelongsToTheDisplayShown()
{
    // Both displays start at 127 (50%). The second one has DVI input and only Winter, with no USB
    // program.
    PutState(R"({"brightness":127})");
    PutOtherState(R"({"brightness":127,"inputmode":"dvi","reply_delay_ms":0,)"
                  R"("programs":{"lan":[{"name":"Winter.vsn"}],"usb":[],"usb-synced":[]},)"
                  R"("playing":{"source":"lan","name":"Winter.vsn"}})");
    // The second display with the default connection, as against m_device, which goes over USB.
    DeviceItem other = LabDeviceItem(Other());
    QVERIFY(ClearSimJournal(Other().addresses.front(), Other().serial));
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    auto* slider = Child<QSlider>(panel, "brightnessSlider");
    auto* usb = Child<QRadioButton>(panel, "usbDriveRadio");
    QVERIFY(usb->isEnabled());
    slider->setFocus();
    PutState(R"({"reply_delay_ms":1500})");
    const auto prompt = qScopeGuard([this] { PutState(R"({"reply_delay_ms":0})"); });
    ClearJournal();

    // Right on the first display: a 51% write to a display that delays replies by 1500 ms.
    QTest::keyClick(panel.windowHandle(), Qt::Key_Right);
    QTRY_VERIFY(IsBusy(slider));
    // Showing the second display frees the slider at once, although the first display's request is
    // still running.
    panel.LoadDevice(other);
    QVERIFY(!IsBusy(slider));
    // The second display's own reads arrive. Its empty USB list disables "USB Drive", and its
    // combo shows only Winter.
    QTRY_VERIFY(!IsBusy(&panel));
    QVERIFY(!usb->isEnabled());
    QCOMPARE(Items(Child<QComboBox>(panel, "programCombo")), QStringList({"Winter"}));
    QCOMPARE(QApplication::focusWidget(), slider);
    // The same key now goes to the second display, which answers without delay.
    QTest::keyClick(panel.windowHandle(), Qt::Key_Right);
    const QString brightness51 = JournalRequest(
        "PUT", "/api/brightness", QString("{\"brightness\":%1}").arg(PercentToBrightness(51)));
    QTRY_VERIFY(JournalRequests(Other()).contains(brightness51));
    // Its save has been answered too.
    QTRY_VERIFY(!IsBusy(slider));

    // Back to the first display while its change is still under way.
    panel.LoadDevice(m_device);
    QVERIFY(IsBusy(slider));
    // And free again on the second display.
    panel.LoadDevice(other);
    QVERIFY(!IsBusy(slider));
    // The first display's requests end while the other one is shown.
    QTRY_COMPARE_WITH_TIMEOUT(Requests().size(), 5, 20000);
    QVERIFY(WaitForRequests(panel));
    QVERIFY(!IsBusy(slider));
    QVERIFY(!IsBusy(&panel));
    QVERIFY(!usb->isEnabled());
    // A click on the disabled "USB Drive" must send nothing.
    QTest::mouseClick(usb, Qt::LeftButton, Qt::NoModifier, QPoint(6, usb->height() / 2));
    QVERIFY(WaitForRequests(panel));

    const QStringList reads{JournalRequest("GET", "/api/brightnessandcolortemp.json"),
                            JournalRequest("GET", "/api/inputmode.json"),
                            JournalRequest("GET", "/api/vsns.json")};
    // First display: its change, then the reads from being shown again. Second display: the reads
    // of each load around its own change. No request went to the wrong display.
    QCOMPARE(Requests(),
             QStringList({brightness51, JournalRequest("PUT", "/api/savebrightnessandcolortemp")}) +
                 reads);
    QCOMPARE(
        JournalRequests(Other()),
        reads +
            QStringList({brightness51, JournalRequest("PUT", "/api/savebrightnessandcolortemp")}) +
            reads);
}

// An upload activated on a slow display, then another display shown before
// the activation ends: the program list read after it goes to the display
// the program went to, and the display shown keeps its own choices.
void DeviceConfigLabTest::FollowUpRefreshReadsTheDisplayItWasFor()
{
    // One local program, Later, to upload to the first display.
    QTemporaryDir files;
    QImage image(96, 324, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString picture = files.path() + "/blue.png";
    QVERIFY(image.save(picture));
    const FileOpResult saved = CProgramInterface::SaveEditedProgram(
        "Later", 288, 972, {{picture.toStdString(), "", 0, 0, PROGRAM_ITEM_PICTURE}}, "");
    QVERIFY2(saved.Ok(), saved.error.c_str());
    PutOtherState(R"({"reply_delay_ms":0,"programs":{"lan":[{"name":"Winter.vsn"}],)"
                  R"("usb":[],"usb-synced":[]},"playing":{"source":"lan","name":"Winter.vsn"}})");
    DeviceItem other = LabDeviceItem(Other());

    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    // The guard is set up before the answer below raises the first display's delay, so the delay
    // is reset even if a check fails.
    const auto prompt = qScopeGuard([this] { PutState(R"({"reply_delay_ms":0})"); });
    // Runs in place of the program list: it picks Later, follows the progress dialog the upload
    // opens and confirms it. Only then does it slow the display, so that the activation after the
    // upload is the slow part.
    CModalDialog::SetNextAnswer([this](QDialog& shown) {
        auto& dialog = static_cast<CProgramListDlg&>(shown);
        auto* list = Child<QTreeWidget>(dialog, "programList");
        const auto rows = ListedRows(dialog, "Later");
        if (rows.isEmpty()) {
            qWarning("the program is not listed");
            return int(QDialog::Rejected);
        }
        list->setCurrentItem(rows.front());
        FollowNextProgress();
        dialog.OnOk();
        // The activation that follows is slow.
        PutState(R"({"reply_delay_ms":700})");
        return dialog.result();
    });
    ClearJournal();
    // The click returns while the activation is under way, with the combo busy.
    QTest::mouseClick(Child<QPushButton>(panel, "programsButton"), Qt::LeftButton);
    QVERIFY(IsBusy(Child<QComboBox>(panel, "programCombo")));
    QVERIFY(ClearSimJournal(Other().addresses.front(), Other().serial));
    // The second display is shown before the activation ends.
    panel.LoadDevice(other);

    const QString activate =
        JournalRequest("PUT", "/api/vsns/sources/lan/vsns/Later.vsn/activated");
    const QString list = JournalRequest("GET", "/api/vsns.json");
    // The activation reaches the first display, and a program-list read follows it there.
    QTRY_VERIFY_WITH_TIMEOUT(Requests().contains(activate), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Requests().indexOf(list, Requests().indexOf(activate)) > 0, 10000);
    QVERIFY(WaitForRequests(panel));
    // A short wait so that a stray read sent to the second display would have time to show up in
    // its journal.
    QTest::qWait(300);
    // The second display got only its own three load reads. The follow-up read did not go to the
    // display being shown.
    QCOMPARE(JournalRequests(Other()),
             QStringList({JournalRequest("GET", "/api/brightnessandcolortemp.json"),
                          JournalRequest("GET", "/api/inputmode.json"), list}));
    // The combo keeps the second display's list, while the first display's record gains Later from
    // its refresh.
    QCOMPARE(Items(Child<QComboBox>(panel, "programCombo")), QStringList({"Winter"}));
    std::lock_guard records(DeviceRecordsMutex());
    QVERIFY(std::any_of(m_device.programs.begin(), m_device.programs.end(),
                        [](const DeviceProgram& program) { return program.shortName == "Later"; }));
    panel.Close();
}

void DeviceConfigLabTest::NetworkHotspot()
{
    // Hotspot enabled on channel 6: the hotspot fields are enabled, and the WiFi and address
    // fields are disabled.
    auto dialog = OpenNetwork(Hotspot(true, 6) + "," + WifiClient(false) + "," + Lan(false));
    QVERIFY(Child<QRadioButton>(*dialog, "hotspotRadio")->isChecked());
    QCOMPARE(Child<QComboBox>(*dialog, "channelCombo")->currentText(), QString("6"));
    QCOMPARE(Child<QLineEdit>(*dialog, "hotspotSsidEdit")->text(), QString("LT-AP"));
    QVERIFY(Child<QLineEdit>(*dialog, "hotspotPasswordEdit")->isEnabled());
    QVERIFY(!Child<QLineEdit>(*dialog, "wifiSsidEdit")->isEnabled());
    QVERIFY(!Child<QRadioButton>(*dialog, "dhcpRadio")->isEnabled());

    Child<QLineEdit>(*dialog, "hotspotSsidEdit")->setText("Shop");
    // Seven characters fall short: the box names the minimum, and nothing is sent.
    Child<QLineEdit>(*dialog, "hotspotPasswordEdit")->setText("1234567");
    QVERIFY(!PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kShortPassword}));
    QVERIFY(SentInterface().isNull());

    // Eight characters are accepted. The hotspot is sent with the edited SSID and the channel
    // shown.
    Child<QLineEdit>(*dialog, "hotspotPasswordEdit")->setText("12345678");
    QVERIFY(PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kUpdated}));
    const Json::Value sent = SentInterface();
    QCOMPARE(sent["type"].asString(), std::string("wifi ap"));
    QCOMPARE(sent["SSID"].asString(), std::string("Shop"));
    QCOMPARE(sent["pass"].asString(), std::string("12345678"));
    QCOMPARE(sent["channel"].asInt(), 6);

    // A channel outside 1 to 11 shows no choice; OK then sends channel 1.
    auto far = OpenNetwork(Hotspot(true, 36) + "," + Lan(false));
    // Channel 36 is not in the list, so nothing is selected, and OK sends channel 1. The unedited
    // password "apsecret" is sent back as read.
    QCOMPARE(Child<QComboBox>(*far, "channelCombo")->currentIndex(), -1);
    QVERIFY(PressOk(*far));
    QCOMPARE(SentInterface()["channel"].asInt(), 1);
    QCOMPARE(SentInterface()["pass"].asString(), std::string("apsecret"));
    // Drains the update notice so that it does not reach the next test.
    ShownTexts();
}

void DeviceConfigLabTest::NetworkWifiClient()
{
    auto dialog = OpenNetwork(Hotspot(false) + "," + WifiClient(true) + "," + Lan(false));
    QVERIFY(Child<QRadioButton>(*dialog, "wifiRadio")->isChecked());
    QCOMPARE(Child<QLineEdit>(*dialog, "wifiSsidEdit")->text(), QString("Office"));
    // The stored password shows as "*", one character, so a bare OK fails the length check.
    QCOMPARE(Child<QLineEdit>(*dialog, "wifiPasswordEdit")->text(), QString("*"));
    QVERIFY(!Child<QLineEdit>(*dialog, "hotspotSsidEdit")->isEnabled());

    QVERIFY(!PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kShortPassword}));
    // "7 chars" has seven characters and fails. "8 chars!" has eight and is sent with the SSID as
    // read and channel 0.
    Child<QLineEdit>(*dialog, "wifiPasswordEdit")->setText("7 chars");
    QVERIFY(!PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kShortPassword}));
    QVERIFY(SentInterface().isNull());

    Child<QLineEdit>(*dialog, "wifiPasswordEdit")->setText("8 chars!");
    QVERIFY(PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kUpdated}));
    const Json::Value sent = SentInterface();
    QCOMPARE(sent["type"].asString(), std::string("wifi"));
    QCOMPARE(sent["SSID"].asString(), std::string("Office"));
    QCOMPARE(sent["pass"].asString(), std::string("8 chars!"));
    QCOMPARE(sent["channel"].asInt(), 0);
}

void DeviceConfigLabTest::NetworkLan()
{
    // Wired with DHCP: the address fields stay disabled, and OK sends isstatic 0.
    auto dialog = OpenNetwork(Hotspot(false) + "," + Lan(true));
    QVERIFY(Child<QRadioButton>(*dialog, "lanRadio")->isChecked());
    QVERIFY(Child<QRadioButton>(*dialog, "dhcpRadio")->isChecked());
    QVERIFY(!Child<QLineEdit>(*dialog, "ipEdit")->isEnabled());
    QVERIFY(PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kUpdated}));
    QCOMPARE(SentInterface()["type"].asString(), std::string("lan"));
    QCOMPARE(SentInterface()["isstatic"].asInt(), 0);

    // A fixed address: every field must hold a whole address.
    auto fixed = OpenNetwork(Hotspot(false) + "," + Lan(true));
    // Switching to a static address enables the fields. The IP and mask are filled in once, and
    // only the gateway varies.
    Child<QRadioButton>(*fixed, "staticRadio")->click();
    QVERIFY(Child<QLineEdit>(*fixed, "ipEdit")->isEnabled());
    Child<QLineEdit>(*fixed, "ipEdit")->setText("10.77.0.50");
    Child<QLineEdit>(*fixed, "maskEdit")->setText("255.255.255.0");
    for (const QString gateway : {"", "10.77", "0.0.0.0"}) {
        Child<QLineEdit>(*fixed, "gatewayEdit")->setText(gateway);
        QVERIFY(!PressOk(*fixed));
        QCOMPARE(ShownTexts(), QStringList({kIncomplete}));
    }
    QVERIFY(SentInterface().isNull());
    // A whole gateway: the static address is sent with all three fields as typed.
    Child<QLineEdit>(*fixed, "gatewayEdit")->setText("10.77.0.1");
    QVERIFY(PressOk(*fixed));
    QCOMPARE(ShownTexts(), QStringList({kUpdated}));
    const Json::Value sent = SentInterface();
    QCOMPARE(sent["isstatic"].asInt(), 1);
    QCOMPARE(sent["ips"]["ip"].asString(), std::string("10.77.0.50"));
    QCOMPARE(sent["ips"]["mask"].asString(), std::string("255.255.255.0"));
    QCOMPARE(sent["ips"]["gateway"].asString(), std::string("10.77.0.1"));
}

void DeviceConfigLabTest::NetworkOneModeWhenSeveralAreEnabled()
{
    // Hotspot and wired: OK tests the hotspot first, so it is the one shown.
    auto dialog = OpenNetwork(Lan(true) + "," + Hotspot(true, 3));
    QVERIFY(Child<QRadioButton>(*dialog, "hotspotRadio")->isChecked());
    QVERIFY(!Child<QRadioButton>(*dialog, "lanRadio")->isChecked());
    QVERIFY(!Child<QRadioButton>(*dialog, "dhcpRadio")->isEnabled());
    QVERIFY(PressOk(*dialog));
    QCOMPARE(SentInterface()["type"].asString(), std::string("wifi ap"));
    QCOMPARE(SentInterface()["channel"].asInt(), 3);

    // Choosing another mode leaves exactly that one selected, and OK applies it.
    auto all = OpenNetwork(Hotspot(true) + "," + Lan(true) + "," + WifiClient(true));
    QVERIFY(Child<QRadioButton>(*all, "wifiRadio")->isChecked());
    // Choosing "Wired" unchecks the other two and disables the WiFi fields, and OK sends the wired
    // interface.
    Child<QRadioButton>(*all, "lanRadio")->click();
    QVERIFY(!Child<QRadioButton>(*all, "wifiRadio")->isChecked());
    QVERIFY(!Child<QRadioButton>(*all, "hotspotRadio")->isChecked());
    QVERIFY(!Child<QLineEdit>(*all, "wifiSsidEdit")->isEnabled());
    Child<QRadioButton>(*all, "dhcpRadio")->click();
    QVERIFY(PressOk(*all));
    QCOMPARE(SentInterface()["type"].asString(), std::string("lan"));
    // Drains the notices of both presses.
    ShownTexts();
}

void DeviceConfigLabTest::NetworkWithoutStatus()
{
    // No interfaces at all: no mode is chosen, and OK reports a failure without sending.
    auto dialog = OpenNetwork("");
    for (const char* mode : {"hotspotRadio", "wifiRadio", "lanRadio"}) {
        QVERIFY(!Child<QRadioButton>(*dialog, mode)->isChecked());
    }
    QVERIFY(!PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kFailed}));
    QVERIFY(SentInterface().isNull());
}

// A display answering after the read limit: OK sends nothing, as a
// configuration without the other interfaces would lose them; once the
// display answers in time they are sent along, disabled.
void DeviceConfigLabTest::NetworkUnreadConfigurationIsKept()
{
    // WiFi enabled and a static wired address, so the body must keep both when the hotspot is
    // chosen.
    auto dialog = OpenNetwork(Hotspot(false) + "," + WifiClient(true) + "," + Lan(false, true));
    // The network state before any change, to confirm later that the refused press changed
    // nothing.
    const Json::Value before = State()["network"];
    QTest::mouseClick(Child<QRadioButton>(*dialog, "hotspotRadio"), Qt::LeftButton);
    QVERIFY(Child<QLineEdit>(*dialog, "hotspotPasswordEdit")->isEnabled());

    ClearJournal();
    // A 3500 ms reply delay makes the read miss its limit. The box says the settings could not be
    // read.
    PutState(R"({"reply_delay_ms":3500})");
    QVERIFY(!PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kUnread}));
    PutState(R"({"reply_delay_ms":0})");
    // The read is journaled when the late reply goes out.
    QTRY_COMPARE_WITH_TIMEOUT(Requests(), QStringList({JournalRequest("GET", "/api/network.json")}),
                              5000);
    QCOMPARE(State()["network"], before);

    // With replies on time, OK reads again and sends.
    QVERIFY(PressOk(*dialog));
    QCOMPARE(ShownTexts(), QStringList({kUpdated}));
    Json::Value sent;
    for (const Json::Value& entry : JournalEntries(Display())) {
        if (entry["path"].asString() == "/api/network") {
            CGlobalUtils::ParseJson(entry["body"].asString(), sent);
        }
    }
    QStringList types;
    for (const Json::Value& type : sent["types"]) {
        types << QString::fromStdString(type["type"].asString()) + ":" +
                     QString::number(type["enabled"].asInt());
    }
    // Every interface read is sent, the ones not chosen disabled and the hotspot last. The WiFi
    // SSID and the static IP survive from the reading.
    QCOMPARE(types, QStringList({"wifi:0", "lan:0", "wifi ap:1"}));
    QCOMPARE(sent["types"][0]["SSID"].asString(), std::string("Office"));
    QCOMPARE(sent["types"][1]["ips"]["ip"].asString(), std::string("10.77.0.11"));
}

// The change to a slow display keeps the dialog open with OK busy until the
// display has answered; Cancel drops a change still waiting behind other
// requests to the display, so nothing of it is sent.
void DeviceConfigLabTest::NetworkChangeWaitsOffTheUiThreadAndCancels()
{
    // OK with a 700 ms reply delay: the change runs away from the UI thread.
    auto dialog = OpenNetwork(Hotspot(false) + "," + Lan(true));
    auto* ok = Child<QDialogButtonBox>(*dialog, "buttons")->button(QDialogButtonBox::Ok);
    PutState(R"({"reply_delay_ms":700})");
    const auto prompt = qScopeGuard([this] { PutState(R"({"reply_delay_ms":0})"); });
    ClearJournal();
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    dialog->accept();
    // While it runs, OK is busy and the dialog has not accepted. Both change once the display has
    // answered.
    QVERIFY(IsBusy(ok));
    QVERIFY(dialog->result() != QDialog::Accepted);
    QVERIFY(WaitForRequests(*dialog));
    QVERIFY(!IsBusy(ok));
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(ShownTexts(), QStringList({kUpdated}));
    QCOMPARE(SentInterface()["type"].asString(), std::string("lan"));

    auto cancelled = OpenNetwork(Hotspot(false) + "," + Lan(true));
    PutState(R"({"reply_delay_ms":700})");
    ClearJournal();
    // Another window's request holds the display's queue.
    CDeviceRequests other(nullptr);
    bool otherDone = false;
    other.Run(
        m_device, nullptr, [](CTerminalInterface& terminal) { return terminal.GetRtc(); },
        [&otherDone](const std::string&) { otherDone = true; });
    // Answered, so that a change sent by mistake shows instead of waiting.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    // OK starts the change, and Cancel follows at once, while the change is still waiting in the
    // queue.
    cancelled->accept();
    cancelled->reject();
    QCOMPARE(cancelled->result(), int(QDialog::Rejected));
    QVERIFY(WaitForRequests(*cancelled));
    // The other request finishes. The 100 ms wait then leaves time for the dropped change to have
    // been journaled, had it been sent.
    QTRY_VERIFY_WITH_TIMEOUT(otherDone, 10000);
    // A request after them shows the queue has passed the dropped change.
    QTest::qWait(100);
    // Only the RTC read reached the display. The change's read and write were never sent.
    QCOMPARE(Requests(), QStringList({JournalRequest("GET", "/api/rtc.json")}));
    // Nothing shown; the answer no box took goes.
    QCOMPARE(ShownTexts(), QStringList());
}

// Before the display's interfaces have arrived OK is busy: neither a click
// nor Enter sends or says anything, and OK is free once they have.
void DeviceConfigLabTest::NetworkOkWaitsForTheReading()
{
    // The interfaces are set first, then replies are slowed to 1000 ms, so the opening read is
    // slow.
    PutState(NetworkState(Hotspot(false) + "," + Lan(true)));
    PutState(R"({"reply_delay_ms":1000})");
    const auto prompt = qScopeGuard([this] { PutState(R"({"reply_delay_ms":0})"); });
    ClearJournal();
    CNetworkDlg dialog(m_device);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* ok = Child<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok);
    QVERIFY(IsBusy(ok));
    // The queued answer would take any box the press showed; the empty ShownTexts below shows
    // there was none.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);
    // A click and Enter while the reading is out. Neither one sends anything or closes the dialog.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    QVERIFY(WaitForRequests(dialog));
    QCOMPARE(ShownTexts(), QStringList());
    QVERIFY(dialog.isVisible());
    // Opening reads /api/ifstatus.json, and that is the only request.
    QCOMPARE(Requests(), QStringList({JournalRequest("GET", "/api/ifstatus.json")}));
    QVERIFY(!IsBusy(ok));
    QVERIFY(dialog.result() != QDialog::Accepted);
    // Drains the record before the next test.
    CMessageBox::TakeShown();
}

void DeviceConfigLabTest::NetworkChangeStopsBetweenReadAndWrite_data()
{
    // How many requests the display has answered when Cancel is pressed;
    // -1: not pressed.
    QTest::addColumn<int>("cancelAfter");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("shown");
    // Left alone, the change reads the configuration, then writes it, and shows the update notice.
    QTest::newRow("left to run") << -1
                                 << QStringList({"GET /api/network.json", "POST /api/network"})
                                 << QStringList({kUpdated});
    // Cancel before the read is answered: only the read is journaled, and nothing changed.
    QTest::newRow("cancelled while reading")
        << 0 << QStringList({"GET /api/network.json"}) << QStringList({kNotSent});
    // Cancel after the read, while the write is out: both are journaled, and the box warns that
    // the display may have taken it.
    QTest::newRow("cancelled while writing")
        << 1 << QStringList({"GET /api/network.json", "POST /api/network"})
        << QStringList({kMayHaveTaken});
}

// The progress row's Cancel, pressed while the read of the current
// configuration is under way, keeps the write from going out and leaves the
// dialog open; pressed during the write, it says the display may have taken
// it. Either way OK is free at once, not when the display answers. Left
// alone, the same change reads, then writes.
void DeviceConfigLabTest::NetworkChangeStopsBetweenReadAndWrite()
{
    QFETCH(int, cancelAfter);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, shown);
    const bool cancel = cancelAfter >= 0;
    // Lists every journal entry, not just the matches, so stray requests also fail the comparison.
    const auto sent = [this] {
        QStringList requests;
        for (const Json::Value& entry : JournalEntries(Display())) {
            requests << QString::fromStdString(entry["method"].asString() + " " +
                                               entry["path"].asString());
        }
        return requests;
    };
    auto dialog = OpenNetwork(Hotspot(false) + "," + Lan(true));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* progress = Child<QWidget>(*dialog, "requestProgress");
    // The progress row stays hidden until a change starts.
    QVERIFY(progress->isHidden());
    PutState(R"({"reply_delay_ms":1000})");
    const auto prompt = qScopeGuard([this] { PutState(R"({"reply_delay_ms":0})"); });
    ClearJournal();
    CMessageBox::SetNextAnswer(QMessageBox::Ok);

    auto* ok = Child<QDialogButtonBox>(*dialog, "buttons")->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(progress->isVisible());
    // Two steps: the read and the write.
    QCOMPARE(Child<QProgressBar>(*dialog, "requestProgressBar")->maximum(), 2);
    if (cancelAfter == 0) {
        // The read is out; its delayed reply is not, so it is not journaled yet.
        QTest::qWait(300);
        QCOMPARE(sent(), QStringList());
    } else if (cancelAfter == 1) {
        // The read has been answered; the write follows it at once.
        QTRY_COMPARE(sent(), QStringList({"GET /api/network.json"}));
        QTest::qWait(300);
    }
    if (cancel) {
        // OK is busy until Cancel, and the progress row goes at the same click.
        QVERIFY(IsBusy(ok));
        QTest::mouseClick(Child<QPushButton>(*dialog, "requestCancelButton"), Qt::LeftButton);
        QVERIFY(!IsBusy(ok));
        QVERIFY(!progress->isVisible());
    }
    QVERIFY(WaitForRequests(*dialog));
    // A write sent by mistake would be journaled after its own delay.
    QTest::qWait(cancel ? 1500 : 0);
    QCOMPARE(sent(), requests);
    QCOMPARE(ShownTexts(), shown);
    QVERIFY(progress->isHidden());
    // An accepted change closes the dialog. After Cancel it stays open.
    QCOMPARE(dialog->isVisible(), cancel);
}

void DeviceConfigLabTest::AddressFieldsTakeDottedQuadsOnly()
{
    // A static address, so the IP field is enabled for typing.
    auto dialog = OpenNetwork(Lan(true, true));
    QVERIFY(Child<QRadioButton>(*dialog, "staticRadio")->isChecked());
    auto* ip = Child<QLineEdit>(*dialog, "ipEdit");
    QTest::keyClicks(ip, "1x0.7;7.0.3a00");
    QCOMPARE(ip->text(), QString("10.77.0.30"));
    ip->clear();
    // "256" stops at "25". Typing ".1.1" then gives only three parts, which is not an acceptable
    // address.
    QTest::keyClicks(ip, "256");
    QCOMPARE(ip->text(), QString("25"));
    QTest::keyClicks(ip, ".1.1");
    QVERIFY(!ip->hasAcceptableInput());
}

void DeviceConfigLabTest::ConnectionDetailsShowTheLastEnabledInterface()
{
    // Hotspot and static wired enabled, WiFi disabled. The details show the wired interface, the
    // last one enabled in the list.
    PutState(NetworkState(Hotspot(true) + "," + Lan(true, true) + "," + WifiClient(false)));
    CConnectionDetails details(m_device);
    QVERIFY(WaitForRequests(details));
    QCOMPARE(Child<QLabel>(details, "typeLabel")->text(), QString("lan"));
    QCOMPARE(Child<QLabel>(details, "statusLabel")->text(), QString("up"));
    QCOMPARE(Child<QLabel>(details, "ipLabel")->text(), QString("10.77.0.11"));
    QCOMPARE(Child<QLabel>(details, "maskLabel")->text(), QString("255.255.255.0"));
    QCOMPARE(Child<QLabel>(details, "gatewayLabel")->text(), QString("10.77.0.1"));
    // A MAC address in six colon-separated parts.
    QVERIFY(Child<QLabel>(details, "macLabel")->text().count(':') == 5);

    // With nothing enabled, the details show the type and address asserted here.
    PutState(NetworkState(Hotspot(false) + "," + Lan(false)));
    CConnectionDetails none(m_device);
    QVERIFY(WaitForRequests(none));
    QCOMPARE(Child<QLabel>(none, "typeLabel")->text(), QString("WiFi"));
    QCOMPARE(Child<QLabel>(none, "ipLabel")->text(), QString("192.168.1.100"));
}

void DeviceConfigLabTest::IdentityShowsNameAndSerial()
{
    // A name only the record has, to show that the identity text comes from the record.
    m_device.name = "Lobby";
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    ClearJournal();
    // Runs in place of the identity dialog. It presses the button, waits for its requests and
    // returns -1 when the labels do not show the record's name and serial.
    CModalDialog::SetNextAnswer([](QDialog& dialog) {
        Child<QPushButton>(dialog, "showIdentityButton")->click();
        if (!WaitForRequests(dialog) ||
            Child<QLabel>(dialog, "identityNameLabel")->text() != "Lobby" ||
            Child<QLabel>(dialog, "identitySerialLabel")->text() != "LTSIM0000001") {
            return -1;
        }
        dialog.accept();
        return dialog.result();
    });
    panel.OnIdentity();

    const QStringList requests = Requests();
    // Three requests in order: DVI input, a sending-card layout starting at offset 0,0 with height
    // 972, and the identity program built from "Lobby", a newline and the serial.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0], JournalRequest("PUT", "/api/inputmode", kDviBody));
    const QString offsetZero =
        "PUT /api/sendingcard [{\"netareas\":[{\"height\":972,\"startx\":0,\"starty\":0,";
    QVERIFY2(requests[1].startsWith(offsetZero), qPrintable(requests[1]));
    const std::string text = CProgramTexts::BuildIdentityProgramJson("Lobby\nLTSIM0000001");
    QCOMPARE(requests[2], JournalRequest("POST", "/api/program/$SYS$DEVICE_IDENTITY.vsn",
                                         QString::fromStdString(text)));
    // The display now shows the system identity program.
    QCOMPARE(State()["shown"]["name"].asString(), std::string("$SYS$DEVICE_IDENTITY.vsn"));

    // Without a device the button does nothing.
    ClearJournal();
    // A dialog built without a device: its button sends nothing.
    CIdentityDlg empty;
    Child<QPushButton>(empty, "showIdentityButton")->click();
    QCOMPARE(Requests(), QStringList());
}

void DeviceConfigLabTest::ResetOptionsOpenWithTheirDefaults()
{
    CResetOptionsDlg options;
    // Keeping the network is off by default, and the default wallpaper is on.
    QVERIFY(!Child<QCheckBox>(options, "keepNetworkCheck")->isChecked());
    QVERIFY(Child<QCheckBox>(options, "wallpaperCheck")->isChecked());
    Child<QCheckBox>(options, "keepNetworkCheck")->setChecked(true);
    Child<QCheckBox>(options, "wallpaperCheck")->setChecked(false);
    // After reject, the accessors report the defaults (0 and 1) and not the boxes' edited states.
    options.reject();
    QCOMPARE(options.KeepNetwork(), 0);
    QCOMPARE(options.SetDefaultWallpaper(), 1);

    // Cancelled from the panel: no reset runs.
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    ClearJournal();
    // The reset options are rejected from the panel: the reset never starts, and the journal stays
    // empty.
    CModalDialog::SetNextAnswer([](QDialog& dialog) {
        dialog.reject();
        return dialog.result();
    });
    panel.OnFactoryReset();
    QCOMPARE(Requests(), QStringList());
}

void DeviceConfigLabTest::FactoryResetFromThePanel()
{
    // The hotspot password that a factory reset turns on, taken from this variable.
    qputenv("LUMADESK_HOTSPOT_PASSWORD", "lab hotspot pw");
    // A 1920 x 1080 display and sending card for the reset.
    PutState(R"({"dimension":{"width":1920,"height":1080},)"
             R"("sendingcard":{"dimension":{"width":1920,"height":1080}}})");
    // m_device is rebuilt after the state change, this time with the default connection.
    m_device = LabDeviceItem(Display());
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    ClearJournal();

    // The first answer accepts the reset options with their defaults, so the wallpaper is sent.
    CModalDialog::SetNextAnswer([](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    });
    QString finalText;
    bool closeShown = false;
    bool escapeIgnored = false;
    // The second answer drives the progress dialog. Escape must not close it; then it polls every
    // 20 ms, for up to 60 s, until the work ends, and records the final text and whether Close is
    // shown.
    CModalDialog::SetNextAnswer([&](QDialog& dialog) {
        auto& progress = static_cast<CProgressBarDlg&>(dialog);
        progress.show();
        QTest::keyClick(&progress, Qt::Key_Escape);
        escapeIgnored = progress.isVisible();
        QDeadlineTimer deadline(60000);
        while (!progress.WorkEnded() && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
        finalText = Child<QLabel>(progress, "statusLabel")->text();
        closeShown = !Child<QPushButton>(progress, "closeButton")->isHidden();
        Child<QPushButton>(progress, "closeButton")->click();
        return progress.result();
    });
    panel.OnFactoryReset();

    QVERIFY(escapeIgnored);
    QVERIFY(closeShown);
    QCOMPARE(finalText, QString("The device has been reset to factory default state. \nPlease "
                                "re-conncect the device if you lose connection to the device."));
    const Json::Value sent = SentInterface();
    QCOMPARE(sent["type"].asString(), std::string("wifi ap"));
    // The hotspot is named after the display's serial and uses the password from the variable.
    QCOMPARE(sent["SSID"].asString(), Display().serial);
    QCOMPARE(sent["pass"].asString(), std::string("lab hotspot pw"));
    // The shipped wallpaper: one PNG and one JPG.
    QStringList files;
    // Collects the file names of every part uploaded with Wallpaper.vsn. Sorting makes the check
    // independent of upload order.
    for (const Json::Value& entry : JournalEntries(Display())) {
        if (entry["path"].asString() == "/api/program/Wallpaper.vsn") {
            for (const Json::Value& part : entry["parts"]) {
                files << QString::fromStdString(part["filename"].asString());
            }
        }
    }
    files.sort();
    QCOMPARE(files, QStringList({"Wallpaper.vsn", "wallpaper-1.png", "wallpaper-2.jpg"}));
    qunsetenv("LUMADESK_HOTSPOT_PASSWORD");
}

void DeviceConfigLabTest::FactoryResetChecksTheHotspotPasswordSetting_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("taken");
    // The password must have 8 to 63 characters. The rows sit on both sides of each limit.
    QTest::newRow("3 characters") << QByteArray("abc") << false;
    QTest::newRow("7 characters") << QByteArray("1234567") << false;
    QTest::newRow("8 characters") << QByteArray("12345678") << true;
    QTest::newRow("63 characters") << QByteArray(63, 'p') << true;
    QTest::newRow("64 characters") << QByteArray(64, 'p') << false;
}

void DeviceConfigLabTest::FactoryResetChecksTheHotspotPasswordSetting()
{
    QFETCH(QByteArray, password);
    QFETCH(bool, taken);
    qputenv("LUMADESK_HOTSPOT_PASSWORD", password);
    // The guard unsets the variable and calls CModalDialog::DropAnswers in every row, even after a
    // failed check.
    const auto restore = qScopeGuard([] {
        qunsetenv("LUMADESK_HOTSPOT_PASSWORD");
        CModalDialog::DropAnswers();
    });
    CDeviceConfigDlg panel;
    ShowLoaded(panel);
    ClearJournal();
    CMessageBox::TakeShown();
    // The answer for the box that a refused password shows.
    CMessageBox::SetNextAnswer(QMessageBox::Ok);

    // The user confirms the reset options and waits for the reset to end; a
    // good password is only taken as far as the options, which are cancelled.
    bool optionsShown = false;
    // With a valid password, the options are rejected so that no reset runs. A refused password
    // never gets as far as the options.
    CModalDialog::SetNextAnswer([&optionsShown, taken](QDialog& options) {
        optionsShown = true;
        taken ? options.reject() : options.accept();
        return options.result();
    });
    // Used only if a reset started. It waits up to 60 s and then closes the progress dialog.
    CModalDialog::SetNextAnswer([](QDialog& dialog) {
        auto& progress = static_cast<CProgressBarDlg&>(dialog);
        if (!QTest::qWaitFor([&progress] { return progress.WorkEnded(); }, 60000)) {
            qWarning("the reset did not end");
        }
        Child<QPushButton>(progress, "closeButton")->click();
        return progress.result();
    });
    QTest::mouseClick(Child<QPushButton>(panel, "factoryResetButton"), Qt::LeftButton);

    // In every row nothing is sent. A refused password leaves exactly one box that names the
    // setting and the limits.
    QCOMPARE(optionsShown, taken);
    QCOMPARE(Requests(), QStringList());
    const QList<CMessageBox::Shown> shown = CMessageBox::TakeShown();
    if (taken) {
        QCOMPARE(shown.size(), 0);
        return;
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text,
             QString("The setting \"HotspotPassword\" (or LUMADESK_HOTSPOT_PASSWORD), the password "
                     "of the hotspot that a factory reset turns on, needs 8 to 63 characters. "
                     "Nothing was sent to the device."));
}

// Refreshes of two silent displays are queued from their panels; the reset
// of a third display starts at once all the same, and other work still finds
// a worker.
void DeviceConfigLabTest::FactoryResetStartsWhileRefreshesWait()
{
    qputenv("LUMADESK_HOTSPOT_PASSWORD", "lab hotspot pw");
    const auto restore = qScopeGuard([] { qunsetenv("LUMADESK_HOTSPOT_PASSWORD"); });
    TerminalTimings timings;
    // Reads give up after 1000 ms, so the refreshes of the silent displays fail within a known
    // time.
    timings.readTimeout = std::chrono::milliseconds(1000);
    timings.settlePause = std::chrono::milliseconds(0);
    timings.cardPause = std::chrono::milliseconds(0);
    CTerminalInterface::SetTimings(timings);
    const LabDisplay& silent = m_displays[1];
    // The second display takes connections but never answers HTTP.
    QVERIFY(SimControlPut(silent.addresses.front(), "faults", R"({"http":"hang"})", silent.serial));
    // The other one is an address nobody holds.
    DeviceItem hanging = LabDeviceItem(silent);
    DeviceItem absent = hanging;
    // Same network, host .250, with its own serial, so that its requests queue apart from the
    // others.
    absent.ip = absent.ip.substr(0, absent.ip.rfind('.')) + ".250";
    absent.sn = "LTSIM0000250";
    CDeviceConfigDlg hangingPanel;
    hangingPanel.LoadDevice(hanging);
    CDeviceConfigDlg absentPanel;
    absentPanel.LoadDevice(absent);

    PutState(R"({"dimension":{"width":1920,"height":1080},)"
             R"("sendingcard":{"dimension":{"width":1920,"height":1080}}})");
    m_device = LabDeviceItem(Display());
    CDeviceConfigDlg panel;
    panel.LoadDevice(m_device);
    QVERIFY(WaitForRequests(panel));
    // Three refreshes queued from each silent panel.
    for (int i = 0; i < 3; ++i) {
        hangingPanel.QueueProgramListRefresh(0);
        absentPanel.QueueProgramListRefresh(0);
    }
    QTest::qWait(100);
    std::atomic<bool> otherWorkRan{false};
    TaskTracker other;
    // Other work put on the pool after those refreshes must still run within a second.
    Enqueue(other.Track([&otherWorkRan] { otherWorkRan = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(otherWorkRan, 1000);

    ClearJournal();
    // A mark in the journal just before the reset.
    m_terminal->GetInputMode();
    CModalDialog::SetNextAnswer([](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    });
    qint64 firstReportMs = -1;
    bool ended = false;
    // Records how soon the progress bar first moves, then waits up to 60 s for the reset to end.
    CModalDialog::SetNextAnswer([&](QDialog& dialog) {
        auto& progress = static_cast<CProgressBarDlg&>(dialog);
        QElapsedTimer clock;
        clock.start();
        if (QTest::qWaitFor(
                [&] { return Child<QProgressBar>(progress, "progressBar")->value() > 0; }, 5000)) {
            firstReportMs = clock.elapsed();
        }
        ended = QTest::qWaitFor([&] { return progress.WorkEnded(); }, 60000);
        Child<QPushButton>(progress, "closeButton")->click();
        return progress.result();
    });
    panel.OnFactoryReset();
    QVERIFY(ended);
    // The first report comes within a second, so the reset did not wait behind the queued
    // refreshes.
    QVERIFY2(firstReportMs >= 0 && firstReportMs < 1000,
             qPrintable(QString::number(firstReportMs)));
    const QList<qint64> times = JournalTimes(
        JournalEntries(Display()), {"GET /api/inputmode.json", "DELETE /api/clrresunused"});
    QCOMPARE(times.size(), 2);
    QVERIFY2(times[1] - times[0] < 1000, qPrintable(QString::number(times[1] - times[0])));
    QCOMPARE(SentInterface()["type"].asString(), std::string("wifi ap"));

    // The panels wait for their refreshes when they go.
    QVERIFY(SimControlPut(silent.addresses.front(), "faults", "{}", silent.serial));
    other.Wait();
}

// A rename, a brightness change and HDMI made on a slow display, then the
// factory reset: the reset takes its turn after them, so the display ends
// reset instead of getting the changes back on top of it.
void DeviceConfigLabTest::FactoryResetComesAfterQueuedChanges()
{
    qputenv("LUMADESK_HOTSPOT_PASSWORD", "lab hotspot pw");
    const auto restore = qScopeGuard([] {
        qunsetenv("LUMADESK_HOTSPOT_PASSWORD");
        CModalDialog::DropAnswers();
    });
    // Brightness 64 (25%) and DVI input, so that the slider and HDMI changes differ from the
    // start.
    PutState(R"({"brightness":64,"inputmode":"dvi","dimension":{"width":1920,"height":1080},)"
             R"("sendingcard":{"dimension":{"width":1920,"height":1080}}})");
    m_device = LabDeviceItem(Display());
    CDeviceConfigDlg panel;
    ShowLoaded(panel);
    ClearJournal();
    // A 300 ms HTTP delay keeps each change waiting while the next one is made.
    QVERIFY(SimControlPut(Display().addresses.front(), "faults", R"({"http_delay_ms":300})",
                          Display().serial));

    CModalDialog::SetNextAnswer([](QDialog& dialog) {
        Child<QLineEdit>(dialog, "nameEdit")->setText("Foyer");
        dialog.accept();
        return dialog.result();
    });
    // The rename is queued, then a page step on the slider.
    QTest::mouseClick(Child<QPushButton>(panel, "renameButton"), Qt::LeftButton);
    auto* slider = Child<QSlider>(panel, "brightnessSlider");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    // Sent once settled, before the next change.
    QTRY_VERIFY(slider->property("busy").toInt() > 0);
    QTest::mouseClick(Child<QCheckBox>(panel, "hdmiCheck"), Qt::LeftButton);

    // The options are accepted, and the progress dialog is followed until the reset ends.
    CModalDialog::SetNextAnswer([](QDialog& options) {
        options.accept();
        return options.result();
    });
    QString finalText;
    CModalDialog::SetNextAnswer([&finalText](QDialog& dialog) {
        auto& progress = static_cast<CProgressBarDlg&>(dialog);
        if (!QTest::qWaitFor([&progress] { return progress.WorkEnded(); }, 120000)) {
            qWarning("the reset did not end");
        }
        finalText = Child<QLabel>(progress, "statusLabel")->text();
        Child<QPushButton>(progress, "closeButton")->click();
        return progress.result();
    });
    QTest::mouseClick(Child<QPushButton>(panel, "factoryResetButton"), Qt::LeftButton);
    QVERIFY(WaitForRequests(panel));

    QVERIFY2(finalText.startsWith("The device has been reset to factory default state."),
             qPrintable(finalText));
    const QStringList requests = Requests();
    // The first DELETE /api/clrresunused marks the start of the reset. Everything before it is a
    // change made earlier.
    const qsizetype resetStart = requests.indexOf(JournalRequest("DELETE", "/api/clrresunused"));
    QVERIFY(resetStart > 0);
    const QStringList changes = requests.mid(0, resetStart);
    // Four changes, in the order they were made: rename, brightness write, save and HDMI. None of
    // them comes after the reset starts.
    QCOMPARE(changes.size(), 4);
    QVERIFY2(changes[0].startsWith("PUT /api/terminal [{\"name\": \"Foyer\""),
             qPrintable(changes[0]));
    QVERIFY2(changes[1].startsWith("PUT /api/brightness "), qPrintable(changes[1]));
    QCOMPARE(changes[2], JournalRequest("PUT", "/api/savebrightnessandcolortemp"));
    QCOMPARE(changes[3], JournalRequest("PUT", "/api/inputmode", kHdmiBody));
    // The reset wins: the name is back to the serial and the brightness is 127.
    const Json::Value state = State();
    QCOMPARE(state["name"].asString(), Display().serial);
    QCOMPARE(state["brightness"].asInt(), 127);
}

QTEST_MAIN(DeviceConfigLabTest)
#include "DeviceConfigLabTest.moc"
