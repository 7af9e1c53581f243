#pragma once

#include "core/device/DeviceItem.h"

#include <QWidget>

// The panel that configures one display. The main window creates it once and
// calls LoadDevice with its own record of the activated display; the panel
// works on that record until the next LoadDevice.
class CDeviceConfigDlg : public QWidget
{
    Q_OBJECT

public:
    explicit CDeviceConfigDlg(QWidget* parent = nullptr);

    void LoadDevice(DeviceItem& device);
    // The record shown, or nullptr before the first LoadDevice.
    DeviceItem* Device() const { return m_device; }

private:
    DeviceItem* m_device = nullptr;
};
