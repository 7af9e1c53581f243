// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/UserFolders.h"
#include "core/device/GroupStore.h"
#include "core/net/RequestQueue.h"
#include "gui/common/ModalDialog.h"
#include "gui/config/DeviceConfigDlg.h"
#include "gui/config/GroupConfigDlg.h"
#include "gui/main/LumadeskDlg.h"
#include "tests/gui/GuiTestSupport.h"

#include <QActionGroup>
#include <QDeadlineTimer>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Tests the main window CLumadeskDlg: its title, keys, menus and toolbar, and above all how device
// notices build, update and remove rows in the device list. Notices are JSON texts made by
// NoticeText. They arrive either through OnDeviceNotice on the UI thread or through NoticeSink
// from another thread, where the sender can wait until the window handles them. Expected rows are
// written as name|model|sn, and serial numbers come from column 2. SetRefreshQueue swaps in a
// recorder, so tests can see which entries are queued for a refresh and with which arguments. init
// deletes the devices folder, so only groups a test saves itself through CGroupStore show up as
// rows.
GroupItem StoredGroup(const std::string& sn, const std::string& name,
                      std::initializer_list<const char*> memberSns)
{
    GroupItem group;
    group.sn = sn;
    group.name = name;
    group.type = DEVICE_TYPE_GROUP;
    group.model = "Group";
    for (const char* memberSn : memberSns) {
        DeviceItem member;
        member.sn = memberSn;
        group.devices.push_back(member);
    }
    return group;
}

// Builds a group record with the given action. Tests use NONE to list a group and LOST to dissolve
// it.
DeviceInfo GroupNotice(const std::string& sn, const std::string& name, int action)
{
    DeviceInfo record;
    record.sn = sn;
    record.name = name;
    record.model = "Group";
    record.type = DEVICE_TYPE_GROUP;
    record.action = action;
    return record;
}

// Takes the record by value, so the caller's record keeps its own action. The heartbeat count of 3
// matches what the stale check needs to drop a row.
DeviceInfo Lost(DeviceInfo record)
{
    record.action = DEVICE_ACTION_LOST;
    record.missingHeartBeatCount = 3;
    return record;
}

// QIcon has no value equality, so icons are compared by rendering both at 16x16.
QImage IconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

QStringList SelectedSns(CLumadeskDlg& dialog)
{
    QStringList sns;
    for (const QTreeWidgetItem* row : DeviceList(dialog)->selectedItems()) {
        sns << row->text(2);
    }
    return sns;
}

// One recorded refresh request. item is a pointer so tests can check that it points into
// dialog.Items().
struct RefreshCall
{
    DeviceItem* item;
    int mask;
    int delayMs;
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Without this, a group saved by an earlier test would appear as an extra row in later tests
    // that expect none.
    void init() { std::filesystem::remove_all(CUserFolders::DevicesFolder()); }
    // The panels' reads ran on the request workers; end them as the app does,
    // while the TLS library can still free what each of them holds.
    void cleanupTestCase() { DeviceRequestQueue::Instance().Shutdown(); }

    void titleShowsVersion()
    {
        CLumadeskDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvane Lumatile v2.1"));
    }

