// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/GroupConfigDlg.h"

#include "core/device/Brightness.h"
#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceNotice.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/PlainLabel.h"
#include "gui/common/RequestProgress.h"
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
#include <set>
#include <thread>
#include <utility>

namespace {

// A record that missed more than this many heartbeats counts as offline in OnlineRecord: 2 missed
// still counts as online, 3 does not.
constexpr int kMaxMissingHeartBeatsOnline = 2;
// Name, Model, SN, IP, Status.
constexpr std::pair<int, int> kColumnWidths[] = {{0, 120}, {1, 70}, {2, 80}, {3, 100}, {4, 60}};

// Records hold their strings as UTF-8, which fromStdString decodes.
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

// Builds one line of the missed list, for example "name (serial): offline".
QString MissedText(const DeviceItem& member, const QString& reason)
{
    return Text(member.name) + " (" + Text(member.sn) + "): " + reason;
}

} // namespace

// One send to the members, shared by the callbacks of all its requests and kept alive by them.
// members and reasons grow together, one entry each per member tried, so index i names the same
// member in both.
struct CGroupConfigDlg::Send
{
    std::vector<DeviceItem> members;
    // Per member: why it did not take the request, empty when it did (or
    // while its answer is still to come).
    std::vector<QString> reasons;
    // Requests still waiting for an answer or a cancellation; the one that brings it to 0 calls
    // FinishSend, which runs done.
    size_t outstanding = 0;
    MembersDone done;
};

// Sends and program reads go through separate request queues; only the send queue drives
// m_progress.
CGroupConfigDlg::CGroupConfigDlg(QWidget* parent)
    : QWidget(parent), m_sendRequests(new CDeviceRequests(this)),
      m_readRequests(new CDeviceRequests(this)), m_nameLabel(new CPlainLabel("Lumatile", this)),
      m_memberCountLabel(new QLabel("1", this)), m_memberList(new QTreeWidget(this)),
      m_brightnessLabel(new QLabel("Brightness", this)), m_brightnessSlider(new QSlider(this)),
      m_colorTempLabel(new QLabel("Color Temperature", this)), m_colorTempSlider(new QSlider(this)),
      m_brightnessSettle(new CSliderSettle(m_brightnessSlider)),
      m_colorTempSettle(new CSliderSettle(m_colorTempSlider)),
      m_internalMediaRadio(new QRadioButton("Internal Media", this)),
      m_usbDriveRadio(new QRadioButton("USB Drive", this)),
      m_prioritizeHdmiCheck(new QCheckBox("Prioritize HDMI input", this)),
      m_programCombo(new QComboBox(this)), m_programButton(new QPushButton("...", this)),
      m_ungroupButton(new QPushButton("Ungroup", this)), m_missedLabel(new CPlainLabel(this)),
      m_controls(new QWidget(this)), m_progress(new CRequestProgress(m_sendRequests, this))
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
    m_missedLabel->setObjectName("missedLabel");
    m_missedLabel->setWordWrap(true);
    m_missedLabel->setStyleSheet("color: #b00020;");
    m_missedLabel->hide();

    m_brightnessLabel->setObjectName("brightnessLabel");
    m_brightnessSlider->setObjectName("brightnessSlider");
    m_brightnessSlider->setOrientation(Qt::Horizontal);
    // The brightness slider works in percent; Brightness.h converts it to and from the stored
    // value.
    m_brightnessSlider->setRange(0, 100);
    m_colorTempLabel->setObjectName("colorTempLabel");
    m_colorTempSlider->setObjectName("colorTempSlider");
    m_colorTempSlider->setOrientation(Qt::Horizontal);
    // The colour temperature slider counts hundreds of kelvin: 20 to 100 stand for 2000K to
    // 10000K, and value * 100 is sent and stored.
    m_colorTempSlider->setRange(20, 100);

    // The radio buttons only show the stored input mode.
    m_internalMediaRadio->setObjectName("internalMediaRadio");
    m_usbDriveRadio->setObjectName("usbDriveRadio");
    // The button group makes the two radio buttons exclusive; neither is connected to a handler.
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
    layout->addWidget(m_missedLabel);
    layout->addWidget(m_progress);

    m_controls->setObjectName("groupControls");
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    // m_controls is the widget passed with every send and store request of this panel.
    layout->addWidget(m_controls);
    // Widgets laid out in it become its children.
    controls->addWidget(Heading("Display Control", m_controls));
    auto* control = new QGridLayout;
    control->addWidget(m_brightnessLabel, 0, 0);
    control->addWidget(m_brightnessSlider, 0, 1);
    control->addWidget(m_colorTempLabel, 1, 0);
    control->addWidget(m_colorTempSlider, 1, 1);
    control->setColumnStretch(1, 1);
    controls->addLayout(control);

    controls->addWidget(Heading("Input Source", m_controls));
    auto* input = new QGridLayout;
    input->addWidget(m_internalMediaRadio, 0, 0);
    input->addWidget(new QLabel("Program", m_controls), 0, 1, Qt::AlignRight);
    input->addWidget(m_programCombo, 0, 2);
    input->addWidget(m_programButton, 0, 3);
    input->addWidget(m_usbDriveRadio, 1, 0);
    input->addWidget(m_prioritizeHdmiCheck, 2, 0, 1, 4);
    input->setColumnStretch(4, 1);
    controls->addLayout(input);

    controls->addWidget(Heading("Other", m_controls));
    auto* other = new QHBoxLayout;
    other->addWidget(m_ungroupButton);
    other->addStretch(1);
    controls->addLayout(other);

    // Labels follow every slider move; requests go out only when the settle helper reports the
    // change as settled.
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

