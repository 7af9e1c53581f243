#include "gui/config/GroupConfigDlg.h"

CGroupConfigDlg::CGroupConfigDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("groupPanel");
}

void CGroupConfigDlg::SetDeviceTable(const std::map<std::string, DeviceItem>& devices)
{
    m_devices = devices;
}

void CGroupConfigDlg::LoadGroup(const std::string& sn)
{
    m_groupSn = sn;
}
