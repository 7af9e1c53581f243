#pragma once

#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"
#include "core/net/TerminalInterface.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTreeWidget;
class CSliderSettle;

// The panel that configures a group or cascade as a whole. The main window
// creates it once; before each LoadGroup it hands over a copy of its device
// records, from which the panel tells which members are online. Each change
// goes to every online member in turn (a cascade's program and input priority
// to its first member only) and is stored in the group record.
class CGroupConfigDlg : public QWidget
{
    Q_OBJECT

public:
    explicit CGroupConfigDlg(QWidget* parent = nullptr);

    void SetDeviceTable(const std::map<std::string, DeviceItem>& devices);
    // Reloads the store and shows the group with that serial number; an
    // unknown one shows an empty group, which is never stored.
    void LoadGroup(const std::string& sn);

    const std::map<std::string, DeviceItem>& DeviceTable() const { return m_devices; }
    const std::string& GroupSn() const { return m_groupSn; }

private:
    // Members that the program and input priority go to: the first one of a
    // cascade, every member of a group.
    size_t AddressedCount() const;
    // The device table's entry of an online member, or nullptr.
    const DeviceItem* OnlineEntry(const DeviceItem& member) const;
    // An online member's device-table entry at the member's stored address.
    static DeviceItem Addressed(const DeviceItem& member, const DeviceItem& entry);
    void FillGroupProgramChoices();
    void ShowSliderLabels();
    // Makes the change to the shown group and to its stored record. False
    // when it was not stored: the user is told, and a group the store no
    // longer holds is reported gone, never written anew.
    bool StoreGroup(const std::function<void(GroupItem&)>& change);

    // Send the shown value once the user's change has settled.
    void OnBrightnessSettled();
    void OnColorTempSettled();
    void OnProgramChosen(int index);
    // Opens the program list for the addressed members and activates the
    // uploaded program on those that took it.
    void OnProgramManagement();
    void OnPrioritizeHdmi(bool checked);
    void OnRename();
    void OnUngroup();

    std::map<std::string, DeviceItem> m_devices;
    DeviceItem m_unbound;
    CTerminalInterface m_terminal;
    std::string m_groupSn;
    GroupItem* m_group = nullptr;
    std::map<std::string, GroupItem> m_groups;

    QLabel* m_nameLabel;
    QLabel* m_memberCountLabel;
    QTreeWidget* m_memberList;
    QLabel* m_brightnessLabel;
    QSlider* m_brightnessSlider;
    QLabel* m_colorTempLabel;
    QSlider* m_colorTempSlider;
    CSliderSettle* m_brightnessSettle;
    CSliderSettle* m_colorTempSettle;
    QRadioButton* m_internalMediaRadio;
    QRadioButton* m_usbDriveRadio;
    QCheckBox* m_prioritizeHdmiCheck;
    QComboBox* m_programCombo;
    QPushButton* m_programButton;
    QPushButton* m_ungroupButton;
};
