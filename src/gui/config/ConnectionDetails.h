// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>

#include <vector>

struct DeviceInfo;
struct NetworkInterface;
class QLabel;

// The address data of the display's active interface, read when the dialog
// is made and shown when it arrives (the last enabled interface wins). When
// none is enabled the placeholders stay.
class CConnectionDetails : public QDialog
{
    Q_OBJECT

public:
    // `device` is the window's record of the display, not owned.
    explicit CConnectionDetails(const DeviceInfo& device, QWidget* parent = nullptr);

private:
    void Show(const std::vector<NetworkInterface>& status);

    QLabel* m_type;
    QLabel* m_status;
    QLabel* m_ip;
    QLabel* m_mask;
    QLabel* m_gateway;
    QLabel* m_mac;
};
