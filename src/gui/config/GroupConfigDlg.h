// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"
#include "core/device/GroupStore.h"
#include "core/net/TerminalCall.h"
#include "core/net/TerminalInterface.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTreeWidget;
class CDeviceRequests;
class CRequestProgress;
class CSliderSettle;

// The panel that configures a group or cascade as a whole. The main window
// creates it once and lets it look up its device records by serial number:
// a member is addressed at the address the device list has for it now, not
// the one stored when the group was made, and only while it is online. Each
// change goes to every online member in turn (a cascade's program and input
// priority to its first member only) and is stored in the group record; the
// members that did not take it are listed under the controls. The members'
// requests run on their displays' queues, in parallel, while the controls
// wait and a progress row offers Cancel.
class CGroupConfigDlg : public QWidget
{
    Q_OBJECT

public:
    // A copy of the current record of the display with that serial number,
    // if the device list has one.
    using RecordLookup = std::function<std::optional<DeviceItem>(const std::string& sn)>;

    explicit CGroupConfigDlg(QWidget* parent = nullptr);

    void SetRecordLookup(RecordLookup lookup);
    // Reloads the store and shows the group with that serial number; an
    // unknown one shows an empty group, which is never stored.
    void LoadGroup(const std::string& sn);

    const std::string& GroupSn() const { return m_groupSn; }

private:
    // What a group-wide send leads to once every member has answered or was
    // skipped by Cancel: the members that did not take it, each as
    // "name (serial): reason".
    using MembersDone = std::function<void(const QStringList& missed)>;
    struct Send;

    // Members that the program and input priority go to: the first one of a
    // cascade, every member of a group.
    size_t AddressedCount() const;
    // The current record of an online member.
    std::optional<DeviceItem> OnlineRecord(const DeviceItem& member) const;
    // Makes the call to each of the first `count` members that is online, at
    // its current address, one request on each member's lane (so the call
    // captures values only), then calls done on the UI thread.
    void SendToMembers(size_t count, TerminalCall call, MembersDone done);
    void FinishSend(const std::shared_ptr<Send>& send);
    // Lists the members that did not take the last change; hidden when none.
    void ShowMissed(const QStringList& missed);
    // The same for a send to the group with that serial number, while it is
    // the one shown; false once another one is.
    bool ShowMissedOf(const std::string& sn, const QStringList& missed);
    // Reads the addressed members' programs and fills the choices when the
    // last list has arrived; the choices wait meanwhile.
    void FillGroupProgramChoices();
    void ShowProgramChoices(size_t addressed, const std::vector<std::vector<DeviceProgram>>& lists);
    void ShowSliderLabels();
    // Makes the change to the group's stored record off the UI thread, then
    // to the shown group and calls `stored` while that group is shown. When
    // it was not stored (the rules, when given, may refuse it), the user is
    // told, and a group the store no longer holds is reported gone, never
    // written anew.
    void StoreGroup(const std::function<void(GroupItem&)>& change,
                    std::function<void()> stored = {}, CGroupStore::Rules rules = {});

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
    // Drops the group from the store, off the UI thread; a cascade's members
    // that missed the reset of their content offset are named first.
    void FinishUngroup(GroupItem group, const QStringList& missed);

    RecordLookup m_lookup;
    std::string m_groupSn;
    GroupItem* m_group = nullptr;
    std::map<std::string, GroupItem> m_groups;
    // Counts the groups loaded, so that program lists read for an earlier
    // one are dropped.
    int m_loads = 0;

    CDeviceRequests* m_sendRequests;
    CDeviceRequests* m_readRequests;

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
    QLabel* m_missedLabel;
    // Everything that sends; it waits while a group-wide send is under way.
    QWidget* m_controls;
    CRequestProgress* m_progress;
};
