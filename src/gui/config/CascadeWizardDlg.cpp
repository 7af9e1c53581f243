// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/CascadeWizardDlg.h"

#include "core/device/GroupSetup.h"
#include "core/device/GroupStore.h"
#include "core/discovery/DeviceNotice.h"
#include "core/net/TerminalInterface.h"
#include "gui/common/DeviceRequests.h"
#include "gui/common/MessageBox.h"
#include "gui/common/PlainLabel.h"
#include "gui/common/RequestProgress.h"
#include "gui/config/CascadePicture.h"
#include "gui/config/GroupStoreMessage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <numeric>
#include <vector>

namespace {

// Tile geometry in tile-area pixels: slot i starts at x = kTileGap + i * (kTileWidth + kTileGap),
// so slot 0 sits at 10 and slot 2 at 230, all at y = kTileTop.
constexpr int kTileWidth = 100;
constexpr int kTileHeight = 80;
constexpr int kTileGap = 10;
constexpr int kTileTop = 10;
// Labels are 96 wide and placed 2 pixels right of the tile's left edge, which leaves 2 pixels free
// on each side inside the 100-pixel frame.
constexpr int kLabelWidth = kTileWidth - 4;
// The 28-pixel icon ends 34 pixels below the tile's top, so the name label starts under it at 40
// and the serial label one label height (15) lower, at 55.
constexpr int kNameLabelTop = 40;
constexpr int kSerialLabelTop = 55;

// Request workers read this in Pause while SetRequestPause writes it, so it is atomic; it holds a
// plain millisecond count and starts at kRequestPause.
std::atomic<std::chrono::milliseconds::rep> g_requestPauseMs{
    CCascadeWizardDlg::kRequestPause.count()};

// Sleeps the worker thread that runs a display's calls, never the GUI thread, for the current
// process-wide pause.
void Pause()
{
    QThread::msleep(static_cast<unsigned long>(g_requestPauseMs.load()));
}

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

// The device map is copied, so the wizard works on the selection as it was when opened; the
// numbers picture is sized to that count here and not resized in this file.
CCascadeWizardDlg::CCascadeWizardDlg(const std::map<std::string, DeviceItem>& devices,
                                     QWidget* parent)
    : QDialog(parent), m_devices(devices), m_tileArea(new QWidget(this)),
      m_numbersPicture(new CCascadePicture(static_cast<int>(devices.size()), true, this)),
      m_unansweredLabel(new CPlainLabel(this)), m_identifyButton(new QPushButton("Next", this)),
      m_arrangeButton(new QPushButton("Next", this)), m_backButton(new QPushButton("Back", this)),
      m_finishButton(new QPushButton("Finish", this)), m_buttonRow(new QWidget(this)),
      m_requests(new CDeviceRequests(this)), m_progress(new CRequestProgress(m_requests, this))
{
    setObjectName("cascadeWizard");
    // Every display starts unmarked; each mark is held by shared_ptr, so a worker that outlives
    // the dialog still holds its own reference.
    for (const auto& [sn, device] : m_devices) {
        m_marks[sn] = std::make_shared<std::atomic<int>>(kUntouched);
    }
    setWindowTitle("Cascade Wizard");

    const char* texts[3] = {
        "Step 1: Connect the Lumatiles with HDMI cables",
        "Step 2: Drag the Lumatiles so that their relative positions match their physical "
        "positions",
        "Step 3: Confirm whether the connected Lumatiles display the numbers correctly.",
    };
    auto* layout = new QVBoxLayout(this);
    // Each step gets a bold caption and a page, added in order to one column; ShowStep shows only
    // the pair of the current step.
    for (int step = 0; step < 3; ++step) {
        m_stepTexts[step] = new QLabel(texts[step], this);
        m_stepTexts[step]->setObjectName(QString("step%1Text").arg(step + 1));
        m_stepTexts[step]->setWordWrap(true);
        QFont font = m_stepTexts[step]->font();
        font.setBold(true);
        m_stepTexts[step]->setFont(font);
        layout->addWidget(m_stepTexts[step]);

        m_pages[step] = new QWidget(this);
        m_pages[step]->setObjectName(QString("step%1Page").arg(step + 1));
        layout->addWidget(m_pages[step], 1);
    }

    // The first page always shows six unnumbered displays, whatever number was selected.
    auto* rowPicture = new CCascadePicture(6, false, m_pages[0]);
    rowPicture->setObjectName("connectPicture");
    (new QVBoxLayout(m_pages[0]))->addWidget(rowPicture);

    // Tiles sit at fixed places in the tile area and move only by dragging, so
    // they are placed by hand rather than by a layout.
    m_tileArea->setParent(m_pages[1]);
    m_tileArea->setObjectName("tileArea");
    // Room for six tiles with their gaps: 6 * 110 + 10 = 670 wide and 80 + 2 * 10 = 100 high.
    m_tileArea->setMinimumSize(6 * (kTileWidth + kTileGap) + kTileGap, kTileHeight + 2 * kTileTop);
    // The dialog filters the tile area's mouse events to drag the tiles (see eventFilter).
    m_tileArea->installEventFilter(this);
    (new QVBoxLayout(m_pages[1]))->addWidget(m_tileArea, 0, Qt::AlignCenter);
    // All kSlotCount slots are built up front; ShowStep hides those at or beyond Count().
    for (int i = 0; i < kSlotCount; ++i) {
        TileSlot& slot = m_slots[i];
        slot.frame = new QFrame(m_tileArea);
        slot.frame->setObjectName(QString("tile%1").arg(i + 1));
        // The selector names this one frame, so the style does not reach the icon label inside it,
        // which is itself a QFrame.
        slot.frame->setStyleSheet("QFrame#" + slot.frame->objectName() +
                                  " { background: #dfe7f1; border: 1px solid #5a6b7d;"
                                  " border-radius: 4px; }");
        slot.frame->resize(kTileWidth, kTileHeight);
        auto* icon = new QLabel(slot.frame);
        icon->setPixmap(QIcon(":/icons/display.svg").pixmap(QSize(28, 28)));
        icon->setGeometry((kTileWidth - 28) / 2, 6, 28, 28);
        // Name and serial labels are children of the tile area, not of the frame, so MoveTile and
        // the drag's raise handle them alongside the frame.
        slot.name = new CPlainLabel(m_tileArea);
        slot.name->setObjectName(QString("tileName%1").arg(i + 1));
        // The serial label keeps this text until OnIdentify writes a serial; OnArrange finds
        // displays by this text, so a slot that never got a serial matches nothing.
        slot.serial = new CPlainLabel("IP Address", m_tileArea);
        slot.serial->setObjectName(QString("tileSerial%1").arg(i + 1));
        for (QWidget* part : {static_cast<QWidget*>(slot.frame), static_cast<QWidget*>(slot.name),
                              static_cast<QWidget*>(slot.serial)}) {
            // The tile area takes every press and move, whatever lies on top.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        for (QLabel* label : {slot.name, slot.serial}) {
            label->resize(kLabelWidth, 15);
            label->setAlignment(Qt::AlignCenter);
        }
        // Initial place of slot i; MoveTile then puts its labels under the icon.
        slot.frame->move(kTileGap + i * (kTileWidth + kTileGap), kTileTop);
        MoveTile(slot, slot.frame->x());
    }

    m_numbersPicture->setObjectName("numbersPicture");
    m_unansweredLabel->setObjectName("unansweredLabel");
    m_unansweredLabel->setWordWrap(true);
    m_unansweredLabel->setStyleSheet("color: #b00020;");
    (new QVBoxLayout(m_pages[2]))->addWidget(m_numbersPicture, 1);
    // The notice label sits below the pages in the main column, so it stays visible whichever step
    // is shown.
    layout->addWidget(m_unansweredLabel);

    m_identifyButton->setObjectName("identifyNextButton");
    m_arrangeButton->setObjectName("arrangeNextButton");
    m_backButton->setObjectName("backButton");
    m_finishButton->setObjectName("finishButton");
    layout->addWidget(m_progress);
    // The buttons wait while a step's requests run; the progress row's Cancel does not.
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    for (QPushButton* button : {m_backButton, m_identifyButton, m_arrangeButton, m_finishButton}) {
        buttons->addWidget(button);
    }
    layout->addWidget(m_buttonRow);

    connect(m_identifyButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnIdentify);
    connect(m_arrangeButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnArrange);
    connect(m_backButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnBack);
    connect(m_finishButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnFinish);
    // Each time the request runner reports idle, OnStepEnded decides whether a step has just
    // finished.
    connect(m_requests, &CDeviceRequests::idle, this, &CCascadeWizardDlg::OnStepEnded);

    // One size for every step, so the buttons stay where they are.
    setMinimumSize(720, 420);
    ShowStep(0);
}

// Applies to every wizard in the process, and to the next Pause of any worker already running.
void CCascadeWizardDlg::SetRequestPause(std::chrono::milliseconds pause)
{
    g_requestPauseMs = pause.count();
}

// Shows the caption and page of `step`, the tiles the selection uses and that step's buttons, all
// enabled again; the default button is the step's forward button, so Enter on the second step
// arranges.
void CCascadeWizardDlg::ShowStep(int step)
{
    m_step = step;
    for (int i = 0; i < 3; ++i) {
        m_stepTexts[i]->setVisible(i == step);
        m_pages[i]->setVisible(i == step);
    }
    for (int i = 0; i < kSlotCount; ++i) {
        const bool used = i < Count();
        m_slots[i].frame->setVisible(used);
        m_slots[i].name->setVisible(used);
        m_slots[i].serial->setVisible(used);
    }
    m_identifyButton->setVisible(step == 0);
    m_arrangeButton->setVisible(step == 1);
    m_backButton->setVisible(step >= 1);
    m_finishButton->setVisible(step == 2);
    for (QPushButton* button : {m_identifyButton, m_arrangeButton, m_backButton, m_finishButton}) {
        button->setEnabled(true);
    }
    (step == 2 ? m_finishButton : step == 1 ? m_arrangeButton : m_identifyButton)->setDefault(true);

    // What the last "Next" could not set, on the step it led to, or how far
    // a cancelled one came, on its own step.
    if (!m_cancelReport.isEmpty()) {
        m_unansweredLabel->setText(m_cancelReport);
        m_unansweredLabel->setVisible(true);
        return;
    }
    // Without a cancel report, the list of displays that did not take their settings shows only on
    // the second and third steps and only when it is non-empty; its text is set even while hidden.
    m_unansweredLabel->setVisible(step >= 1 && !m_unanswered.isEmpty());
    m_unansweredLabel->setText(
        "These Lumatiles did not take their settings: " + m_unanswered.join(", ") +
        ". Check their connection, then press Back and Next to send their settings again.");
}

// targets[i] pairs with calls[i], m_stepNames[i] and m_outcomes[i] by index; the reports are
// cleared first, so a new "Next" starts without old notices.
void CCascadeWizardDlg::RunStep(const std::vector<DeviceItem>& targets,
                                const std::vector<std::vector<TerminalCall>>& calls,
                                bool pauseFirst, int next)
{
    m_cancelReport.clear();
    m_unanswered.clear();
    m_stepNames.clear();
    m_outcomes.assign(targets.size(), Outcome::NotStarted);
    // With no targets nothing is queued and m_nextStep stays -1, so the step changes at once and
    // any later idle signal is ignored.
    if (targets.empty()) {
        ShowStep(next);
        return;
    }
    // Set before queuing, so StepRunning is true while the requests are out.
    m_nextStep = next;
    for (size_t i = 0; i < targets.size(); ++i) {
        m_stepNames << Text(targets[i].name) + " (" + Text(targets[i].sn) + ")";
        // One job per display on that display's queue; jobs of different displays run in parallel.
        m_requests->Run(
            targets[i], m_buttonRow,
            [calls = calls[i], pauseFirst, token = m_requests->Token(),
             mark = m_marks[targets[i].sn]](CTerminalInterface& terminal) {
                // Each call is answered or not; all are made, in order,
                // until a cancel.
                bool answered = true;
                for (size_t call = 0; call < calls.size(); ++call) {
                    // A pause comes before each call after the first, and before the first too
                    // when pauseFirst is set: three calls without it run call, pause, call, pause,
                    // call.
                    if (call > 0 || pauseFirst) {
                        Pause();
                    }
                    // Cancel is checked after the pause, so a cancel that arrives during the pause
                    // stops the job before its next call.
                    if (token.IsCancelled()) {
                        return Outcome::Stopped;
                    }
                    // A close that came first keeps the display as it was.
                    int untouched = kUntouched;
                    // The first call moves the mark from kUntouched to kChanged; later calls find
                    // kChanged and go on; a mark that reject already set to kAbandoned means
                    // nothing is sent.
                    if (!mark->compare_exchange_strong(untouched, kChanged) &&
                        untouched == kAbandoned) {
                        return Outcome::Stopped;
                    }
                    // A refused call does not stop the rest; one refusal makes the whole display
                    // Unanswered.
                    answered &= calls[call](terminal);
                }
                return answered ? Outcome::Answered : Outcome::Unanswered;
            },
            [this, i](Outcome outcome) {
                // Stored at the display's index, which m_stepNames shares, for OnStepEnded to
                // read.
                m_outcomes[i] = outcome;
                m_progress->Advance();
            });
    }
    // The progress bar counts one unit per display, advanced by each completion.
    m_progress->Start("Sending the settings to the Lumatiles", static_cast<int>(targets.size()));
}

void CCascadeWizardDlg::OnStepEnded()
{
    // -1 means no step is under way, as for idle after the store job or after reject's resets, so
    // nothing is reported.
    if (m_nextStep < 0) {
        return;
    }
    QStringList done;
    QStringList notDone;
    // Answered and Unanswered count as sent; NotStarted and Stopped count as not sent. For
    // example, A answered, B stopped and C not started give "A" as sent and "B, C" as not.
    for (int i = 0; i < m_stepNames.size(); ++i) {
        const Outcome outcome = m_outcomes[static_cast<size_t>(i)];
        if (outcome == Outcome::Unanswered) {
            m_unanswered << m_stepNames[i];
        }
        (outcome == Outcome::Answered || outcome == Outcome::Unanswered ? done : notDone)
            << m_stepNames[i];
    }
    const int next = m_nextStep;
    // Cleared before ShowStep, so StepRunning is already false when the new step is shown.
    m_nextStep = -1;
    // A cancel that came after every display had its settings sent still advances; only a cancel
    // that left displays unsent keeps the current step and shows the report.
    if (m_progress->Cancelled() && !notDone.isEmpty()) {
        m_cancelReport = "Cancelled. These Lumatiles had all of this step's settings sent: " +
                         (done.isEmpty() ? QString("none") : done.join(", ")) +
                         ". These did not: " + notDone.join(", ") +
                         ". Press Next to send them again.";
        ShowStep(m_step);
        return;
    }
    ShowStep(next);
}

// Slot i gets the i-th display in serial order, since the map is keyed by serial; displays past
// kSlotCount still get their calls but no tile.
void CCascadeWizardDlg::OnIdentify()
{
    std::vector<DeviceItem> targets;
    std::vector<std::vector<TerminalCall>> calls;
    int i = 0;
    for (const auto& [sn, device] : m_devices) {
        targets.push_back(device);
        calls.push_back(CGroupSetup::IdentifyCalls(device));
        if (i < kSlotCount) {
            m_slots[i].name->setText(Text(device.name));
            m_slots[i].serial->setText(Text(sn));
        }
        ++i;
    }
    // pauseFirst is true, so each display waits once before its first call.
    RunStep(targets, calls, true, 1);
}

void CCascadeWizardDlg::OnArrange()
{
    // Left to right by the serial labels; tiles left at the same place keep
    // the order of their slots, so every display stays a member.
    std::vector<int> order(static_cast<size_t>(std::min(Count(), kSlotCount)));
    // The order starts as 0..n-1, with n = min(Count(), kSlotCount).
    std::iota(order.begin(), order.end(), 0);
    // Example: serial labels at x 232, 12 and 122 for slots 0, 1 and 2 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return m_slots[a].serial->x() < m_slots[b].serial->x();
    });

    // The cascade's member list is rebuilt on each arrange, in the sorted order.
    m_cascade.devices.clear();
    std::vector<DeviceItem> targets;
    std::vector<std::vector<TerminalCall>> calls;
    int position = 0;
    for (int slot : order) {
        const auto found = m_devices.find(m_slots[slot].serial->text().toStdString());
        // A slot whose serial text names no display is skipped and takes no position, so positions
        // stay 0, 1, 2 and so on, without gaps.
        if (found == m_devices.end()) {
            continue;
        }
        const DeviceItem& target = found->second;
        calls.push_back(CGroupSetup::ArrangeCalls(target, position));
        targets.push_back(target);
        m_cascade.devices.push_back(target);
        ++position;
    }
    // No pause before the first call here.
    RunStep(targets, calls, false, 2);
}

