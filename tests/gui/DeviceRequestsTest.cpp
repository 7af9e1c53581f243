// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/DeviceRequests.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Holds the requests of a test until it opens, as a silent display would.
class Gate
{
public:
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

DeviceInfo TestDisplay(const std::string& sn)
{
    DeviceInfo device;
    device.sn = sn;
    device.ip = "127.0.0.9";
    return device;
}

} // namespace

class DeviceRequestsTest : public QObject
{
    Q_OBJECT

private slots:
    // Results come to the UI thread in the order of the requests; the busy
    // widget stays enabled, greyed with the busy cursor until the last, then
    // looks as before; a disabled one stays disabled.
    void resultsArriveOnTheUiThreadInOrderAndReleaseTheBusyWidget()
    {
        QWidget dialog;
        auto* button = new QPushButton("Apply", &dialog);
        auto* disabled = new QPushButton("Other", &dialog);
        disabled->setEnabled(false);
        auto* requests = new CDeviceRequests(&dialog);
        QSignalSpy idle(requests, &CDeviceRequests::idle);
        Gate gate;
        std::vector<int> applied;
        std::vector<bool> onUiThread;
        const DeviceInfo device = TestDisplay("ORDER1");
        for (int i = 0; i < 5; ++i) {
            requests->Run(
                device, i % 2 == 0 ? static_cast<QWidget*>(button) : disabled,
                [&gate, i](CTerminalInterface& terminal) {
                    if (i == 0) {
                        gate.Wait();
                    }
                    return std::make_pair(i, terminal.Device().sn);
                },
                [&](const std::pair<int, std::string>& result) {
                    applied.push_back(result.second == "ORDER1" ? result.first : -1);
                    onUiThread.push_back(QThread::currentThread() == dialog.thread());
                });
        }
        const auto greyed = [](const QWidget* widget) {
            return widget->palette().color(QPalette::Active, QPalette::ButtonText) ==
                   widget->palette().color(QPalette::Disabled, QPalette::ButtonText);
        };
        QVERIFY(button->isEnabled());
        QCOMPARE(button->property("busy").toInt(), 3);
        QCOMPARE(button->cursor().shape(), Qt::BusyCursor);
        QVERIFY(greyed(button));
        QVERIFY(requests->IsBusy());
        QTest::qWait(50);
        QVERIFY(applied.empty());
        gate.Open();
        QTRY_COMPARE(applied, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(onUiThread, std::vector<bool>(5, true));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->property("busy").toInt(), 0);
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!greyed(button));
        // It inherits its parent's colours again.
        QVERIFY(!button->testAttribute(Qt::WA_SetPalette));
        QVERIFY(!disabled->isEnabled());
        QVERIFY(!requests->IsBusy());
        QCOMPARE(idle.count(), 1);
    }

    // A dialog closed while its request waits for the display goes at once;
    // the request finishes on its worker and its result never reaches the
    // dialog.
    void aDialogDestroyedBeforeItsResultIsNeverTouched()
    {
        Gate gate;
        std::atomic<bool> finished{false};
        bool applied = false;
        auto* dialog = new QDialog;
        auto* label = new QLabel(dialog);
        auto* requests = new CDeviceRequests(dialog);
        requests->Run(
            TestDisplay("GONE1"), label,
            [&](CTerminalInterface&) {
                gate.Wait();
                finished = true;
                return QString("read");
            },
            [&applied, label](const QString& text) {
                applied = true;
                label->setText(text);
            });
        // The gate is still shut: destroying the dialog must not wait for it.
        delete dialog;
        gate.Open();
        QTRY_VERIFY(finished.load());
        QTest::qWait(50);
        QVERIFY(!applied);
    }

    // Cancel while one request hangs and two wait behind it: the widget is
    // released and the adapter idle at once, each request reports whether
    // its work had begun, the waiting ones never run, the hung one's result
    // is dropped, and a later request runs as usual.
    void cancelReleasesAtOnceAndDropsEveryResult()
    {
        QWidget dialog;
        auto* button = new QPushButton("Send", &dialog);
        auto* requests = new CDeviceRequests(&dialog);
        QSignalSpy idle(requests, &CDeviceRequests::idle);
        Gate gate;
        std::atomic<bool> started{false};
        std::atomic<int> worked{0};
        std::vector<int> applied;
        std::vector<std::pair<int, bool>> cancelled;
        const DeviceInfo device = TestDisplay("CANCEL1");
        for (int i = 0; i < 3; ++i) {
            requests->Run(
                device, button,
                [&, i](CTerminalInterface&) {
                    if (i == 0) {
                        started = true;
                        gate.Wait();
                    }
                    ++worked;
                    return i;
                },
                [&](int i) { applied.push_back(i); },
                [&, i](bool begun) { cancelled.emplace_back(i, begun); });
        }
        // The first runs; the other two wait behind it.
        QTRY_VERIFY(started.load());
        requests->Cancel();
        QCOMPARE(idle.count(), 1);
        QVERIFY(!requests->IsBusy());
        QCOMPARE(button->property("busy").toInt(), 0);
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(cancelled, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {2, false}}));

        gate.Open();
        requests->Run(
            device, button, [&](CTerminalInterface&) { return 7; },
            [&](int i) { applied.push_back(i); });
        QTRY_COMPARE(idle.count(), 2);
        QCOMPARE(worked.load(), 1);
        QCOMPARE(applied, std::vector<int>{7});
    }

    // Busy marks belong to the record shown: another record shows its own
    // state at once, the first one's release leaves the widgets alone, and
    // the first record shown again is busy again while its request runs.
    void busyMarksFollowTheRecordShown()
    {
        QWidget panel;
        auto* slider = new QSlider(Qt::Horizontal, &panel);
        auto* requests = new CDeviceRequests(&panel);
        Gate gate;
        const auto guard = qScopeGuard([&gate] { gate.Open(); });
        bool appliedA = false;
        requests->ShowRecord("A");
        requests->Run(
            TestDisplay("RECORDA"), slider, [&gate](CTerminalInterface&) { gate.Wait(); },
            [&appliedA] { appliedA = true; });
        QCOMPARE(slider->property("busy").toInt(), 1);

        requests->ShowRecord("B");
        QCOMPARE(slider->property("busy").toInt(), 0);
        QCOMPARE(slider->cursor().shape(), Qt::ArrowCursor);
        requests->Run(TestDisplay("RECORDB"), slider, [](CTerminalInterface&) {});
        QCOMPARE(slider->property("busy").toInt(), 1);
        QTRY_COMPARE(slider->property("busy").toInt(), 0);

        requests->ShowRecord("A");
        QCOMPARE(slider->property("busy").toInt(), 1);
        requests->ShowRecord("B");
        gate.Open();
        QTRY_VERIFY(appliedA);
        QCOMPARE(slider->property("busy").toInt(), 0);
        requests->ShowRecord("A");
        QCOMPARE(slider->property("busy").toInt(), 0);
    }

    // A busy control keeps the focus and takes no keys, clicks or wheel
    // turns, whether it is busy itself or inside a busy area; Enter does not
    // press a busy default button; Tab still leaves it. Released, it takes
    // input again.
    void aBusyControlKeepsTheFocusAndTakesNoInput()
    {
        QDialog dialog;
        auto* area = new QWidget(&dialog);
        auto* slider = new QSlider(Qt::Horizontal, area);
        slider->setRange(0, 100);
        slider->setValue(50);
        auto* edit = new QLineEdit(&dialog);
        auto* ok = new QPushButton("OK", &dialog);
        ok->setDefault(true);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(area);
        layout->addWidget(edit);
        layout->addWidget(ok);
        int clicks = 0;
        connect(ok, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        auto* requests = new CDeviceRequests(&dialog);
        Gate gate;
        const auto guard = qScopeGuard([&gate] { gate.Open(); });
        requests->Run(TestDisplay("INPUT1"), {area, ok},
                      [&gate](CTerminalInterface&) { gate.Wait(); });
        // Keys go where the user's keys go: to the window, then its focus.
        QWindow* window = dialog.windowHandle();
        slider->setFocus();
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_PageUp);
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(slider->width() - 2, slider->height() / 2));
        QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        QCOMPARE(slider->value(), 50);
        QCOMPARE(QApplication::focusWidget(), slider);

        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClick(window, Qt::Key_Return);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(clicks, 0);
        QVERIFY(dialog.isVisible());

        gate.Open();
        QTRY_VERIFY(!requests->IsBusy());
        slider->setFocus();
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(slider->value(), 51);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }
};

QTEST_MAIN(DeviceRequestsTest)
#include "DeviceRequestsTest.moc"
