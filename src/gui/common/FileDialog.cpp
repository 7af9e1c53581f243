// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

#include <utility>

namespace {

// One queue, built on first use, serves both pickers. Answers are taken oldest first, whichever
// kind of picker asks.
QQueue<QString>& Answers()
{
    static QQueue<QString> answers;
    return answers;
}

QStringList& Filters()
{
    static QStringList filters;
    return filters;
}

} // namespace

QString CFileDialog::GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    // A queued answer replaces the picker: parent and caption go unused and nothing is shown.
    if (!Answers().isEmpty()) {
        Filters().append(filter);
        return Answers().dequeue();
    }
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString CFileDialog::GetExistingDirectory(QWidget* parent, const QString& caption)
{
    if (!Answers().isEmpty()) {
        // A folder picker has no filter, so an empty entry keeps TakeFilters at one entry per
        // answered picker, in answer order.
        Filters().append(QString());
        return Answers().dequeue();
    }
    return QFileDialog::getExistingDirectory(parent, caption);
}

void CFileDialog::SetNextAnswer(const QString& path)
{
    Answers().enqueue(path);
}

QStringList CFileDialog::TakeFilters()
{
    // Returns the list and leaves an empty one, so each call sees only the pickers answered since
    // the previous one.
    return std::exchange(Filters(), {});
}