void CCascadeWizardDlg::OnBack()
{
    // Going back sends nothing; the first step is the floor.
    ShowStep(std::max(0, m_step - 1));
}

void CCascadeWizardDlg::OnFinish()
{
    // The store is read and written on its lane, while the buttons wait.
    m_requests->RunOnStore(
        CDeviceRequests::Store::Groups, m_buttonRow,
        [devices = m_cascade.devices] {
            // The devices are captured by copy because the job runs on the store lane, apart from
            // the dialog; the cascade's name is picked inside the same job that creates the
            // record.
            return CreateInGroupStore(
                [&] {
                    return CGroupSetup::NewCascade(CGroupSetup::NextCascadeName(), devices,
                                                   std::time(nullptr));
                },
                {});
        },
        [this](const GroupStoreOutcome<GroupCreation>& outcome) {
            // Nothing is announced that the store does not hold; the user may
            // try again.
            switch (outcome.result.update) {
            // Done goes on; every other result shows a message and returns, leaving the wizard
            // open.
            case CGroupStore::Update::Done:
                break;
            case CGroupStore::Update::Refused:
                ShowGroupRefusal(this, "The cascade was not saved", outcome.result.refusal);
                return;
            case CGroupStore::Update::Missing:
            case CGroupStore::Update::Failed:
                ShowGroupStoreError(this, outcome.lockFailure);
                return;
            }
            // The stored record, marked present, is announced before accept closes the dialog.
            GroupItem cascade = outcome.result.record;
            cascade.action = DEVICE_ACTION_PRESENT;
            SendDeviceNotice(cascade);
            accept();
        });
}

