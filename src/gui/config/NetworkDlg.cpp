// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/NetworkDlg.h"

#include "core/net/TerminalInterface.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/MessageBox.h"
#include "gui/common/ModalDialog.h"
#include "gui/common/RequestProgress.h"
#include "gui/config/ConnectionDetails.h"
#include "gui/config/WifiSearchDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {

// CheckPassword applies this to both the hotspot and the WiFi password; its warning text spells
// out the same 8, so a change here needs that text changed too.
constexpr int kMinimumPasswordLength = 8;

QLineEdit* Edit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumWidth(180);
    return edit;
}

// Takes dotted quads only: four numbers of 0 to 255.
QLineEdit* AddressEdit(const char* name, QWidget* parent)
{
    QLineEdit* edit = Edit(name, parent);
    static const QRegularExpression quad(
        R"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$)");
    edit->setValidator(new QRegularExpressionValidator(quad, edit));
    return edit;
}

// The 2.4G channels 1 to 11, the list the channel box starts with.
QList<int> Channels24()
{
    QList<int> channels;
    for (int channel = 1; channel <= 11; ++channel) {
        channels << channel;
    }
    return channels;
}

} // namespace

CNetworkDlg::CNetworkDlg(DeviceInfo& device, QWidget* parent)
    : QDialog(parent), m_device(device), m_requests(new CDeviceRequests(this)),
      m_progress(new CRequestProgress(m_requests, this))
{
    setObjectName("networkDialog");
    setWindowTitle("Network");
    // BuildControls must come first: EnableKind(-1) disables every kind's controls until the
    // reading arrives, and ReadStatus then starts that reading.
    BuildControls();
    EnableKind(-1);
    ReadStatus();
}

