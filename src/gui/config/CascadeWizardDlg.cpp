#include "gui/config/CascadeWizardDlg.h"

#include "core/device/GroupStore.h"
#include "core/discovery/DeviceNotice.h"
#include "core/programs/ProgramTexts.h"
#include "gui/common/PlainLabel.h"
#include "gui/config/CascadePicture.h"
#include "gui/config/GroupStoreMessage.h"

#include <QApplication>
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

constexpr const char* kTestModeProgram = "$SYS$TEST_MODE.vsn";
constexpr int kTileWidth = 100;
constexpr int kTileHeight = 80;
constexpr int kTileGap = 10;
constexpr int kTileTop = 10;
constexpr int kLabelWidth = kTileWidth - 4;
constexpr int kNameLabelTop = 40;
constexpr int kSerialLabelTop = 55;

std::atomic<std::chrono::milliseconds::rep> g_requestPauseMs{
    CCascadeWizardDlg::kRequestPause.count()};

void Pause()
{
    QThread::msleep(static_cast<unsigned long>(g_requestPauseMs.load()));
}

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// The wait cursor for the length of one step's requests.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CCascadeWizardDlg::CCascadeWizardDlg(const std::map<std::string, DeviceItem>& devices,
                                     QWidget* parent)
    : QDialog(parent), m_devices(devices), m_terminal(m_unbound), m_tileArea(new QWidget(this)),
      m_numbersPicture(new CCascadePicture(static_cast<int>(devices.size()), true, this)),
      m_unansweredLabel(new CPlainLabel(this)), m_identifyButton(new QPushButton("Next", this)),
      m_arrangeButton(new QPushButton("Next", this)), m_backButton(new QPushButton("Back", this)),
      m_finishButton(new QPushButton("Finish", this))
{
    setObjectName("cascadeWizard");
    setWindowTitle("Cascade Wizard");

    const char* texts[3] = {
        "Step 1: Connect the Lumatiles with HDMI cables",
        "Step 2: Drag the Lumatiles so that their relative positions match their physical "
        "positions",
        "Step 3: Confirm whether the connected Lumatiles display the numbers correctly.",
    };
    auto* layout = new QVBoxLayout(this);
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

    auto* rowPicture = new CCascadePicture(6, false, m_pages[0]);
    rowPicture->setObjectName("connectPicture");
    (new QVBoxLayout(m_pages[0]))->addWidget(rowPicture);

    // Tiles sit at fixed places in the tile area and move only by dragging, so
    // they are placed by hand rather than by a layout.
    m_tileArea->setParent(m_pages[1]);
    m_tileArea->setObjectName("tileArea");
    m_tileArea->setMinimumSize(6 * (kTileWidth + kTileGap) + kTileGap, kTileHeight + 2 * kTileTop);
    m_tileArea->installEventFilter(this);
    (new QVBoxLayout(m_pages[1]))->addWidget(m_tileArea, 0, Qt::AlignCenter);
    for (int i = 0; i < kSlotCount; ++i) {
        TileSlot& slot = m_slots[i];
        slot.frame = new QFrame(m_tileArea);
        slot.frame->setObjectName(QString("tile%1").arg(i + 1));
        slot.frame->setStyleSheet("QFrame#" + slot.frame->objectName() +
                                  " { background: #dfe7f1; border: 1px solid #5a6b7d;"
                                  " border-radius: 4px; }");
        slot.frame->resize(kTileWidth, kTileHeight);
        auto* icon = new QLabel(slot.frame);
        icon->setPixmap(QIcon(":/icons/display.svg").pixmap(QSize(28, 28)));
        icon->setGeometry((kTileWidth - 28) / 2, 6, 28, 28);
        slot.name = new CPlainLabel(m_tileArea);
        slot.name->setObjectName(QString("tileName%1").arg(i + 1));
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
        slot.frame->move(kTileGap + i * (kTileWidth + kTileGap), kTileTop);
        MoveTile(slot, slot.frame->x());
    }

    m_numbersPicture->setObjectName("numbersPicture");
    m_unansweredLabel->setObjectName("unansweredLabel");
    m_unansweredLabel->setWordWrap(true);
    m_unansweredLabel->setStyleSheet("color: #b00020;");
    (new QVBoxLayout(m_pages[2]))->addWidget(m_numbersPicture, 1);
    layout->addWidget(m_unansweredLabel);

    m_identifyButton->setObjectName("identifyNextButton");
    m_arrangeButton->setObjectName("arrangeNextButton");
    m_backButton->setObjectName("backButton");
    m_finishButton->setObjectName("finishButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {m_backButton, m_identifyButton, m_arrangeButton, m_finishButton}) {
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(m_identifyButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnIdentify);
    connect(m_arrangeButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnArrange);
    connect(m_backButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnBack);
    connect(m_finishButton, &QPushButton::clicked, this, &CCascadeWizardDlg::OnFinish);

    // One size for every step, so the buttons stay where they are.
    setMinimumSize(720, 420);
    ShowStep(0);
}

void CCascadeWizardDlg::SetRequestPause(std::chrono::milliseconds pause)
{
    g_requestPauseMs = pause.count();
}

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

    // What the last "Next" could not set, on the step it led to.
    m_unansweredLabel->setVisible(step >= 1 && !m_unanswered.isEmpty());
    m_unansweredLabel->setText(
        "These Lumatiles did not take their settings: " + m_unanswered.join(", ") +
        ". Check their connection, then press Back and Next to send their settings again.");
}

