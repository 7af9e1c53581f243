// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/MessageBox.h"

#include <QQueue>

#include <utility>

namespace {

QQueue<QMessageBox::StandardButton>& Answers()
{
    static QQueue<QMessageBox::StandardButton> answers;
    return answers;
}

QList<CMessageBox::Shown>& Recorded()
{
    static QList<CMessageBox::Shown> recorded;
    return recorded;
}

} // namespace

QMessageBox::StandardButton CMessageBox::Show(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& caption, const QString& text,
                                              QMessageBox::StandardButtons buttons)
{
    // The box is built and given its text even when a queued answer replaces it, so what is
    // recorded is what the user would have seen.
    QMessageBox box(icon, caption, QString(), buttons, parent);
    // Set before the text arrives, so the text is never taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!Answers().isEmpty()) {
        // Text and format are read back from the box rather than from the arguments.
        Recorded().append({caption, box.text(), buttons, box.textFormat()});
        return Answers().dequeue();
    }
    // With standard buttons, exec returns the pressed button's value, hence the cast.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void CMessageBox::SetNextAnswer(QMessageBox::StandardButton answer)
{
    Answers().enqueue(answer);
}

QList<CMessageBox::Shown> CMessageBox::TakeShown()
{
    // Leftover answers are cleared too, so one test's answers cannot answer the next test's boxes.
    Answers().clear();
    return std::exchange(Recorded(), {});
}
