// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The group panel and the cascade wizard against three simulated displays:
// what each display received (its journal) and what it now holds (its state).

#include "core/device/Brightness.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/HttpClient.h"
#include "core/net/TerminalInterface.h"
#include "core/programs/ProgramInterface.h"
#include "core/programs/ProgramTexts.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/ProgressBarDlg.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/CascadePicture.h"
#include "gui/config/CascadeWizardDlg.h"
#include "gui/config/GroupConfigDlg.h"
#include "gui/main/LumadeskDlg.h"
#include "gui/programs/ProgramListDlg.h"
#include "tests/common/ForeignStoreLock.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/lab/LabGuiSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <QScopeGuard>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Name of the program the wizard's first step posts to every display;
// wizardOrdersTheDisplaysLeftToRight checks that each display's "shown" name equals it once
// "identifyNextButton" has run.
constexpr const char* kTestMode = "$SYS$TEST_MODE.vsn";

// Every notice the panel or the wizard sends, as records.
class NoticeRecorder : public IDeviceNoticeSink
{
public:
    // Parses each JSON notice into a GroupItem and appends it, so tests can count notices and read
    // their sn, name and action in the order they arrived. init clears the list and installs this
    // sink; tests that build a main window hand the sink to the window instead, so their notices
    // never reach this list.
    void OnDeviceNotice(const std::string& jsonText) override
    {
        GroupItem record;
        record.FromJsonText(jsonText);
        notices.push_back(record);
    }

    // Oldest first: tests read notices[0] for the first notice and back() for the latest one.
    std::vector<GroupItem> notices;
};

// Serials, names and models come as UTF-8 std::string; converting them lets them be joined into
// the QString rows and labels the tests compare against.
QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

// Drives the group panel, the cascade wizard and the main window against the lab's simulated
// displays. Qt Test runs the private slots in declaration order, and init runs before each one.
// Every check reads back either the requests a display's journal recorded or the state it now
// holds.
class GroupLabTest : public QObject
{
    Q_OBJECT

    std::vector<LabDisplay> m_displays;
    // One record per lab display, filled in initTestCase in the same order as m_displays, so index
    // i names the same display in both vectors.
    std::vector<DeviceItem> m_records;
    // The notice sink each test starts with; init clears it and installs it again before every
    // test.
    NoticeRecorder m_recorder;

    // The display's record as the main window holds it after a refresh.
    DeviceItem Record(int i, int missedHeartbeats = 0) const
    {
        // A copy, so m_records stays untouched; the fixed 1920x1080 size and the heartbeat count
        // are set on the copy only.
        DeviceItem record = m_records[i];
        record.dimensionWidth = 1920;
        record.dimensionHeight = 1080;
        record.missingHeartBeatCount = missedHeartbeats;
        return record;
    }

    // One panel's width: each display's slice of a cascade.
    int Width() const { return m_records[0].width; }

    // Maps serial to record for the first n displays, where n is the size of the argument and
    // entry i is display i's missed-heartbeat count. For example, {0, 2, 3} yields three entries,
    // and the third one is offline. A display beyond the vector is left out, so the look-up treats
    // it as unknown. The wizard constructors take this map directly.
    std::map<std::string, DeviceItem> Table(std::vector<int> missedHeartbeats) const
    {
        std::map<std::string, DeviceItem> table;
        for (size_t i = 0; i < missedHeartbeats.size(); ++i) {
            table[m_displays[i].serial] = Record(static_cast<int>(i), missedHeartbeats[i]);
        }
        return table;
    }

    // The main window's look-up over those records.
    CGroupConfigDlg::RecordLookup Lookup(std::vector<int> missedHeartbeats) const
    {
        // The table is moved into the lambda's own capture, so the look-up stays valid after this
        // call returns and each panel holds its own copy. A serial missing from the table gives
        // nullopt, and the tests then expect that member to be listed as offline.
        return [table = Table(std::move(missedHeartbeats))](
                   const std::string& sn) -> std::optional<DeviceItem> {
            const auto found = table.find(sn);
            return found == table.end() ? std::nullopt : std::optional<DeviceItem>(found->second);
        };
    }

    // Discovery's notice of display i, at its own address or at `ip`.
    void Announce(CLumadeskDlg& window, int i, const std::string& ip = {}) const
    {
        // Built from Record(i), so the notice carries the fixed size and zero missed heartbeats.
        // With `ip` given, discovery appears to find the display at another address;
        // groupRequestsGoToTheMembersCurrentAddress uses this to give a member a stale address.
        DeviceInfo present = Record(i);
        present.action = DEVICE_ACTION_PRESENT;
        if (!ip.empty()) {
            present.ip = ip;
        }
        // Goes straight to the window, not through the process-wide sink, so the notice reaches
        // this window whichever sink is installed.
        window.OnDeviceNotice(NoticeText(present));
    }

    void ClearJournals() const
    {
        // Clears the first three displays only, the count initTestCase requires. A failed QVERIFY
        // returns from this helper alone; the test records the failure, and the calling test keeps
        // running.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }
    }

    // Display i shows slice `slice` of a cascade.
    void PutSlice(int i, int slice) const
    {
        // Places the slice's left edge at slice times the panel width. With a width of 288, slice
        // 2 starts at 576, the offset renameUngroupAndDismiss writes by hand. The area spans one
        // panel and the first record's full height.
        Json::Value area;
        area["startx"] = slice * Width();
        area["starty"] = 0;
        area["width"] = Width();
        area["height"] = m_records[0].height;
        Json::Value state;
        // The state holds a single net area; OffsetX later reads the startx of the first area.
        state["sendingcard"]["netareas"].append(area);
        PutState(i, CGlobalUtils::ToJsonText(state));
    }

    // Saves a group named "Lobby" with fixed settings and the given displays as members, each with
    // zero missed heartbeats. An empty member list yields a group with no devices, which
    // cascadeNamesCountTheStoredGroups and emptyCascadeAddressesNothing rely on. The group is
    // returned even when saving fails, after qFail has recorded the failure.
    GroupItem StoreGroup(const std::string& sn, int type, std::vector<int> members) const
    {
        GroupItem group;
        group.sn = sn;
        group.type = type;
        // The model follows the type, and the main window's rows show it as the second field, as
        // in "Lobby|Cascade|C1".
        group.model = type == DEVICE_TYPE_CASCADE ? "Cascade" : "Group";
        group.name = "Lobby";
        // Starting values for every stored group; groupSettingsReachTheOnlineMembers checks that
        // they change to 255 and 2000 after the slider keys.
        group.brightness = 127;
        group.colorTemp = 6550;
        for (int i : members) {
            group.devices.push_back(Record(i));
        }
        if (!CGroupStore::SaveGroup(group)) {
            QTest::qFail("the group store cannot be written", __FILE__, __LINE__);
        }
        return group;
    }

    Json::Value State(int i) const
    {
        // Reads the simulator's current state through its control channel at the display's first
        // address.
        return SimControlGet(m_displays[i].addresses.front(), "state", m_displays[i].serial);
    }

    void PutState(int i, const std::string& json) const
    {
        // The JSON becomes the failure message, so a rejected state shows what was sent.
        QVERIFY2(
            SimControlPut(m_displays[i].addresses.front(), "state", json, m_displays[i].serial),
            json.c_str());
    }

    void SetFaults(int i, const std::string& json) const
    {
        // "{}" clears every fault; the fault bodies used here are status_500 (true, or a list of
        // paths), "http":"hang" and http_delay_ms.
        QVERIFY(
            SimControlPut(m_displays[i].addresses.front(), "faults", json, m_displays[i].serial));
    }

    // "METHOD path" of each HTTP request the display received, oldest first;
    // the path percent-decoded.
    QStringList Requests(int i) const
    {
        // Entries whose proto is not "http" are skipped. The path is percent-decoded, so "POST
        // /api/program/$SYS$TEST_MODE.vsn" can be compared as written.
        QStringList requests;
        for (const Json::Value& entry :
             SimControlGet(m_displays[i].addresses.front(), "journal", m_displays[i].serial)) {
            if (entry["proto"].asString() == "http") {
                requests << Text(entry["method"].asString()) + " " +
                                QUrl::fromPercentEncoding(
                                    QByteArray::fromStdString(entry["path"].asString()));
            }
        }
        return requests;
    }

    // The requests that could change something on the display.
    QStringList Writes(int i) const
    {
        QStringList writes = Requests(i);
        // GET requests are dropped, so a panel's readings never show up among the writes a test
        // expects.
        writes.removeIf([](const QString& request) { return request.startsWith("GET "); });
        return writes;
    }

    // The body of the last request to path.
    std::string LastBody(int i, const std::string& method, const std::string& path) const
    {
        // Each match overwrites the last one, so the body of the latest request wins. Here the
        // path is compared raw, not decoded, and entries of any proto are taken. The result is an
        // empty string when nothing matches.
        std::string body;
        for (const Json::Value& entry :
             SimControlGet(m_displays[i].addresses.front(), "journal", m_displays[i].serial)) {
            if (entry["method"].asString() == method && entry["path"].asString() == path) {
                body = entry["body"].asString();
            }
        }
        return body;
    }

    int OffsetX(int i) const
    {
        const Json::Value areas = State(i)["sendingcard"]["netareas"];
        // -1 when the display holds no net area, so a display without areas can never pass a check
        // for offset 0.
        return areas.empty() ? -1 : areas[0]["startx"].asInt();
    }

    // The panel shown with that group loaded and its readings in.
    void ShowLoaded(CGroupConfigDlg& panel, const std::string& sn,
                    std::vector<int> missedHeartbeats) const
    {
        // The look-up must be set before LoadGroup, because loading reads the members through it;
        // the panel's readings are awaited last, so the test starts from a quiet journal state.
        panel.SetRecordLookup(Lookup(std::move(missedHeartbeats)));
        panel.LoadGroup(sn);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(WaitForRequests(panel));
    }

