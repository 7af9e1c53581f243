#pragma once

#include <QDialog>

// The main window. It lives for the whole run; only its close command ends it.
class CLumadeskDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CLumadeskDlg(QWidget* parent = nullptr);

protected:
    // Enter and Esc would end a dialog; here they do nothing.
    void keyPressEvent(QKeyEvent* event) override;
};