void CGroupConfigDlg::SetRecordLookup(RecordLookup lookup)
{
    // The lookup gives the main window's current record for a serial. Without one every member
    // counts as offline.
    m_lookup = std::move(lookup);
}

void CGroupConfigDlg::LoadGroup(const std::string& sn)
{
    // Changes still settling belong to the group shown so far.
    m_brightnessSettle->Flush();
    m_colorTempSettle->Flush();
    // Program readings started for the group shown before carry an older count and are dropped
    // when they arrive.
    ++m_loads;
    m_groupSn = sn;
    // The controls show this group's requests from now on.
    m_sendRequests->ShowRecord(sn);
    m_readRequests->ShowRecord(sn);
    // The whole store is read again on every load. m_group points into m_groups, so it stays valid
    // until the next LoadGroup replaces the map; operator[] makes an empty entry for a serial the
    // store does not hold.
    m_groups = CGroupStore::LoadGroups();
    m_group = &m_groups[sn];
    m_group->sn = sn;
    m_nameLabel->setText(Text(m_group->name));
    m_memberCountLabel->setText(QString::number(m_group->devices.size()));

    m_memberList->clear();
    ShowMissed({});
    if (m_group->devices.empty()) {
        return;
    }
    for (const DeviceItem& member : m_group->devices) {
        // An offline member is listed with an empty IP.
        const std::optional<DeviceItem> entry = OnlineRecord(member);
        auto* row = new QTreeWidgetItem(m_memberList);
        row->setText(0, Text(member.name));
        row->setText(1, Text(member.model));
        row->setText(2, Text(member.sn));
        row->setText(3, entry ? Text(entry->ip) : QString());
        row->setText(4, entry ? "Online" : "Offline");
    }
    // The columns' widths are their least; longer texts widen them, and the
    // list keeps room for all of them.
    int total = 2 * m_memberList->frameWidth();
    for (const auto& [column, width] : kColumnWidths) {
        m_memberList->resizeColumnToContents(column);
        m_memberList->setColumnWidth(column, std::max(width, m_memberList->columnWidth(column)));
        total += m_memberList->columnWidth(column);
    }
    // With the least widths alone, the minimum is 120 + 70 + 80 + 100 + 60 = 430 pixels plus twice
    // the frame width.
    m_memberList->setMinimumWidth(total);

    m_brightnessSlider->setValue(BrightnessToPercent(m_group->brightness));
    // Integer division drops the tens and units, so a stored 6550 shows as 65, labelled 6500K.
    m_colorTempSlider->setValue(m_group->colorTemp / 100);
    ShowSliderLabels();
    // An input mode other than 0 or 1 changes neither radio button.
    if (m_group->inputMode == 0) {
        m_internalMediaRadio->setChecked(true);
    } else if (m_group->inputMode == 1) {
        m_usbDriveRadio->setChecked(true);
    }
    m_prioritizeHdmiCheck->setChecked(m_group->priotize_hdmi != 0);
    m_ungroupButton->setText(m_group->type == DEVICE_TYPE_CASCADE ? "Dismiss" : "Ungroup");
    FillGroupProgramChoices();
}

