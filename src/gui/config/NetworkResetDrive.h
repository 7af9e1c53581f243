// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;

// "Network Setting USB Drive": writes config.txt onto a removable drive, from
// which a display takes its Wi-Fi settings when the drive is plugged in. It
// stays open after "Create" so that several drives can be written in turn.
class CNetworkResetDrive : public QDialog
{
    Q_OBJECT

public:
    explicit CNetworkResetDrive(QWidget* parent = nullptr);

public slots:
    void OnRefresh();
    void OnCreate();

private:
    QRadioButton* m_hotspot;
    QRadioButton* m_wifi;
    QLineEdit* m_ssid;
    QLineEdit* m_password;
    QComboBox* m_drives;
};
