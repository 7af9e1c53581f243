#include "gui/common/DeviceRequests.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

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
    // widget stays disabled until the last, and one that was disabled
    // before stays so.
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
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->property("busy").toInt(), 3);
        QCOMPARE(button->cursor().shape(), Qt::BusyCursor);
        QVERIFY(requests->IsBusy());
        QTest::qWait(50);
        QVERIFY(applied.empty());
        gate.Open();
        QTRY_COMPARE(applied, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(onUiThread, std::vector<bool>(5, true));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->property("busy").toInt(), 0);
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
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

    // Cancel skips what has not started: neither the work nor the result of
    // those requests runs, their widgets are released, and a later request
    // runs as usual.
    void cancelSkipsRequestsNotStartedYet()
    {
        QWidget dialog;
        auto* button = new QPushButton("Send", &dialog);
        auto* requests = new CDeviceRequests(&dialog);
        QSignalSpy idle(requests, &CDeviceRequests::idle);
        Gate gate;
        std::atomic<bool> started{false};
        std::atomic<int> worked{0};
        std::vector<int> applied;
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
                [&](int i) { applied.push_back(i); });
        }
        // The first runs; the other two wait behind it.
        QTRY_VERIFY(started.load());
        requests->Cancel();
        gate.Open();
        QTRY_COMPARE(idle.count(), 1);
        QCOMPARE(worked.load(), 1);
        QCOMPARE(applied, std::vector<int>{0});
        QVERIFY(button->isEnabled());

        requests->Run(
            device, button, [&](CTerminalInterface&) { return 7; },
            [&](int i) { applied.push_back(i); });
        QTRY_COMPARE(idle.count(), 2);
        QCOMPARE(applied, (std::vector<int>{0, 7}));
    }
};

QTEST_MAIN(DeviceRequestsTest)
#include "DeviceRequestsTest.moc"