void CCascadeWizardDlg::reject()
{
    // Closed between steps, the displays keep what the steps gave them.
    if (!StepRunning()) {
        QDialog::reject();
        return;
    }
    // Nothing of the step that has not started goes out, so the displays'
    // next requests wait at most for the call under way.
    m_requests->Cancel();
    QStringList setBack;
    // For each display the mark is set to kAbandoned unless a worker already set it; success means
    // the display was never touched and needs no reset. On failure `untouched` holds the current
    // mark, and only kChanged displays are reset.
    for (const auto& [sn, device] : m_devices) {
        int untouched = kUntouched;
        if (m_marks[sn]->compare_exchange_strong(untouched, kAbandoned) || untouched != kChanged) {
            continue;
        }
        // As Dismiss does; it runs after the call under way, whether or not
        // the wizard is still there.
        m_requests->Run(device, nullptr,
                        [](CTerminalInterface& terminal) { terminal.SetSendingCardStart(0, 0); });
        setBack << Text(device.name) + " (" + Text(sn) + ")";
    }
    // The notice lists only the displays being reset; it is skipped when no worker had sent
    // anything.
    if (!setBack.isEmpty()) {
        CMessageBox::Show(this, QMessageBox::Information, "Cascade Wizard",
                          "The cascade wizard was closed before the cascade was stored. These "
                          "Lumatiles are set back to content offset 0, 0: " +
                              setBack.join(", ") + ".");
    }
    QDialog::reject();
}

