#include "gui/config/GroupConfigDlg.h"

#include "core/device/Brightness.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceNotice.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/PlainLabel.h"
#include "gui/common/SliderSettle.h"
#include "gui/config/DeviceRenameDlg.h"
#include "gui/config/GroupStoreMessage.h"
#include "gui/programs/ProgramListDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

namespace {

constexpr int kMaxMissingHeartBeatsOnline = 2;
// Name, Model, SN, IP, Status.
constexpr std::pair<int, int> kColumnWidths[] = {{0, 120}, {1, 70}, {2, 80}, {3, 100}, {4, 60}};

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QLabel* Heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

CGroupConfigDlg::CGroupConfigDlg(QWidget* parent)
    : QWidget(parent), m_terminal(m_unbound), m_nameLabel(new CPlainLabel("Lumatile", this)),
      m_memberCountLabel(new QLabel("1", this)), m_memberList(new QTreeWidget(this)),
      m_brightnessLabel(new QLabel("Brightness", this)), m_brightnessSlider(new QSlider(this)),
      m_colorTempLabel(new QLabel("Color Temperature", this)), m_colorTempSlider(new QSlider(this)),
      m_brightnessSettle(new CSliderSettle(m_brightnessSlider)),
      m_colorTempSettle(new CSliderSettle(m_colorTempSlider)),
      m_internalMediaRadio(new QRadioButton("Internal Media", this)),
      m_usbDriveRadio(new QRadioButton("USB Drive", this)),
      m_prioritizeHdmiCheck(new QCheckBox("Prioritize HDMI input", this)),
      m_programCombo(new QComboBox(this)), m_programButton(new QPushButton("...", this)),
      m_ungroupButton(new QPushButton("Ungroup", this))
{
    setObjectName("groupPanel");

    m_nameLabel->setObjectName("nameLabel");
    auto* renameButton = new QPushButton("...", this);
    renameButton->setObjectName("renameButton");
    renameButton->setFixedWidth(32);
    m_memberCountLabel->setObjectName("memberCountLabel");

    m_memberList->setObjectName("memberList");
    m_memberList->setColumnCount(5);
    m_memberList->setHeaderLabels({"Name", "Model", "SN", "IP", "Status"});
    for (const auto& [column, width] : kColumnWidths) {
        m_memberList->setColumnWidth(column, width);
    }
    m_memberList->setRootIsDecorated(false);
    m_memberList->setItemsExpandable(false);
    m_memberList->setAllColumnsShowFocus(true);
    m_memberList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_memberList->header()->setStretchLastSection(false);
    m_memberList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_brightnessLabel->setObjectName("brightnessLabel");
    m_brightnessSlider->setObjectName("brightnessSlider");
    m_brightnessSlider->setOrientation(Qt::Horizontal);
    m_brightnessSlider->setRange(0, 100);
    m_colorTempLabel->setObjectName("colorTempLabel");
    m_colorTempSlider->setObjectName("colorTempSlider");
    m_colorTempSlider->setOrientation(Qt::Horizontal);
    m_colorTempSlider->setRange(20, 100);

    // The radio buttons only show the stored input mode.
    m_internalMediaRadio->setObjectName("internalMediaRadio");
    m_usbDriveRadio->setObjectName("usbDriveRadio");
    auto* inputGroup = new QButtonGroup(this);
    inputGroup->addButton(m_internalMediaRadio);
    inputGroup->addButton(m_usbDriveRadio);
    m_prioritizeHdmiCheck->setObjectName("prioritizeHdmiCheck");

    m_programCombo->setObjectName("programCombo");
    m_programCombo->setMinimumWidth(180);
    m_programButton->setObjectName("programButton");
    m_programButton->setFixedWidth(32);
    m_ungroupButton->setObjectName("ungroupButton");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading("General Information", this));
    auto* general = new QGridLayout;
    general->addWidget(new QLabel("Name:", this), 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(renameButton);
    nameRow->addStretch(1);
    general->addLayout(nameRow, 0, 1);
    general->addWidget(new QLabel("Number of Devices:", this), 1, 0);
    general->addWidget(m_memberCountLabel, 1, 1);
    general->setColumnStretch(1, 1);
    layout->addLayout(general);
    layout->addWidget(m_memberList, 1);

    layout->addWidget(Heading("Display Control", this));
    auto* control = new QGridLayout;
    control->addWidget(m_brightnessLabel, 0, 0);
    control->addWidget(m_brightnessSlider, 0, 1);
    control->addWidget(m_colorTempLabel, 1, 0);
    control->addWidget(m_colorTempSlider, 1, 1);
    control->setColumnStretch(1, 1);
    layout->addLayout(control);

    layout->addWidget(Heading("Input Source", this));
    auto* input = new QGridLayout;
    input->addWidget(m_internalMediaRadio, 0, 0);
    input->addWidget(new QLabel("Program", this), 0, 1, Qt::AlignRight);
    input->addWidget(m_programCombo, 0, 2);
    input->addWidget(m_programButton, 0, 3);
    input->addWidget(m_usbDriveRadio, 1, 0);
    input->addWidget(m_prioritizeHdmiCheck, 2, 0, 1, 4);
    input->setColumnStretch(4, 1);
    layout->addLayout(input);

    layout->addWidget(Heading("Other", this));
    auto* other = new QHBoxLayout;
    other->addWidget(m_ungroupButton);
    other->addStretch(1);
    layout->addLayout(other);

    connect(m_brightnessSlider, &QSlider::valueChanged, this, &CGroupConfigDlg::ShowSliderLabels);
    connect(m_colorTempSlider, &QSlider::valueChanged, this, &CGroupConfigDlg::ShowSliderLabels);
    connect(m_brightnessSettle, &CSliderSettle::settled, this,
            &CGroupConfigDlg::OnBrightnessSettled);
    connect(m_colorTempSettle, &CSliderSettle::settled, this, &CGroupConfigDlg::OnColorTempSettled);
    connect(m_programCombo, &QComboBox::activated, this, &CGroupConfigDlg::OnProgramChosen);
    connect(m_programButton, &QPushButton::clicked, this, &CGroupConfigDlg::OnProgramManagement);
    connect(m_prioritizeHdmiCheck, &QCheckBox::clicked, this, &CGroupConfigDlg::OnPrioritizeHdmi);
    connect(renameButton, &QPushButton::clicked, this, &CGroupConfigDlg::OnRename);
    connect(m_ungroupButton, &QPushButton::clicked, this, &CGroupConfigDlg::OnUngroup);
}

void CGroupConfigDlg::SetDeviceTable(const std::map<std::string, DeviceItem>& devices)
{
    m_devices = devices;
}

void CGroupConfigDlg::LoadGroup(const std::string& sn)
{
    // Changes still settling belong to the group shown so far.
    m_brightnessSettle->Flush();
    m_colorTempSettle->Flush();
    m_groupSn = sn;
    m_groups = CGroupStore::LoadGroups();
    m_group = &m_groups[sn];
    m_group->sn = sn;
    m_nameLabel->setText(Text(m_group->name));
    m_memberCountLabel->setText(QString::number(m_group->devices.size()));

    m_memberList->clear();
    if (m_group->devices.empty()) {
        return;
    }
    for (const DeviceItem& member : m_group->devices) {
        const DeviceItem* entry = OnlineEntry(member);
        auto* row = new QTreeWidgetItem(m_memberList);
        row->setText(0, Text(member.name));
        row->setText(1, Text(member.model));
        row->setText(2, Text(member.sn));
        row->setText(3, entry != nullptr ? Text(entry->ip) : QString());
        row->setText(4, entry != nullptr ? "Online" : "Offline");
    }
    // The columns' widths are their least; longer texts widen them, and the
    // list keeps room for all of them.
    int total = 2 * m_memberList->frameWidth();
    for (const auto& [column, width] : kColumnWidths) {
        m_memberList->resizeColumnToContents(column);
        m_memberList->setColumnWidth(column, std::max(width, m_memberList->columnWidth(column)));
        total += m_memberList->columnWidth(column);
    }
    m_memberList->setMinimumWidth(total);

    m_brightnessSlider->setValue(BrightnessToPercent(m_group->brightness));
    m_colorTempSlider->setValue(m_group->colorTemp / 100);
    ShowSliderLabels();
    if (m_group->inputMode == 0) {
        m_internalMediaRadio->setChecked(true);
    } else if (m_group->inputMode == 1) {
        m_usbDriveRadio->setChecked(true);
    }
    m_prioritizeHdmiCheck->setChecked(m_group->priotize_hdmi != 0);
    m_ungroupButton->setText(m_group->type == DEVICE_TYPE_CASCADE ? "Dismiss" : "Ungroup");
    FillGroupProgramChoices();
}

size_t CGroupConfigDlg::AddressedCount() const
{
    if (m_group == nullptr) {
        return 0;
    }
    // A hand-edited store may hold a cascade without members.
    return m_group->type == DEVICE_TYPE_CASCADE ? std::min<size_t>(1, m_group->devices.size())
                                                : m_group->devices.size();
}

const DeviceItem* CGroupConfigDlg::OnlineEntry(const DeviceItem& member) const
{
    const auto found = m_devices.find(member.sn);
    if (found == m_devices.end() ||
        found->second.missingHeartBeatCount > kMaxMissingHeartBeatsOnline) {
        return nullptr;
    }
    return &found->second;
}

DeviceItem CGroupConfigDlg::Addressed(const DeviceItem& member, const DeviceItem& entry)
{
    // The stored member carries no panel geometry; the device table's entry does.
    DeviceItem target = entry;
    target.ip = member.ip;
    return target;
}

void CGroupConfigDlg::FillGroupProgramChoices()
{
    m_programCombo->clear();
    const size_t addressed = AddressedCount();
    std::map<std::string, size_t> counts;
    std::map<std::string, size_t> playing;
    size_t usbEntries = 0;
    for (size_t i = 0; i < addressed; ++i) {
        const DeviceItem* entry = OnlineEntry(m_group->devices[i]);
        if (entry == nullptr) {
            continue;
        }
        DeviceItem reader = *entry;
        m_terminal.SetDevice(reader);
        for (const DeviceProgram& program : m_terminal.ListDevicePrograms()) {
            if (program.source == "usb") {
                ++usbEntries;
            } else if (!program.system) {
                ++counts[program.shortName];
                if (program.playing) {
                    ++playing[program.shortName];
                }
            }
        }
        m_terminal.SetDevice(m_unbound);
    }
    if (addressed >= 1 && usbEntries < addressed) {
        m_usbDriveRadio->setEnabled(false);
    }
    // std::map walks the names in byte order.
    int selected = -1;
    for (const auto& [name, count] : counts) {
        if (count != addressed) {
            continue;
        }
        m_programCombo->addItem(Text(name));
        if (playing[name] == addressed) {
            selected = m_programCombo->count() - 1;
        }
    }
    // The combo box selects its first entry by itself; only a program every
    // addressed member plays is shown selected.
    m_programCombo->setCurrentIndex(selected);
}

void CGroupConfigDlg::ShowSliderLabels()
{
    m_brightnessLabel->setText(QString::asprintf("Brightness (%d%%)", m_brightnessSlider->value()));
    m_colorTempLabel->setText(
        QString::asprintf("Color Temperature (%d00K)", m_colorTempSlider->value()));
}

bool CGroupConfigDlg::StoreGroup(const std::function<void(GroupItem&)>& change)
{
    switch (CGroupStore::UpdateGroup(m_groupSn, change)) {
    case CGroupStore::Update::Done:
        change(*m_group);
        return true;
    case CGroupStore::Update::Missing:
        CMessageBox::Show(this, QMessageBox::Warning, "Error",
                          "This group is no longer stored, so the change was not kept.");
        // The main window drops the group's row and shows its members again.
        m_group->action = DEVICE_ACTION_LOST;
        SendDeviceNotice(*m_group);
        return false;
    case CGroupStore::Update::Failed:
        ShowGroupStoreError(this);
        return false;
    }
    return false;
}

void CGroupConfigDlg::OnBrightnessSettled()
{
    if (m_group == nullptr) {
        return;
    }
    const int value = PercentToBrightness(m_brightnessSlider->value());
    for (DeviceItem& member : m_group->devices) {
        if (OnlineEntry(member) != nullptr) {
            m_terminal.SetDevice(member);
            m_terminal.SetBrightness(value);
        }
    }
    m_terminal.SetDevice(m_unbound);
    StoreGroup([value](GroupItem& group) { group.brightness = value; });
}

void CGroupConfigDlg::OnColorTempSettled()
{
    if (m_group == nullptr) {
        return;
    }
    const int value = m_colorTempSlider->value() * 100;
    for (DeviceItem& member : m_group->devices) {
        if (OnlineEntry(member) != nullptr) {
            m_terminal.SetDevice(member);
            m_terminal.SetColorTemp(value);
        }
    }
    m_terminal.SetDevice(m_unbound);
    StoreGroup([value](GroupItem& group) { group.colorTemp = value; });
}

void CGroupConfigDlg::OnProgramChosen(int index)
{
    if (m_group == nullptr || index < 0) {
        return;
    }
    const std::string name = m_programCombo->itemText(index).toStdString();
    for (size_t i = 0; i < AddressedCount(); ++i) {
        if (OnlineEntry(m_group->devices[i]) != nullptr) {
            m_terminal.SetDevice(m_group->devices[i]);
            m_terminal.ActivateLanProgram(name);
        }
    }
    m_terminal.SetDevice(m_unbound);
    StoreGroup([&name](GroupItem& group) { group.program = name; });
}

void CGroupConfigDlg::OnProgramManagement()
{
    if (m_group == nullptr ||
        (m_group->type != DEVICE_TYPE_GROUP && m_group->type != DEVICE_TYPE_CASCADE) ||
        AddressedCount() == 0) {
        return;
    }
    std::vector<DeviceInfo> targets;
    for (size_t i = 0; i < AddressedCount(); ++i) {
        const DeviceItem& member = m_group->devices[i];
        const DeviceItem* entry = OnlineEntry(member);
        targets.push_back(entry != nullptr ? Addressed(member, *entry) : member);
    }
    CProgramListDlg dialog(this);
    if (m_group->type == DEVICE_TYPE_CASCADE) {
        dialog.SetDevice(targets.front());
    } else {
        dialog.SetGroupMembers(targets);
    }
    if (CModalDialog::Exec(dialog) != QDialog::Accepted) {
        return;
    }
    // Only the displays that took the whole upload can play it.
    const std::string name = dialog.UploadedProgram().toStdString();
    const QStringList uploadedTo = dialog.UploadedTo();
    for (size_t i = 0; i < AddressedCount(); ++i) {
        const DeviceItem* entry = OnlineEntry(m_group->devices[i]);
        if (entry != nullptr && uploadedTo.contains(Text(entry->sn))) {
            m_terminal.SetDevice(m_group->devices[i]);
            m_terminal.ActivateLanProgram(name);
        }
    }
    m_terminal.SetDevice(m_unbound);
    std::this_thread::sleep_for(CTerminalInterface::Timings().settlePause);
    FillGroupProgramChoices();
}

void CGroupConfigDlg::OnPrioritizeHdmi(bool checked)
{
    if (m_group == nullptr) {
        return;
    }
    for (size_t i = 0; i < AddressedCount(); ++i) {
        if (OnlineEntry(m_group->devices[i]) != nullptr) {
            m_terminal.SetDevice(m_group->devices[i]);
            checked ? m_terminal.SetInputModeHdmi() : m_terminal.SetInputModeDvi();
        }
    }
    m_terminal.SetDevice(m_unbound);
    StoreGroup([checked](GroupItem& group) { group.priotize_hdmi = checked ? 1 : 0; });
}

void CGroupConfigDlg::OnRename()
{
    if (m_group == nullptr) {
        return;
    }
    CDeviceRenameDlg dialog(this);
    dialog.SetName(m_nameLabel->text());
    // Cancel keeps the old name, which is stored and announced all the same.
    CModalDialog::Exec(dialog);
    const std::string previous = m_group->name;
    const std::string name = dialog.Name().toStdString();
    if (!StoreGroup([&name](GroupItem& group) { group.name = name; })) {
        // The store still holds the old name, and so do the label and the record.
        m_group->name = previous;
        return;
    }
    m_nameLabel->setText(dialog.Name());
    m_group->action = DEVICE_ACTION_NONE;
    SendDeviceNotice(*m_group);
}

void CGroupConfigDlg::OnUngroup()
{
    if (m_group == nullptr) {
        return;
    }
    const bool cascade = m_group->type == DEVICE_TYPE_CASCADE;
    const QString question =
        QString("Are you sure you want to ") + (cascade ? " dismiss the cascade ?" : " ungroup ?");
    if (CMessageBox::Show(this, QMessageBox::Warning, "Warning", question,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // While the store still holds the cascade, its displays keep their slices.
    if (!CGroupStore::RemoveGroup(m_group->sn)) {
        ShowGroupStoreError(this);
        return;
    }
    if (cascade) {
        for (const DeviceItem& member : m_group->devices) {
            const DeviceItem* entry = OnlineEntry(member);
            if (entry == nullptr) {
                continue;
            }
            DeviceItem target = Addressed(member, *entry);
            m_terminal.SetDevice(target);
            m_terminal.SetSendingCardStart(0, 0);
        }
        m_terminal.SetDevice(m_unbound);
    }
    m_group->action = DEVICE_ACTION_LOST;
    SendDeviceNotice(*m_group);
    CMessageBox::Show(this, QMessageBox::Information, "Info", "Operation complete successfully!");
}
