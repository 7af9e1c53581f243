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
    if (!Answers().isEmpty()) {
        Recorded().append({caption, text, buttons});
        return Answers().dequeue();
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void CMessageBox::SetNextAnswer(QMessageBox::StandardButton answer)
{
    Answers().enqueue(answer);
}

QList<CMessageBox::Shown> CMessageBox::TakeShown()
{
    Answers().clear();
    return std::exchange(Recorded(), {});
}
