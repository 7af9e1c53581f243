// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>
#include <QString>

class QComboBox;

// "Export to USB Drive": writes one library program onto a removable drive in
// the form a display plays straight from the drive.
class CUSBDriveSelectDlg : public QDialog
{
    Q_OBJECT

public:
    CUSBDriveSelectDlg(QWidget* parent, const QString& programName);

public slots:
    void OnExport();

private:
    QString m_programName;
    QComboBox* m_drives;
};
