// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/main/LumadeskDlg.h"

#include "core/app/Constants.h"
#include "core/app/Log.h"
#include "core/device/GroupStore.h"
#include "core/util/GlobalUtils.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/RequestProgress.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/DeviceConfigDlg.h"
#include "gui/config/GroupConfigDlg.h"
#include "gui/config/NetworkResetDrive.h"
#include "gui/main/StartScreenDlg.h"
#include "gui/programs/ProgramListDlg.h"

#include <QActionGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>
#include <optional>
#include <utility>

namespace {

// The columns follow the header labels. The SN column is hidden but holds each row's key, which
// RowSn and ActivateRow read.
enum Column
{
    kNameColumn = 0,
    kModelColumn = 1,
    kSnColumn = 2,
};

// One icon per kind, shared by its rows: an icon of its own read and parsed
// the SVG again for each of a thousand rows.
const QIcon& RowIcon(int type)
{
    // Each icon is a function-local static, built on the first call and shared after that. Any
    // type other than cascade or group gets the display icon.
    static const QIcon cascade(":/icons/cascade.svg");
    static const QIcon group(":/icons/group.svg");
    static const QIcon display(":/icons/display.svg");
    switch (type) {
    case DEVICE_TYPE_CASCADE:
        return cascade;
    case DEVICE_TYPE_GROUP:
        return group;
    default:
        return display;
    }
}

// Unchanged texts are left alone, so a cycle that reports every display
// again repaints nothing.
void SetRowText(QTreeWidgetItem* row, int column, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (row->text(column) != value) {
        row->setText(column, value);
    }
}

// A click on empty space ends with the list's selection cleared; the window
// is told afterwards, so that it can select the active row again.
class DeviceListWidget : public QTreeWidget
{
public:
    DeviceListWidget(QWidget* parent, std::function<void()> onEmptySpaceClicked)
        : QTreeWidget(parent), m_onEmptySpaceClicked(std::move(onEmptySpaceClicked))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class handles the release first, so the selection is already cleared when the
        // callback runs. Only left and right clicks that land on no row trigger it.
        QTreeWidget::mouseReleaseEvent(event);
        if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) &&
            !indexAt(event->position().toPoint()).isValid()) {
            m_onEmptySpaceClicked();
        }
    }

private:
    std::function<void()> m_onEmptySpaceClicked;
};

} // namespace

