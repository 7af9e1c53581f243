#include "gui/main/LumadeskDlg.h"

#include "core/app/Constants.h"

#include <QKeyEvent>

CLumadeskDlg::CLumadeskDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("mainDialog");
    setWindowTitle(QStringLiteral("Korvane Lumatile %1").arg(APP_VERSION));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(1000, 640);
}

void CLumadeskDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
