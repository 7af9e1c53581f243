// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QQueue>
#include <QString>

class QWidget;

// Every file and folder picker of the application goes through here. Tests
// queue the answers in advance (an empty text stands for "Cancel"): a picker
// with a queued answer is not shown.
class CFileDialog
{
public:
    // One existing file; empty when cancelled. The filter is Qt's form
    // ("Program File (*.vsn)").
    static QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
    // An existing folder; empty when cancelled.
    static QString GetExistingDirectory(QWidget* parent, const QString& caption);

    static void SetNextAnswer(const QString& path);
    // The filters of the pickers answered from the queue, oldest first.
    static QStringList TakeFilters();
};