// The list's empty-space callback restores the active row. The three panels are children of the
// stacked widget. The notice sink passes each JSON text it receives to OnDeviceNotice.
CLumadeskDlg::CLumadeskDlg(QWidget* parent)
    : QDialog(parent), m_deviceList(new DeviceListWidget(this, [this] { ReselectActiveRow(); })),
      m_panels(new QStackedWidget(this)), m_startPanel(new CStartScreenDlg(m_panels)),
      m_groupPanel(new CGroupConfigDlg(m_panels)), m_devicePanel(new CDeviceConfigDlg(m_panels)),
      m_staleTimer(new QTimer(this)), m_storeRequests(new CDeviceRequests(this)),
      m_noticeSink([this](const std::string& jsonText) { OnDeviceNotice(jsonText); })
{
    setObjectName("mainDialog");
    setWindowTitle(QStringLiteral("Korvane Lumatile %1").arg(APP_VERSION));
    setWindowIcon(QIcon(":/icons/lumadesk.svg"));
    // No maximize button is offered: the window has a title, a system menu, minimize and close.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    CreateMenuAndToolBar(layout);

    m_deviceList->setObjectName("deviceList");
    m_deviceList->setColumnCount(3);
    m_deviceList->setHeaderLabels({"Name", "Model", "SN"});
    m_deviceList->setColumnHidden(kSnColumn, true);
    m_deviceList->header()->setStretchLastSection(false);
    // The name column takes up the spare width, and the model column stays at 100 pixels.
    m_deviceList->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    m_deviceList->setColumnWidth(kModelColumn, 100);
    m_deviceList->setRootIsDecorated(false);
    m_deviceList->setItemsExpandable(false);
    m_deviceList->setUniformRowHeights(true);
    m_deviceList->setAllColumnsShowFocus(true);
    // Extended selection lets several rows be picked for a group or cascade. ActivateRow ignores
    // clicks while two or more rows are selected.
    m_deviceList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_deviceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_deviceList->setIconSize(QSize(16, 16));
    m_deviceList->setMinimumWidth(240);
    // A double-click or Enter arrives as itemActivated and a single click as itemClicked. Both go
    // to ActivateRow.
    connect(m_deviceList, &QTreeWidget::itemActivated, this, &CLumadeskDlg::ActivateRow);
    connect(m_deviceList, &QTreeWidget::itemClicked, this, &CLumadeskDlg::ActivateRow);

    auto* devicesBox = new QGroupBox("Devices", this);
    devicesBox->setObjectName("devicesBox");
    auto* devicesLayout = new QVBoxLayout(devicesBox);
    devicesLayout->addWidget(m_deviceList);
    devicesLayout->addWidget(new CRequestProgress(m_storeRequests, devicesBox));

    // Group requests go to the members' addresses as the list has them now.
    m_groupPanel->SetRecordLookup([this](const std::string& sn) -> std::optional<DeviceItem> {
        // m_items is shared with background refreshes, so the lookup takes the lock. It returns a
        // DeviceItem only for a known display. An unknown SN, a group or a cascade yields nullopt.
        std::lock_guard records(DeviceRecordsMutex());
        const auto found = m_items.find(sn);
        if (found == m_items.end() || found->second.type != DEVICE_TYPE_DISPLAY) {
            return std::nullopt;
        }
        return found->second;
    });

    m_panels->setObjectName("panels");
    m_panels->addWidget(m_startPanel);
    m_panels->addWidget(m_groupPanel);
    m_panels->addWidget(m_devicePanel);

    auto* body = new QHBoxLayout;
    body->addWidget(devicesBox);
    body->addWidget(m_panels, 1);
    layout->addLayout(body, 1);
    resize(960, 640);

    // Showing the start panel also sets m_selectedRow to -1, so no row starts out active.
    ShowPanel(m_startPanel);

    m_staleTimer->setObjectName("staleTimer");
    // The timer repeats every kStaleCheckInterval, and each tick runs OnStaleCheck.
    m_staleTimer->setInterval(kStaleCheckInterval);
    connect(m_staleTimer, &QTimer::timeout, this, &CLumadeskDlg::OnStaleCheck);
    m_staleTimer->start();

    // The member map is built before the stored groups are announced, so displays that belong to a
    // group never get a row. Each group then arrives as a notice and gets a row of its own.
    RebuildMemberGroups();
    for (const auto& [sn, group] : CGroupStore::LoadGroups()) {
        NotifySelf(group);
    }
}

CLumadeskDlg::~CLumadeskDlg() = default;

