// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"
#include "gui/common/SinkAdapters.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CDeviceConfigDlg;
class CDeviceRequests;
class CGroupConfigDlg;
class CStartScreenDlg;
class QAction;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// The main window. It lives for the whole run; only its close command ends it.
//
// The device list on the left is driven by device notices (the JSON text of a
// record): from discovery through NoticeSink(), from the group commands and
// the panels, and from the window itself. On the right one of three panels is
// shown: the start panel, the device panel of the active display or the
// group panel of the active group or cascade.
class CLumadeskDlg : public QDialog
{
    Q_OBJECT

public:
    // Queues a refresh of a display's record on its lane. The record is
    // an entry of m_items and stays valid for the life of the window.
    using RefreshQueue = std::function<void(DeviceItem& item, int mask, int delayMs)>;

    static constexpr int kFullRefreshMask = 0x8fff;
    static constexpr int kNewRowRefreshDelayMs = 200;
    static constexpr std::chrono::milliseconds kStaleCheckInterval{30000};

    explicit CLumadeskDlg(QWidget* parent = nullptr);
    ~CLumadeskDlg() override;

    // Delivers notices from any thread to OnDeviceNotice on the UI thread.
    // Closed when the window closes, so a thread blocked in it is released
    // and can then be joined.
    IDeviceNoticeSink& NoticeSink() { return m_noticeSink; }
    // Without one, new display rows queue no refresh.
    void SetRefreshQueue(RefreshQueue queue) { m_queueRefresh = std::move(queue); }
    void SetStaleCheckInterval(std::chrono::milliseconds interval);

    // One device notice; UI thread only. Handlers may send further notices,
    // which are handled at once, inside this call.
    void OnDeviceNotice(const std::string& jsonText);
    // Maps every member display of a stored group or cascade to its group.
    void RebuildMemberGroups();
    // The timer's tick: a listed display that no notice has reached for three
    // ticks is removed.
    void OnStaleCheck();

    // Commands of the menu and the toolbar.
    void OnMakeGroup();
    void OnCascade();
    void OnUserManual();
    void OnCheckUpdate();
    void OnAbout();
    void OnProgramManagement();
    void OnNetworkSettingDrive();

    // Every record received, keyed by serial number. Entries are never
    // removed, so references to them stay valid.
    const std::map<std::string, DeviceItem>& Items() const { return m_items; }
    // The row activated last, or -1 when none is active.
    int SelectedRow() const { return m_selectedRow; }

protected:
    // Enter and Esc would end a dialog; here they do nothing.
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void done(int result) override;

private:
    void CreateMenuAndToolBar(QVBoxLayout* layout);
    void NotifySelf(const DeviceInfo& record);
    void ActivateRow(QTreeWidgetItem* row);
    void ReselectActiveRow();
    void ShowPanel(QWidget* panel);
    void RemoveRow(int row);
    // The listed row of that serial, or nullptr.
    QTreeWidgetItem* FindRow(const std::string& sn) const;
    std::string RowSn(int row) const;
    std::vector<int> SelectedRows() const;

    std::map<std::string, DeviceItem> m_items;
    std::map<std::string, std::string> m_memberGroups;
    // Every listed row by serial, so a notice finds its row without a scan.
    std::unordered_map<std::string, QTreeWidgetItem*> m_rows;
    int m_selectedRow = -1;

    QTreeWidget* m_deviceList;
    QStackedWidget* m_panels;
    CStartScreenDlg* m_startPanel;
    CGroupConfigDlg* m_groupPanel;
    CDeviceConfigDlg* m_devicePanel;
    QTimer* m_staleTimer;
    // The group commands' calls of the group store.
    CDeviceRequests* m_storeRequests;

    RefreshQueue m_queueRefresh;
    CDeviceNoticeAdapter m_noticeSink;
};