    static QStringList MemberRows(CGroupConfigDlg& panel)
    {
        QStringList rows;
        auto* list = panel.findChild<QTreeWidget*>("memberList");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int column = 0; column < 5; ++column) {
                cells << list->topLevelItem(i)->text(column);
            }
            rows << cells.join("|");
        }
        return rows;
    }

    static QStringList ComboEntries(QComboBox* combo)
    {
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i) {
            // The current item carries a leading "*": {"Alpha", "Both", "*Shared"} means Shared is
            // selected, and a list without a star has no selection.
            entries << (i == combo->currentIndex() ? "*" : "") + combo->itemText(i);
        }
        return entries;
    }

    // Presses on a tile, drags it to x (tile-area coordinates) and lets go.
    static void DragTile(CCascadeWizardDlg& wizard, int slot, int toX)
    {
        auto* area = wizard.findChild<QWidget*>("tileArea");
        auto* tile = wizard.findChild<QWidget*>(QString("tile%1").arg(slot));
        const QPoint from = tile->geometry().center();
        // The press point's distance from the tile's left edge. Adding it to the target makes the
        // tile's left edge land at toX. Example: a tile at x 100 with width 80 is pressed at 140,
        // so grab is 40; for toX -30 the release is at 10.
        const int grab = from.x() - tile->x();
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, from);
        // A halfway move before the final one, so the area sees motion between press and release
        // rather than a jump. In the example above it goes to (140 + -30 + 40) / 2 = 75.
        QTest::mouseMove(area, QPoint((from.x() + toX + grab) / 2, from.y()));
        QTest::mouseMove(area, QPoint(toX + grab, from.y()));
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(toX + grab, from.y()));
    }

    static void Click(QWidget& parent, const char* button)
    {
        auto* found = parent.findChild<QPushButton*>(button);
        // The button's object name is the failure message. A hidden or disabled button fails here
        // instead of taking a click that does nothing.
        QVERIFY2(found != nullptr && found->isVisible() && found->isEnabled(), button);
        QTest::mouseClick(found, Qt::LeftButton);
        // Waits for the requests the click started, so the caller's next check sees their outcome.
        QVERIFY(WaitForRequests(parent));
    }

    // Runs the wizard over the given displays to its last step; before the
    // second "Next", the tile of slot `dragSlot` (when not 0) goes to x.
    void RunToLastStep(CCascadeWizardDlg& wizard, int dragSlot = 0, int toX = 0)
    {
        // Slot numbers start at 1 (tile1, tile2, ...), so 0 means no drag. The drag happens on
        // step 1, before "arrangeNextButton" sends the arrangement.
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        Click(wizard, "identifyNextButton");
        QCOMPARE(wizard.Step(), 1);
        if (dragSlot != 0) {
            DragTile(wizard, dragSlot, toX);
        }
        Click(wizard, "arrangeNextButton");
        QCOMPARE(wizard.Step(), 2);
    }

