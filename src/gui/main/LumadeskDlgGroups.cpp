// The group and cascade commands of the main window.

#include "gui/main/LumadeskDlg.h"

#include "core/device/GroupItem.h"
#include "core/device/GroupStore.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/config/CascadeWizardDlg.h"
#include "gui/config/DeviceRenameDlg.h"

#include <QTreeWidget>

#include <ctime>

namespace {

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

void CLumadeskDlg::OnMakeGroup()
{
    GroupItem group;
    std::unique_lock records(DeviceRecordsMutex());
    for (int row : SelectedRows()) {
        const auto found = m_items.find(RowSn(row));
        // Groups and cascades are not nested.
        if (found != m_items.end() && found->second.type == DEVICE_TYPE_DISPLAY) {
            group.devices.push_back(found->second);
        }
    }
    records.unlock();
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

    group.sn = CGroupStore::NewGroupSn(std::time(nullptr));
    group.type = DEVICE_TYPE_GROUP;
    group.model = "Group";
    group.name = nameDialog.Name().toStdString();
    group.brightness = 20;
    group.colorTemp = 6500;
    group.priotize_hdmi = 0;
    group.inputMode = 0;
    group.action = DEVICE_ACTION_NONE;
    // A group that is not stored would vanish at the next start, and with it
    // the members' rows would be gone now: nothing changes.
    if (!CGroupStore::SaveGroup(group)) {
        CMessageBox::Show(this, QMessageBox::Critical, "Error",
                          Text("The group could not be saved to \"" + CGroupStore::FilePath() +
                               "\", so it was not created."));
        return;
    }

    group.action = DEVICE_ACTION_PRESENT;
    NotifySelf(group);
    CMessageBox::Show(this, QMessageBox::Information, "Info", "Group created successfully!");
}

void CLumadeskDlg::OnCascade()
{
    std::map<std::string, DeviceItem> displays;
    std::unique_lock records(DeviceRecordsMutex());
    for (int row : SelectedRows()) {
        const QString model = m_deviceList->topLevelItem(row)->text(1);
        if (model == "Group" || model == "Cascade") {
            continue;
        }
        const std::string sn = RowSn(row);
        if (const auto found = m_items.find(sn); found != m_items.end()) {
            displays[sn] = found->second;
        }
    }
    records.unlock();

    const int count = static_cast<int>(displays.size());
    if (count <= 1) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                          "Please select at leat two devices to cascade (hold ctrl to select "
                          "multiple devices)");
        return;
    }
    if (count >= 7) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                          "The maximum supported casecade setting up is 6 pieces. Please select "
                          "no more than 6 devices to cascade.");
        return;
    }

    // The first display with a model is the reference for the others.
    const DeviceItem* reference = nullptr;
    bool modelsDiffer = false;
    QString text = "To use the cascade wizard, the devices need to be the same model. "
                   "Your selected devices are different model:\n";
    for (const auto& [sn, display] : displays) {
        text += "\n\t" + Text(sn) + " : " + Text(display.model);
        if (reference == nullptr) {
            reference = display.model.empty() ? nullptr : &display;
        } else if (display.model != reference->model) {
            modelsDiffer = true;
        }
    }
    text += "\nPlease select the same models or make the cascade by setting the content offset "
            "in Advanced Settings manually!\n";
    if (modelsDiffer) {
        CMessageBox::Show(this, QMessageBox::Critical, "Error", text);
        return;
    }

    // Each display's canvas must take the whole picture: N panels wide.
    const qint64 width = reference != nullptr ? reference->width : 0;
    const qint64 height = reference != nullptr ? reference->height : 0;
    bool tooSmall = false;
    text = QString::asprintf("To cascade %d of %lld x %lld Lumatiles, all Lumatiles' canvas "
                             "resolution need to be at least %lld x %lld. ",
                             count, width, height, count * width, height) +
           "Your selected devices' resolution are:\n\n";
    for (const auto& [sn, display] : displays) {
        text += "\t" + Text(sn) +
                QString::asprintf(" : %d x %d\n", display.dimensionWidth, display.dimensionHeight);
        if (display.dimensionWidth < count * width || display.dimensionHeight < height) {
            tooSmall = true;
        }
    }
    text += "\nPlease restore the devices to factory default state then restart the cascade "
            "wizard.";
    if (tooSmall) {
        CMessageBox::Show(this, QMessageBox::Critical, "Error", text);
        return;
    }

    // The wizard stores the cascade and announces it itself.
    CCascadeWizardDlg wizard(displays, this);
    CModalDialog::Exec(wizard);
}
