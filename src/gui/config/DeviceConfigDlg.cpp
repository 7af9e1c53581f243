#include "gui/config/DeviceConfigDlg.h"

CDeviceConfigDlg::CDeviceConfigDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("devicePanel");
}

void CDeviceConfigDlg::LoadDevice(DeviceItem& device)
{
    m_device = &device;
}
