// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// Runs inside the lab (scripts/lab --displays 2), offscreen: the main window
// fed by real discovery cycles, while one display's page claims to be a group.
#include "core/discovery/DeviceDiscover.h"
#include "core/discovery/DeviceNotice.h"
#include "gui/main/LumadeskDlg.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/lab/LabDisplays.h"
#include "tests/lab/WindowNotices.h"

#include <QTest>

// Qt test object run by QTEST_MAIN; its one slot drives the real main window offscreen through
// three discovery cycles against the lab simulator.
class HostilePageWindowLabTest : public QObject
{
    Q_OBJECT

private slots:
    void displayClaimingAGroupGetsAnOrdinaryRowAndThePanelStays()
    {
        const std::vector<LabDisplay> displays = LabDisplays();
        QVERIFY(displays.size() >= 2);
        const LabDisplay& claiming = displays[0];
        // The first display's first address gets the group claim; the guard restores an empty
        // fault set even when a QVERIFY below returns early.
        QVERIFY(SetSimFaults(claiming.addresses.front(), R"({"claim_group":true})"));
        auto clearFaults = qScopeGuard([&] { SetSimFaults(claiming.addresses.front(), "{}"); });

        CLumadeskDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowNotices sink(window);
        SetDeviceNoticeSink(&sink);
        // Declared after the window and the sink, this guard runs first on exit, so the sink is
        // unhooked before either is destroyed.
        auto clearSink = qScopeGuard([] { SetDeviceNoticeSink(nullptr); });

        DiscoveryTimings timings;
        // All three DiscoverOnce calls below use these timings: a 400 ms reply window and no pause
        // between cycles.
        timings.replyWindow = std::chrono::milliseconds(400);
        timings.cyclePause = std::chrono::milliseconds(0);
        DeviceDiscover discover(timings);
        discover.DiscoverOnce();
        // Despite its claim, the display must appear exactly once, keyed by serial, with the
        // display type.
        QCOMPARE(window.Items().count(claiming.serial), size_t{1});
        QCOMPARE(window.Items().at(claiming.serial).type, int32_t{DEVICE_TYPE_DISPLAY});
        QTreeWidgetItem* row = RowOf(window, QString::fromStdString(claiming.serial));
        QVERIFY(row != nullptr);

        QTreeWidget* list = DeviceList(window);
        // visualItemRect is in viewport coordinates, so the click lands on the row's center; it
        // must open the device panel.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(row).center());
        QCOMPARE(VisiblePanel(window), QStringLiteral("devicePanel"));
        const int chosen = window.SelectedRow();

        // Every later cycle reports the display again: the window stays put.
        for (int cycle = 0; cycle < 2; ++cycle) {
            discover.DiscoverOnce();
            QCOMPARE(VisiblePanel(window), QStringLiteral("devicePanel"));
            QCOMPARE(window.SelectedRow(), chosen);
            // One row per lab display: the group claim adds no extra row.
            QCOMPARE(Rows(window).size(), qsizetype(displays.size()));
            QCOMPARE(window.Items().at(claiming.serial).type, int32_t{DEVICE_TYPE_DISPLAY});
        }
    }
};

QTEST_MAIN(HostilePageWindowLabTest)
#include "HostilePageWindowLabTest.moc"
