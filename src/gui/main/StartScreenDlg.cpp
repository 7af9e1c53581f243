// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/main/StartScreenDlg.h"

#include "gui/common/UrlOpener.h"
#include "gui/main/WebAddresses.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

CStartScreenDlg::CStartScreenDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("startPanel");

    auto* picture = new QLabel(this);
    picture->setObjectName("startPicture");
    // The SVG resource is rendered at 320 by 240.
    picture->setPixmap(QIcon(":/icons/start.svg").pixmap(QSize(320, 240)));
    picture->setAlignment(Qt::AlignCenter);

    QLabel* link = CUrlOpener::NewLink(CWebAddresses::Site(), this);
    link->setObjectName("siteLink");
    link->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    // With stretches of 1 above and 2 below, one third of the spare height sits above the picture
    // and two thirds below the link, so the content sits above the centre.
    layout->addStretch(1);
    layout->addWidget(picture);
    layout->addSpacing(12);
    layout->addWidget(link);
    layout->addStretch(2);
}
