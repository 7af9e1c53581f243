// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>

// The list of Wi-Fi networks in reach. The display offers no search, so the
// list stays empty; both buttons close the dialog.
class CWifiSearchDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CWifiSearchDlg(QWidget* parent = nullptr);
};
