// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDialog>

#include <vector>

enum class NetworkWrite;

class CDeviceRequests;
class CRequestProgress;
struct DeviceInfo;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
struct NetworkInterface;
namespace Json {
class Value;
}

// "Network": switches a display to its own hotspot, to a Wi-Fi network or to
// the wired network with DHCP or a fixed address. Reads the display's
// interfaces when it is made (the settings and OK busy until they arrive) and
// sends at most one setting per OK, always over the configuration the
// display holds: when that cannot be read, OK changes nothing and says so.
// The change (a read, then the write) runs on the display's queue with OK
// busy and a progress row; its Cancel frees OK at once and says whether the
// write had gone out, the dialog's Cancel closes it and drops what has not
// started.
//
// Exactly one mode is selected: the one OK applies. When the display
// reports several enabled interfaces, the first enabled one in the order OK
// tests them (Wi-Fi client, hotspot, wired) is shown.
class CNetworkDlg : public QDialog
{
    Q_OBJECT

public:
    // Values of the modes, as the display's interface kinds.
    enum Kind
    {
        kHotspot = 0,
        kWifiClient = 1,
        kLanDhcp = 2,
        kLanStatic = 3,
    };

    // `device` is the window's record of the display, not owned.
    explicit CNetworkDlg(DeviceInfo& device, QWidget* parent = nullptr);

    // Enables the controls of one mode and disables all others.
    void EnableKind(int kind);
    void accept() override;
    void reject() override;

private:
    void BuildControls();
    void ReadStatus();
    void ShowStatus(const std::vector<NetworkInterface>& status);
    void FillChannels(const QList<int>& channels);
    void OnLanMode();
    void OnConnectionDetails();
    void OnSearchWifi();
    // False after telling the user the password is too short.
    bool CheckPassword(const QString& password);
    // Enables `chosen` (an interface of the terminal's) over the configuration the display holds
    // and tells the user what became of it; closes on success.
    void Change(const Json::Value& chosen);
    void Apply(NetworkWrite write);

    DeviceInfo& m_device;
    CDeviceRequests* m_requests;
    CRequestProgress* m_progress;
    // Cancel closed the dialog: a dropped change says nothing.
    bool m_closing = false;
    QWidget* m_settings = nullptr;
    QPushButton* m_ok = nullptr;
    QButtonGroup* m_modes;
    QRadioButton* m_hotspot;
    QRadioButton* m_wifi;
    QRadioButton* m_lan;
    QRadioButton* m_dhcp;
    QRadioButton* m_static;
    QLineEdit* m_hotspotSsid;
    QLineEdit* m_hotspotPassword;
    QComboBox* m_channel;
    QLineEdit* m_wifiSsid;
    QLineEdit* m_wifiPassword;
    QLineEdit* m_ip;
    QLineEdit* m_mask;
    QLineEdit* m_gateway;
    // The controls each mode enables, by Kind.
    QList<QWidget*> m_kindControls[4];
};