void CCascadeWizardDlg::OnIdentify()
{
    m_identifyButton->setEnabled(false);
    {
        WaitCursor wait;
        m_unanswered.clear();
        int i = 0;
        for (const auto& [sn, device] : m_devices) {
            DeviceItem target = device;
            m_terminal.SetDevice(target);
            Pause();
            bool answered = m_terminal.SetInputModeDvi();
            Pause();
            answered &= m_terminal.SetSendingCardStart(0, 0);
            Pause();
            answered &= m_terminal.PostProgramText(
                kTestModeProgram, CProgramTexts::BuildIdentityProgramJson(device.name + "\n" + sn));
            m_terminal.SetDevice(m_unbound);
            if (!answered) {
                m_unanswered << Text(device.name) + " (" + Text(sn) + ")";
            }
            if (i < kSlotCount) {
                m_slots[i].name->setText(Text(device.name));
                m_slots[i].serial->setText(Text(sn));
            }
            ++i;
        }
    }
    ShowStep(1);
}

void CCascadeWizardDlg::OnArrange()
{
    m_arrangeButton->setEnabled(false);
    {
        WaitCursor wait;
        // Left to right by the serial labels; tiles left at the same place
        // keep the order of their slots, so every display stays a member.
        std::vector<int> order(static_cast<size_t>(std::min(Count(), kSlotCount)));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return m_slots[a].serial->x() < m_slots[b].serial->x();
        });

        m_cascade.devices.clear();
        m_unanswered.clear();
        int position = 0;
        for (int slot : order) {
            const auto found = m_devices.find(m_slots[slot].serial->text().toStdString());
            if (found == m_devices.end()) {
                continue;
            }
            DeviceItem target = found->second;
            m_terminal.SetDevice(target);
            bool answered = m_terminal.SetSendingCardStart(position * target.width, 0);
            Pause();
            // The first display plays the numbers; the others show their slice
            // of what reaches them through the HDMI chain.
            answered &=
                position == 0
                    ? m_terminal.PostProgramText(kTestModeProgram,
                                                 CProgramTexts::BuildPositionNumbersProgramJson())
                    : m_terminal.SetInputModeHdmi();
            Pause();
            answered &= m_terminal.SetBrightness(20);
            Pause();
            answered &= m_terminal.SetColorTemp(6500);
            m_terminal.SetDevice(m_unbound);
            if (!answered) {
                m_unanswered << Text(target.name) + " (" + Text(target.sn) + ")";
            }
            m_cascade.devices.push_back(found->second);
            ++position;
        }
    }
    ShowStep(2);
}

void CCascadeWizardDlg::OnBack()
{
    ShowStep(std::max(0, m_step - 1));
}

void CCascadeWizardDlg::OnFinish()
{
    GroupItem cascade = m_cascade;
    cascade.sn = CGroupStore::NewGroupSn(std::time(nullptr), DEVICE_TYPE_CASCADE);
    cascade.type = DEVICE_TYPE_CASCADE;
    cascade.model = "Cascade";
    cascade.name = "Cascade " + std::to_string(CGroupStore::LoadGroups().size() + 1);
    cascade.brightness = 20;
    cascade.colorTemp = 6500;
    cascade.priotize_hdmi = 1;
    cascade.inputMode = 0;
    cascade.program.clear();
    cascade.action = DEVICE_ACTION_NONE;
    // Nothing is announced that the store does not hold; the user may try again.
    if (!CGroupStore::SaveGroup(cascade)) {
        ShowGroupStoreError(this);
        return;
    }
    cascade.action = DEVICE_ACTION_PRESENT;
    SendDeviceNotice(cascade);
    accept();
}

void CCascadeWizardDlg::MoveTile(const TileSlot& slot, int left)
{
    const int top = slot.frame->y();
    slot.frame->move(left, top);
    slot.name->move(left + 2, top + kNameLabelTop);
    slot.serial->move(left + 2, top + kSerialLabelTop);
}

bool CCascadeWizardDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_tileArea || m_step != 1) {
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        // The tile drawn on top wins where tiles overlap.
        const TileSlot* hit = nullptr;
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
        m_dragging = true;
        m_dragged = hit;
        m_dragOffset = at.x() - hit->frame->x();
        m_lastX = at.x();
        hit->frame->raise();
        hit->name->raise();
        hit->serial->raise();
        return true;
    }
    if (event->type() == QEvent::MouseMove && m_dragging) {
        const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        if (x != m_lastX) {
            MoveTile(*m_dragged, x - m_dragOffset);
            m_lastX = x;
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && m_dragging &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_dragging = false;
        m_dragged = nullptr;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
