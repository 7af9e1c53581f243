// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QWidget>

class CDeviceRequests;
class QLabel;
class QProgressBar;
class QPushButton;

// Shows how far a batch of display requests has come (one step per display,
// or per request of a sequence) with a Cancel button, while the adapter that
// runs them is busy. Cancel skips what has not started; the dialog reports
// what was done once the adapter is idle, and the row hides itself then.
// A store call that waits for another process shows its waiting text here,
// with the same Cancel.
class CRequestProgress : public QWidget
{
    Q_OBJECT

public:
    CRequestProgress(CDeviceRequests* requests, QWidget* parent);

    // Adds `steps` to what is under way and shows the row with that text.
    void Start(const QString& text, int steps);
    // One step has ended.
    void Advance();
    // Whether Cancel was pressed since the row was last shown.
    bool Cancelled() const { return m_cancelled; }

private:
    void OnIdle();
    void OnStoreWaiting(const QString& text);
    // Shows the row with that text, from a fresh start when it was hidden.
    void Show(const QString& text);

    CDeviceRequests* m_requests;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    bool m_cancelled = false;
};
