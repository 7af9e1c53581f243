// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/GroupStoreMessage.h"

#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"
#include "gui/common/MessageBox.h"

// A non-empty lock failure is shown word for word; an empty one leads to a message that names the
// store's file path and asks for a writable folder.
void ShowGroupStoreError(QWidget* parent, const std::string& lockFailure)
{
    CMessageBox::Show(parent, QMessageBox::Critical, "Error",
                      !lockFailure.empty() ? QString::fromStdString(lockFailure)
                                           : "The groups could not be saved to " +
                                                 QString::fromStdString(CGroupStore::FilePath()) +
                                                 ". Please check that the folder can be written.");
}

void ShowGroupRefusal(QWidget* parent, const QString& what, const std::string& refusal)
{
    CMessageBox::Show(parent, QMessageBox::Critical, "Error",
                      what + ": " + QString::fromStdString(refusal) + ".");
}

// The lambda captures make and known by reference, which holds because CallGroupStore calls it at
// once, before it returns.
GroupStoreOutcome<GroupCreation> CreateInGroupStore(const std::function<GroupItem()>& make,
                                                    const std::vector<std::string>& known)
{
    return CallGroupStore([&] {
        GroupCreation created;
        created.record = make();
        // Create reports what was stored and fills refusal when the rules refuse the record. Both
        // travel back in the outcome together with the record that make built.
        created.update = CGroupSetup::Create(created.record, known, created.refusal);
        return created;
    });
}