void CLumadeskDlg::CreateMenuAndToolBar(QVBoxLayout* layout)
{
    auto* menuBar = new QMenuBar(this);
    menuBar->setObjectName("menuBar");
    layout->setMenuBar(menuBar);

    QMenu* deviceMenu = menuBar->addMenu("&Device");
    // Discovery keeps the list current; the command has nothing to add.
    deviceMenu->addAction("Refresh Now")->setObjectName("refreshNowAction");
    QAction* makeGroup = deviceMenu->addAction(QIcon(":/icons/group.svg"), "&Group");
    makeGroup->setObjectName("makeGroupAction");
    makeGroup->setToolTip("Make a Device Group");
    connect(makeGroup, &QAction::triggered, this, &CLumadeskDlg::OnMakeGroup);
    QAction* cascade = deviceMenu->addAction(QIcon(":/icons/cascade.svg"), "&Cascade");
    cascade->setObjectName("cascadeAction");
    cascade->setToolTip("Launch Cascade Wizard");
    connect(cascade, &QAction::triggered, this, &CLumadeskDlg::OnCascade);

    QMenu* programMenu = menuBar->addMenu("&Program");
    QAction* programs = programMenu->addAction(QIcon(":/icons/programs.svg"), "Program Management");
    programs->setObjectName("programManagementAction");
    programs->setToolTip("Program Management");
    connect(programs, &QAction::triggered, this, &CLumadeskDlg::OnProgramManagement);

    QMenu* languageMenu = menuBar->addMenu("Settings")->addMenu("Language");
    QAction* english = languageMenu->addAction("English (en_US)");
    english->setObjectName("englishAction");
    english->setCheckable(true);
    english->setChecked(true);
    // One language, always the checked one.
    (new QActionGroup(languageMenu))->addAction(english);

    QMenu* toolsMenu = menuBar->addMenu("&Tools");
    QAction* usbDrive = toolsMenu->addAction("Create Network Setting USB Drive");
    usbDrive->setObjectName("networkDriveAction");
    connect(usbDrive, &QAction::triggered, this, &CLumadeskDlg::OnNetworkSettingDrive);

    QMenu* helpMenu = menuBar->addMenu("&Help");
    QAction* manual = helpMenu->addAction("User Manual");
    manual->setObjectName("userManualAction");
    connect(manual, &QAction::triggered, this, &CLumadeskDlg::OnUserManual);
    QAction* update = helpMenu->addAction("Check Update");
    update->setObjectName("checkUpdateAction");
    connect(update, &QAction::triggered, this, &CLumadeskDlg::OnCheckUpdate);
    QAction* about = helpMenu->addAction("About");
    about->setObjectName("aboutAction");
    connect(about, &QAction::triggered, this, &CLumadeskDlg::OnAbout);

    // These three actions show their icons only on the toolbar, not in the menus.
    for (QAction* action : {makeGroup, cascade, programs}) {
        action->setIconVisibleInMenu(false);
    }
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName("toolBar");
    toolBar->setIconSize(QSize(20, 20));
    toolBar->addAction(makeGroup);
    toolBar->addAction(cascade);
    toolBar->addAction(programs);
    layout->addWidget(toolBar);
}

void CLumadeskDlg::SetStaleCheckInterval(std::chrono::milliseconds interval)
{
    // Restarting with the new interval also resets the time left until the next tick.
    m_staleTimer->start(interval);
}

void CLumadeskDlg::NotifySelf(const DeviceInfo& record)
{
    // The record is turned into JSON text and passed to OnDeviceNotice, exactly as a discovered
    // notice would be.
    OnDeviceNotice(CGlobalUtils::ToJsonText(record.ToJson()));
}

