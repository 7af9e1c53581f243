// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"

#include <QDialog>

class CDeviceRequests;
class QLabel;
class QPushButton;

// Makes a display show its name and serial number, so the user can find it
// among several, and shows the same two texts in a drawn display frame.
// The requests run on the display's queue with the button busy; the texts
// show once they are sent. Nothing is restored afterwards.
class CIdentityDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CIdentityDlg(QWidget* parent = nullptr);

    // Not owned; without a device "Show Identity" does nothing.
    void SetDevice(DeviceItem* device);
    void OnShowIdentity();

private:
    DeviceItem* m_device = nullptr;
    CDeviceRequests* m_requests;
    QPushButton* m_showButton;
    QLabel* m_nameLabel;
    QLabel* m_serialLabel;
};
