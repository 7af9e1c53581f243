// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

// Every message box of the application goes through here. Its text is always
// plain: messages carry names, serials, file names and replies from outside,
// which QMessageBox would otherwise take for markup when they look like it.
// Tests queue the answers in advance: a box with a queued answer is built but
// not shown; it is recorded so that the test can read what it would have said.
class CMessageBox
{
public:
    struct Shown
    {
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons;
        Qt::TextFormat format;
    };

    static QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    static void SetNextAnswer(QMessageBox::StandardButton answer);
    // The boxes answered from the queue since the last call, oldest first.
    // Answers not used by then are dropped.
    static QList<Shown> TakeShown();
};