// The members that program and input requests go to: a cascade is reached through its first member
// only, a group through all of them. A cascade of 4 gives 1, an empty one 0.
size_t CGroupConfigDlg::AddressedCount() const
{
    if (m_group == nullptr) {
        return 0;
    }
    // A hand-edited store may hold a cascade without members.
    return m_group->type == DEVICE_TYPE_CASCADE ? std::min<size_t>(1, m_group->devices.size())
                                                : m_group->devices.size();
}

std::optional<DeviceItem> CGroupConfigDlg::OnlineRecord(const DeviceItem& member) const
{
    // No lookup, an unknown serial, or too many missed heartbeats all give nullopt, which callers
    // treat as offline.
    std::optional<DeviceItem> record = m_lookup ? m_lookup(member.sn) : std::nullopt;
    if (record && record->missingHeartBeatCount > kMaxMissingHeartBeatsOnline) {
        record.reset();
    }
    return record;
}

// Sends `call` to the first `count` members, capped at the member count. An offline member gets
// the reason "offline" without a request; every other one gets a request whose answer or
// cancellation fills its reason. `done` receives the missed lines once all have come back.
void CGroupConfigDlg::SendToMembers(size_t count, TerminalCall call, MembersDone done)
{
    auto send = std::make_shared<Send>();
    send->done = std::move(done);
    // Each pass pushes one member and one reason, so i indexes both vectors in the callbacks.
    for (size_t i = 0; i < count && i < m_group->devices.size(); ++i) {
        const DeviceItem& member = m_group->devices[i];
        send->members.push_back(member);
        // Looked up for each send: the device list follows address changes.
        const std::optional<DeviceItem> target = OnlineRecord(member);
        if (!target) {
            send->reasons.emplace_back("offline");
            continue;
        }
        send->reasons.emplace_back();
        ++send->outstanding;
        m_sendRequests->Run(
            *target, m_controls, [call](CTerminalInterface& terminal) { return call(terminal); },
            [this, send, i](bool took) {
                // A false answer marks the member as not having taken the request. The progress
                // advances only on answers, not on cancellations.
                send->reasons[i] = took ? QString() : QString("did not accept it");
                m_progress->Advance();
                if (--send->outstanding == 0) {
                    FinishSend(send);
                }
            },
            [this, send, i](bool started) {
                send->reasons[i] = started ? QString("cancelled while it was being sent")
                                           : QString("cancelled before it was sent");
                if (--send->outstanding == 0) {
                    FinishSend(send);
                }
            });
    }
    // When no request was queued (all members offline, or count 0), `done` runs here and no
    // progress is started.
    if (send->outstanding == 0) {
        FinishSend(send);
        return;
    }
    // The progress total is the number of queued requests: 5 members with 3 online gives 3.
    m_progress->Start("Sending to the members", static_cast<int>(send->outstanding));
}

// Lists the members that have a reason, in member order; an empty list means every member took the
// request.
void CGroupConfigDlg::FinishSend(const std::shared_ptr<Send>& send)
{
    QStringList missed;
    for (size_t i = 0; i < send->members.size(); ++i) {
        if (!send->reasons[i].isEmpty()) {
            missed << MissedText(send->members[i], send->reasons[i]);
        }
    }
    send->done(missed);
}

void CGroupConfigDlg::ShowMissed(const QStringList& missed)
{
    // The text is set even for an empty list; the label is hidden then.
    m_missedLabel->setText("These Lumatiles did not take the last change:\n" + missed.join("\n"));
    m_missedLabel->setVisible(!missed.isEmpty());
}

// A result for a group no longer shown changes nothing and returns false, so callers can skip
// further steps for it.
bool CGroupConfigDlg::ShowMissedOf(const std::string& sn, const QStringList& missed)
{
    if (sn != m_groupSn) {
        return false;
    }
    ShowMissed(missed);
    return true;
}

