// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/programs/UsbDriveSelectDlg.h"

#include "core/programs/UsbProgramExport.h"
#include "gui/common/FileWork.h"
#include "gui/common/MessageBox.h"
#include "gui/common/RemovableDrives.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the drive picker from the removable drives present when the dialog opens, sorted by name,
// and exports the program named at construction once OK is pressed. A drive plugged in after that
// stays out of the list until the dialog is opened again.
CUSBDriveSelectDlg::CUSBDriveSelectDlg(QWidget* parent, const QString& programName)
    : QDialog(parent), m_programName(programName), m_drives(new QComboBox(this))
{
    setObjectName("usbDriveSelectDialog");
    setWindowTitle("Export to USB Drive");
    m_drives->setObjectName("driveCombo");
    QStringList drives = CRemovableDrives::List();
    drives.sort();
    m_drives->addItems(drives);
    // Index -1 leaves no drive chosen, so OnExport refuses until the user picks one, rather than
    // exporting to whichever drive sorted first.
    m_drives->setCurrentIndex(-1);
    m_drives->setMinimumWidth(280);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    // OK runs OnExport instead of accept, so the dialog closes only after an export that
    // succeeded; Cancel rejects at once.
    connect(buttons, &QDialogButtonBox::accepted, this, &CUSBDriveSelectDlg::OnExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &CUSBDriveSelectDlg::reject);

    auto* form = new QFormLayout;
    form->addRow("USB Drive:", m_drives);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
}

void CUSBDriveSelectDlg::OnExport()
{
    // Also reached when no removable drive was found, since the combo is then empty.
    if (m_drives->currentIndex() < 0) {
        CMessageBox::Show(this, QMessageBox::Information, "Lumatile",
                          "Please select a target USB Drive");
        return;
    }
    const QString drive = m_drives->currentText();
    // The lambda takes its own std::string copies of the program name and drive root, so the
    // export does not read the dialog's QStrings.
    const FileOpResult result =
        CFileWork::Run(this, "Exporting",
                       [name = m_programName.toStdString(),
                        root = drive.toStdString()](const FileProgress& progress) {
                           return CUsbProgramExport::ExportToDrive(name, root, progress);
                       });
    // On failure the error text is shown and the dialog stays open with the same drive selected,
    // so the user can retry or pick another.
    if (!result.Ok()) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                          QString::fromStdString(result.error));
        return;
    }
    CMessageBox::Show(this, QMessageBox::Information, "Lumatile",
                      "Program \"" + m_programName + "\" was sucessfully exported to " + drive);
    accept();
}
