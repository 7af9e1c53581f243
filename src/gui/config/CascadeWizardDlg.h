// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceItem.h"
#include "core/device/GroupItem.h"
#include "core/device/GroupSetup.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCascadePicture;
class CDeviceRequests;
class CRequestProgress;
class QFrame;
class QLabel;
class QPushButton;

// Joins two to six displays of one model into a cascade, in three steps:
// each display shows its name and serial number; the user drags the tiles
// into the displays' left-to-right order, and each display is given its slice
// of the picture; the displays show their position numbers, and Finish stores
// the cascade. A step's requests run on the displays' queues, the displays in
// parallel and each one's requests in their order, with progress and Cancel;
// a cancelled step stays where it is and says how far it came. Closing
// during a step stops the wizard: what has not started is not sent, and the
// displays it changed get their content offset set back to 0, 0.
class CCascadeWizardDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSlotCount = 8;
    static constexpr std::chrono::milliseconds kRequestPause = CGroupSetup::kRequestPause;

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
    // Whether the requests of a "Next" are under way.
    bool StepRunning() const { return m_nextStep >= 0; }

    // Escape and Close.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TileSlot
    {
        QFrame* frame;
        QLabel* name;
        QLabel* serial;
    };

    // Whether the wizard sent a display anything, settled once between the
    // worker about to send and a close.
    enum Mark : int
    {
        kUntouched,
        kChanged,
        kAbandoned,
    };

    // How far one display came in a step's requests.
    enum class Outcome
    {
        NotStarted,
        Stopped,
        Unanswered,
        Answered,
    };

    void ShowStep(int step);
    // Runs each display's requests of a step, then shows `next`.
    void RunStep(const std::vector<DeviceItem>& targets,
                 const std::vector<std::vector<TerminalCall>>& calls, bool pauseFirst, int next);
    void OnStepEnded();
    void OnIdentify();
    void OnArrange();
    void OnBack();
    void OnFinish();
    // Moves a tile's frame and labels together; only the x changes.
    void MoveTile(const TileSlot& slot, int left);
    int Count() const { return static_cast<int>(m_devices.size()); }

    std::map<std::string, DeviceItem> m_devices;
    // A Mark for each display, by serial; shared with the workers.
    std::map<std::string, std::shared_ptr<std::atomic<int>>> m_marks;
    std::array<TileSlot, kSlotCount> m_slots{};
    GroupItem m_cascade;
    QStringList m_unanswered;
    // The displays of the step under way and how far each came.
    QStringList m_stepNames;
    std::vector<Outcome> m_outcomes;
    // The step shown once the requests under way have ended; -1 when none are.
    int m_nextStep = -1;
    // What a cancelled step did, until the next "Next".
    QString m_cancelReport;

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
    QWidget* m_buttonRow;
    CDeviceRequests* m_requests;
    CRequestProgress* m_progress;
};
