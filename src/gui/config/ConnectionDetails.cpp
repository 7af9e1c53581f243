// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/ConnectionDetails.h"

#include "core/net/TerminalInterface.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/PlainLabel.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

// Labels show placeholder text until the network status arrives; the read starts as soon as the
// dialog is built, with no widget waiting on it.
CConnectionDetails::CConnectionDetails(const DeviceInfo& device, QWidget* parent)
    : QDialog(parent), m_type(new CPlainLabel("WiFi", this)),
      m_status(new CPlainLabel("Connected", this)), m_ip(new CPlainLabel("192.168.1.100", this)),
      m_mask(new CPlainLabel("255.255.255.0", this)),
      m_gateway(new CPlainLabel("192.168.1.1", this)), m_mac(new CPlainLabel("MAC", this))
{
    setObjectName("connectionDetailsDialog");
    setWindowTitle("Connection Details");
    m_type->setObjectName("typeLabel");
    m_status->setObjectName("statusLabel");
    m_ip->setObjectName("ipLabel");
    m_mask->setObjectName("maskLabel");
    m_gateway->setObjectName("gatewayLabel");
    m_mac->setObjectName("macLabel");

    auto* form = new QFormLayout;
    form->addRow("Connection Type:", m_type);
    form->addRow("Status:", m_status);
    form->addRow("IP Address:", m_ip);
    form->addRow("Subnet Mask:", m_mask);
    form->addRow("Gateway:", m_gateway);
    form->addRow("MAC:", m_mac);
    // Values can be selected and copied, and each is at least 140 pixels wide.
    for (QLabel* value : {m_type, m_status, m_ip, m_mask, m_gateway, m_mac}) {
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(140);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName("buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &CConnectionDetails::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // With a fixed size the dialog follows its layout, so longer values widen it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* requests = new CDeviceRequests(this);
    // The status is read on the display's queue, and the reply goes to Show.
    requests->Run(
        device, nullptr, [](CTerminalInterface& terminal) { return terminal.GetNetworkStatus(); },
        [this](const std::vector<NetworkInterface>& status) { Show(status); });
}

// Each enabled entry overwrites all six labels, so the last enabled one in the list wins; disabled
// entries and an empty list leave the labels as they were.
void CConnectionDetails::Show(const std::vector<NetworkInterface>& status)
{
    for (const NetworkInterface& entry : status) {
        if (!entry.enabled) {
            continue;
        }
        m_type->setText(QString::fromStdString(entry.type));
        m_status->setText(QString::fromStdString(entry.operstate));
        m_ip->setText(QString::fromStdString(entry.ip));
        m_mask->setText(QString::fromStdString(entry.mask));
        m_gateway->setText(QString::fromStdString(entry.gateway));
        m_mac->setText(QString::fromStdString(entry.mac));
    }
}
