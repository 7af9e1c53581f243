// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/main/AboutDlg.h"

#include "core/app/Constants.h"
#include "gui/common/UrlOpener.h"
#include "gui/main/WebAddresses.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("aboutDialog");
    setWindowTitle("About Lumatile");

    auto* icon = new QLabel(this);
    // The SVG is rendered once, at 32 by 32 pixels, into the label's pixmap.
    icon->setPixmap(QIcon(":/icons/lumadesk.svg").pixmap(QSize(32, 32)));
    icon->setAlignment(Qt::AlignTop);

    // APP_VERSION is substituted for %1, so the text follows the build's version constant.
    auto* version =
        new QLabel(QStringLiteral("Korvane Lumatile, Version %1").arg(APP_VERSION), this);
    version->setObjectName("versionLabel");
    auto* info = new QLabel("Sets up Lumatile LED displays and the programs they play.", this);
    info->setObjectName("infoLabel");
    // NewLink returns a label already parented to the dialog. Only its object name is set here.
    QLabel* link = CUrlOpener::NewLink(CWebAddresses::Site(), this);
    link->setObjectName("siteLink");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAboutDlg::accept);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(16);
    // The icon spans rows 0 to 2 of column 0, beside the three text rows. The OK box sits alone on
    // row 3, across both columns.
    layout->addWidget(icon, 0, 0, 3, 1);
    layout->addWidget(version, 0, 1);
    layout->addWidget(info, 1, 1);
    layout->addWidget(link, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    // The box keeps its size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
