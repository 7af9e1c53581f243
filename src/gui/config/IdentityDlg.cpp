// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/IdentityDlg.h"

#include "core/net/TerminalInterface.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/PlainLabel.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

// Every widget is created with the dialog as its parent, so Qt deletes them all with it, the
// request runner included.
CIdentityDlg::CIdentityDlg(QWidget* parent)
    : QDialog(parent), m_requests(new CDeviceRequests(this)),
      m_showButton(new QPushButton("Show Identity", this)), m_nameLabel(new CPlainLabel(this)),
      m_serialLabel(new CPlainLabel(this))
{
    setObjectName("identityDialog");
    setWindowTitle("Identity");

    m_showButton->setObjectName("showIdentityButton");
    // With auto-default off, Enter goes to Close, which is made the default button below, and not
    // to Show Identity.
    m_showButton->setAutoDefault(false);
    connect(m_showButton, &QPushButton::clicked, this, &CIdentityDlg::OnShowIdentity);

    // A stylised display: a black frame with the two texts inside.
    auto* frame = new QFrame(this);
    frame->setObjectName("identityFrame");
    frame->setAutoFillBackground(true);
    // The palette is copied from the frame and made white on black. The two labels get the same
    // palette so that their text draws white on the black frame.
    QPalette black = frame->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    frame->setPalette(black);
    frame->setMinimumSize(220, 120);
    m_nameLabel->setObjectName("identityNameLabel");
    m_serialLabel->setObjectName("identitySerialLabel");
    auto* inside = new QVBoxLayout(frame);
    // The stretches above and below the two labels keep the texts centred vertically in the frame,
    // whatever its height.
    inside->addStretch(1);
    for (QLabel* label : {m_nameLabel, m_serialLabel}) {
        label->setAlignment(Qt::AlignCenter);
        label->setPalette(black);
        inside->addWidget(label);
    }
    inside->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName("buttons");
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CIdentityDlg::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_showButton, 0, Qt::AlignLeft);
    layout->addWidget(frame, 1);
    layout->addWidget(buttons);
}

void CIdentityDlg::SetDevice(DeviceItem* device)
{
    m_device = device;
}

void CIdentityDlg::OnShowIdentity()
{
    if (m_device == nullptr) {
        return;
    }
    std::string name;
    std::string sn;
    {
        // The name and serial number are copied under the records mutex. The request and its
        // completion then capture these copies by value, not the shared record.
        std::lock_guard records(DeviceRecordsMutex());
        name = m_device->name;
        sn = m_device->sn;
    }
    // The show button waits while the request runs. The labels are filled only in the completion,
    // so they show the texts only after the request was made.
    m_requests->Run(
        *m_device, m_showButton,
        [name, sn](CTerminalInterface& terminal) { terminal.ShowIdentity(name, sn); },
        [this, name, sn] {
            m_nameLabel->setText(QString::fromStdString(name));
            m_serialLabel->setText(QString::fromStdString(sn));
        });
}
