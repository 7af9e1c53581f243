// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/WifiSearchDlg.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

// The list is created empty, and nothing here fills it. OK ends the dialog as accepted and Cancel
// as rejected, so a caller can only tell the two apart by exec's result.
CWifiSearchDlg::CWifiSearchDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("wifiSearchDialog");
    setWindowTitle("WiFi");
    auto* list = new QListWidget(this);
    list->setObjectName("networkList");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &CWifiSearchDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CWifiSearchDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(buttons);
}