void CNetworkDlg::BuildControls()
{
    m_hotspot = new QRadioButton("WiFi Hotspot", this);
    m_hotspot->setObjectName("hotspotRadio");
    m_wifi = new QRadioButton("WiFi", this);
    m_wifi->setObjectName("wifiRadio");
    m_lan = new QRadioButton("Local Area Network", this);
    m_lan->setObjectName("lanRadio");
    m_modes = new QButtonGroup(this);
    // Each mode's button id is its kind. Static LAN has no radio of its own here, since the LAN
    // radio stands for both LAN kinds.
    m_modes->addButton(m_hotspot, kHotspot);
    m_modes->addButton(m_wifi, kWifiClient);
    m_modes->addButton(m_lan, kLanDhcp);
    m_dhcp = new QRadioButton("Automatically Obtain IP Address", this);
    m_dhcp->setObjectName("dhcpRadio");
    m_static = new QRadioButton("Use Following IP Address", this);
    m_static->setObjectName("staticRadio");
    // A second exclusive group, so that checking DHCP or static does not uncheck the LAN mode
    // radio.
    auto* lanModes = new QButtonGroup(this);
    lanModes->addButton(m_dhcp);
    lanModes->addButton(m_static);

    m_hotspotSsid = Edit("hotspotSsidEdit", this);
    m_hotspotPassword = Edit("hotspotPasswordEdit", this);
    m_hotspotPassword->setEchoMode(QLineEdit::Password);
    auto* hotspotShow = new QCheckBox("Show Password", this);
    hotspotShow->setObjectName("hotspotShowPassword");
    auto* bandLabel = new QLabel("Band:", this);
    auto* band24 = new QRadioButton("2.4G", this);
    band24->setObjectName("band24Radio");
    auto* band5 = new QRadioButton("5G", this);
    band5->setObjectName("band5Radio");
    m_channel = new QComboBox(this);
    m_channel->setObjectName("channelCombo");
    FillChannels(Channels24());
    // FillChannels picks a random channel; this clears the pick again, so until the reading
    // arrives no channel is chosen.
    m_channel->setCurrentIndex(-1);

    m_wifiSsid = Edit("wifiSsidEdit", this);
    m_wifiPassword = Edit("wifiPasswordEdit", this);
    m_wifiPassword->setEchoMode(QLineEdit::Password);
    auto* wifiShow = new QCheckBox("Show Password", this);
    wifiShow->setObjectName("wifiShowPassword");
    auto* search = new QPushButton("Search WiFi", this);
    search->setObjectName("searchWifiButton");

    m_ip = AddressEdit("ipEdit", this);
    m_mask = AddressEdit("maskEdit", this);
    m_gateway = AddressEdit("gatewayEdit", this);
    auto* hiddenDetails = new QPushButton("Details...", this);
    hiddenDetails->setObjectName("hiddenDetailsButton");
    auto* details = new QPushButton("Details...", this);
    details->setObjectName("detailsButton");
    details->setAutoDefault(false);

    // Offered by the display's own menu only.
    for (QWidget* hidden : std::initializer_list<QWidget*>{hotspotShow, bandLabel, band24, band5,
                                                           wifiShow, search, hiddenDetails}) {
        hidden->hide();
    }

    // The lists are indexed by kind. DHCP and static sit in both LAN lists, and EnableKind enables
    // the chosen list after disabling all of them, so both stay enabled in either LAN kind.
    m_kindControls[kHotspot] = {m_hotspotSsid, m_hotspotPassword, hotspotShow, band24,
                                band5,         m_channel};
    m_kindControls[kWifiClient] = {m_wifiSsid, m_wifiPassword, search, wifiShow};
    m_kindControls[kLanDhcp] = {m_dhcp, m_static, hiddenDetails};
    m_kindControls[kLanStatic] = {m_dhcp, m_static, m_ip, m_mask, m_gateway};

    auto* grid = new QGridLayout;
    // Column 0 is an indent under the mode radios, which span all three columns. Labels go in
    // column 1, and fields go in column 2, which takes the spare width.
    grid->setColumnMinimumWidth(0, 24);
    grid->setColumnStretch(2, 1);
    int row = 0;
    // Puts a label and its field on the current row and moves to the next row.
    const auto field = [&](const QString& label, QWidget* widget) {
        grid->addWidget(new QLabel(label, this), row, 1);
        grid->addWidget(widget, row++, 2);
    };
    grid->addWidget(m_hotspot, row++, 0, 1, 3);
    field("SSID:", m_hotspotSsid);
    field("Password:", m_hotspotPassword);
    grid->addWidget(hotspotShow, row++, 2);
    // The band label is placed on the current row without advancing it, so the band buttons added
    // next share that row.
    grid->addWidget(bandLabel, row, 1);
    {
        auto* bands = new QHBoxLayout;
        bands->addWidget(band24);
        bands->addWidget(band5);
        grid->addLayout(bands, row++, 2);
    }
    field("Channel:", m_channel);
    grid->addWidget(m_wifi, row++, 0, 1, 3);
    field("SSID:", m_wifiSsid);
    field("Password:", m_wifiPassword);
    grid->addWidget(wifiShow, row++, 2);
    grid->addWidget(search, row++, 2);
    grid->addWidget(m_lan, row++, 0, 1, 3);
    grid->addWidget(m_dhcp, row++, 1, 1, 2);
    grid->addWidget(m_static, row++, 1, 1, 2);
    field("IP Address:", m_ip);
    field("Subnet Mask:", m_mask);
    field("Gateway:", m_gateway);
    grid->addWidget(hiddenDetails, row++, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    // OK is kept so that the reading and the change can make it wait.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNetworkDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CNetworkDlg::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(details);
    bottom->addStretch(1);
    bottom->addWidget(buttons);

    m_settings = new QWidget(this);
    m_settings->setObjectName("settingsArea");
    m_settings->setLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_settings);
    layout->addWidget(m_progress);
    layout->addLayout(bottom);
    // The dialog is sized to its layout's size hint and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // LAN goes through OnLanMode, which keeps the DHCP or static choice; the other radios enable
    // their own kind.
    connect(m_hotspot, &QRadioButton::clicked, this, [this] { EnableKind(kHotspot); });
    connect(m_wifi, &QRadioButton::clicked, this, [this] { EnableKind(kWifiClient); });
    connect(m_lan, &QRadioButton::clicked, this, &CNetworkDlg::OnLanMode);
    connect(m_dhcp, &QRadioButton::clicked, this, [this] { EnableKind(kLanDhcp); });
    connect(m_static, &QRadioButton::clicked, this, [this] { EnableKind(kLanStatic); });
    connect(band24, &QRadioButton::clicked, this, [this] { FillChannels(Channels24()); });
    // The 5G list; like the 2.4G list, it replaces the channels and picks one of them at random.
    connect(band5, &QRadioButton::clicked, this, [this] {
        FillChannels({36,  40,  44,  48,  52,  56,  60,  64,  100, 104, 108,
                      112, 116, 132, 136, 140, 149, 153, 157, 161, 165});
    });
    connect(search, &QPushButton::clicked, this, &CNetworkDlg::OnSearchWifi);
    connect(details, &QPushButton::clicked, this, &CNetworkDlg::OnConnectionDetails);
    connect(hiddenDetails, &QPushButton::clicked, this, &CNetworkDlg::OnConnectionDetails);
}

