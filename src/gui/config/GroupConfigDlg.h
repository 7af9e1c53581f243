#pragma once

#include "core/device/DeviceItem.h"

#include <QWidget>

#include <map>
#include <string>

// The panel that configures a group or cascade as a whole. The main window
// creates it once; before each LoadGroup it hands over a copy of its device
// records, from which the panel tells which members are online.
class CGroupConfigDlg : public QWidget
{
    Q_OBJECT

public:
    explicit CGroupConfigDlg(QWidget* parent = nullptr);

    void SetDeviceTable(const std::map<std::string, DeviceItem>& devices);
    void LoadGroup(const std::string& sn);

    const std::map<std::string, DeviceItem>& DeviceTable() const { return m_devices; }
    const std::string& GroupSn() const { return m_groupSn; }

private:
    std::map<std::string, DeviceItem> m_devices;
    std::string m_groupSn;
};
