// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/ProgressBarDlg.h"
#include "gui/common/ProgressBarHandler.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Records the hand-over and leaves the reports to the test, which sends them
// from a worker thread as a pool task would.
class RecordingHandler : public CProgressBarHandler
{
public:
    // Keeps the dialog pointer so the test can compare it with the dialog, and logs "window" so
    // the call's order against StartWork can be checked.
    void SetProgressWindow(CProgressBarDlg* window) override
    {
        this->window = window;
        calls << "window";
    }
    // Logs the parameter as text: QVariant("options") gives "start options".
    void StartWork(const QVariant& parameter) override { calls << "start " + parameter.toString(); }

    CProgressBarDlg* window = nullptr;
    QStringList calls;
};

// Sends the reports from another thread and waits until each is shown.
void ReportFromWorker(IProgressSink* sink,
                      std::initializer_list<std::pair<int, std::string>> reports)
{
    // Atomic because the worker writes it while the UI thread polls it.
    std::atomic<bool> done{false};
    // The worker captures the reports and the sink by reference; the scope guard joins it before
    // these locals go out of scope.
    std::thread worker([&] {
        for (const auto& [value, text] : reports) {
            sink->ReportProgress(value, text);
        }
        done = true;
    });
    // Joins even when the check below fails and returns from the function early.
    auto join = qScopeGuard([&] { worker.join(); });
    // Polling runs the event loop, so reports that the worker passes to the UI thread get handled
    // here; a plain join without the event loop would leave them unhandled.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
}

} // namespace

class ProgressBarDlgTest : public QObject
{
    Q_OBJECT

private slots:
    void runsTheWorkAndShowsItsReports()
    {
        QWidget owner;
        RecordingHandler handler;
        // The constructor hands the handler the dialog itself and then calls StartWork with the
        // parameter, in that order; the next two checks depend on both.
        CProgressBarDlg dialog(&owner, &handler, QVariant("options"));
        QCOMPARE(handler.calls, QStringList({"window", "start options"}));
        QCOMPARE(handler.window, &dialog);

        // Looks widgets up by object name, so these names must match the ones the dialog gives its
        // children.
        auto* bar = dialog.findChild<QProgressBar*>("progressBar");
        auto* status = dialog.findChild<QLabel*>("statusLabel");
        auto* percent = dialog.findChild<QLabel*>("percentLabel");
        auto* close = dialog.findChild<QPushButton*>("closeButton");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        // Before any report the status reads "1 of 1" and the percentage "0%".
        QCOMPARE(status->text(), QString("1 of 1"));
        QCOMPARE(percent->text(), QString("0%"));

        dialog.open();
        // The close button stays hidden for as long as the work runs.
        QVERIFY(close->isHidden());
        ReportFromWorker(dialog.Sink(), {{35, "Resetting device"}});
        // One report of 35 sets the bar, the percentage label and the status line together.
        QCOMPARE(bar->value(), 35);
        QCOMPARE(percent->text(), QString("35%"));
        QCOMPARE(status->text(), QString("Resetting device"));

        // While the work runs, neither Escape nor the close button ends it.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // The close request is ignored while the work runs, so the dialog stays visible.
        dialog.close();
        QVERIFY(dialog.isVisible());

        ReportFromWorker(dialog.Sink(), {{100, ""}});
        QCOMPARE(percent->text(), QString("100%"));
        // Empty text clears the status line instead of keeping "Resetting device".
        QCOMPARE(status->text(), QString());

        // PROGRESS_FINISHED hides the bar and the percentage, shows the close button and keeps
        // multi-line text as it is.
        ReportFromWorker(dialog.Sink(), {{PROGRESS_FINISHED, "All done.\nReconnect."}});
        QVERIFY(bar->isHidden());
        QVERIFY(percent->isHidden());
        QVERIFY(!close->isHidden());
        QCOMPARE(status->text(), QString("All done.\nReconnect."));

        // Later percentages move the hidden bar and change the status line.
        ReportFromWorker(dialog.Sink(), {{30, "late"}});
        QCOMPARE(bar->value(), 30);
        QVERIFY(bar->isHidden());
        QCOMPARE(status->text(), QString("late"));

        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        // Closing through the button rejects the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void closesOnTheCloseValueAndIgnoresLaterReports()
    {
        RecordingHandler handler;
        // A null parent and an empty QVariant are both accepted.
        CProgressBarDlg dialog(nullptr, &handler, QVariant());
        dialog.open();
        // All three reports come from one worker run. PROGRESS_CLOSE accepts and hides the dialog,
        // and the report of 70 that follows leaves the status at "half".
        ReportFromWorker(dialog.Sink(), {{50, "half"}, {PROGRESS_CLOSE, ""}, {70, "after"}});
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.findChild<QLabel*>("statusLabel")->text(), QString("half"));
    }
};

QTEST_MAIN(ProgressBarDlgTest)
#include "ProgressBarDlgTest.moc"
