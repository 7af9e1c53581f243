// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

// The group and cascade commands of the main window.

#include "gui/main/LumadeskDlg.h"

#include "core/device/GroupItem.h"
#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/config/CascadeWizardDlg.h"
#include "gui/config/DeviceRenameDlg.h"
#include "gui/config/GroupStoreMessage.h"

#include <QTreeWidget>

#include <ctime>
#include <utility>

namespace {

// Converts a UTF-8 std::string into the QString the message boxes take.
QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

void CLumadeskDlg::OnMakeGroup()
{
    GroupItem group;
    // A group may not be named after a display of the list.
    std::vector<std::string> known;
    // The records are read under DeviceRecordsMutex and copied out, so the lock is released before
    // any dialog opens; known holds the serial of every listed display, selected or not.
    std::unique_lock records(DeviceRecordsMutex());
    for (const auto& [sn, entry] : m_items) {
        if (entry.type == DEVICE_TYPE_DISPLAY) {
            known.push_back(sn);
        }
    }
    // A selected row whose serial has no record, or whose record is not a display, adds no member;
    // one display selected with one group therefore counts as a single member.
    for (int row : SelectedRows()) {
        const auto found = m_items.find(RowSn(row));
        // Groups and cascades are not nested.
        if (found != m_items.end() && found->second.type == DEVICE_TYPE_DISPLAY) {
            group.devices.push_back(found->second);
        }
    }
    records.unlock();
    // Checked only after the lock is released, so the error box never holds the records.
    if (group.devices.size() < 2) {
        CMessageBox::Show(this, QMessageBox::Critical, "Error",
                          "Please select at leat two devices from the device list (hold ctrl to "
                          "select multiple devices) to make a group.");
        return;
    }

    CDeviceRenameDlg nameDialog(this);
    nameDialog.SetName("New Group");
    if (CModalDialog::Exec(nameDialog) != QDialog::Accepted) {
        return;
    }

    // Made and stored on the store's lane; the list waits meanwhile.
    m_storeRequests->RunOnStore(
        CDeviceRequests::Store::Groups, m_deviceList,
        [name = nameDialog.Name().toStdString(), members = std::move(group.devices),
         known = std::move(known)] {
            // The name is taken from the dialog before it goes away, and the member copies and
            // known serials are moved into the work, so the store's call touches no state of the
            // window; the creation time is the current std::time.
            return CreateInGroupStore(
                [&] { return CGroupSetup::NewGroup(name, members, std::time(nullptr)); }, known);
        },
        [this](const GroupStoreOutcome<GroupCreation>& outcome) {
            // A group that is not stored would vanish at the next start, and
            // with it the members' rows would be gone now: nothing changes.
            switch (outcome.result.update) {
            // Only Done goes on to announce the group; each other listed outcome returns after its
            // message.
            case CGroupStore::Update::Done:
                break;
            case CGroupStore::Update::Refused:
                ShowGroupRefusal(this, "The group was not created", outcome.result.refusal);
                return;
            case CGroupStore::Update::Missing:
            case CGroupStore::Update::Failed:
                // A lock failure message, when there is one, is shown instead of the file message.
                CMessageBox::Show(this, QMessageBox::Critical, "Error",
                                  Text(!outcome.lockFailure.empty()
                                           ? outcome.lockFailure
                                           : "The group could not be saved to \"" +
                                                 CGroupStore::FilePath() +
                                                 "\", so it was not created."));
                return;
            }
            // The stored record is copied, marked present and sent to this window as a device
            // notice, which puts the group into the list.
            GroupItem made = outcome.result.record;
            made.action = DEVICE_ACTION_PRESENT;
            NotifySelf(made);
            CMessageBox::Show(this, QMessageBox::Information, "Info",
                              "Group created successfully!");
        });
}

void CLumadeskDlg::OnCascade()
{
    std::map<std::string, DeviceItem> displays;
    std::unique_lock records(DeviceRecordsMutex());
    for (int row : SelectedRows()) {
        // Unlike OnMakeGroup, rows are skipped by the model text in column 1, not by the record's
        // type.
        const QString model = m_deviceList->topLevelItem(row)->text(1);
        if (model == "Group" || model == "Cascade") {
            continue;
        }
        const std::string sn = RowSn(row);
        if (const auto found = m_items.find(sn); found != m_items.end()) {
            // Keyed by serial, so the displays reach the check sorted by serial and each at most
            // once.
            displays[sn] = found->second;
        }
    }
    records.unlock();

    std::string text;
    // CheckCascade writes its message into text; a count out of range only warns, while mismatched
    // models or canvas are errors.
    switch (CGroupSetup::CheckCascade(displays, text)) {
    case CGroupSetup::CascadeCheck::Ok:
        break;
    case CGroupSetup::CascadeCheck::TooFew:
    case CGroupSetup::CascadeCheck::TooMany:
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile", Text(text));
        return;
    case CGroupSetup::CascadeCheck::Models:
    case CGroupSetup::CascadeCheck::Canvas:
        CMessageBox::Show(this, QMessageBox::Critical, "Error", Text(text));
        return;
    }

    // The wizard stores the cascade and announces it itself.
    CCascadeWizardDlg wizard(displays, this);
    // The wizard's result is not examined here.
    CModalDialog::Exec(wizard);
}
