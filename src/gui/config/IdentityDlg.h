#pragma once

#include "core/device/DeviceItem.h"

#include <QDialog>

class CTerminalInterface;
class QLabel;

// Makes a display show its name and serial number, so the user can find it
// among several, and shows the same two texts in a drawn display frame.
// Nothing is restored afterwards.
class CIdentityDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CIdentityDlg(QWidget* parent = nullptr);

    // Neither is owned; without a device "Show Identity" does nothing.
    void SetDevice(DeviceItem* device, CTerminalInterface* terminal);
    void OnShowIdentity();

private:
    DeviceItem* m_device = nullptr;
    CTerminalInterface* m_terminal = nullptr;
    QLabel* m_nameLabel;
    QLabel* m_serialLabel;
};