private slots:
    void initTestCase()
    {
        m_displays = LabDisplays();
        // Each test addresses displays 0 to 2 by index, so fewer than three stops the whole run
        // here.
        QVERIFY2(m_displays.size() >= 3, "run through scripts/lab --displays 3");
        // Set up once before any request; cleanupTestCase releases it after the last test.
        CHttpClient::GlobalInit();
        for (const LabDisplay& display : m_displays) {
            m_records.push_back(LabDeviceItem(display));
            // Width() and the dismiss checks on net-area count depend on both values being
            // positive.
            QVERIFY(m_records.back().width > 0 && m_records.back().port_count > 0);
        }
        // Pauses cut to 5 ms and the slider settle time to 50 ms keep the runs short.
        // closingTheWizardStopsIt raises the wizard pause and restores it to exactly this 5 ms, so
        // the two values must match.
        TerminalTimings timings;
        timings.settlePause = std::chrono::milliseconds(5);
        timings.cardPause = std::chrono::milliseconds(5);
        CTerminalInterface::SetTimings(timings);
        CCascadeWizardDlg::SetRequestPause(std::chrono::milliseconds(5));
        CSliderSettle::SetDelay(std::chrono::milliseconds(50));
    }

    void init()
    {
        // remove_all, not remove: storeFailureShowsAnErrorAndSendsNoNotice puts a directory at the
        // store's path, and this still clears it if that test stops early.
        std::filesystem::remove_all(CGroupStore::FilePath());
        for (int i = 0; i < 3; ++i) {
            // Faults are cleared first, so the baseline state and the journal clear below are not
            // refused or delayed.
            SetFaults(i, "{}");
            // Baseline for every test: DVI input, brightness 127, 6500 K, no programs, nothing
            // playing, and one 288x972 net area at 0, 0. The later checks for "dvi" and for offset
            // 0 rely on this.
            PutState(i, R"({"inputmode":"dvi","brightness":127,"colortemperature":6500,)"
                        R"("programs":{"lan":[],"usb":[]},"playing":{"source":"","name":""},)"
                        R"("sendingcard":{"netareas":[{"startx":0,"starty":0,"width":288,)"
                        R"("height":972}]}})");
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }
        m_recorder.notices.clear();
        SetDeviceNoticeSink(&m_recorder);
        // Drops any message boxes recorded by the previous test, so counts start at zero.
        CMessageBox::TakeShown();
    }

    // The sink may point at a window that dies with the test, so it is unset after each one.
    void cleanup() { SetDeviceNoticeSink(nullptr); }

    void cleanupTestCase() { CHttpClient::GlobalCleanup(); }

    // Three members, the third offline: the sliders reach two displays and
    // the settings are stored; the rows show who is online.
    void groupSettingsReachTheOnlineMembers()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1, 2});
        CGroupConfigDlg panel;
        // Two missed heartbeats still count as online, three do not.
        panel.SetRecordLookup(Lookup({0, 2, 3}));
        panel.LoadGroup("G1");
        QVERIFY(WaitForRequests(panel));

        const QString model = Text(m_records[0].model);
        QCOMPARE(MemberRows(panel),
                 QStringList({"Lumatile 1|" + model + "|LTSIM0000001|10.77.0.11|Online",
                              "Lumatile 2|" + model + "|LTSIM0000002|10.77.0.12|Online",
                              "Lumatile 3|" + model + "|LTSIM0000003||Offline"}));
        QCOMPARE(panel.findChild<QLabel*>("memberCountLabel")->text(), QString("3"));
        QCOMPARE(panel.findChild<QLabel*>("brightnessLabel")->text(), QString("Brightness (50%)"));
        QCOMPARE(panel.findChild<QLabel*>("colorTempLabel")->text(),
                 QString("Color Temperature (6500K)"));
        QCOMPARE(panel.findChild<QPushButton*>("ungroupButton")->text(), QString("Ungroup"));
        QVERIFY(panel.findChild<QPushButton*>("programButton")->isEnabled());
        // Cleared after the load, so the journals hold only what the slider keys send.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }

        panel.show();
        // End and Home move the sliders to their ends; the checks below expect 255 and 2000 K on
        // the displays.
        QTest::keyClick(panel.findChild<QSlider*>("brightnessSlider"), Qt::Key_End);
        QTest::keyClick(panel.findChild<QSlider*>("colorTempSlider"), Qt::Key_Home);

        // Each slider sends its own setting followed by a save; brightness comes first because its
        // key is pressed first.
        const QStringList expected{"PUT /api/brightness", "PUT /api/savebrightnessandcolortemp",
                                   "PUT /api/colortemp", "PUT /api/savebrightnessandcolortemp"};
        for (int i = 0; i < 2; ++i) {
            QTRY_COMPARE(Requests(i), expected);
            QCOMPARE(State(i)["brightness"].asInt(), 255);
            QCOMPARE(State(i)["colortemperature"].asInt(), 2000);
        }
        // The offline member is sent nothing at all, not even a reading.
        QCOMPARE(Requests(2), QStringList());
        // The store is written after the members answer, so the test waits before reading it.
        QVERIFY(WaitForRequests(panel));
        const GroupItem stored = CGroupStore::LoadGroups().at("G1");
        QCOMPARE(stored.brightness, 255);
        QCOMPARE(stored.colorTemp, 2000);
        QCOMPARE(CMessageBox::TakeShown().size(), 0);

        // The input mode shown follows the stored one, group after group.
        StoreGroup("G2", DEVICE_TYPE_GROUP, {0});
        // inputMode 1 is shown as the USB drive choice.
        QVERIFY(CGroupStore::UpdateGroup("G2", [](GroupItem& usb) { usb.inputMode = 1; }) ==
                CGroupStore::Update::Done);
        panel.LoadGroup("G2");
        QVERIFY(panel.findChild<QRadioButton*>("usbDriveRadio")->isChecked());
        QVERIFY(!panel.findChild<QRadioButton*>("internalMediaRadio")->isChecked());
        // G1 was stored without an input mode; loading it after G2 shows the radio is reset, not
        // kept from the previous group.
        panel.LoadGroup("G1");
        QVERIFY(panel.findChild<QRadioButton*>("internalMediaRadio")->isChecked());

        // A serial the store does not hold shows an empty group.
        panel.LoadGroup("G9");
        // The name label is emptied, the count reads 0 and there are no rows.
        QCOMPARE(panel.findChild<QLabel*>("nameLabel")->text(), QString());
        QCOMPARE(panel.findChild<QLabel*>("memberCountLabel")->text(), QString("0"));
        QCOMPARE(MemberRows(panel), QStringList());
    }

    // A slider change while another process holds the group store: the
    // members take it at once, the panel says what it waits for and keeps
    // answering, and the change is stored once the store is free.
    void aSliderChangeWaitsForTheGroupStoreWithoutFreezing()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        CGroupConfigDlg panel;
        ShowLoaded(panel, "G1", {0, 0});
        // Holds the ".lock" file beside the store from outside, as another program would.
        ForeignStoreLock held(CGroupStore::FilePath() + ".lock");
        QVERIFY(held.Held());
        UiTicker ticker;

        QTest::keyClick(panel.findChild<QSlider*>("brightnessSlider"), Qt::Key_End);
        // Up to 10 s, because the panel reports the wait only after its first attempt to take the
        // lock.
        QTRY_COMPARE_WITH_TIMEOUT(panel.findChild<QLabel*>("requestProgressText")->text(),
                                  QString("another program is changing the group store; "
                                          "waiting\u2026"),
                                  10000);
        QVERIFY(panel.findChild<QWidget*>("requestProgress")->isVisible());
        for (int i = 0; i < 2; ++i) {
            // The members change before the store does: both displays are at 255 while the stored
            // value below is still 127.
            QTRY_COMPARE(State(i)["brightness"].asInt(), 255);
        }
        // The UI thread goes on running its timers while the store is held.
        QVERIFY(ticker.TicksGoOn());
        // The stored brightness is still StoreGroup's 127 while the lock is held.
        QCOMPARE(CGroupStore::LoadGroups().at("G1").brightness, 127);

        // Once the lock is released, the waiting store write completes, and the stored value
        // becomes 255.
        held.Release();
        QVERIFY(WaitForRequests(panel));
        QCOMPARE(CGroupStore::LoadGroups().at("G1").brightness, 255);
        QVERIFY(panel.findChild<QWidget*>("requestProgress")->isHidden());
        QCOMPARE(CMessageBox::TakeShown().size(), 0);
    }

    // Only programs every addressed member has are offered; a cascade
    // addresses its first member only for the program and input priority.
    void programChoicesAndTheFirstMemberOfACascade()
    {
        // Display 0 lists Alpha, Both, Shared, the test-mode program and a USB program, while
        // displays 1 and 2 list only Both and Shared. Displays 0 and 1 play Shared; display 2
        // plays Both.
        PutState(0,
                 R"({"programs":{"lan":[{"name":"Alpha.vsn"},{"name":"Both.vsn"},)"
                 R"({"name":"Shared.vsn"},{"name":"$SYS$TEST_MODE.vsn"}],)"
                 R"("usb":[{"name":"usb.vsn"}]},"playing":{"source":"lan","name":"Shared.vsn"}})");
        PutState(1, R"({"programs":{"lan":[{"name":"Both.vsn"},{"name":"Shared.vsn"}]},)"
                    R"("playing":{"source":"lan","name":"Shared.vsn"}})");
        PutState(2, R"({"programs":{"lan":[{"name":"Both.vsn"},{"name":"Shared.vsn"}]},)"
                    R"("playing":{"source":"lan","name":"Both.vsn"}})");
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1, 2});
        // Same members under a cascade, so the two can be compared: the group uses all three, the
        // cascade only display 0.
        StoreGroup("C1", DEVICE_TYPE_CASCADE, {0, 1, 2});

        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0, 0}));
        panel.LoadGroup("G1");
        QVERIFY(WaitForRequests(panel));
        auto* programs = panel.findChild<QComboBox*>("programCombo");
        // Shared is played by only two of three: listed, not selected.
        QCOMPARE(ComboEntries(programs), QStringList({"Both", "Shared"}));
        // Display 0 is the only member with a USB program here, and the USB choice is disabled for
        // the group.
        QVERIFY(!panel.findChild<QRadioButton*>("usbDriveRadio")->isEnabled());

        panel.LoadGroup("C1");
        QVERIFY(WaitForRequests(panel));
        QCOMPARE(panel.findChild<QPushButton*>("ungroupButton")->text(), QString("Dismiss"));
        // Only display 0 counts, so Alpha joins the list. The test-mode program is still left out,
        // and Shared is selected because display 0 plays it.
        QCOMPARE(ComboEntries(programs), QStringList({"Alpha", "Both", "*Shared"}));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to act as the
        // user's pick.
        programs->setCurrentIndex(0);
        emit programs->activated(0);
        QVERIFY(WaitForRequests(panel));
        QTest::mouseClick(panel.findChild<QCheckBox*>("prioritizeHdmiCheck"), Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));

        // Display 0 gets the activation and the input mode; displays 1 and 2 get nothing.
        QCOMPARE(Requests(0), QStringList({"PUT /api/vsns/sources/lan/vsns/Alpha.vsn/activated",
                                           "PUT /api/inputmode"}));
        QCOMPARE(State(0)["playing"]["name"].asString(), std::string("Alpha.vsn"));
        QCOMPARE(State(0)["inputmode"].asString(), std::string("hdmi"));
        QCOMPARE(Requests(1), QStringList());
        QCOMPARE(Requests(2), QStringList());
        const GroupItem stored = CGroupStore::LoadGroups().at("C1");
        QCOMPARE(stored.program, std::string("Alpha"));
        // The cascade stores the program name without its suffix, and the HDMI choice as 1.
        QCOMPARE(stored.priotize_hdmi, 1);

        // In a group every online member gets them.
        panel.LoadGroup("G1");
        QTest::mouseClick(panel.findChild<QCheckBox*>("prioritizeHdmiCheck"), Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));
        for (int i = 0; i < 3; ++i) {
            // The exact body each of the three members receives for the HDMI priority.
            QCOMPARE(LastBody(i, "PUT", "/api/inputmode"), std::string(R"({"inputmode":"hdmi"})"));
        }
    }

    // "..." uploads through the program list: a group to each member, a
    // cascade to its first; the program is activated only where the upload
    // went through, and the choices are read again.
    void programManagementActivatesWhereTheUploadWentThrough()
    {
        QTemporaryDir files;
        // A 96x324 picture, saved as the only item of two 288x972 programs that the uploads below
        // send.
        QImage image(96, 324, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString picture = files.path() + "/red.png";
        QVERIFY(image.save(picture));
        for (const std::string name : {"Pair", "Solo"}) {
            const FileOpResult saved = CProgramInterface::SaveEditedProgram(
                name, 288, 972, {{picture.toStdString(), "", 0, 0, PROGRAM_ITEM_PICTURE}}, "");
            QVERIFY2(saved.Ok(), saved.error.c_str());
        }
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1, 2});
        // Display 2 is listed first, so it is the cascade's first member and display 0 is not a
        // member.
        StoreGroup("C1", DEVICE_TYPE_CASCADE, {2, 1});
        // Display 0 answers 500 to the Pair upload alone; its other requests are served normally.
        SetFaults(0, R"({"status_500":["/api/program/Pair.vsn"]})");

        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0, 0}));
        panel.LoadGroup("G1");
        QVERIFY(WaitForRequests(panel));
        auto* button = panel.findChild<QPushButton*>("programButton");
        auto* programs = panel.findChild<QComboBox*>("programCombo");
        UploadNext("Pair");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));
        const QString post = "POST /api/program/Pair.vsn";
        const QString activate = "PUT /api/vsns/sources/lan/vsns/Pair.vsn/activated";
        // Display 0 rejected the upload and is not asked to activate it; displays 1 and 2 get the
        // upload and then the activation.
        QCOMPARE(Writes(0), QStringList({post}));
        for (int i : {1, 2}) {
            QCOMPARE(Writes(i), QStringList({post, activate}));
            QCOMPARE(State(i)["playing"]["name"].asString(), std::string("Pair.vsn"));
        }
        // Two of three hold it: not a choice for the group.
        QCOMPARE(ComboEntries(programs), QStringList());
        QCOMPARE(CGroupStore::LoadGroups().at("G1").program, std::string());

        panel.LoadGroup("C1");
        QVERIFY(WaitForRequests(panel));
        // Only display 2 counts for the cascade; it holds and plays Pair, so Pair is listed and
        // selected.
        QCOMPARE(ComboEntries(programs), QStringList({"*Pair"}));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }
        UploadNext("Solo");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));
        // Only display 2, the first member, receives Solo, and the list read again shows both
        // programs with Solo selected.
        QCOMPARE(Writes(2), QStringList({"POST /api/program/Solo.vsn",
                                         "PUT /api/vsns/sources/lan/vsns/Solo.vsn/activated"}));
        QCOMPARE(Writes(0), QStringList());
        QCOMPARE(Writes(1), QStringList());
        QCOMPARE(ComboEntries(programs), QStringList({"Pair", "*Solo"}));
    }

    // Rename, ungroup and dismiss through the main window's rows.
    void renameUngroupAndDismiss()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        StoreGroup("C1", DEVICE_TYPE_CASCADE, {2});
        // Offset 576 is slice 2 at the baseline width of 288; the dismiss below must bring it back
        // to 0.
        PutState(2, R"({"sendingcard":{"netareas":[{"startx":576,"starty":0,"width":288,)"
                    R"("height":972}]}})");
        CLumadeskDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // From here on, notices go to the window rather than the recorder.
        SetDeviceNoticeSink(&window.NoticeSink());
        for (int i = 0; i < 3; ++i) {
            DeviceInfo present = Record(i);
            present.action = DEVICE_ACTION_PRESENT;
            window.OnDeviceNotice(NoticeText(present));
            // Cleared after each announce, so the readings the window makes on a notice are not
            // counted as writes later.
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }
        QVERIFY(Rows(window).contains("Lobby|Group|G1"));
        QVERIFY(Rows(window).contains("Lobby|Cascade|C1"));
        auto* panel = window.findChild<CGroupConfigDlg*>("groupPanel");

        // Emitting itemClicked stands for a click on the group's row and brings up the group
        // panel.
        emit DeviceList(window)->itemClicked(RowOf(window, "G1"), 0);
        QCOMPARE(VisiblePanel(window), QString("groupPanel"));
        // Answers the rename dialog: it types the new name and accepts.
        CModalDialog::SetNextAnswer([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("nameEdit")->setText("Foyer");
            dialog.accept();
            return int(QDialog::Accepted);
        });
        QTest::mouseClick(panel->findChild<QPushButton*>("renameButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(window));
        QCOMPARE(panel->findChild<QLabel*>("nameLabel")->text(), QString("Foyer"));
        QCOMPARE(CGroupStore::LoadGroups().at("G1").name, std::string("Foyer"));
        QVERIFY(Rows(window).contains("Foyer|Group|G1"));

        // Answers are queued in the order the boxes appear: Yes to the confirmation, then Ok to
        // the report.
        CMessageBox::SetNextAnswer(QMessageBox::Yes);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(panel->findChild<QPushButton*>("ungroupButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(window));
        const auto ungrouped = CMessageBox::TakeShown();
        QCOMPARE(ungrouped.size(), 2);
        // The caption and text are joined into one string, so a single compare checks both.
        QCOMPARE(ungrouped[0].caption + ": " + ungrouped[0].text,
                 QString("Warning: Are you sure you want to  ungroup ?"));
        QCOMPARE(ungrouped[1].caption + ": " + ungrouped[1].text,
                 QString("Info: Operation complete successfully!"));
        QVERIFY(!CGroupStore::LoadGroups().contains("G1"));
        QVERIFY(!Rows(window).contains("Foyer|Group|G1"));
        // Ungrouping removes the group from the store and the rows, but sends nothing to its
        // members.
        QCOMPARE(Writes(0), QStringList());
        QCOMPARE(Writes(1), QStringList());

        emit DeviceList(window)->itemClicked(RowOf(window, "C1"), 0);
        CMessageBox::SetNextAnswer(QMessageBox::Yes);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(panel->findChild<QPushButton*>("ungroupButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(window));
        QCOMPARE(CMessageBox::TakeShown()[0].text,
                 QString("Are you sure you want to  dismiss the cascade ?"));
        QVERIFY(CGroupStore::LoadGroups().empty());
        // Dismissing a cascade sends a single sending-card write, which returns the offset to 0
        // and gives the display one net area per port.
        QCOMPARE(Writes(2), QStringList({"PUT /api/sendingcard"}));
        QCOMPARE(OffsetX(2), 0);
        QCOMPARE(State(2)["sendingcard"]["netareas"].size(),
                 static_cast<Json::ArrayIndex>(m_records[2].port_count));
        window.done(0);
    }

    // One row for each combination of slider and gesture; the gesture travels as an int and is
    // cast back in the test.
    void slidersSendOnceSettled_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("gestureValue");
        for (const char* slider : {"brightnessSlider", "colorTempSlider"}) {
            for (const auto& [name, gesture] : SliderGestures()) {
                QTest::addRow("%s %s", slider, name) << slider << static_cast<int>(gesture);
            }
        }
    }

    // Whatever moves a slider, each online member gets the shown value once
    // and the group stores it.
    void slidersSendOnceSettled()
    {
        QFETCH(QString, slider);
        QFETCH(int, gestureValue);
        const auto gesture = static_cast<SliderGesture>(gestureValue);
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0, 0}));
        panel.LoadGroup("G1");
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(WaitForRequests(panel));
        auto* moved = panel.findChild<QSlider*>(slider);
        moved->setFocus();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }

        // The gesture must raise the value, or the checks below would pass without anything being
        // sent.
        const int before = moved->value();
        MoveSlider(moved, gesture);
        QVERIFY(moved->value() > before);
        const bool brightness = slider == "brightnessSlider";
        // Brightness is converted from the slider's percent; colour temperature is the slider
        // value times 100, so 65 would mean 6500 K.
        const int value = brightness ? PercentToBrightness(moved->value()) : moved->value() * 100;
        const QStringList once{brightness ? "PUT /api/brightness" : "PUT /api/colortemp",
                               "PUT /api/savebrightnessandcolortemp"};
        for (int i = 0; i < 2; ++i) {
            QTRY_COMPARE(Requests(i), once);
        }
        // Four times the 50 ms settle delay set in initTestCase, so a late second send would be in
        // the journal before the compare below.
        QTest::qWait(200);
        QVERIFY(WaitForRequests(panel));
        const GroupItem stored = CGroupStore::LoadGroups().at("G1");
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(Requests(i), once);
            QCOMPARE(State(i)[brightness ? "brightness" : "colortemperature"].asInt(), value);
        }
        QCOMPARE(brightness ? stored.brightness : stored.colorTemp, value);
    }

    void dismissKeepsTheCascadeForAMemberThatMissedTheReset_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent member") << true;
        QTest::newRow("member not in the device list") << false;
    }

    // Dismiss from the main window while the second member is silent or
    // offline: the others are reset, the user is told which one was not, and
    // the cascade stays, so a second Dismiss reaches the member once it is back.
    void dismissKeepsTheCascadeForAMemberThatMissedTheReset()
    {
        QFETCH(bool, silent);
        // A silent display costs the exchange limit; the request still arrives.
        CHttpClient::SetExchangeLimit(std::chrono::milliseconds(1500));
        const auto restoreLimit =
            qScopeGuard([] { CHttpClient::SetExchangeLimit(std::chrono::milliseconds(30000)); });
        StoreGroup("C1", DEVICE_TYPE_CASCADE, {0, 1, 2});
        for (int i = 0; i < 3; ++i) {
            // Slices 0, 1 and 2 give offsets 0, Width() and 2 * Width().
            PutSlice(i, i);
        }
        CLumadeskDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SetDeviceNoticeSink(&window.NoticeSink());
        for (int i = 0; i < 3; ++i) {
            // In the "not in the device list" row, display 1 is never announced, so the window has
            // no record of it.
            if (silent || i != 1) {
                Announce(window, i);
            }
        }
        if (silent) {
            // Set after the announcements, so the window knows display 1 but gets no answers from
            // it.
            SetFaults(1, R"({"http":"hang"})");
        }
        ClearJournals();
        ::Click(window, "C1");
        QCOMPARE(VisiblePanel(window), QString("groupPanel"));
        auto* panel = window.findChild<CGroupConfigDlg*>("groupPanel");
        auto* dismiss = panel->findChild<QPushButton*>("ungroupButton");
        QCOMPARE(dismiss->text(), QString("Dismiss"));

        CMessageBox::SetNextAnswer(QMessageBox::Yes);
        // Yes confirms the dismiss, and No answers the warning about the member that missed the
        // reset, keeping the cascade.
        CMessageBox::SetNextAnswer(QMessageBox::No);
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QVERIFY(WaitForRequests(window));
        const QString missed =
            QString("Lumatile 2 (LTSIM0000002): ") + (silent ? "did not accept it" : "offline");
        auto shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].caption, QString("Warning"));
        QCOMPARE(shown[1].text,
                 "These Lumatiles did not take the reset of their content offset:\n\n" + missed +
                     "\n\nDismiss the cascade anyway? They will then need their content offset "
                     "set to 0, 0 by hand. Choose No to keep the cascade and press Dismiss again "
                     "when they are back.");
        QCOMPARE(shown[1].buttons, QMessageBox::Yes | QMessageBox::No);
        auto* missedLabel = panel->findChild<QLabel*>("missedLabel");
        QVERIFY(missedLabel->isVisible());
        QVERIFY(missedLabel->text().endsWith("\n" + missed));
        QCOMPARE(Writes(0), QStringList({"PUT /api/sendingcard"}));
        // A hung display still journals the request, so the silent row sees one write; the unknown
        // member is sent nothing.
        QCOMPARE(Writes(1), silent ? QStringList({"PUT /api/sendingcard"}) : QStringList());
        QCOMPARE(Writes(2), QStringList({"PUT /api/sendingcard"}));
        QCOMPARE(OffsetX(0), 0);
        // In both rows, display 1 still holds the slice-1 offset.
        QCOMPARE(OffsetX(1), Width());
        QCOMPARE(OffsetX(2), 0);
        // Because No was chosen, the cascade stays in the store and in the window's rows.
        QVERIFY(CGroupStore::LoadGroups().contains("C1"));
        QVERIFY(Rows(window).contains("Lobby|Cascade|C1"));

        // The member is back: Dismiss again completes it.
        if (silent) {
            // Clearing the hang, or announcing the display, makes it reachable for the second
            // Dismiss.
            SetFaults(1, "{}");
        } else {
            Announce(window, 1);
        }
        CMessageBox::SetNextAnswer(QMessageBox::Yes);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QVERIFY(WaitForRequests(window));
        shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].caption + ": " + shown[1].text,
                 QString("Info: Operation complete successfully!"));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(OffsetX(i), 0);
        }
        QVERIFY(CGroupStore::LoadGroups().empty());
        QVERIFY(!Rows(window).contains("Lobby|Cascade|C1"));
        // The cascade row is gone, and the window lists the three displays on their own.
        QCOMPARE(Rows(window).size(), 3);
        window.done(0);
    }

    // "Dismiss anyway" with a member that missed three heartbeats: the
    // cascade goes, and the user is told which display to reset by hand.
    void dismissAnywayNamesTheDisplaysToResetByHand()
    {
        StoreGroup("C1", DEVICE_TYPE_CASCADE, {0, 1});
        PutSlice(0, 0);
        PutSlice(1, 1);
        CGroupConfigDlg panel;
        // The second member has missed three heartbeats, so it counts as offline and is never
        // addressed.
        panel.SetRecordLookup(Lookup({0, 3}));
        panel.LoadGroup("C1");
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Three answers in order: Yes to the confirmation, Yes to dismiss anyway, and Ok to the
        // final report.
        for (QMessageBox::StandardButton answer :
             {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok}) {
            CMessageBox::SetNextAnswer(answer);
        }
        QTest::mouseClick(panel.findChild<QPushButton*>("ungroupButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));
        const auto shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[2].caption + ": " + shown[2].text,
                 QString("Info: The cascade was dismissed. Please set the content offset of these "
                         "Lumatiles to 0, 0 in their Advanced Settings:\n\n"
                         "Lumatile 2 (LTSIM0000002): offline"));
        QVERIFY(CGroupStore::LoadGroups().empty());
        // No window exists in this test, so the recorder gets the notice: one LOST notice for the
        // dismissed cascade.
        QCOMPARE(m_recorder.notices.size(), 1u);
        QCOMPARE(m_recorder.notices[0].action, int(DEVICE_ACTION_LOST));
        QCOMPARE(Writes(0), QStringList({"PUT /api/sendingcard"}));
        QCOMPARE(Writes(1), QStringList());
        // The offline member keeps its slice-1 offset, which is why the report names it for a
        // manual reset.
        QCOMPARE(OffsetX(1), Width());
    }

    // A slow member beside a fast one: the fast one has the change while the
    // slow one still waits, and the controls wait for both.
    void fastMemberIsNotHeldUpByASlowOne()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        CGroupConfigDlg panel;
        ShowLoaded(panel, "G1", {0, 0});
        // Delays every answer from display 0 by 1.5 s, so it has both writes still to come when
        // display 1 is done.
        SetFaults(0, R"({"http_delay_ms":1500})");
        ClearJournals();
        auto* slider = panel.findChild<QSlider*>("brightnessSlider");
        auto* controls = panel.findChild<QWidget*>("groupControls");
        auto* progress = panel.findChild<QWidget*>("requestProgress");
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageUp);

        const QStringList write{"PUT /api/brightness", "PUT /api/savebrightnessandcolortemp"};
        QTRY_COMPARE(Requests(1), write);
        // Two answers of 1.5 s each: the slow member is at its first at most.
        QVERIFY(Requests(0).size() <= 1);
        // The controls stay busy until the slow member has answered as well.
        QVERIFY(IsBusy(controls));
        QVERIFY(progress->isVisible());
        QVERIFY(WaitForRequests(panel));
        QCOMPARE(Requests(0), write);
        QVERIFY(!IsBusy(controls));
        QVERIFY(!progress->isVisible());
        // Both members took the change, so no one is listed as missed.
        QVERIFY(!panel.findChild<QLabel*>("missedLabel")->isVisible());
    }

    // Cancel while a member's request waits behind its slow reading: that
    // member gets nothing after the cancel and is reported; the other keeps
    // what it took.
    void cancelStopsAGroupSendBeforeTheNextRequest()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        // Set before the panel loads, so display 0's own readings are already slow when the click
        // comes.
        SetFaults(0, R"({"http_delay_ms":1500})");
        ClearJournals();
        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0}));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.LoadGroup("G1");
        auto* hdmi = panel.findChild<QCheckBox*>("prioritizeHdmiCheck");
        // The click lands 6 px from the left, on the check box itself, at half its height.
        QTest::mouseClick(hdmi, Qt::LeftButton, {}, QPoint(6, hdmi->height() / 2));
        QTRY_COMPARE(Writes(1), QStringList({"PUT /api/inputmode"}));
        // The fast member's answer has come back to the panel.
        QTRY_COMPARE(panel.findChild<QProgressBar*>("requestProgressBar")->value(), 1);
        auto* cancel = panel.findChild<QPushButton*>("requestCancelButton");
        QVERIFY(cancel->isVisible() && cancel->isEnabled());
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));

        // Display 0 received nothing after the cancel and keeps the baseline DVI input; display 1
        // kept the HDMI it took.
        QCOMPARE(Writes(0), QStringList());
        QCOMPARE(State(0)["inputmode"].asString(), std::string("dvi"));
        QCOMPARE(State(1)["inputmode"].asString(), std::string("hdmi"));
        auto* missed = panel.findChild<QLabel*>("missedLabel");
        QVERIFY(missed->isVisible());
        QVERIFY2(
            missed->text().endsWith("\nLumatile 1 (LTSIM0000001): cancelled before it was sent"),
            qPrintable(missed->text()));
        QVERIFY(!IsBusy(panel.findChild<QWidget*>("groupControls")));
        QVERIFY(!panel.findChild<QWidget*>("requestProgress")->isVisible());
    }

    // A change to a group with a slow member, then another group shown: its
    // controls are free at once and send to its own member; the first group
    // shown again while its change runs is busy again. Each display gets
    // only the change made for its group.
    void busyStateBelongsToTheGroupShown()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0});
        StoreGroup("G2", DEVICE_TYPE_GROUP, {1});
        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0}));
        panel.LoadGroup("G1");
        panel.show();
        // Waits for activation, not just exposure, so the check box takes the click.
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QVERIFY(WaitForRequests(panel));
        SetFaults(0, R"({"http_delay_ms":1500})");
        ClearJournals();
        auto* hdmi = panel.findChild<QCheckBox*>("prioritizeHdmiCheck");
        auto* controls = panel.findChild<QWidget*>("groupControls");
        // Display 0 is slowed, so G1's HDMI change is still running when the panel switches to G2.
        QTest::mouseClick(hdmi, Qt::LeftButton, {}, QPoint(6, hdmi->height() / 2));
        QVERIFY(IsBusy(controls));

        panel.LoadGroup("G2");
        QVERIFY(!IsBusy(controls));
        QTRY_VERIFY(!IsBusy(panel.findChild<QComboBox*>("programCombo")));
        // G2 is shown with its own stored value, not with the G1 click just made.
        QVERIFY(!hdmi->isChecked());
        QTest::mouseClick(hdmi, Qt::LeftButton, {}, QPoint(6, hdmi->height() / 2));
        QTRY_COMPARE(Writes(1), QStringList({"PUT /api/inputmode"}));
        QTRY_VERIFY(!IsBusy(controls));

        // Returning to G1 while its change runs shows the busy state again; switching back to G2
        // frees the controls.
        panel.LoadGroup("G1");
        QVERIFY(IsBusy(controls));
        panel.LoadGroup("G2");
        QVERIFY(!IsBusy(controls));
        // Up to 20 s, to cover display 0's delayed readings and its delayed write.
        QVERIFY(WaitForRequests(panel, 20000));
        QVERIFY(!IsBusy(controls));
        // Each display got exactly one input-mode write: G1's reached display 0, G2's reached
        // display 1.
        QCOMPARE(Writes(0), QStringList({"PUT /api/inputmode"}));
        QCOMPARE(Writes(1), QStringList({"PUT /api/inputmode"}));
        QCOMPARE(State(0)["inputmode"].asString(), std::string("hdmi"));
        QCOMPARE(State(1)["inputmode"].asString(), std::string("hdmi"));
        QVERIFY(!panel.findChild<QLabel*>("missedLabel")->isVisible());
    }

    // Cancel while a slow member's write is under way: the controls take
    // input again at once, the member is reported as possibly having taken
    // it, and a new change follows the hung one on that member's lane.
    void cancelFreesTheControlsWhileAWriteHangs()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0}));
        panel.LoadGroup("G1");
        panel.show();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QVERIFY(WaitForRequests(panel));
        // Longer than any stall of a slowed-down run (sanitizers, a loaded
        // machine): the write is surely still under way at Cancel.
        SetFaults(0, R"({"http_delay_ms":5000})");
        ClearJournals();
        auto* slider = panel.findChild<QSlider*>("brightnessSlider");
        auto* controls = panel.findChild<QWidget*>("groupControls");
        slider->setFocus();
        // Sent to the window, so the key goes to whichever widget has the focus, here the slider.
        QTest::keyClick(panel.windowHandle(), Qt::Key_PageUp);
        const QStringList write{"PUT /api/brightness", "PUT /api/savebrightnessandcolortemp"};
        QTRY_COMPARE(Requests(1), write);
        QTRY_COMPARE(panel.findChild<QProgressBar*>("requestProgressBar")->value(), 1);
        QVERIFY(IsBusy(controls));
        // Nothing from display 0 is in its journal yet while its answer is held back.
        QCOMPARE(Requests(0), QStringList());

        QTest::mouseClick(panel.findChild<QPushButton*>("requestCancelButton"), Qt::LeftButton);
        // The controls and the progress are released at the cancel itself, without waiting for the
        // hung write.
        QVERIFY(!IsBusy(controls));
        QVERIFY(!panel.findChild<QWidget*>("requestProgress")->isVisible());
        auto* missed = panel.findChild<QLabel*>("missedLabel");
        QVERIFY(missed->isVisible());
        QVERIFY2(missed->text().endsWith(
                     "\nLumatile 1 (LTSIM0000001): cancelled while it was being sent"),
                 qPrintable(missed->text()));
        // Requests from now on are answered at once; the hung one still waits.
        SetFaults(0, "{}");
        // The click on Cancel took the focus; the user goes back to the slider.
        slider->setFocus();
        QTest::keyClick(panel.windowHandle(), Qt::Key_PageUp);
        // Display 1 has both changes. Display 0 has fewer than two, because its second change
        // queues behind the hung one.
        QTRY_COMPARE(Requests(1), write + write);
        QVERIFY(Requests(0).size() < 2);
        QVERIFY(WaitForRequests(panel));
        QCOMPARE(Requests(0), write + write);
        // Once both changes have gone through, the two displays end at the same brightness.
        QCOMPARE(State(0)["brightness"].asInt(), State(1)["brightness"].asInt());
    }

    // The panel goes while a slow member's Dismiss is under way: the request
    // still reaches the display, and its result touches nothing.
    void panelClosedDuringASlowRequest()
    {
        StoreGroup("C1", DEVICE_TYPE_CASCADE, {0, 1});
        PutSlice(0, 0);
        PutSlice(1, 1);
        // Held in a unique_ptr, so the panel can be destroyed in the middle of the dismiss.
        auto panel = std::make_unique<CGroupConfigDlg>();
        panel->SetRecordLookup(Lookup({0, 0}));
        panel->LoadGroup("C1");
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QVERIFY(WaitForRequests(*panel));
        SetFaults(1, R"({"http_delay_ms":1000})");
        ClearJournals();
        CMessageBox::SetNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(panel->findChild<QPushButton*>("ungroupButton"), Qt::LeftButton);
        // Display 0 has taken its reset while display 1's reset is still delayed; the panel is
        // destroyed at this point.
        QTRY_COMPARE(Writes(0), QStringList({"PUT /api/sendingcard"}));
        panel.reset();

        // Up to 10 s, because display 1's request goes out after its 1 s delay.
        QTRY_COMPARE_WITH_TIMEOUT(Writes(1), QStringList({"PUT /api/sendingcard"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(OffsetX(1), 0, 10000);
        // Long enough for the last answer to come back to nobody.
        QTest::qWait(1500);
        // Only the confirmation was shown. The result arrived after the panel was gone, so it
        // opened no box and left C1 in the store.
        QCOMPARE(CMessageBox::TakeShown().size(), 1);
        QVERIFY(CGroupStore::LoadGroups().contains("C1"));
    }

    // A member's address changed after the group was made (its old one now
    // belongs to a display outside the group), and again while the panel is
    // shown: settings, uploads and activations follow the device list. A
    // member the device list does not know is skipped and listed.
    void groupRequestsGoToTheMembersCurrentAddress()
    {
        QTemporaryDir files;
        QImage image(96, 324, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString picture = files.path() + "/green.png";
        QVERIFY(image.save(picture));
        const FileOpResult saved = CProgramInterface::SaveEditedProgram(
            "Moved", 288, 972, {{picture.toStdString(), "", 0, 0, PROGRAM_ITEM_PICTURE}}, "");
        QVERIFY2(saved.Ok(), saved.error.c_str());

        // Display 1's address. Member 0 is stored with it below, so requests that followed the
        // stored address would reach display 1.
        const std::string oldAddress = m_displays[1].addresses.front();
        GroupItem group = StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 2});
        group.devices[0].ip = oldAddress;
        // A copy of display 0's record with a serial and address that no display has, so the
        // look-up does not know it.
        DeviceItem unknown = Record(0);
        unknown.sn = "LTSIM0000009";
        unknown.name = "Lumatile 9";
        unknown.ip = "10.77.0.19";
        group.devices.push_back(unknown);
        // Writes the changed member list back over what StoreGroup saved.
        QVERIFY(CGroupStore::UpdateGroup("G1", [&group](GroupItem& stored) {
                    stored.devices = group.devices;
                }) == CGroupStore::Update::Done);

        CLumadeskDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SetDeviceNoticeSink(&window.NoticeSink());
        // Discovery first reports display 0 at the old address; the member row shows that address
        // as online.
        Announce(window, 0, oldAddress);
        Announce(window, 1);
        Announce(window, 2);
        ::Click(window, "G1");
        auto* panel = window.findChild<CGroupConfigDlg*>("groupPanel");
        QCOMPARE(MemberRows(*panel).first().section('|', 3), Text(oldAddress) + "|Online");
        // Discovery finds the member at its own address while the panel is shown.
        Announce(window, 0);
        ClearJournals();

        // On the box itself: the check box is as wide as its grid column.
        auto* hdmi = panel->findChild<QCheckBox*>("prioritizeHdmiCheck");
        QTest::mouseClick(hdmi, Qt::LeftButton, {}, QPoint(6, hdmi->height() / 2));
        QVERIFY(WaitForRequests(window));
        for (int i : {0, 2}) {
            QCOMPARE(Writes(i), QStringList({"PUT /api/inputmode"}));
            QCOMPARE(State(i)["inputmode"].asString(), std::string("hdmi"));
        }
        // Display 1, at the old address, is sent nothing, and the unknown member is listed as
        // offline.
        QCOMPARE(Writes(1), QStringList());
        auto* missedLabel = panel->findChild<QLabel*>("missedLabel");
        QVERIFY(missedLabel->isVisible());
        QVERIFY(missedLabel->text().endsWith("\nLumatile 9 (LTSIM0000009): offline"));

        ClearJournals();
        // Drives the program list: it waits for the dialog, clicks the "Moved" row, follows the
        // upload progress and presses OK. -1 stands for a failed step.
        CModalDialog::SetNextAnswer([](QDialog& shown) {
            auto& dialog = static_cast<CProgramListDlg&>(shown);
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog)) {
                return -1;
            }
            auto* list = Child<QTreeWidget>(dialog, "programList");
            const auto rows = ListedRows(dialog, "Moved");
            if (rows.size() != 1) {
                return -1;
            }
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(rows.front()).center());
            FollowNextProgress();
            QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
            return dialog.result();
        });
        QTest::mouseClick(panel->findChild<QPushButton*>("programButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(window));
        for (int i : {0, 2}) {
            // Both current members get the upload and the activation; display 1 gets neither.
            QCOMPARE(Writes(i),
                     QStringList({"POST /api/program/Moved.vsn",
                                  "PUT /api/vsns/sources/lan/vsns/Moved.vsn/activated"}));
            QCOMPARE(State(i)["playing"]["name"].asString(), std::string("Moved.vsn"));
        }
        QCOMPARE(Writes(1), QStringList());
        QVERIFY(missedLabel->text().endsWith("\nLumatile 9 (LTSIM0000009): offline"));
        window.done(0);
    }

    // "Save and Upload" after "Edit" in the program list of a group: the
    // saved program goes to every member, with the upload's own report.
    void saveAndUploadAfterEditReachesTheMembers()
    {
        QTemporaryDir files;
        QImage image(96, 324, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString picture = files.path() + "/blue.png";
        QVERIFY(image.save(picture));
        const FileOpResult saved = CProgramInterface::SaveEditedProgram(
            "Edited", 288, 972, {{picture.toStdString(), "", 0, 0, PROGRAM_ITEM_PICTURE}}, "");
        QVERIFY2(saved.Ok(), saved.error.c_str());
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0, 0}));
        panel.LoadGroup("G1");
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        ClearJournals();

        // Set only when the editor's "Save and Upload" button was clicked, so the outer checks can
        // tell that the editor really ran.
        bool edited = false;
        CModalDialog::SetNextAnswer([&edited](QDialog& shown) {
            auto& dialog = static_cast<CProgramListDlg&>(shown);
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog)) {
                return -1;
            }
            // The editor: "Save and Upload" as it stands.
            CModalDialog::SetNextAnswer([&edited](QDialog& editor) {
                editor.show();
                auto* saveAndUpload = Child<QPushButton>(editor, "saveAndUploadButton");
                // Live once the stored playlist has been read from the library.
                if (QTest::qWaitForWindowExposed(&editor) &&
                    QTest::qWaitFor([saveAndUpload] { return saveAndUpload->isEnabled(); },
                                    20000)) {
                    QTest::mouseClick(saveAndUpload, Qt::LeftButton);
                    edited = true;
                }
                return editor.result();
            });
            FollowNextProgress();
            // Answers the box that reports the upload.
            CMessageBox::SetNextAnswer(QMessageBox::Ok);
            auto* list = Child<QTreeWidget>(dialog, "programList");
            const auto rows = ListedRows(dialog, "Edited");
            if (rows.size() != 1) {
                return -1;
            }
            // Arranged before the click, so the popup that opens picks "Edit".
            PickFromNextPopup("Edit");
            // A click in the "Actions" column opens the row's menu.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(list->columnViewportPosition(3) + list->columnWidth(3) / 2,
                                     list->visualItemRect(rows.front()).center().y()));
            // The editor opens once the program has been read from the library.
            if (!QTest::qWaitFor([&edited] { return edited; }, 20000)) {
                return -1;
            }
            QTest::mouseClick(Child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
            return dialog.result();
        });
        QTest::mouseClick(panel.findChild<QPushButton*>("programButton"), Qt::LeftButton);
        QVERIFY(edited);
        QStringList shown;
        for (const CMessageBox::Shown& box : CMessageBox::TakeShown()) {
            shown << box.caption + ": " + box.text;
        }
        QCOMPARE(shown, QStringList({"info: Program uploaded successfully!"}));
        std::string text;
        // The saved file is read back, and each upload's body must equal it.
        CGlobalUtils::ReadFileToString(
            CGlobalUtils::JoinPath(CProgramInterface::GetProgramsFolder(), "Edited/Edited.vsn"),
            text);
        QVERIFY(!text.empty());
        for (int i : {0, 1}) {
            // Uploaded, not activated: the dialog was closed without "OK".
            QCOMPARE(Writes(i), QStringList({"POST /api/program/Edited.vsn"}));
            QCOMPARE(LastBody(i, "POST", "/api/program/Edited.vsn"), text);
        }
        // Display 2 is not a member and hears nothing, not even a reading.
        QCOMPARE(Requests(2), QStringList());
    }

    // A hand-edited store may hold a cascade without members: nothing is
    // addressed, nothing breaks.
    void emptyCascadeAddressesNothing()
    {
        StoreGroup("C0", DEVICE_TYPE_CASCADE, {});
        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0, 0}));
        panel.LoadGroup("C0");
        QCOMPARE(MemberRows(panel), QStringList());
        QCOMPARE(panel.findChild<QLabel*>("memberCountLabel")->text(), QString("0"));
        QTest::mouseClick(panel.findChild<QCheckBox*>("prioritizeHdmiCheck"), Qt::LeftButton);
        QTest::keyClick(panel.findChild<QSlider*>("brightnessSlider"), Qt::Key_PageUp);
        // Longer than the settle delay, so a slider send would have started before the journals
        // are read.
        QTest::qWait(200);
        CMessageBox::SetNextAnswer(QMessageBox::Yes);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(panel.findChild<QPushButton*>("ungroupButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));
        QVERIFY(CGroupStore::LoadGroups().empty());
        // Neither the check box, the slider nor the dismiss sent any request.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Requests(i), QStringList());
        }
    }

    // A store that cannot be written: an error, and no notice.
    void storeFailureShowsAnErrorAndSendsNoNotice()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {0, 1});
        CGroupConfigDlg panel;
        panel.SetRecordLookup(Lookup({0, 0, 0}));
        panel.LoadGroup("G1");
        // A directory in place of the file, so every store write fails.
        std::filesystem::remove(CGroupStore::FilePath());
        std::filesystem::create_directory(CGroupStore::FilePath());

        CModalDialog::SetNextAnswer([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("nameEdit")->setText("Foyer");
            dialog.accept();
            return int(QDialog::Accepted);
        });
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(panel.findChild<QPushButton*>("renameButton"), Qt::LeftButton);
        QVERIFY(WaitForRequests(panel));
        auto shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, QString("Error"));
        // The error text names the store file.
        QVERIFY(shown[0].text.contains("groups.json"));
        QCOMPARE(m_recorder.notices.size(), 0u);
        // The name that was not stored is not shown either.
        QCOMPARE(panel.findChild<QLabel*>("nameLabel")->text(), QString("Lobby"));

        CCascadeWizardDlg wizard(Table({0, 0}));
        RunToLastStep(wizard);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        Click(wizard, "finishButton");
        QVERIFY(WaitForRequests(wizard));
        shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, QString("Error"));
        QCOMPARE(m_recorder.notices.size(), 0u);
        // The wizard stays open after the failed save, and is rejected by hand.
        QVERIFY(wizard.isVisible());
        wizard.reject();
        // Removes the directory; remove deletes an empty directory, and init's remove_all would
        // clear it anyway.
        std::filesystem::remove(CGroupStore::FilePath());
    }

    void wizardOrdersTheDisplaysLeftToRight_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("two displays") << 2;
        QTest::newRow("three displays") << 3;
    }

    // The last display's tile is dragged in front of the first: it becomes
    // the first member, with the numbers and offset 0.
    void wizardOrdersTheDisplaysLeftToRight()
    {
        QFETCH(int, count);
        std::vector<int> missed(static_cast<size_t>(count), 0);
        CCascadeWizardDlg wizard(Table(missed));
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // Step 0 shows the connection picture, and the finish button is hidden until the last
        // step.
        QVERIFY(wizard.findChild<QWidget*>("connectPicture")->isVisible());
        QVERIFY(!wizard.findChild<QPushButton*>("finishButton")->isVisible());

        Click(wizard, "identifyNextButton");
        QCOMPARE(wizard.Step(), 1);
        for (int i = 0; i < count; ++i) {
            // The first Next sends input mode, sending card and the test-mode program to every
            // display, and each display then shows its own serial.
            QCOMPARE(Requests(i), QStringList({"PUT /api/inputmode", "PUT /api/sendingcard",
                                               "POST /api/program/$SYS$TEST_MODE.vsn"}));
            QCOMPARE(State(i)["shown"]["name"].asString(), std::string(kTestMode));
            QVERIFY(State(i)["shown"]["text"].asString().find(m_displays[i].serial) !=
                    std::string::npos);
            QCOMPARE(wizard.findChild<QLabel*>(QString("tileSerial%1").arg(i + 1))->text(),
                     Text(m_displays[i].serial));
            QCOMPARE(wizard.findChild<QLabel*>(QString("tileName%1").arg(i + 1))->text(),
                     Text(m_displays[i].name));
            QVERIFY(wizard.findChild<QWidget*>(QString("tile%1").arg(i + 1))->isVisible());
            QVERIFY(ClearSimJournal(m_displays[i].addresses.front(), m_displays[i].serial));
        }
        // Only as many tiles are shown as there are displays.
        QVERIFY(!wizard.findChild<QWidget*>(QString("tile%1").arg(count + 1))->isVisible());

        // Past the area's left edge: the position still counts.
        DragTile(wizard, count, -30);
        // The drop at -30 is kept, and the serial label is expected at -28.
        QCOMPARE(wizard.findChild<QLabel*>(QString("tileSerial%1").arg(count))->x(), -28);
        Click(wizard, "arrangeNextButton");
        QCOMPARE(wizard.Step(), 2);
        // The numbers picture counts every display, the dragged one included.
        QCOMPARE(wizard.findChild<CCascadePicture*>("numbersPicture")->Count(), count);
        QVERIFY(!wizard.findChild<QLabel*>("unansweredLabel")->isVisible());

        // The dragged last display comes first, and the rest keep their order: with three displays
        // the order is {2, 0, 1}.
        std::vector<int> order{count - 1};
        for (int i = 0; i < count - 1; ++i) {
            order.push_back(i);
        }
        for (size_t position = 0; position < order.size(); ++position) {
            const int display = order[position];
            // The first display in the row gets the test-mode program again and stays on DVI; the
            // others are set to HDMI. Each then gets brightness 20 and 6500 K, each followed by a
            // save.
            const QString second =
                position == 0 ? "POST /api/program/$SYS$TEST_MODE.vsn" : "PUT /api/inputmode";
            QCOMPARE(Requests(display),
                     QStringList({"PUT /api/sendingcard", second, "PUT /api/brightness",
                                  "PUT /api/savebrightnessandcolortemp", "PUT /api/colortemp",
                                  "PUT /api/savebrightnessandcolortemp"}));
            const Json::Value state = State(display);
            // Each display's offset is its position times the width: with 288, positions 0, 1 and
            // 2 give 0, 288 and 576.
            QCOMPARE(OffsetX(display), static_cast<int>(position) * Width());
            QCOMPARE(state["inputmode"].asString(), std::string(position == 0 ? "dvi" : "hdmi"));
            QCOMPARE(state["brightness"].asInt(), 20);
            QCOMPARE(state["colortemperature"].asInt(), 6500);
        }
        // The first display shows the position-numbers text, where it showed its serial before.
        QVERIFY(State(order[0])["shown"]["text"].asString() ==
                CProgramTexts::BuildPositionNumbersProgramJson());

        Click(wizard, "finishButton");
        QVERIFY(WaitForRequests(wizard));
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        const auto groups = CGroupStore::LoadGroups();
        QCOMPARE(groups.size(), 1u);
        const GroupItem& cascade = groups.begin()->second;
        // The cascade gets a serial starting with "C", the name "Cascade 1", the wizard's settings
        // and no program.
        QVERIFY(cascade.sn.starts_with("C"));
        QCOMPARE(cascade.type, int(DEVICE_TYPE_CASCADE));
        QCOMPARE(cascade.model, std::string("Cascade"));
        QCOMPARE(cascade.name, std::string("Cascade 1"));
        QCOMPARE(cascade.brightness, 20);
        QCOMPARE(cascade.colorTemp, 6500);
        QCOMPARE(cascade.priotize_hdmi, 1);
        QCOMPARE(cascade.inputMode, 0);
        QVERIFY(cascade.program.empty());
        QCOMPARE(cascade.devices.size(), order.size());
        for (size_t position = 0; position < order.size(); ++position) {
            // Members are stored in the left-to-right order.
            QCOMPARE(cascade.devices[position].sn, m_displays[order[position]].serial);
        }
        // A single PRESENT notice announces the new cascade under its serial.
        QCOMPARE(m_recorder.notices.size(), 1u);
        QCOMPARE(m_recorder.notices[0].sn, cascade.sn);
        QCOMPARE(m_recorder.notices[0].action, int(DEVICE_ACTION_PRESENT));
    }

    // From the main window: the cascade command opens the wizard with the
    // selection, and the finished cascade takes its members' rows.
    void cascadeCommandMakesTheCascadeRow()
    {
        CLumadeskDlg window;
        // Sets the size a refresh would read, as Record does.
        window.SetRefreshQueue([](DeviceItem& item, int, int) {
            item.dimensionWidth = 1920;
            item.dimensionHeight = 1080;
        });
        SetDeviceNoticeSink(&window.NoticeSink());
        for (int i = 0; i < 3; ++i) {
            DeviceInfo present = Record(i);
            present.action = DEVICE_ACTION_PRESENT;
            window.OnDeviceNotice(NoticeText(present));
        }
        // Selected as display 3 then display 1; the stored members come out as display 1 then
        // display 3.
        SelectRows(window, {"LTSIM0000003", "LTSIM0000001"});
        CModalDialog::SetNextAnswer([](QDialog& dialog) {
            auto* wizard = qobject_cast<CCascadeWizardDlg*>(&dialog);
            // -1 when the dialog is not the wizard or does not hold exactly the two selected
            // displays.
            if (wizard == nullptr || wizard->Devices().size() != 2) {
                return -1;
            }
            // Clicks through the three steps, waiting for each step's requests before the next
            // click.
            for (const char* button : {"identifyNextButton", "arrangeNextButton", "finishButton"}) {
                wizard->findChild<QPushButton*>(button)->click();
                if (!WaitForRequests(*wizard)) {
                    return -1;
                }
            }
            return wizard->result();
        });
        window.OnCascade();
        QCOMPARE(CMessageBox::TakeShown().size(), 0);

        const auto groups = CGroupStore::LoadGroups();
        QCOMPARE(groups.size(), 1u);
        const GroupItem& cascade = groups.begin()->second;
        QCOMPARE(cascade.devices.size(), 2u);
        QCOMPARE(cascade.devices[0].sn, m_displays[0].serial);
        QCOMPARE(cascade.devices[1].sn, m_displays[2].serial);
        // The two members' rows make way for the cascade row, and only display 2 keeps a row of
        // its own.
        QCOMPARE(Rows(window),
                 QStringList({"Lumatile 2|" + Text(m_records[1].model) + "|LTSIM0000002",
                              "Cascade 1|Cascade|" + Text(cascade.sn)}));
        // Display 3 is the second member, so its offset is one panel width.
        QCOMPARE(OffsetX(2), Width());
        window.done(0);
    }

    // Three stored groups: the new cascade is the fourth. Its displays cannot
    // make another one: the second wizard's finish is refused and stores
    // nothing.
    void cascadeNamesCountTheStoredGroups()
    {
        StoreGroup("G1", DEVICE_TYPE_GROUP, {2});
        StoreGroup("G2", DEVICE_TYPE_GROUP, {});
        // Two groups without members still count toward the name, which makes the new cascade
        // "Cascade 4".
        StoreGroup("G3", DEVICE_TYPE_GROUP, {});
        CCascadeWizardDlg first(Table({0, 0}));
        RunToLastStep(first);
        Click(first, "finishButton");
        QVERIFY(WaitForRequests(first));
        QCOMPARE(m_recorder.notices.back().name, std::string("Cascade 4"));

        // The same two displays again; the finish is refused because display 1 already belongs to
        // the first cascade.
        CCascadeWizardDlg second(Table({0, 0}));
        RunToLastStep(second);
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        Click(second, "finishButton");
        QVERIFY(WaitForRequests(second));
        const auto shown = CMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, "The cascade was not saved: the display " +
                                    Text(m_displays[0].serial) +
                                    " is a member of the cascade \"Cascade 4\" already.");
        // The refused finish sends no notice and stores nothing, and the store keeps its four
        // groups.
        QCOMPARE(m_recorder.notices.size(), 1u);
        QVERIFY(second.isVisible());
        second.reject();
        QCOMPARE(CGroupStore::LoadGroups().size(), 4u);
    }

    // Closed on its last step, the wizard stores nothing; the displays keep
    // their cascade settings.
    void closingOnTheLastStepStoresNothing()
    {
        CCascadeWizardDlg wizard(Table({0, 0}));
        RunToLastStep(wizard);
        wizard.close();
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        QVERIFY(CGroupStore::LoadGroups().empty());
        QCOMPARE(m_recorder.notices.size(), 0u);
        // Closing stores nothing, and display 2 keeps the slice-1 offset and HDMI input that the
        // arrange step gave it.
        QCOMPARE(OffsetX(1), Width());
        QCOMPARE(State(1)["inputmode"].asString(), std::string("hdmi"));
    }

    // Two tiles at the same place both stay members, in slot order.
    void tilesAtTheSamePlaceKeepSlotOrder()
    {
        CCascadeWizardDlg wizard(Table({0, 0, 0}));
        // The wizard is shown first so tile1's position is laid out before it is read;
        // RunToLastStep shows it again.
        const int firstLeft = [&] {
            wizard.show();
            return wizard.findChild<QWidget*>("tile1")->x();
        }();
        RunToLastStep(wizard, 3, firstLeft);
        QCOMPARE(wizard.findChild<QLabel*>("tileSerial3")->x(),
                 wizard.findChild<QLabel*>("tileSerial1")->x());
        // On equal positions the slot order decides: tile 3, dropped on tile 1's spot, comes after
        // tile 1 and before tile 2.
        QCOMPARE(wizard.Cascade().devices.size(), 3u);
        const std::vector<std::string> expected{m_displays[0].serial, m_displays[2].serial,
                                                m_displays[1].serial};
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(wizard.Cascade().devices[i].sn, expected[i]);
        }
        QCOMPARE(OffsetX(0), 0);
        QCOMPARE(OffsetX(2), Width());
        QCOMPARE(OffsetX(1), 2 * Width());
    }

    // A display that does not accept its settings is listed on the last
    // step; Back and Next send them again.
    void unansweredDisplaysAreListedAndRetried()
    {
        CCascadeWizardDlg wizard(Table({0, 0, 0}));
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        Click(wizard, "identifyNextButton");
        // Set after the first Next, so only the arrange step is refused.
        SetFaults(1, R"({"status_500":true})");
        Click(wizard, "arrangeNextButton");
        QCOMPARE(wizard.Unanswered(), QStringList({"Lumatile 2 (LTSIM0000002)"}));
        auto* label = wizard.findChild<QLabel*>("unansweredLabel");
        QVERIFY(label->isVisible());
        QVERIFY(label->text().contains("Lumatile 2 (LTSIM0000002)"));
        // Refused requests leave display 2 at offset 0.
        QCOMPARE(OffsetX(1), 0);

        SetFaults(1, "{}");
        // Back and then Next send the arrange step again, and now display 2 takes it.
        Click(wizard, "backButton");
        QCOMPARE(wizard.Step(), 1);
        Click(wizard, "arrangeNextButton");
        QCOMPARE(wizard.Unanswered(), QStringList());
        QVERIFY(!label->isVisible());
        QCOMPARE(OffsetX(1), Width());
        QCOMPARE(State(1)["inputmode"].asString(), std::string("hdmi"));

        // The user may finish with displays listed, too.
        SetFaults(2, R"({"status_500":true})");
        Click(wizard, "backButton");
        Click(wizard, "arrangeNextButton");
        QCOMPARE(wizard.Unanswered(), QStringList({"Lumatile 3 (LTSIM0000003)"}));
        Click(wizard, "finishButton");
        QVERIFY(WaitForRequests(wizard));
        // Finishing with a display still listed stores all three members.
        QCOMPARE(CGroupStore::LoadGroups().begin()->second.devices.size(), 3u);
    }

    void wizardListsEveryRefusedSetting_data()
    {
        QTest::addColumn<QString>("path");
        // The step where the refusal is expected to be listed: 1 for the first Next, 2 for the
        // second.
        QTest::addColumn<int>("step");
        QTest::newRow("input mode, first Next") << "/api/inputmode" << 1;
        QTest::newRow("identity text, first Next") << "/api/program/$SYS$TEST_MODE.vsn" << 1;
        QTest::newRow("brightness") << "/api/brightness" << 2;
        QTest::newRow("colour temperature") << "/api/colortemp" << 2;
        QTest::newRow("saving them") << "/api/savebrightnessandcolortemp" << 2;
    }

    // One refused request is enough for the display to be listed on the step
    // that "Next" leads to.
    void wizardListsEveryRefusedSetting()
    {
        QFETCH(QString, path);
        QFETCH(int, step);
        CCascadeWizardDlg wizard(Table({0, 0}));
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        Json::Value refused;
        // A list with one path, so only that request is answered with 500.
        refused["status_500"].append(path.toStdString());
        const std::string faults = CGlobalUtils::ToJsonText(refused);
        // Step-1 paths are refused from the start; step-2 paths are refused only after a clean
        // first step.
        if (step == 1) {
            SetFaults(1, faults);
        }
        Click(wizard, "identifyNextButton");
        if (step == 2) {
            QVERIFY(wizard.Unanswered().isEmpty());
            SetFaults(1, faults);
            Click(wizard, "arrangeNextButton");
        }
        QCOMPARE(wizard.Step(), step);
        QCOMPARE(wizard.Unanswered(), QStringList({"Lumatile 2 (LTSIM0000002)"}));
        auto* label = wizard.findChild<QLabel*>("unansweredLabel");
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QString("These Lumatiles did not take their settings: Lumatile 2 "
                                        "(LTSIM0000002). Check their connection, then press Back "
                                        "and Next to send their settings again."));
        // The refused path was requested, whichever method it uses.
        QVERIFY(Requests(1).contains("PUT " + path) || Requests(1).contains("POST " + path));
    }

    // Cancel during the first "Next" while one display answers slowly: that
    // display gets no request after the one under way, the wizard stays on
    // its step and says how far it came, and Next sends the step again.
    void cancelInTheMiddleOfAWizardStep()
    {
        // Display 2 answers each request after 1 s, so it is still on its first request when
        // Cancel comes.
        SetFaults(1, R"({"http_delay_ms":1000})");
        CCascadeWizardDlg wizard(Table({0, 0}));
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QTest::mouseClick(wizard.findChild<QPushButton*>("identifyNextButton"), Qt::LeftButton);
        const QStringList identify{"PUT /api/inputmode", "PUT /api/sendingcard",
                                   "POST /api/program/$SYS$TEST_MODE.vsn"};
        QTRY_COMPARE(Requests(0), identify);
        // The fast display's outcome has come back to the wizard.
        QTRY_COMPARE(wizard.findChild<QProgressBar*>("requestProgressBar")->value(), 1);
        // The step is still running when Cancel is pressed.
        QVERIFY(wizard.StepRunning());
        auto* next = wizard.findChild<QPushButton*>("identifyNextButton");
        // The Next button's parent is busy while the step runs.
        QVERIFY(IsBusy(next->parentWidget()));
        QTest::mouseClick(wizard.findChild<QPushButton*>("requestCancelButton"), Qt::LeftButton);
        // Released at once, while the slow display's request is still under way.
        QVERIFY(!wizard.StepRunning());
        QVERIFY(!IsBusy(next->parentWidget()));

        // The sequence stops after the request under way; a later one would
        // show a second after it.
        QTRY_COMPARE_WITH_TIMEOUT(Requests(1), QStringList({"PUT /api/inputmode"}), 5000);
        // Longer than the 1 s delay plus the 5 ms pause, so a second request would be in the
        // journal by now.
        QTest::qWait(1500);
        QCOMPARE(Requests(1), QStringList({"PUT /api/inputmode"}));
        // Cancel keeps the wizard on step 0, and the label names who got the whole step and who
        // did not.
        QCOMPARE(wizard.Step(), 0);
        auto* label = wizard.findChild<QLabel*>("unansweredLabel");
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(),
                 QString("Cancelled. These Lumatiles had all of this step's settings sent: "
                         "Lumatile 1 (LTSIM0000001). These did not: Lumatile 2 (LTSIM0000002). "
                         "Press Next to send them again."));

        SetFaults(1, "{}");
        ClearJournals();
        // Next sends the whole first step to both displays again.
        Click(wizard, "identifyNextButton");
        QCOMPARE(wizard.Step(), 1);
        QVERIFY(!label->isVisible());
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(Requests(i), identify);
        }
    }

    void closingTheWizardStopsIt_data()
    {
        QTest::addColumn<bool>("arrange");
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape during the first step") << false << true;
        QTest::newRow("Close during the second step") << true << false;
    }

    // The wizard closed while a slow display takes its step: nothing of the
    // step that had not started is sent, every display that got some of it
    // has its content offset set back to 0, 0, the message says so, and the
    // display's next request waits only for the call under way.
    void closingTheWizardStopsIt()
    {
        QFETCH(bool, arrange);
        QFETCH(bool, escape);
        // In a unique_ptr, so the wizard can be destroyed before the follow-up requests.
        auto wizard = std::make_unique<CCascadeWizardDlg>(Table({0, 0}));
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard.get()));
        if (arrange) {
            Click(*wizard, "identifyNextButton");
            QCOMPARE(wizard->Step(), 1);
            ClearJournals();
        }
        // The close comes after each display's first call, in the pause
        // before the next one.
        CCascadeWizardDlg::SetRequestPause(std::chrono::milliseconds(2000));
        const auto restore =
            qScopeGuard([] { CCascadeWizardDlg::SetRequestPause(std::chrono::milliseconds(5)); });
        // Display 2's first call takes 1 s, so the close comes during the 2 s pause after it.
        SetFaults(1, R"({"http_delay_ms":1000})");
        QTest::mouseClick(
            wizard->findChild<QPushButton*>(arrange ? "arrangeNextButton" : "identifyNextButton"),
            Qt::LeftButton);
        // Each step starts with one call.
        const QStringList first{arrange ? "PUT /api/sendingcard" : "PUT /api/inputmode"};
        QTRY_COMPARE_WITH_TIMEOUT(Requests(1), first, 10000);
        QCOMPARE(Requests(0), first);
        QVERIFY(wizard->StepRunning());

        // Answers the box that reports the close.
        CMessageBox::SetNextAnswer(QMessageBox::Ok);
        if (escape) {
            QTest::keyClick(wizard.get(), Qt::Key_Escape);
        } else {
            wizard->close();
        }
        QVERIFY(!wizard->isVisible());
        QStringList shown;
        for (const CMessageBox::Shown& box : CMessageBox::TakeShown()) {
            shown << box.caption + ": " + box.text;
        }
        QCOMPARE(shown, QStringList({"Cascade Wizard: The cascade wizard was closed before the "
                                     "cascade was stored. These Lumatiles are set back to content "
                                     "offset 0, 0: Lumatile 1 (LTSIM0000001), Lumatile 2 "
                                     "(LTSIM0000002)."}));
        wizard.reset();

        // What a panel of either display asks next.
        QObject panel;
        // Parented to the QObject, so it is deleted with it at the end of the test.
        auto* requests = new CDeviceRequests(&panel);
        for (int i = 0; i < 2; ++i) {
            // Asks each display for its input mode, with no sink.
            requests->Run(Record(i), nullptr,
                          [](CTerminalInterface& terminal) { terminal.GetInputMode(); });
        }
        QVERIFY(WaitForRequests(panel));
        for (int i = 0; i < 2; ++i) {
            // After the first call, each display got only the offset reset, then the new GET; the
            // rest of the step was never sent.
            QCOMPARE(Requests(i),
                     first + QStringList({"PUT /api/sendingcard", "GET /api/inputmode.json"}));
            QCOMPARE(OffsetX(i), 0);
        }
        // Closing stored no group.
        QVERIFY(CGroupStore::LoadGroups().empty());
    }
};

// Creates the application object and runs every test slot of GroupLabTest.
QTEST_MAIN(GroupLabTest)
#include "GroupLabTest.moc"
