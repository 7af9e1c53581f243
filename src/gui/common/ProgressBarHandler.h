// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QVariant>

class CProgressBarDlg;

// The owner of the work a CProgressBarDlg shows. The dialog hands over itself,
// then asks for the work to start; the work reports to the dialog's Sink().
class CProgressBarHandler
{
public:
    virtual ~CProgressBarHandler() = default;
    virtual void SetProgressWindow(CProgressBarDlg* window) = 0;
    // Starts the work, as a rule as a task on the pool, and returns at once.
    virtual void StartWork(const QVariant& parameter) = 0;
};