void CLumadeskDlg::OnDeviceNotice(const std::string& jsonText)
{
    LOG_DEBUG << "received device discovery notice: " << jsonText;

    Json::Value json;
    // The key stays empty when the text does not parse or has no "sn", or when "sn" is empty.
    const std::string key = CGlobalUtils::ParseJson(jsonText, json)
                                ? CGlobalUtils::GetJsonString(json, "sn", "")
                                : std::string();
    if (key.empty()) {
        LOG_DEBUG << "Invalid json format or there is no SN in the message, ignore this message!";
        return;
    }
    // Background refreshes share these records.
    std::lock_guard records(DeviceRecordsMutex());
    // The first notice for an SN creates its record here. Later notices refresh the same record
    // through FromJson.
    DeviceItem& entry = m_items[key];
    if (!entry.FromJson(json)) {
        LOG_DEBUG << "Failed to convert the json string to deviceInfo object, ignore this message!";
        return;
    }

    // A display in a group keeps its record up to date but gets no row.
    if (entry.type == DEVICE_TYPE_DISPLAY) {
        if (const auto group = m_memberGroups.find(entry.sn); group != m_memberGroups.end()) {
            LOG_DEBUG << entry.sn << " is part of group " << group->second
                      << ", won't add to device list";
            return;
        }
    } else if ((entry.type == DEVICE_TYPE_GROUP || entry.type == DEVICE_TYPE_CASCADE) &&
               entry.action != DEVICE_ACTION_NONE) {
        // A group was made or dissolved: its members leave the list, and
        // the present displays that belong to no group any more come back.
        RebuildMemberGroups();
        // Rows are walked from the bottom up, so RemoveRow shifting later rows up skips none of
        // them.
        for (int row = m_deviceList->topLevelItemCount() - 1; row >= 0; --row) {
            const std::string sn = RowSn(row);
            if (const auto group = m_memberGroups.find(sn); group != m_memberGroups.end()) {
                LOG_DEBUG << sn << " is part of group " << group->second
                          << ", remove from device list";
                RemoveRow(row);
            }
        }
        for (const auto& [sn, other] : m_items) {
            // Only displays with fewer than three missed checks, and in no group, come back. A
            // display at three would be removed on the next stale check anyway.
            if (other.type == DEVICE_TYPE_DISPLAY && other.missingHeartBeatCount < 3 &&
                !m_memberGroups.contains(other.sn)) {
                // NotifySelf re-enters OnDeviceNotice. A display already listed only has its texts
                // updated, and a missing one gets a new row.
                NotifySelf(other);
            }
        }
        // The start panel is shown because the active row may have just been removed.
        ShowPanel(m_startPanel);
    }

    // The row is found through m_rows, so no scan of the list is needed.
    QTreeWidgetItem* const listed = FindRow(key);
    // A lost device loses its row, but its record stays in m_items.
    if (entry.action == DEVICE_ACTION_LOST) {
        if (listed != nullptr) {
            LOG_DEBUG << entry.sn << " has lost connection, removing from the device list";
            RemoveRow(m_deviceList->indexOfTopLevelItem(listed));
        }
        return;
    }
    LOG_DEBUG << "updting device info " << entry.sn;
    // An existing row has only its name and model updated. Its icon is left as it was.
    if (listed != nullptr) {
        SetRowText(listed, kNameColumn, entry.name);
        SetRowText(listed, kModelColumn, entry.model);
        return;
    }
    // Filled before it joins the list: a change to a listed row makes the
    // view lay out every row at once, so a burst of new rows would cost
    // O(n) each.
    auto* row = new QTreeWidgetItem(QStringList{QString::fromStdString(entry.name),
                                                QString::fromStdString(entry.model),
                                                QString::fromStdString(key)});
    row->setIcon(kNameColumn, RowIcon(entry.type));
    m_deviceList->addTopLevelItem(row);
    // m_rows is kept in step with the list: a row is added here and erased in RemoveRow.
    m_rows.emplace(key, row);
    // Only new display rows ask for a refresh, and only when m_queueRefresh is set. The refresh
    // uses the full mask after kNewRowRefreshDelayMs.
    if (entry.type == DEVICE_TYPE_DISPLAY && m_queueRefresh) {
        m_queueRefresh(entry, kFullRefreshMask, kNewRowRefreshDelayMs);
    }
}

void CLumadeskDlg::RebuildMemberGroups()
{
    // The map is rebuilt from the store each time, mapping each member's SN to its group's SN. A
    // display listed in two groups ends up with the group loaded last.
    m_memberGroups.clear();
    for (const auto& [sn, group] : CGroupStore::LoadGroups()) {
        for (const DeviceItem& member : group.devices) {
            m_memberGroups[member.sn] = sn;
        }
    }
}

void CLumadeskDlg::OnStaleCheck()
{
    LOG_DEBUG << "To double check if any lost devices still in the list";
    std::lock_guard records(DeviceRecordsMutex());
    // Each tick adds one to every display's count. For example, a display that sends no notice
    // through three ticks reaches 3 and is removed on the third tick.
    for (auto& [sn, entry] : m_items) {
        if (entry.type == DEVICE_TYPE_DISPLAY) {
            ++entry.missingHeartBeatCount;
        }
    }
    // The walk goes from the bottom up, because the LOST notice below removes rows.
    for (int row = m_deviceList->topLevelItemCount() - 1; row >= 0; --row) {
        const auto found = m_items.find(RowSn(row));
        if (found == m_items.end()) {
            continue;
        }
        DeviceItem& entry = found->second;
        if (entry.type != DEVICE_TYPE_DISPLAY || entry.missingHeartBeatCount < 3) {
            continue;
        }
        LOG_DEBUG << entry.sn
                  << " has lost but still in the device list, sending notification to remove";
        // Marking the record LOST and passing it through OnDeviceNotice removes the row along the
        // same path a lost notice takes.
        entry.action = DEVICE_ACTION_LOST;
        NotifySelf(entry);
    }
}

