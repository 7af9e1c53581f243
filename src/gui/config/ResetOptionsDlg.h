// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>

class QCheckBox;

// Asks for the options of a factory reset. It always opens with "Keep network
// settings" off and "Set default wallpaper" on; the caller reads the two
// choices after OK.
class CResetOptionsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CResetOptionsDlg(QWidget* parent = nullptr);

    // 0 or 1, as the boxes were when OK was pressed; the initial values
    // otherwise.
    int KeepNetwork() const { return m_keepNetwork; }
    int SetDefaultWallpaper() const { return m_setWallpaper; }

    void accept() override;

private:
    int m_keepNetwork = 0;
    int m_setWallpaper = 1;
    QCheckBox* m_keepNetworkCheck;
    QCheckBox* m_wallpaperCheck;
};