    void enterAndEscDoNotCloseButCloseDoes()
    {
        CLumadeskDlg dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // On a plain QDialog, Escape rejects and Enter presses the default button, which would
        // close the window. Here each key must leave it open.
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
            QVERIFY2(dialog.isVisible(), qPrintable(QString::number(key)));
        }
        QCOMPARE(finished.count(), 0);
        // close() returns true once the close is accepted, and finished fires exactly once.
        QVERIFY(dialog.close());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void menuAndToolBarOfferTheCommands()
    {
        CLumadeskDlg dialog;
        struct Item
        {
            QString menu;
            QString text;
            bool enabled;
        };
        // Listed in menu-bar order and then in each menu's own order, and every entry is enabled.
        const std::vector<Item> expected = {
            {"&Device", "Refresh Now", true}, {"&Device", "&Group", true},
            {"&Device", "&Cascade", true},    {"&Program", "Program Management", true},
            {"Settings", "Language", true},   {"&Tools", "Create Network Setting USB Drive", true},
            {"&Help", "User Manual", true},   {"&Help", "Check Update", true},
            {"&Help", "About", true},
        };
        std::vector<Item> actual;
        for (QAction* menu : dialog.findChild<QMenuBar*>("menuBar")->actions()) {
            for (QAction* item : menu->menu()->actions()) {
                actual.push_back({menu->text(), item->text(), item->isEnabled()});
            }
        }
        QCOMPARE(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(actual[i].menu, expected[i].menu);
            QCOMPARE(actual[i].text, expected[i].text);
            QCOMPARE(actual[i].enabled, expected[i].enabled);
        }

        // The two commands open their dialogs modally.
        QStringList opened;
        for (const char* action : {"programManagementAction", "networkDriveAction"}) {
            // The next modal dialog goes to this callback instead of waiting for a user. Its
            // object name tells which dialog the action opened.
            CModalDialog::SetNextAnswer([&opened](QDialog& shown) {
                opened << shown.objectName();
                return int(QDialog::Rejected);
            });
            dialog.findChild<QAction*>(action)->trigger();
        }
        QCOMPARE(opened, QStringList({"programListDialog", "networkResetDrive"}));

        // The only language is shown checked and stays so.
        auto* english = dialog.findChild<QAction*>("englishAction");
        QCOMPARE(english->text(), QStringLiteral("English (en_US)"));
        QVERIFY(english->isChecked());
        // trigger() toggles a checkable action, so the action staying checked shows that the
        // window keeps its only language selected.
        english->trigger();
        QVERIFY(english->isChecked());

        QStringList tips;
        auto* toolBar = dialog.findChild<QToolBar*>("toolBar");
        for (QAction* button : toolBar->actions()) {
            tips << button->toolTip();
            // A 20x20 pixmap that is not null shows the button has an icon. The tooltip names any
            // button that fails.
            QVERIFY2(!button->icon().pixmap(QSize(20, 20)).isNull(), qPrintable(button->toolTip()));
        }
        QCOMPARE(tips, QStringList(
                           {"Make a Device Group", "Launch Cascade Wizard", "Program Management"}));
        QCOMPARE(toolBar->actions().at(0), dialog.findChild<QAction*>("makeGroupAction"));
        QCOMPARE(toolBar->actions().at(1), dialog.findChild<QAction*>("cascadeAction"));
        QCOMPARE(toolBar->actions().at(2), dialog.findChild<QAction*>("programManagementAction"));
    }

    void noticesAddUpdateAndRemoveRows()
    {
        CLumadeskDlg dialog;
        std::vector<RefreshCall> refreshes;
        dialog.SetRefreshQueue([&](DeviceItem& item, int mask, int delayMs) {
            refreshes.push_back({&item, mask, delayMs});
        });

        dialog.OnDeviceNotice(NoticeText(PresentDisplay("A1", "Lobby")));
        QCOMPARE(Rows(dialog), QStringList({"Lobby|Lumatile1.9|A1"}));
        QCOMPARE(IconImage(RowOf(dialog, "A1")->icon(0)), IconImage(QIcon(":/icons/display.svg")));
        QCOMPARE(refreshes.size(), 1u);
        QCOMPARE(refreshes[0].item, &dialog.Items().at("A1"));
        // These are the exact mask and the 200 ms delay used for a newly listed display.
        QCOMPARE(refreshes[0].mask, 0x8fff);
        QCOMPARE(refreshes[0].delayMs, 200);

        // The same display again: one row that follows the latest notice.
        dialog.OnDeviceNotice(NoticeText(PresentDisplay("A1", "Foyer", "Lumatile2.5")));
        dialog.OnDeviceNotice(NoticeText(PresentDisplay("B2", "Hall")));
        QCOMPARE(Rows(dialog), QStringList({"Foyer|Lumatile2.5|A1", "Hall|Lumatile1.9|B2"}));
        // The second A1 notice queued nothing, because only a display's first listing asks for a
        // refresh.
        QCOMPARE(refreshes.size(), 2u);
        QCOMPARE(refreshes[1].item, &dialog.Items().at("B2"));

        dialog.OnDeviceNotice(NoticeText(Lost(PresentDisplay("A1", "Foyer"))));
        QCOMPARE(Rows(dialog), QStringList({"Hall|Lumatile1.9|B2"}));
        // Entries outlive their rows, so references to them stay valid.
        QCOMPARE(&dialog.Items().at("A1"), refreshes[0].item);
        // The lost notice still updates the entry; only its row goes.
        QCOMPARE(dialog.Items().at("A1").action, int(DEVICE_ACTION_LOST));

        // A lost notice for a serial that was never listed changes nothing.
        dialog.OnDeviceNotice(NoticeText(Lost(PresentDisplay("Z9", "Never listed"))));
        QCOMPARE(Rows(dialog), QStringList({"Hall|Lumatile1.9|B2"}));

        const size_t items = dialog.Items().size();
        // Text that is not a JSON object with a non-empty string sn is dropped. It changes no row,
        // no entry count and queues no refresh.
        for (const char* invalid :
             {"", "not json", "{}", "{\"sn\":\"\"}", "{\"sn\":5}", "[\"sn\"]", "null"}) {
            dialog.OnDeviceNotice(invalid);
            QVERIFY2(Rows(dialog) == QStringList({"Hall|Lumatile1.9|B2"}), invalid);
        }
        QCOMPARE(dialog.Items().size(), items);
        QCOMPARE(refreshes.size(), 2u);
    }