// Reads the program lists of the online addressed members and, once all have answered, offers the
// programs they share. An offline member contributes no list, which keeps every program below the
// addressed count.
void CGroupConfigDlg::FillGroupProgramChoices()
{
    m_programCombo->clear();
    const size_t addressed = AddressedCount();
    std::vector<DeviceItem> readers;
    for (size_t i = 0; i < addressed; ++i) {
        if (std::optional<DeviceItem> reader = OnlineRecord(m_group->devices[i])) {
            readers.push_back(std::move(*reader));
        }
    }
    if (readers.empty()) {
        // With no one to ask, the combo box stays empty.
        ShowProgramChoices(addressed, {});
        return;
    }
    struct Reading
    {
        std::vector<std::vector<DeviceProgram>> lists;
        size_t outstanding = 0;
    };
    auto reading = std::make_shared<Reading>();
    // The count is raised here as well, so a newer refill or load discards the readings of this
    // one.
    const int load = ++m_loads;
    reading->outstanding = readers.size();
    for (const DeviceItem& reader : readers) {
        m_readRequests->Run(
            reader, m_programCombo,
            [](CTerminalInterface& terminal) { return terminal.ListDevicePrograms(); },
            [this, reading, addressed, load](std::vector<DeviceProgram> programs) {
                // Lists arrive in answer order, not member order; only the totals per name matter.
                reading->lists.push_back(std::move(programs));
                if (--reading->outstanding == 0 && load == m_loads) {
                    ShowProgramChoices(addressed, reading->lists);
                }
            });
    }
}

// A name is offered only when the counted lists hold it as many times as there are addressed
// members; USB entries and system programs are not counted. With 2 addressed, A in both lists and
// B in one, only A is offered.
void CGroupConfigDlg::ShowProgramChoices(size_t addressed,
                                         const std::vector<std::vector<DeviceProgram>>& lists)
{
    std::map<std::string, size_t> counts;
    std::map<std::string, size_t> playing;
    size_t usbEntries = 0;
    for (const std::vector<DeviceProgram>& programs : lists) {
        for (const DeviceProgram& program : programs) {
            if (program.source == "usb") {
                ++usbEntries;
            } else if (!program.system) {
                ++counts[program.shortName];
                if (program.playing) {
                    ++playing[program.shortName];
                }
            }
        }
    }
    // Fewer USB entries than addressed members disables the USB radio button: 2 addressed with 1
    // USB entry disables it.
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
        // A name is selected only when it is playing as many times as there are addressed members;
        // with several such names the last in byte order wins.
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
    // "%d%%" prints a literal percent sign; "%d00K" appends two zeros, so 65 shows as 6500K.
    m_brightnessLabel->setText(QString::asprintf("Brightness (%d%%)", m_brightnessSlider->value()));
    m_colorTempLabel->setText(
        QString::asprintf("Color Temperature (%d00K)", m_colorTempSlider->value()));
}

// Applies `change` to the shown group in the store on the group store's queue under `rules`. Only
// a Done result applies the same change to the record in memory, and only while that group is
// still shown, then runs `stored`; the other results show a message.
void CGroupConfigDlg::StoreGroup(const std::function<void(GroupItem&)>& change,
                                 std::function<void()> stored, CGroupStore::Rules rules)
{
    struct Stored
    {
        CGroupStore::Update update;
        std::string refusal;
    };
    m_sendRequests->RunOnStore(
        CDeviceRequests::Store::Groups, m_controls,
        [sn = m_groupSn, change, rules = std::move(rules)] {
            return CallGroupStore([&] {
                Stored stored;
                stored.update = CGroupStore::UpdateGroup(sn, change, rules, &stored.refusal);
                return stored;
            });
        },
        [this, group = *m_group, change,
         stored = std::move(stored)](const GroupStoreOutcome<Stored>& outcome) {
            // Another group loaded meanwhile was read from the store as it was
            // then; its own record is not this one.
            const bool shown = group.sn == m_groupSn && m_group != nullptr;
            switch (outcome.result.update) {
            case CGroupStore::Update::Done:
                if (shown) {
                    // The record changes only after the store kept the change, so memory never
                    // holds a value the store refused.
                    change(*m_group);
                    if (stored) {
                        stored();
                    }
                }
                return;
            case CGroupStore::Update::Refused:
                ShowGroupRefusal(this, "The change was not kept", outcome.result.refusal);
                return;
            case CGroupStore::Update::Missing: {
                CMessageBox::Show(this, QMessageBox::Warning, "Error",
                                  "This group is no longer stored, so the change was not kept.");
                // The main window drops the group's row and shows its members again.
                GroupItem lost = group;
                // Announced as lost, with the record as it was when the change was asked for.
                lost.action = DEVICE_ACTION_LOST;
                SendDeviceNotice(lost);
                return;
            }
            case CGroupStore::Update::Failed:
                ShowGroupStoreError(this, outcome.lockFailure);
                return;
            }
        });
}

