#pragma once

#include <QDialog>

class CTerminalInterface;
class QLabel;

// The address data of the display's active interface, read when the dialog
// is made (the last enabled interface wins). When none is enabled the
// placeholders stay.
class CConnectionDetails : public QDialog
{
    Q_OBJECT

public:
    explicit CConnectionDetails(CTerminalInterface& terminal, QWidget* parent = nullptr);

private:
    QLabel* m_type;
    QLabel* m_status;
    QLabel* m_ip;
    QLabel* m_mask;
    QLabel* m_gateway;
    QLabel* m_mac;
};