void CNetworkDlg::FillChannels(const QList<int>& channels)
{
    m_channel->clear();
    for (int channel : channels) {
        m_channel->addItem(QString::number(channel));
    }
    // bounded(count) gives 0 to count - 1: for the 11 channels of 2.4G, an index from 0 to 10.
    // Both callers pass non-empty lists.
    m_channel->setCurrentIndex(static_cast<int>(
        QRandomGenerator::global()->bounded(static_cast<quint32>(m_channel->count()))));
}

void CNetworkDlg::EnableKind(int kind)
{
    // A kind outside kHotspot to kLanStatic, such as the constructor's -1, leaves every kind's
    // controls disabled.
    for (const QList<QWidget*>& controls : m_kindControls) {
        for (QWidget* control : controls) {
            control->setEnabled(false);
        }
    }
    if (kind >= kHotspot && kind <= kLanStatic) {
        for (QWidget* control : m_kindControls[kind]) {
            control->setEnabled(true);
        }
    }
}

void CNetworkDlg::ReadStatus()
{
    // OK waits too: it applies what the reading shows.
    m_requests->Run(
        m_device, {m_settings, m_ok},
        [](CTerminalInterface& terminal) { return terminal.GetNetworkStatus(); },
        [this](const std::vector<NetworkInterface>& status) { ShowStatus(status); });
}

void CNetworkDlg::ShowStatus(const std::vector<NetworkInterface>& status)
{
    const NetworkInterface* wifi = nullptr;
    const NetworkInterface* hotspot = nullptr;
    const NetworkInterface* lan = nullptr;
    // The text fields take the last entry of each kind, while each pointer keeps the first enabled
    // entry of its kind.
    for (const NetworkInterface& entry : status) {
        switch (entry.kind) {
        case NETWORK_KIND_WIFI_CLIENT:
            m_wifiSsid->setText(QString::fromStdString(entry.ssid));
            m_wifiPassword->setText(QString::fromStdString(entry.pass));
            wifi = wifi == nullptr && entry.enabled ? &entry : wifi;
            break;
        case NETWORK_KIND_ACCESS_POINT:
            m_hotspotSsid->setText(QString::fromStdString(entry.ssid));
            m_hotspotPassword->setText(QString::fromStdString(entry.pass));
            // findText gives -1 when the device's channel is not in the list then filled (2.4G
            // unless 5G was clicked), which leaves no channel chosen; accept then sends channel 1.
            m_channel->setCurrentIndex(m_channel->findText(QString::number(entry.channel)));
            hotspot = hotspot == nullptr && entry.enabled ? &entry : hotspot;
            break;
        case NETWORK_KIND_LAN_DHCP:
        case NETWORK_KIND_LAN_STATIC:
            // DHCP and static entries count alike here; the chosen entry's kind later decides
            // which LAN radio is checked.
            lan = lan == nullptr && entry.enabled ? &entry : lan;
            break;
        default:
            break;
        }
    }
    // One mode: the one OK tests first among the enabled interfaces.
    if (wifi != nullptr) {
        m_wifi->setChecked(true);
        EnableKind(kWifiClient);
    } else if (hotspot != nullptr) {
        m_hotspot->setChecked(true);
        EnableKind(kHotspot);
    } else if (lan != nullptr) {
        m_lan->setChecked(true);
        const bool fixed = lan->kind == NETWORK_KIND_LAN_STATIC;
        (fixed ? m_static : m_dhcp)->setChecked(true);
        EnableKind(fixed ? kLanStatic : kLanDhcp);
    }
}

void CNetworkDlg::OnLanMode()
{
    // The LAN radio keeps whichever of DHCP or static was last checked. With neither one checked,
    // DHCP's kind is enabled, which offers both radios.
    EnableKind(m_static->isChecked() ? kLanStatic : kLanDhcp);
}

void CNetworkDlg::OnConnectionDetails()
{
    // A modal window on the same device record; nothing it returns is used here.
    CConnectionDetails details(m_device, this);
    CModalDialog::Exec(details);
}

void CNetworkDlg::OnSearchWifi()
{
    CWifiSearchDlg search(this);
    CModalDialog::Exec(search);
}

bool CNetworkDlg::CheckPassword(const QString& password)
{
    // The length is counted in QString characters: "abc12345" passes, while a seven-character
    // password warns and returns false, so accept sends nothing.
    if (password.size() >= kMinimumPasswordLength) {
        return true;
    }
    CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                      "WiFi password needs at least 8 characters");
    return false;
}