void CGroupConfigDlg::OnBrightnessSettled()
{
    if (m_group == nullptr) {
        return;
    }
    // Brightness goes to every member, cascade or not. The store is updated at once, without
    // waiting for the members; the missed label reports those that did not take it.
    const int value = PercentToBrightness(m_brightnessSlider->value());
    SendToMembers(
        m_group->devices.size(),
        [value](CTerminalInterface& terminal) { return terminal.SetBrightness(value); },
        [this, sn = m_groupSn](const QStringList& missed) { ShowMissedOf(sn, missed); });
    StoreGroup([value](GroupItem& group) { group.brightness = value; });
}

void CGroupConfigDlg::OnColorTempSettled()
{
    if (m_group == nullptr) {
        return;
    }
    // A slider value of 65 sends and stores 6500.
    const int value = m_colorTempSlider->value() * 100;
    SendToMembers(
        m_group->devices.size(),
        [value](CTerminalInterface& terminal) { return terminal.SetColorTemp(value); },
        [this, sn = m_groupSn](const QStringList& missed) { ShowMissedOf(sn, missed); });
    StoreGroup([value](GroupItem& group) { group.colorTemp = value; });
}

void CGroupConfigDlg::OnProgramChosen(int index)
{
    // A negative index means no entry was chosen.
    if (m_group == nullptr || index < 0) {
        return;
    }
    // The entry's text is the program's short name from the members' lists.
    const std::string name = m_programCombo->itemText(index).toStdString();
    SendToMembers(
        AddressedCount(),
        [name](CTerminalInterface& terminal) { return terminal.ActivateLanProgram(name); },
        [this, sn = m_groupSn](const QStringList& missed) { ShowMissedOf(sn, missed); });
    StoreGroup([name](GroupItem& group) { group.program = name; });
}

void CGroupConfigDlg::OnProgramManagement()
{
    // Only a group or cascade with at least one addressed member has programs to manage.
    if (m_group == nullptr ||
        (m_group->type != DEVICE_TYPE_GROUP && m_group->type != DEVICE_TYPE_CASCADE) ||
        AddressedCount() == 0) {
        return;
    }
    // The upload goes to the online members at their current addresses; the
    // program list sends.
    std::vector<DeviceInfo> targets;
    // The offline addressed members are shown at once; the send's own missed list replaces them
    // later.
    QStringList offline;
    for (size_t i = 0; i < AddressedCount(); ++i) {
        if (std::optional<DeviceItem> target = OnlineRecord(m_group->devices[i])) {
            targets.push_back(std::move(*target));
        } else {
            offline << MissedText(m_group->devices[i], "offline");
        }
    }
    ShowMissed(offline);
    if (targets.empty()) {
        return;
    }
    CProgramListDlg dialog(this);
    if (m_group->type == DEVICE_TYPE_CASCADE) {
        // A cascade has one addressed member, so the upload goes to that display alone.
        dialog.SetDevice(targets.front());
    } else {
        dialog.SetGroupMembers(targets);
    }
    // Nothing is sent when the program list is closed without OK; the offline list stays shown.
    if (CModalDialog::Exec(dialog) != QDialog::Accepted) {
        return;
    }
    // Only the displays that took the whole upload can play it; each one
    // settles before its programs are read again.
    const std::string name = dialog.UploadedProgram().toStdString();
    std::set<std::string> uploadedTo;
    for (const QString& sn : dialog.UploadedTo()) {
        uploadedTo.insert(sn.toStdString());
    }
    SendToMembers(
        AddressedCount(),
        [name, uploadedTo](CTerminalInterface& terminal) {
            // A member missing from UploadedTo does not take the activation and is listed as "did
            // not accept it". The pause runs either way, on the request's side, before its answer
            // is reported.
            const bool took =
                uploadedTo.contains(terminal.Device().sn) && terminal.ActivateLanProgram(name);
            std::this_thread::sleep_for(CTerminalInterface::Timings().settlePause);
            return took;
        },
        [this, sn = m_groupSn](const QStringList& missed) {
            if (ShowMissedOf(sn, missed)) {
                // The program choices are read again only while this group is still shown.
                FillGroupProgramChoices();
            }
        });
}

