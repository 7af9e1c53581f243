// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QWidget>

// Shown while no row of the device list is active: a picture and a link to
// the maker's web site. It has no behaviour of its own.
class CStartScreenDlg : public QWidget
{
    Q_OBJECT

public:
    explicit CStartScreenDlg(QWidget* parent = nullptr);
};