    void groupAndCascadeRowsGetTheirIconsAndNoRefresh()
    {
        CLumadeskDlg dialog;
        int refreshes = 0;
        dialog.SetRefreshQueue([&](DeviceItem&, int, int) { ++refreshes; });

        // A cascade is a group notice with its type and model changed.
        DeviceInfo cascade = GroupNotice("C20200504_1", "Wall", DEVICE_ACTION_NONE);
        cascade.type = DEVICE_TYPE_CASCADE;
        cascade.model = "Cascade";
        dialog.OnDeviceNotice(NoticeText(GroupNotice("G1", "Hall", DEVICE_ACTION_NONE)));
        dialog.OnDeviceNotice(NoticeText(cascade));
        QCOMPARE(Rows(dialog), QStringList({"Hall|Group|G1", "Wall|Cascade|C20200504_1"}));
        QCOMPARE(IconImage(RowOf(dialog, "G1")->icon(0)), IconImage(QIcon(":/icons/group.svg")));
        QCOMPARE(IconImage(RowOf(dialog, "C20200504_1")->icon(0)),
                 IconImage(QIcon(":/icons/cascade.svg")));
        QVERIFY(!IconImage(QIcon(":/icons/group.svg")).isNull());
        QVERIFY(IconImage(QIcon(":/icons/group.svg")) != IconImage(QIcon(":/icons/cascade.svg")));
        // Group and cascade rows are never queued for a refresh.
        QCOMPARE(refreshes, 0);
    }

    void activationShowsThePanelOfTheRow()
    {
        CLumadeskDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.OnDeviceNotice(NoticeText(PresentDisplay("A1", "Lobby")));
        dialog.OnDeviceNotice(NoticeText(PresentDisplay("B2", "Hall")));
        dialog.OnDeviceNotice(NoticeText(GroupNotice("G1", "Both", DEVICE_ACTION_NONE)));
        // No row has been activated yet, so the start panel shows.
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("startPanel"));
        auto* devicePanel = dialog.findChild<CDeviceConfigDlg*>("devicePanel");
        auto* groupPanel = dialog.findChild<CGroupConfigDlg*>("groupPanel");