void CNetworkDlg::Change(const Json::Value& chosen)
{
    // The read and the write are two requests, so that a cancel while the
    // read runs skips the write. Nothing of another window comes between
    // them: the display's requests run in the order they were made.
    auto configuration = std::make_shared<std::optional<Json::Value>>();
    // Two steps, one for each request's completion.
    m_progress->Start("Changing the network settings", 2);
    m_requests->Run(
        m_device, m_ok,
        [chosen, configuration](CTerminalInterface& terminal) {
            *configuration = terminal.MergeNetworkInterface(chosen, NetworkMerge::kOverRead);
        },
        [this] { m_progress->Advance(); });
    m_requests->Run(
        m_device, m_ok,
        [configuration](CTerminalInterface& terminal) {
            // A configuration that could not be read gives kUnread, which Apply reports as nothing
            // changed.
            return *configuration ? terminal.SendNetworkConfiguration(**configuration)
                                  : NetworkWrite::kUnread;
        },
        [this](NetworkWrite write) {
            m_progress->Advance();
            Apply(write);
        },
        [this](bool started) {
            // The dialog's own Cancel closes it without a word.
            if (m_closing) {
                return;
            }
            CMessageBox::Show(this, QMessageBox::Information, "Lumatile",
                              started ? QString("The network change was cancelled while it was "
                                                "being sent. The device may have taken it.")
                                      : QString("The network change was cancelled before it was "
                                                "sent. Nothing has been changed."));
        });
}

void CNetworkDlg::reject()
{
    // A change still waiting for its turn is not sent; one under way ends
    // unseen.
    m_closing = true;
    m_requests->Cancel();
    QDialog::reject();
}

void CNetworkDlg::Apply(NetworkWrite write)
{
    // kUnread and the other refusals each warn and leave the dialog open for another try; only
    // kAccepted closes it.
    if (write == NetworkWrite::kUnread) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                          "The current network settings of the device could not be read. "
                          "Nothing has been changed.");
        return;
    }
    if (write != NetworkWrite::kAccepted) {
        CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                          "Failed to update network setting.");
        return;
    }
    CMessageBox::Show(this, QMessageBox::Information, "Lumatile",
                      "Network setting has been updated. You may need to re-connect to the "
                      "device.");
    // The base accept, not the override, which would take this as a new OK and check and send
    // again.
    QDialog::accept();
}

void CNetworkDlg::accept()
{
    // Until the reading has arrived, and while a change is under way.
    if (m_requests->IsBusy()) {
        return;
    }
    if (m_wifi->isChecked()) {
        if (CheckPassword(m_wifiPassword->text())) {
            Change(CTerminalInterface::WifiClientInterface(m_wifiSsid->text().toStdString(),
                                                           m_wifiPassword->text().toStdString()));
        }
        return;
    }
    if (m_hotspot->isChecked()) {
        // With no channel chosen, for example after a reading whose channel was not in the list,
        // the hotspot gets channel 1.
        const int channel = m_channel->currentIndex() >= 0 ? m_channel->currentText().toInt() : 1;
        if (CheckPassword(m_hotspotPassword->text())) {
            Change(CTerminalInterface::WifiApInterface(m_hotspotSsid->text().toStdString(),
                                                       m_hotspotPassword->text().toStdString(),
                                                       channel));
        }
        return;
    }
    if (m_lan->isChecked() && m_dhcp->isChecked()) {
        Change(CTerminalInterface::LanDhcpInterface());
        return;
    }
    if (m_lan->isChecked() && m_static->isChecked()) {
        // The fields are checked in order, and the first bad one warns and stops the change.
        for (const QLineEdit* address : {m_ip, m_mask, m_gateway}) {
            // A partly typed address is as incomplete as an empty one.
            if (!address->hasAcceptableInput() || address->text() == "0.0.0.0") {
                CMessageBox::Show(this, QMessageBox::Warning, "Lumatile",
                                  "Please input complete address information.");
                return;
            }
        }
        Change(CTerminalInterface::LanStaticInterface(m_ip->text().toStdString(),
                                                      m_mask->text().toStdString(),
                                                      m_gateway->text().toStdString()));
        return;
    }
    // Reached when no mode is checked, or LAN is checked with neither DHCP nor static. The failure
    // message shows and the dialog stays open.
    Apply(NetworkWrite::kRefused);
}
