// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "gui/common/SinkAdapters.h"

#include <QDialog>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class CProgressBarHandler;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

// Shows the progress of work that runs on the pool: a bar, a percentage and
// a status line. Constructing it starts the work (the handler's
// SetProgressWindow, then StartWork); run it modally at once. The work
// reports through Sink(): a percentage with a status text, PROGRESS_FINISHED
// with the final message (the bar goes, "Close" comes), or PROGRESS_CLOSE
// (the dialog closes with Accepted). Until one of the two arrives, neither
// Escape nor the window's close button ends it, since the work still uses
// what its owner holds. Work that can stop part-way offers Cancel
// (AllowCancel); the dialog still waits for the work to report its end.
class CProgressBarDlg : public QDialog
{
    Q_OBJECT

public:
    CProgressBarDlg(QWidget* parent, CProgressBarHandler* handler, const QVariant& parameter);
    ~CProgressBarDlg() override;

    IProgressSink* Sink() { return &m_sink; }
    // A row of its own for one part of work that runs in parallel (a display
    // of a group upload): the part's name as plain text, a bar with its
    // percentage and a status line. The row's sink takes a percentage with a
    // status text, and PROGRESS_FINISHED with the part's last word (done, or
    // why not), which stays beside its bar. Adding the first row leaves the
    // dialog's own status line to the final message.
    IProgressSink* AddRow(const QString& name);
    // Shows "Cancel", which calls onCancel once, on the UI thread.
    void AllowCancel(std::function<void()> onCancel);
    // True once the work has reported its end.
    bool WorkEnded() const { return m_workEnded; }

    // The report handler, on the UI thread.
    void OnProgressUpdate(int value, const QString& text);

    void done(int result) override;
    void reject() override;

signals:
    // Every report once shown, for whoever follows the work; a row's with
    // the row's number (from 0, in the order they were added).
    void Updated(int value, const QString& text);
    void RowUpdated(int row, int value, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row;

    QProgressBar* m_bar;
    QLabel* m_status;
    QLabel* m_percent;
    QPushButton* m_close;
    QPushButton* m_cancel;
    std::function<void()> m_onCancel;
    bool m_workEnded = false;
    QGridLayout* m_rowGrid;
    std::vector<std::unique_ptr<Row>> m_rows;
    CProgressAdapter m_sink;
};
