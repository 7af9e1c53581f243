// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The end of the application with the real window against a simulated
// display: the last brightness change reaches the display whole, and a
// silent display does not hold the exit. Each row ends the process's display
// work for good (every exchange is given up), so ctest runs each row in a
// process of its own (scripts/lab --displays 1).
#include "core/app/Quit.h"
#include "core/device/Brightness.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/HttpClient.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/DeviceConfigDlg.h"
#include "gui/main/LumadeskDlg.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/lab/LabGuiSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSlider>
#include <QTest>

#include <chrono>

namespace {

// What the simulator's control path says, read with the curl tool: this
// process gives every exchange of its own up at the end.
Json::Value ReadAfterQuit(const LabDisplay& display, const std::string& what)
{
    QProcess curl;
    curl.start("curl", {"-sf", QString::fromStdString(SimControlUrl(display.addresses.front(), what,
                                                                    display.serial))});
    Json::Value value;
    if (curl.waitForFinished(10000)) {
        CGlobalUtils::ParseJson(curl.readAllStandardOutput().toStdString(), value);
    }
    return value;
}

} // namespace

class QuitLabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_displays = LabDisplays();
        QVERIFY2(!m_displays.empty(), "run through scripts/lab --displays 1");
        CHttpClient::GlobalInit();
    }

    void quitKeepsTheLastChange_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<bool>("whole");
        // The change still settles when the window closes.
        QTest::newRow("settling") << "{}" << 60000 << true;
        // The display has answered the set; its save is still to come.
        QTest::newRow("under way") << R"({"http_delay_ms":400})" << 50 << true;
        // The set never ends.
        QTest::newRow("silent") << R"({"http":"hang"})" << 50 << false;
    }

    void quitKeepsTheLastChange()
    {
        QFETCH(QString, faults);
        QFETCH(int, settleMs);
        QFETCH(bool, whole);
        const LabDisplay& display = m_displays.front();
        const std::string& address = display.addresses.front();
        QVERIFY(SimControlPut(address, "faults", "{}", display.serial));
        QVERIFY(SimControlPut(address, "state", R"({"brightness":127})", display.serial));

        DeviceDiscover discovery;
        CLumadeskDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SetDeviceNoticeSink(&window.NoticeSink());
        DeviceInfo present = LabDeviceItem(display);
        present.action = DEVICE_ACTION_PRESENT;
        window.OnDeviceNotice(NoticeText(present));
        Click(window, QString::fromStdString(display.serial));
        QVERIFY(WaitForRequests(window));
        auto* panel = window.findChild<CDeviceConfigDlg*>();
        QVERIFY(panel != nullptr && panel->isVisible());
        auto* slider = Child<QSlider>(*panel, "brightnessSlider");
        QVERIFY(slider->isEnabled());

        QVERIFY(ClearSimJournal(address, display.serial));
        QVERIFY(SimControlPut(address, "faults", faults.toStdString(), display.serial));
        CSliderSettle::SetDelay(std::chrono::milliseconds(settleMs));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        const int sent = PercentToBrightness(slider->value());
        const QString set =
            JournalRequest("PUT", "/api/brightness", QString("{\"brightness\":%1}").arg(sent));
        const QString save = JournalRequest("PUT", "/api/savebrightnessandcolortemp");
        if (settleMs > 1000) {
            QCOMPARE(JournalRequests(display), QStringList());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(JournalRequests(display).contains(set), 5000);
        }

        QElapsedTimer clock;
        clock.start();
        window.close();
        QVERIFY(!window.isVisible());
        FinishDisplayWork(discovery);
        const qint64 exitMs = clock.elapsed();
        SetDeviceNoticeSink(nullptr);

        QVERIFY2(exitMs <= 3000, qPrintable(QString::number(exitMs)));
        if (whole) {
            QCOMPARE(HttpRequests(ReadAfterQuit(display, "journal")), QStringList({set, save}));
            QCOMPARE(ReadAfterQuit(display, "state")["brightness"].asInt(), sent);
        }
    }

private:
    std::vector<LabDisplay> m_displays;
};

QTEST_MAIN(QuitLabTest)
#include "QuitLabTest.moc"
