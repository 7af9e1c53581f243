#pragma once

#include <QDialog>

enum class NetworkWrite;

class CTerminalInterface;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// "Network": switches a display to its own hotspot, to a Wi-Fi network or to
// the wired network with DHCP or a fixed address. Reads the display's
// interfaces when it is made and sends at most one setting per OK, always
// over the configuration the display holds: when that cannot be read, OK
// changes nothing and says so.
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

    explicit CNetworkDlg(CTerminalInterface& terminal, QWidget* parent = nullptr);

    // Enables the controls of one mode and disables all others.
    void EnableKind(int kind);
    void accept() override;

private:
    void BuildControls();
    void ShowStatus();
    void FillChannels(const QList<int>& channels);
    void OnLanMode();
    void OnConnectionDetails();
    void OnSearchWifi();
    // False after telling the user the password is too short.
    bool CheckPassword(const QString& password);
    // Tells the user what became of the setting; closes on success.
    void Apply(NetworkWrite write);

    CTerminalInterface& m_terminal;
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