        Click(dialog, "B2");
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("devicePanel"));
        QCOMPARE(devicePanel->Device(), &dialog.Items().at("B2"));
        // SelectedRow is the list index of the active row: B2 is the second row, so 1.
        QCOMPARE(dialog.SelectedRow(), 1);

        Click(dialog, "G1");
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("groupPanel"));
        QCOMPARE(groupPanel->GroupSn(), std::string("G1"));
        QCOMPARE(dialog.SelectedRow(), 2);

        // Choosing several rows for a group leaves the panel alone.
        Click(dialog, "A1", Qt::ControlModifier);
        // Ctrl adds A1 to the selection, so two rows are selected while G1 stays the active row.
        QCOMPARE(SelectedSns(dialog).size(), 2);
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("groupPanel"));
        QCOMPARE(dialog.SelectedRow(), 2);

        // Empty space keeps the active row selected, with either button.
        QTreeWidget* list = DeviceList(dialog);
        // A point 5 px above the viewport's bottom lies below the three rows, which the next line
        // checks.
        const QPoint empty(10, list->viewport()->height() - 5);
        QVERIFY(!list->indexAt(empty).isValid());
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            QTest::mouseClick(list->viewport(), button, Qt::NoModifier, empty);
            QCOMPARE(SelectedSns(dialog), QStringList({"G1"}));
            QCOMPARE(list->currentItem(), RowOf(dialog, "G1"));
        }

        // Enter activates the current row.
        list->setFocus();
        list->setCurrentItem(RowOf(dialog, "A1"));
        // Return on the list activates the current row, and it does not close the window the way a
        // dialog's default button would.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("devicePanel"));
        QCOMPARE(devicePanel->Device(), &dialog.Items().at("A1"));
        QVERIFY(dialog.isVisible());
    }

    void losingTheActiveRowShowsTheStartPanel()
    {
        CLumadeskDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const char* sn : {"A1", "B2", "C3"}) {
            dialog.OnDeviceNotice(NoticeText(PresentDisplay(sn, sn)));
        }
        Click(dialog, "C3");
        QCOMPARE(dialog.SelectedRow(), 2);

        // A row above the active one goes: the active row stays active.
        dialog.OnDeviceNotice(NoticeText(Lost(PresentDisplay("A1", "A1"))));
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("devicePanel"));
        // Removing A1 shifts C3 from index 2 to 1, and the active index follows it.
        QCOMPARE(dialog.SelectedRow(), 1);
        QCOMPARE(DeviceList(dialog)->topLevelItem(dialog.SelectedRow())->text(2),
                 QStringLiteral("C3"));

        dialog.OnDeviceNotice(NoticeText(Lost(PresentDisplay("C3", "C3"))));
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("startPanel"));
        // -1 means no row is active.
        QCOMPARE(dialog.SelectedRow(), -1);
        QCOMPARE(Rows(dialog), QStringList({"B2|Lumatile1.9|B2"}));
    }

    // Discovery hands a cycle's notices over in batches, handled in one turn
    // of the event loop: each notice still acts in its order on the right row.
    void aBatchOfNoticesKeepsEveryRowInOrderAndTheActiveRow()
    {
        CLumadeskDlg dialog;
        int refreshes = 0;
        dialog.SetRefreshQueue([&](DeviceItem&, int, int) { ++refreshes; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const char* sn : {"A1", "B2", "C3", "D4"}) {
            dialog.OnDeviceNotice(NoticeText(PresentDisplay(sn, sn)));
        }
        Click(dialog, "C3");
        QCOMPARE(dialog.SelectedRow(), 2);

        // Rows above the active one go, one of them comes back at the end,
        // a new row comes and goes, another is renamed.
        const std::vector<std::string> batch{
            NoticeText(Lost(PresentDisplay("A1", "A1"))),
            NoticeText(PresentDisplay("E5", "E5")),
            NoticeText(Lost(PresentDisplay("B2", "B2"))),
            NoticeText(PresentDisplay("B2", "B2 again")),
            NoticeText(PresentDisplay("D4", "Renamed")),
            NoticeText(Lost(PresentDisplay("E5", "E5"))),
            NoticeText(PresentDisplay("F6", "F6")),
        };
        std::atomic<bool> handled{false};
        // The batch is sent from another thread, where the call can wait until the window handles
        // it. handled turns true only when the call returns.
        std::thread discovery([&] {
            dialog.NoticeSink().OnDeviceNotices(batch);
            handled = true;
        });
        // A failed wait must not leave the sender blocked: closing releases it.
        const auto join = qScopeGuard([&] {
            // done(0) closes the window, which releases a sender that is still waiting, so the
            // join cannot hang.
            dialog.done(0);
            discovery.join();
        });
        // qWaitFor runs the event loop while it polls, which is what lets the window handle the
        // batch.
        QVERIFY(QTest::qWaitFor([&] { return handled.load(); }, 5000));
        // Traced from A1 B2 C3 D4: A1 goes, E5 comes, B2 goes, B2 comes back at the end, D4 is
        // renamed, E5 goes and F6 comes. That leaves C3, Renamed, B2, F6, with the active C3 now
        // at index 0.
        QCOMPARE(Rows(dialog), QStringList({"C3|Lumatile1.9|C3", "Renamed|Lumatile1.9|D4",
                                            "B2 again|Lumatile1.9|B2", "F6|Lumatile1.9|F6"}));
        QCOMPARE(dialog.SelectedRow(), 0);
        QCOMPARE(SelectedSns(dialog), QStringList({"C3"}));
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("devicePanel"));
        // Each new row once: the first four, E5, B2 back, F6.
        QCOMPARE(refreshes, 7);

        // Later notices reach the rows as they are now.
        dialog.OnDeviceNotice(NoticeText(Lost(PresentDisplay("B2", "B2"))));
        dialog.OnDeviceNotice(NoticeText(PresentDisplay("F6", "Stage")));
        QCOMPARE(Rows(dialog), QStringList({"C3|Lumatile1.9|C3", "Renamed|Lumatile1.9|D4",
                                            "Stage|Lumatile1.9|F6"}));
        Click(dialog, "F6");
        // F6, renamed Stage, is now the third row.
        QCOMPARE(dialog.SelectedRow(), 2);
        QCOMPARE(SelectedSns(dialog), QStringList({"F6"}));
    }

    void membersOfAStoredGroupNeverGetARow()
    {
        // Saved before the window is built, so the group row is there at construction.
        QVERIFY(CGroupStore::SaveGroup(StoredGroup("G1", "Hall", {"A1", "B2"})));
        CLumadeskDlg dialog;
        QCOMPARE(Rows(dialog), QStringList({"Hall|Group|G1"}));

        // Two rounds show that repeated notices for members still add no row; only C3, which is
        // not a member, is listed.
        for (int round = 0; round < 2; ++round) {
            for (const char* sn : {"A1", "B2", "C3"}) {
                dialog.OnDeviceNotice(NoticeText(PresentDisplay(sn, sn)));
            }
        }
        QCOMPARE(Rows(dialog), QStringList({"Hall|Group|G1", "C3|Lumatile1.9|C3"}));
        // The members' records are still kept up to date.
        QCOMPARE(dialog.Items().at("A1").missingHeartBeatCount, 0);
    }

    void dissolvingAGroupBringsItsPresentMembersBack()
    {
        // The members are stored in the order B2, A1, D4.
        QVERIFY(CGroupStore::SaveGroup(StoredGroup("G1", "Hall", {"B2", "A1", "D4"})));
        CLumadeskDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        std::vector<std::string> refreshed;
        dialog.SetRefreshQueue([&](DeviceItem& item, int, int) { refreshed.push_back(item.sn); });
        for (const char* sn : {"C3", "B2", "A1"}) {
            dialog.OnDeviceNotice(NoticeText(PresentDisplay(sn, sn)));
        }
        DeviceInfo absent = PresentDisplay("D4", "D4");
        // D4 is heard with a heartbeat count of 3, so it counts as absent and does not come back
        // when the group goes.
        absent.missingHeartBeatCount = 3;
        dialog.OnDeviceNotice(NoticeText(absent));
        Click(dialog, "C3");
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("devicePanel"));

        // The group leaves the store before its LOST notice arrives, and that notice dissolves the
        // group row.
        QVERIFY(CGroupStore::RemoveGroup("G1"));
        dialog.OnDeviceNotice(NoticeText(GroupNotice("G1", "Hall", DEVICE_ACTION_LOST)));

        // The present members come back after C3 as A1 and then B2, although B2 was stored and
        // heard first.
        QCOMPARE(Rows(dialog),
                 QStringList({"C3|Lumatile1.9|C3", "A1|Lumatile1.9|A1", "B2|Lumatile1.9|B2"}));
        // The dissolve shows the start panel even though the active C3 row remains.
        QCOMPARE(VisiblePanel(dialog), QStringLiteral("startPanel"));
        // C3 was queued at its own notice, and each member that comes back is queued once.
        QCOMPARE(refreshed, (std::vector<std::string>{"C3", "A1", "B2"}));
    }

    void staleRowCheckRemovesASilentRowAfterThreeTicks()
    {
        // An empty group gives a third row, and the stale check must leave it alone.
        QVERIFY(CGroupStore::SaveGroup(StoredGroup("G1", "Hall", {})));
        CLumadeskDlg dialog;
        dialog.OnDeviceNotice(NoticeText(PresentDisplay("A1", "Silent")));
        dialog.OnDeviceNotice(NoticeText(PresentDisplay("B2", "Talking")));

        // A1 hears nothing and goes at the third tick. The B2 notices after the first two ticks
        // keep B2 listed.
        for (int tick = 1; tick <= 3; ++tick) {
            dialog.OnStaleCheck();
            if (tick < 3) {
                // Discovery keeps hearing B2.
                dialog.OnDeviceNotice(NoticeText(PresentDisplay("B2", "Talking")));
                QCOMPARE(Rows(dialog).size(), 3);
            }
        }
        QCOMPARE(Rows(dialog), QStringList({"Hall|Group|G1", "Talking|Lumatile1.9|B2"}));
        QCOMPARE(dialog.Items().at("A1").action, int(DEVICE_ACTION_LOST));
    }

    void staleRowTimerRunsEveryThirtySecondsUnlessShortened()
    {
        CLumadeskDlg dialog;
        auto* timer = dialog.findChild<QTimer*>("staleTimer");
        QVERIFY(timer->isActive());
        // By default the stale check runs every 30000 ms, that is 30 s.
        QCOMPARE(timer->interval(), 30000);

        dialog.OnDeviceNotice(NoticeText(PresentDisplay("A1", "Silent")));
        // At 10 ms the three ticks pass quickly. QTRY polls with the event loop running for up to
        // 5 s.
        dialog.SetStaleCheckInterval(std::chrono::milliseconds(10));
        QTRY_VERIFY_WITH_TIMEOUT(Rows(dialog).isEmpty(), 5000);
    }

    void aClosedWindowReleasesBlockedSendersAndTakesNoNotice()
    {
        CLumadeskDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The adapter type provides WaitingSenders and Close. A dynamic_cast to a reference throws
        // std::bad_cast if the sink is of another type.
        auto& sink = dynamic_cast<CDeviceNoticeAdapter&>(dialog.NoticeSink());

        std::atomic<int> returned{0};
        // The first notice waits because the UI thread runs no event loop. The second is sent only
        // after the first returns.
        std::thread worker([&] {
            sink.OnDeviceNotice(NoticeText(PresentDisplay("A1", "Blocked")));
            ++returned;
            sink.OnDeviceNotice(NoticeText(PresentDisplay("B2", "Late")));
            ++returned;
        });
        // Close releases the worker if a check fails before the window closes, so the join still
        // returns.
        auto join = qScopeGuard([&] {
            sink.Close();
            worker.join();
        });

        // The UI thread closes the window without running its event loop
        // while the worker waits, as at shutdown before it joins the worker.
        QDeadlineTimer deadline(5000);
        // The test yields instead of processing events, so nothing handles the waiting notice.
        // Both waits share one 5 s deadline.
        while (sink.WaitingSenders() == 0 && !deadline.hasExpired()) {
            std::this_thread::yield();
        }
        QCOMPARE(sink.WaitingSenders(), 1);
        // Closing releases the waiting sender, and the later notice returns without waiting.
        dialog.close();
        while (returned < 2 && !deadline.hasExpired()) {
            std::this_thread::yield();
        }
        QCOMPARE(returned.load(), 2);
        // Processing events lets any delivery still queued run. The list stays empty, so neither
        // notice was taken after the close.
        QCoreApplication::processEvents();
        QVERIFY(Rows(dialog).isEmpty());
        // Closing also stops the stale-check timer.
        QVERIFY(!dialog.findChild<QTimer*>("staleTimer")->isActive());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