void CGroupConfigDlg::OnPrioritizeHdmi(bool checked)
{
    if (m_group == nullptr) {
        return;
    }
    SendToMembers(
        AddressedCount(),
        [checked](CTerminalInterface& terminal) {
            // Checked asks for HDMI input, unchecked for DVI; only the addressed members receive
            // it.
            return checked ? terminal.SetInputModeHdmi() : terminal.SetInputModeDvi();
        },
        [this, sn = m_groupSn](const QStringList& missed) { ShowMissedOf(sn, missed); });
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
    // On Cancel, Name() returns the label's text, so the old name is trimmed and stored again.
    const std::string name = CGroupSetup::TrimName(dialog.Name().toStdString());
    // A display the window lists may not lend its serial as the name either.
    std::vector<std::string> known;
    // If the name is the serial of a listed display, it is handed to the name rules as a known
    // name.
    if (m_lookup && m_lookup(name)) {
        known.push_back(name);
    }
    // Until the store holds it, the label and the record keep the old name.
    StoreGroup([name](GroupItem& group) { group.name = name; },
               [this] {
                   // Done has applied the change before this runs, so m_group->name already holds
                   // the stored name.
                   m_nameLabel->setText(Text(m_group->name));
                   // The renamed group is announced with action NONE.
                   m_group->action = DEVICE_ACTION_NONE;
                   SendDeviceNotice(*m_group);
               },
               CGroupSetup::NameRules(std::move(known)));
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
    // Each display of a cascade shows its own picture again once its content
    // offset is 0, 0. The cascade is dropped from the store only after that,
    // so a member that did not take it can be tried again by another Dismiss.
    if (!cascade) {
        // A plain group is dropped from the store at once; nothing is sent to its members.
        FinishUngroup(*m_group, {});
        return;
    }
    // A cascade's offset reset goes to all its members, not just the addressed first one.
    SendToMembers(
        m_group->devices.size(),
        [](CTerminalInterface& terminal) { return terminal.SetSendingCardStart(0, 0); },
        [this, group = *m_group](const QStringList& missed) {
            ShowMissedOf(group.sn, missed);
            FinishUngroup(group, missed);
        });
}

// With misses, No keeps the cascade in the store; Yes, or no misses at all, removes it and
// announces it as lost.
void CGroupConfigDlg::FinishUngroup(GroupItem group, const QStringList& missed)
{
    const QString listed = missed.join("\n");
    if (!missed.isEmpty() &&
        CMessageBox::Show(this, QMessageBox::Warning, "Warning",
                          "These Lumatiles did not take the reset of their content offset:\n\n" +
                              listed +
                              "\n\nDismiss the cascade anyway? They will then need their content "
                              "offset set to 0, 0 by hand. Choose No to keep the cascade and "
                              "press Dismiss again when they are back.",
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    m_sendRequests->RunOnStore(
        CDeviceRequests::Store::Groups, m_controls,
        [sn = group.sn] { return CallGroupStore([&] { return CGroupStore::RemoveGroup(sn); }); },
        [this, group, listed, clean = missed.isEmpty()](const GroupStoreOutcome<bool>& outcome) {
            // A failed removal leaves the group stored and sends no notice.
            if (!outcome.result) {
                ShowGroupStoreError(this, outcome.lockFailure);
                return;
            }
            GroupItem gone = group;
            gone.action = DEVICE_ACTION_LOST;
            SendDeviceNotice(gone);
            // The message names the members whose offset still needs setting by hand when some
            // missed the reset.
            CMessageBox::Show(
                this, QMessageBox::Information, "Info",
                clean ? QString("Operation complete successfully!")
                      : "The cascade was dismissed. Please set the content offset of these "
                        "Lumatiles to 0, 0 in their Advanced Settings:\n\n" +
                            listed);
        });
}
