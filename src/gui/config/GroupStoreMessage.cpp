#include "gui/config/GroupStoreMessage.h"

#include "core/device/GroupStore.h"
#include "gui/common/MessageBox.h"

void ShowGroupStoreError(QWidget* parent)
{
    CMessageBox::Show(parent, QMessageBox::Critical, "Error",
                      "The groups could not be saved to " +
                          QString::fromStdString(CGroupStore::FilePath()) +
                          ". Please check that the folder can be written.");
}

void ShowGroupRefusal(QWidget* parent, const QString& what, const std::string& refusal)
{
    CMessageBox::Show(parent, QMessageBox::Critical, "Error",
                      what + ": " + QString::fromStdString(refusal) + ".");
}
