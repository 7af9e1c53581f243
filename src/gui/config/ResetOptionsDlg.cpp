// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/ResetOptionsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

// Both check boxes are children of the dialog, so Qt deletes them with it.
CResetOptionsDlg::CResetOptionsDlg(QWidget* parent)
    : QDialog(parent), m_keepNetworkCheck(new QCheckBox("Keep network settings", this)),
      m_wallpaperCheck(new QCheckBox("Set default wallpaper", this))
{
    setObjectName("resetOptionsDialog");
    setWindowTitle("Reset");
    m_keepNetworkCheck->setObjectName("keepNetworkCheck");
    m_wallpaperCheck->setObjectName("wallpaperCheck");
    // These states match the defaults of m_keepNetwork (0) and m_setWallpaper (1). A dialog closed
    // with Cancel therefore reports the same values the boxes showed.
    m_keepNetworkCheck->setChecked(false);
    m_wallpaperCheck->setChecked(true);

    // Re-initialising as another model is never offered.
    auto* reinitCheck = new QCheckBox("Re-Initialize the device as", this);
    auto* model19 = new QRadioButton("Lumatile1.9", this);
    auto* model25 = new QRadioButton("Lumatile2.5", this);
    // The three widgets still join the layout, but hidden widgets take no space and cannot be
    // reached.
    for (QWidget* hidden : std::initializer_list<QWidget*>{reinitCheck, model19, model25}) {
        hidden->hide();
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &CResetOptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CResetOptionsDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The device will be reset to factory default", this));
    layout->addWidget(m_keepNetworkCheck);
    layout->addWidget(m_wallpaperCheck);
    layout->addWidget(reinitCheck);
    layout->addWidget(model19);
    layout->addWidget(model25);
    layout->addWidget(buttons);
    // The dialog is held at its size hint and cannot be resized by the user. The hidden widgets
    // add nothing to that size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CResetOptionsDlg::accept()
{
    // Values are copied only here, on OK. Cancel goes straight to reject and leaves the earlier
    // values in place.
    m_keepNetwork = m_keepNetworkCheck->isChecked() ? 1 : 0;
    m_setWallpaper = m_wallpaperCheck->isChecked() ? 1 : 0;
    QDialog::accept();
}