void CLumadeskDlg::ActivateRow(QTreeWidgetItem* row)
{
    // Several selected rows are a choice of displays for a group or cascade.
    if (m_deviceList->selectedItems().size() >= 2) {
        return;
    }
    const int index = m_deviceList->indexOfTopLevelItem(row);
    // An index of -1 means the item is not a top-level row of this list.
    if (index < 0) {
        return;
    }
    // ClearAndSelect makes this row the only selected one.
    m_deviceList->setCurrentItem(row, 0,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The index is remembered for ReselectActiveRow and for RemoveRow's adjustment.
    m_selectedRow = index;

    const std::string sn = row->text(kSnColumn).toStdString();
    const QString model = row->text(kModelColumn);
    // The panel is chosen by the model text. A group or cascade is loaded by SN into the group
    // panel, and anything else shows the device panel.
    if (model == "Group" || model == "Cascade") {
        ShowPanel(m_groupPanel);
        m_groupPanel->LoadGroup(sn);
        return;
    }
    ShowPanel(m_devicePanel);
    const auto found = m_items.find(sn);
    // With no record for the SN, the device panel is shown but nothing is loaded into it.
    if (found == m_items.end()) {
        return;
    }
    LOG_DEBUG << "to load device: " << found->second.sn << " " << found->second.ip;
    m_devicePanel->LoadDevice(found->second);
}

void CLumadeskDlg::ReselectActiveRow()
{
    // -1, or an index past the last row, means there is no active row to restore.
    if (m_selectedRow < 0 || m_selectedRow >= m_deviceList->topLevelItemCount()) {
        return;
    }
    QTreeWidgetItem* row = m_deviceList->topLevelItem(m_selectedRow);
    row->setSelected(true);
    // NoUpdate moves the current item without changing the selection set just above.
    m_deviceList->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
}

void CLumadeskDlg::ShowPanel(QWidget* panel)
{
    m_panels->setCurrentWidget(panel);
    // Showing the start panel always means no row is active.
    if (panel == m_startPanel) {
        m_selectedRow = -1;
    }
}

void CLumadeskDlg::RemoveRow(int row)
{
    // The SN is read from the row before the row is taken out and deleted, since RowSn reads it
    // from the row itself.
    m_rows.erase(RowSn(row));
    delete m_deviceList->takeTopLevelItem(row);
    // m_selectedRow keeps naming the active row while rows above it go.
    if (row == m_selectedRow) {
        ShowPanel(m_startPanel);
    } else if (row < m_selectedRow) {
        --m_selectedRow;
    }
}

QTreeWidgetItem* CLumadeskDlg::FindRow(const std::string& sn) const
{
    const auto found = m_rows.find(sn);
    return found == m_rows.end() ? nullptr : found->second;
}

std::string CLumadeskDlg::RowSn(int row) const
{
    // The row must be in range, since topLevelItem returns null for an index outside the list.
    return m_deviceList->topLevelItem(row)->text(kSnColumn).toStdString();
}

std::vector<int> CLumadeskDlg::SelectedRows() const
{
    // Indexes are collected by walking the list top to bottom, so they come out in ascending
    // order.
    std::vector<int> rows;
    for (int row = 0; row < m_deviceList->topLevelItemCount(); ++row) {
        if (m_deviceList->topLevelItem(row)->isSelected()) {
            rows.push_back(row);
        }
    }
    return rows;
}

void CLumadeskDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape, Return and Enter are consumed here, so the main window is neither closed by Escape
    // nor has a default button fired.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CLumadeskDlg::OnProgramManagement()
{
    // The dialog lives on the stack and is destroyed when Exec returns.
    CProgramListDlg dialog(this);
    CModalDialog::Exec(dialog);
}

void CLumadeskDlg::OnNetworkSettingDrive()
{
    CNetworkResetDrive dialog(this);
    CModalDialog::Exec(dialog);
}

void CLumadeskDlg::done(int result)
{
    // Nothing may reach the window once it has closed; threads blocked in a
    // notice are released, so they can be stopped.
    m_staleTimer->stop();
    // A slider change still settling in any panel is the user's last word:
    // it goes onto its display's lane before the window goes.
    for (CSliderSettle* settle : findChildren<CSliderSettle*>()) {
        settle->Flush();
    }
    m_noticeSink.Close();
    // The device panel is closed after the notice sink, before the base class ends the dialog.
    m_devicePanel->Close();
    // The base class hides the window and records the result.
    QDialog::done(result);
}
