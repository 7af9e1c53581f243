// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/NetworkResetDrive.h"

#include "core/programs/NetworkConfigFile.h"
#include "gui/common/MessageBox.h"
#include "gui/common/RemovableDrives.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Builds the form and wires its buttons. The two radio buttons share the dialog as their parent,
// so Qt lets only one of them be checked at a time. The constructor ends with hotspot selected and
// the drive list filled.
CNetworkResetDrive::CNetworkResetDrive(QWidget* parent)
    : QDialog(parent),
      m_hotspot(new QRadioButton("WiFi Hotspot, use the Lumatile as a WiFi Hotspot", this)),
      m_wifi(new QRadioButton("WiFi, connect the Lumatile to a WiFi network", this)),
      m_ssid(new QLineEdit(this)), m_password(new QLineEdit(this)), m_drives(new QComboBox(this))
{
    setObjectName("networkResetDrive");
    setWindowTitle("Network Setting USB Drive");
    m_hotspot->setObjectName("hotspotRadio");
    m_wifi->setObjectName("wifiRadio");
    m_ssid->setObjectName("ssidEdit");
    m_password->setObjectName("passwordEdit");
    m_drives->setObjectName("driveCombo");
    m_drives->setMinimumWidth(240);
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("refreshButton");
    auto* create = new QPushButton("Create", this);
    create->setObjectName("createButton");
    // Create is the default button, so Enter in a field runs OnCreate.
    create->setDefault(true);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("closeButton");
    // Close and Refresh are kept from becoming default when they get focus, so Enter always goes
    // to Create.
    close->setAutoDefault(false);
    refresh->setAutoDefault(false);

    auto* intro =
        new QLabel("Use below settings to create a USB Flash Drive\nPlugin the created USB "
                   "drive to Korvane Lumatile to set the device's network",
                   this);
    auto* form = new QFormLayout;
    form->addRow("Network Mode:", m_hotspot);
    // The empty label puts the Wi-Fi choice under the hotspot choice, in the same column.
    form->addRow(QString(), m_wifi);
    form->addRow("SSID:", m_ssid);
    form->addRow("Password:", m_password);
    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(m_drives, 1);
    driveRow->addWidget(refresh);
    form->addRow("USB Drive:", driveRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(create);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(refresh, &QPushButton::clicked, this, &CNetworkResetDrive::OnRefresh);
    connect(create, &QPushButton::clicked, this, &CNetworkResetDrive::OnCreate);
    // Close rejects the dialog, so only that button or the window's own close button ends it.
    connect(close, &QPushButton::clicked, this, &CNetworkResetDrive::reject);

    m_hotspot->setChecked(true);
    OnRefresh();
}

void CNetworkResetDrive::OnRefresh()
{
    // The names come from CRemovableDrives and are sorted. The list is rebuilt from scratch on
    // each call, so a drive that was pulled out disappears from it.
    QStringList drives = CRemovableDrives::List();
    drives.sort();
    m_drives->clear();
    m_drives->addItems(drives);
    // Index -1 leaves no drive chosen after every refresh, so the user must pick one before
    // Create.
    m_drives->setCurrentIndex(-1);
}

void CNetworkResetDrive::OnCreate()
{
    // With no drive picked, an empty path goes to WriteToDrive, and its result is reported like
    // any other.
    const QString drive = m_drives->currentIndex() < 0 ? QString() : m_drives->currentText();
    // The mode is Wi-Fi client only when that radio is checked, and hotspot otherwise. The SSID
    // and password are passed exactly as typed, with no check here.
    const FileOpResult result = CNetworkConfigFile::WriteToDrive(
        drive.toStdString(),
        m_wifi->isChecked() ? NetworkConfigMode::WifiClient : NetworkConfigMode::Hotspot,
        m_ssid->text().toStdString(), m_password->text().toStdString());
    // Success shows an Information box naming the drive, and failure shows a Warning box with
    // result.error. Either way the dialog stays open for the next drive.
    CMessageBox::Show(
        this, result.Ok() ? QMessageBox::Information : QMessageBox::Warning, "Lumatile",
        result.Ok() ? "Network settings has been sucessfully written to Drive \"" + drive +
                          "\", \nplugging this USB drive to an Lumatile will set "
                          "its network to the specified settings."
                    : QString::fromStdString(result.error));
}