// The frame keeps its top; the labels follow at +2 across and +40 and +55 down, so left 230 with
// top 10 puts the name at (232, 50) and the serial at (232, 65).
void CCascadeWizardDlg::MoveTile(const TileSlot& slot, int left)
{
    const int top = slot.frame->y();
    slot.frame->move(left, top);
    slot.name->move(left + 2, top + kNameLabelTop);
    slot.serial->move(left + 2, top + kSerialLabelTop);
}

bool CCascadeWizardDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only the tile area on the second step is handled; on other steps the tiles cannot be
    // dragged.
    if (watched != m_tileArea || m_step != 1) {
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // Presses of other buttons are not consumed.
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        // The tile drawn on top wins where tiles overlap.
        const TileSlot* hit = nullptr;
        // children() lists siblings in stacking order, and raise moves a widget to the end, so the
        // last match is the topmost tile.
        for (QObject* child : m_tileArea->children()) {
            for (int i = 0; i < std::min(Count(), kSlotCount); ++i) {
                if (child == m_slots[i].frame && m_slots[i].frame->geometry().contains(at)) {
                    hit = &m_slots[i];
                }
            }
        }
        if (hit == nullptr) {
            return false;
        }
        // The offset keeps the grab point under the cursor: a press at x 250 on a tile at 230
        // gives 20, and moving to 300 puts the tile at 280.
        m_dragging = true;
        m_dragged = hit;
        m_dragOffset = at.x() - hit->frame->x();
        m_lastX = at.x();
        // Raising the frame and then its labels keeps the dragged tile and its text above the
        // others.
        hit->frame->raise();
        hit->name->raise();
        hit->serial->raise();
        return true;
    }
    if (event->type() == QEvent::MouseMove && m_dragging) {
        const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        // Moves only horizontally and only when x has changed; the event is consumed while
        // dragging.
        if (x != m_lastX) {
            MoveTile(*m_dragged, x - m_dragOffset);
            m_lastX = x;
        }
        return true;
    }
    // A left release ends the drag; releases of other buttons leave it going.
    if (event->type() == QEvent::MouseButtonRelease && m_dragging &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_dragging = false;
        m_dragged = nullptr;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
