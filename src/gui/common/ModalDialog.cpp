// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/ModalDialog.h"

#include <QQueue>

#include <utility>

namespace {

QQueue<CModalDialog::Answer>& Answers()
{
    static QQueue<CModalDialog::Answer> answers;
    return answers;
}

} // namespace

int CModalDialog::Exec(QDialog& dialog)
{
    if (!Answers().isEmpty()) {
        // The answer gets the dialog as the caller prepared it and returns the result in place of
        // exec. The dialog is never shown.
        return Answers().dequeue()(dialog);
    }
    return dialog.exec();
}

void CModalDialog::SetNextAnswer(Answer answer)
{
    Answers().enqueue(std::move(answer));
}

qsizetype CModalDialog::DropAnswers()
{
    // Counted before clearing, so the caller learns how many answers went unused.
    const qsizetype unused = Answers().size();
    Answers().clear();
    return unused;
}
