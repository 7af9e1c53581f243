#pragma once

#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"
#include "core/net/TerminalInterface.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <chrono>
#include <map>
#include <string>

class CCascadePicture;
class QFrame;
class QLabel;
class QPushButton;

// Joins two to six displays of one model into a cascade, in three steps:
// each display shows its name and serial number; the user drags the tiles
// into the displays' left-to-right order, and each display is given its slice
// of the picture; the displays show their position numbers, and Finish stores
// the cascade. Every request is synchronous, on the UI thread.
class CCascadeWizardDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSlotCount = 8;
    static constexpr std::chrono::milliseconds kRequestPause{200};

    // The selected displays, keyed by serial number.
    explicit CCascadeWizardDlg(const std::map<std::string, DeviceItem>& devices,
                               QWidget* parent = nullptr);

    // The pause between a display's requests; process-wide, for tests.
    static void SetRequestPause(std::chrono::milliseconds pause);

    const std::map<std::string, DeviceItem>& Devices() const { return m_devices; }
    int Step() const { return m_step; }
    // The members in the order of the last "Next" on the second step.
    const GroupItem& Cascade() const { return m_cascade; }
    // "name (serial)" of each display that did not accept a request of the
    // last "Next".
    const QStringList& Unanswered() const { return m_unanswered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TileSlot
    {
        QFrame* frame;
        QLabel* name;
        QLabel* serial;
    };

    void ShowStep(int step);
    void OnIdentify();
    void OnArrange();
    void OnBack();
    void OnFinish();
    // Moves a tile's frame and labels together; only the x changes.
    void MoveTile(const TileSlot& slot, int left);
    int Count() const { return static_cast<int>(m_devices.size()); }

    std::map<std::string, DeviceItem> m_devices;
    std::array<TileSlot, kSlotCount> m_slots{};
    DeviceItem m_unbound;
    CTerminalInterface m_terminal;
    GroupItem m_cascade;
    QStringList m_unanswered;

    bool m_dragging = false;
    const TileSlot* m_dragged = nullptr;
    int m_dragOffset = 0;
    int m_lastX = 0;
    int m_step = 0;

    QLabel* m_stepTexts[3];
    QWidget* m_pages[3];
    QWidget* m_tileArea;
    CCascadePicture* m_numbersPicture;
    QLabel* m_unansweredLabel;
    QPushButton* m_identifyButton;
    QPushButton* m_arrangeButton;
    QPushButton* m_backButton;
    QPushButton* m_finishButton;
};
