// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/SyncDelivery.h"
#include "gui/common/SinkAdapters.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Waits without running the event loop, as the UI thread does while it
// joins a worker at shutdown.
template <typename Condition> bool WaitBlocking(Condition condition)
{
    // Five seconds, the same limit the QTRY checks use.
    QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Only yields and never processes events, so calls queued for this thread stay pending.
        std::this_thread::yield();
    }
    return true;
}

} // namespace

class SyncDeliveryTest : public QObject
{
    Q_OBJECT

private slots:
    void workerNoticeIsHandledOnTheUiThreadBeforeTheSenderReturns()
    {
        QThread* handlerThread = nullptr;
        std::string received;
        bool handledBeforeReturn = false;
        // Only this flag is atomic; the plain variables are read once the flag shows the worker
        // has finished.
        std::atomic<bool> returned{false};
        CDeviceNoticeAdapter adapter([&](const std::string& text) {
            handlerThread = QThread::currentThread();
            received = text;
        });
        std::thread worker([&] {
            const std::string notice = "{\"sn\":\"A1\"}\n";
            adapter.OnDeviceNotice(notice);
            // Computed by the worker right after OnDeviceNotice returns, so it is true only if the
            // handler had already run by then.
            handledBeforeReturn = received == notice;
            returned = true;
        });
        // Close comes before join so that a worker still blocked in a delivery is released if the
        // test fails early, and join does not hang.
        auto join = qScopeGuard([&] {
            adapter.Close();
            worker.join();
        });

        // The polling runs the event loop, which is where the handler runs on this thread.
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
        QCOMPARE(handlerThread, QThread::currentThread());
        QVERIFY(handledBeforeReturn);
    }

    void otherAdaptersForwardTheirArgumentsOnTheUiThread()
    {
        QList<QThread*> threads;
        QStringList calls;
        CDeviceChangedAdapter changed([&](int changes, const std::string& sn) {
            threads << QThread::currentThread();
            // Prints changes in hex, so 0xbe appears as "be".
            calls << QStringLiteral("changed %1 %2").arg(changes, 0, 16).arg(sn.c_str());
        });
        CUploadProgressAdapter progress(
            [&](int index, int count) {
                threads << QThread::currentThread();
                calls << QStringLiteral("file %1/%2").arg(index).arg(count);
            },
            [&](int64_t total, int64_t sent) {
                threads << QThread::currentThread();
                calls << QStringLiteral("bytes %1/%2").arg(sent).arg(total);
            });
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            changed.OnDeviceChanged(0xbe, "A1");
            progress.SetCurrentFile(1, 3);
            // 5000000000 does not fit in an int, so this checks that the 64-bit total arrives
            // whole. The lambda receives it as total and prints sent first, giving "bytes
            // 4096/5000000000".
            progress.ReportProgress(5000000000, 4096);
            returned = true;
        });
        auto join = qScopeGuard([&] {
            changed.Close();
            progress.Close();
            worker.join();
        });

        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
        QCOMPARE(calls, QStringList({"changed be A1", "file 1/3", "bytes 4096/5000000000"}));
        // All three handlers ran on the test's own thread.
        QCOMPARE(threads, QList<QThread*>(3, QThread::currentThread()));
    }

    void closingReleasesAWorkerBlockedInADelivery()
    {
        CSyncDelivery delivery;
        std::atomic<int> handled{0};
        std::atomic<int> result{-1};
        // result stays -1 until Deliver returns, then becomes 1 for true and 0 for false.
        std::thread worker([&] { result = delivery.Deliver([&] { ++handled; }) ? 1 : 0; });
        auto join = qScopeGuard([&] {
            delivery.Close();
            worker.join();
        });

        // The wait skips the event loop, so the queued call cannot run; one waiting sender shows
        // the worker is blocked.
        QVERIFY(WaitBlocking([&] { return delivery.WaitingSenders() == 1; }));
        // Close on the UI thread releases the blocked worker, and its Deliver returns false.
        delivery.Close();
        QVERIFY(WaitBlocking([&] { return result != -1; }));
        QCOMPARE(result.load(), 0);
        QCOMPARE(delivery.WaitingSenders(), 0);

        // The call queued for the UI thread finds the delivery closed.
        QCoreApplication::processEvents();
        // The queued call runs here but does not invoke the callable.
        QCOMPARE(handled.load(), 0);

        // Later senders do not block at all.
        std::thread late([&] { result = delivery.Deliver([&] { ++handled; }) ? 1 : 0; });
        // Returns at once with false and without invoking the callable.
        late.join();
        QCOMPARE(result.load(), 0);
        QCOMPARE(handled.load(), 0);
    }

    void aRunningHandlerKeepsItsSenderWaitingThroughClose()
    {
        CSyncDelivery delivery;
        std::atomic<bool> returned{false};
        // Set inside the handler; it stays true only if the handler never runs.
        bool returnedWhileRunning = true;
        std::thread worker([&] {
            delivery.Deliver([&] {
                // The window closes while it handles the notice.
                delivery.Close();
                // Processes events for up to 200 ms and returns false unless the worker has
                // returned. A false result shows that Close did not release a sender whose handler
                // is still running.
                returnedWhileRunning = QTest::qWaitFor([&] { return returned.load(); }, 200);
            });
            returned = true;
        });
        auto join = qScopeGuard([&] {
            delivery.Close();
            worker.join();
        });

        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
        QVERIFY(!returnedWhileRunning);
    }

    void deliveriesOnTheUiThreadAreDirectAndMayNest()
    {
        CSyncDelivery delivery;
        QStringList order;
        // On the UI thread Deliver runs the callable directly and returns true, so a nested
        // Deliver runs inline, between "outer" and "after".
        QVERIFY(delivery.Deliver([&] {
            order << "outer";
            QVERIFY(delivery.Deliver([&] { order << "inner"; }));
            order << "after";
        }));
        QCOMPARE(order, QStringList({"outer", "inner", "after"}));

        delivery.Close();
        // After Close even direct deliveries are refused and the callable does not run.
        QVERIFY(!delivery.Deliver([&] { order << "late"; }));
        QCOMPARE(order.size(), 3);
    }
};

QTEST_MAIN(SyncDeliveryTest)
#include "SyncDeliveryTest.moc"
