// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/DeviceRenameDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The dialog's size is fixed to its layout's size hint, and the edit is at least 240 pixels wide.
CDeviceRenameDlg::CDeviceRenameDlg(QWidget* parent)
    : QDialog(parent), m_nameEdit(new QLineEdit(this))
{
    setObjectName("renameDialog");
    setWindowTitle("Name");
    m_nameEdit->setObjectName("nameEdit");
    m_nameEdit->setMinimumWidth(240);

    auto* label = new QLabel("Name:", this);
    label->setBuddy(m_nameEdit);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_nameEdit, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &CDeviceRenameDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDeviceRenameDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CDeviceRenameDlg::SetName(const QString& name)
{
    // Kept as well as shown, so that Name() still returns the initial name when the dialog is
    // cancelled: only accept copies the edit's text back.
    m_name = name;
    m_nameEdit->setText(name);
}

void CDeviceRenameDlg::accept()
{
    // Read before QDialog::accept closes the dialog, so a caller reading Name() after OK gets the
    // text as entered, empty or not.
    m_name = m_nameEdit->text();
    QDialog::accept();
}
