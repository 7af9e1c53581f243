// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>

class QLineEdit;

// Asks for a name: of a display, a group, or a group about to be made. The
// caller sets the initial name and reads it back after OK; any text is
// accepted, the empty one included.
class CDeviceRenameDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CDeviceRenameDlg(QWidget* parent = nullptr);

    void SetName(const QString& name);
    // The entered text after OK; the initial name otherwise.
    QString Name() const { return m_name; }

    void accept() override;

private:
    QString m_name;
    QLineEdit* m_nameEdit;
};
