// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>

#include <functional>

// Runs dialogs modally. Tests queue an answer in advance that stands in for
// the user: it gets the prepared dialog, works its controls and returns the
// result, and the dialog is never shown.
class CModalDialog
{
public:
    using Answer = std::function<int(QDialog& dialog)>;

    static int Exec(QDialog& dialog);
    static void SetNextAnswer(Answer answer);
    // Drops the answers no dialog used; returns how many there were.
    static qsizetype DropAnswers();
};
