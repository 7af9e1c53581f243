// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/DeviceRequests.h"

#include "core/device/DeviceItem.h"
#include "core/util/StoreLock.h"
#include "gui/common/UiPost.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>

#include <atomic>
#include <mutex>
#include <vector>

// Decides between a request's progress on the worker and its cancel on the
// UI thread, so that Cancel knows exactly whether the work had begun or
// already ended.
class CDeviceRequests::Progress
{
public:
    enum class Found
    {
        kNotStarted,
        kUnderWay,
        kEnded,
    };

    // On the worker: false when the request was cancelled first.
    bool Begin() { return Move(kWaiting, kStarted); }
    void End() { Move(kStarted, kEnded); }
    // On the UI thread: drops the request unless its work has ended.
    Found Drop()
    {
        if (Move(kWaiting, kDropped)) {
            return Found::kNotStarted;
        }
        return Move(kStarted, kDropped) ? Found::kUnderWay : Found::kEnded;
    }

private:
    enum State
    {
        kWaiting,
        kStarted,
        kEnded,
        kDropped,
    };
    bool Move(State from, State to) { return m_state.compare_exchange_strong(from, to); }

    std::atomic<State> m_state{kWaiting};
};

namespace {

// Posts a request's result to the UI thread when the request is destroyed,
// after it ran or unrun (cancelled, or dropped at shutdown), so the owner
// always hears of the end and releases its busy widgets. Unlike
// CSyncDelivery the worker never waits for the UI thread.
class ResultPost
{
public:
    using Finish = std::function<void(const std::function<void()>&)>;

    explicit ResultPost(Finish finish) : m_finish(std::move(finish)) {}
    ~ResultPost()
    {
        PostToUi(nullptr,
                 [finish = std::move(m_finish), apply = std::move(apply)] { finish(apply); });
    }
    ResultPost(const ResultPost&) = delete;
    ResultPost& operator=(const ResultPost&) = delete;

    std::function<void()> apply;

private:
    Finish m_finish;
};

// The colours a widget draws with when disabled, for every state.
QPalette Greyed(const QPalette& palette)
{
    QPalette greyed = palette;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = static_cast<QPalette::ColorRole>(role);
        if (colorRole == QPalette::NoRole) {
            continue;
        }
        const QColor disabled = palette.color(QPalette::Disabled, colorRole);
        greyed.setColor(QPalette::Active, colorRole, disabled);
        greyed.setColor(QPalette::Inactive, colorRole, disabled);
    }
    return greyed;
}

// Every busy widget of the process, with the cursor and colours it had
// before. While there is one, it filters the application's events and eats
// the input that reaches a busy widget or a child of it.
class BusyMarks : public QObject
{
public:
    static BusyMarks& Instance()
    {
        static QPointer<BusyMarks> marks;
        if (marks.isNull()) {
            marks = new BusyMarks(QCoreApplication::instance());
        }
        return *marks;
    }

    void Add(QWidget* widget)
    {
        const auto [found, added] = m_marks.try_emplace(widget);
        Mark& mark = found->second;
        if (added) {
            if (m_marks.size() == 1) {
                QCoreApplication::instance()->installEventFilter(this);
            }
            mark.ownCursor = widget->testAttribute(Qt::WA_SetCursor);
            mark.cursor = widget->cursor();
            mark.ownPalette = widget->testAttribute(Qt::WA_SetPalette);
            mark.palette = widget->palette();
            mark.destroyed =
                connect(widget, &QObject::destroyed, this, [this, widget] { Forget(widget); });
            widget->setCursor(Qt::BusyCursor);
            widget->setPalette(Greyed(widget->palette()));
        }
        widget->setProperty("busy", ++mark.count);
    }

    void Remove(QWidget* widget)
    {
        const auto found = m_marks.find(widget);
        if (found == m_marks.end()) {
            return;
        }
        Mark& mark = found->second;
        widget->setProperty("busy", --mark.count);
        if (mark.count > 0) {
            return;
        }
        if (mark.ownCursor) {
            widget->setCursor(mark.cursor);
        } else {
            widget->unsetCursor();
        }
        // An empty palette lets the widget inherit its parent's again.
        widget->setPalette(mark.ownPalette ? mark.palette : QPalette());
        disconnect(mark.destroyed);
        Forget(widget);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (Navigates(*key)) {
                return false;
            }
            if (Covers(watched)) {
                return true;
            }
            // Enter that no control took presses the dialog's default button.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                qobject_cast<QDialog*>(watched) != nullptr) {
                for (QPushButton* button : watched->findChildren<QPushButton*>()) {
                    if (button->isDefault() && Covers(button)) {
                        return true;
                    }
                }
            }
            return false;
        }
        // Releases pass: a widget acts on the release of a press it took
        // before it became busy, and would otherwise stay pressed.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return Covers(watched);
        default:
            return false;
        }
    }

private:
    struct Mark
    {
        int count = 0;
        bool ownCursor = false;
        QCursor cursor;
        bool ownPalette = false;
        QPalette palette;
        QMetaObject::Connection destroyed;
    };

    using QObject::QObject;

    // Keys that move the focus or close the dialog, never change a control.
    static bool Navigates(const QKeyEvent& key)
    {
        if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) {
            return false;
        }
        return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab ||
               key.key() == Qt::Key_Escape;
    }

    // Whether the object is a busy widget or inside one of its window.
    bool Covers(QObject* watched) const
    {
        if (!watched->isWidgetType()) {
            return false;
        }
        for (auto* widget = static_cast<QWidget*>(watched); widget != nullptr;
             widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
            if (m_marks.contains(widget)) {
                return true;
            }
        }
        return false;
    }

    void Forget(QWidget* widget)
    {
        m_marks.erase(widget);
        if (m_marks.empty()) {
            QCoreApplication::instance()->removeEventFilter(this);
        }
    }

    std::map<QWidget*, Mark> m_marks;
};

} // namespace

CDeviceRequests::CDeviceRequests(QObject* owner) : QObject(owner) {}

CDeviceRequests::~CDeviceRequests()
{
    // Widgets that outlive the adapter get their look back; an owner being
    // destroyed (the adapter is its child) is left to go.
    const auto owns = [this](const QObject* widget) {
        for (const QObject* owner = parent(); owner != nullptr; owner = owner->parent()) {
            if (owner == widget) {
                return true;
            }
        }
        return false;
    };
    for (const auto& [id, pending] : m_pending) {
        if (pending.record != m_record) {
            continue;
        }
        for (const QPointer<QWidget>& widget : pending.busy) {
            if (!widget.isNull() && !owns(widget)) {
                BusyMarks::Instance().Remove(widget);
            }
        }
    }
}

void CDeviceRequests::ShowRecord(const std::string& record)
{
    if (record == m_record) {
        return;
    }
    for (const auto& [id, pending] : m_pending) {
        if (pending.record == m_record) {
            Mark(pending, false);
        } else if (pending.record == record) {
            Mark(pending, true);
        }
    }
    m_record = record;
}

void CDeviceRequests::Mark(const Pending& pending, bool busy) const
{
    for (const QPointer<QWidget>& widget : pending.busy) {
        if (widget.isNull()) {
            continue;
        }
        if (busy) {
            BusyMarks::Instance().Add(widget);
        } else {
            BusyMarks::Instance().Remove(widget);
        }
    }
}

void CDeviceRequests::Post(const DeviceInfo& device, BusyWidgets busy, Job job, Cancelled cancelled)
{
    DeviceInfo copy;
    {
        std::lock_guard records(DeviceRecordsMutex());
        copy = device;
    }
    const std::string key = RequestKey(copy);
    PostTo(
        key, std::move(busy),
        [copy = std::move(copy), job = std::move(job)]() mutable {
            CTerminalInterface terminal(copy);
            return job(terminal);
        },
        std::move(cancelled));
}

void CDeviceRequests::PostStore(Store store, BusyWidgets busy, Task task)
{
    const bool library = store == Store::Library;
    const QString text = library ? "another program is changing the library; waiting\u2026"
                                 : "another program is changing the group store; waiting\u2026";
    QPointer<CDeviceRequests> self(this);
    // Lanes of their own beside the displays'.
    PostTo(
        library ? "store:library" : "store:groups", std::move(busy),
        [task = std::move(task), self, text, token = m_token] {
            CStoreLock::WaitWatch watch(
                [self, text] { PostToUi(self, [self, text] { emit self->storeWaiting(text); }); },
                [token] { return token.IsCancelled(); });
            return task();
        },
        Cancelled());
}

void CDeviceRequests::PostTo(const std::string& key, BusyWidgets busy, Task task,
                             Cancelled cancelled)
{
    const uint64_t id = ++m_nextId;
    auto progress = std::make_shared<Progress>();
    const Pending& pending = m_pending[id] =
        Pending{m_record, busy.Widgets(), std::move(cancelled), progress};
    Mark(pending, true);
    // Created here, on the UI thread: the worker only carries it, and it is
    // read back on the UI thread, where the owner may have gone.
    QPointer<CDeviceRequests> self(this);
    auto post = std::make_shared<ResultPost>([self, id](const Apply& apply) {
        if (self) {
            self->Finish(id, apply);
        }
    });
    DeviceRequestQueue::Instance().Post(
        key,
        [task = std::move(task), post, progress]() mutable {
            if (!progress->Begin()) {
                return;
            }
            post->apply = task();
            progress->End();
        },
        m_token);
}

void CDeviceRequests::Finish(uint64_t id, const Apply& apply)
{
    const auto found = m_pending.find(id);
    // Cancelled: released and reported already.
    if (found == m_pending.end()) {
        return;
    }
    const Pending pending = std::move(found->second);
    m_pending.erase(found);
    // Released first, so that what the result starts finds the widget free.
    if (pending.record == m_record) {
        Mark(pending, false);
    }
    if (apply) {
        apply();
    }
    if (m_pending.empty()) {
        emit idle();
    }
}

void CDeviceRequests::Cancel()
{
    m_token.Cancel();
    m_token = CancelToken();
    if (m_pending.empty()) {
        return;
    }
    std::vector<std::pair<Cancelled, bool>> reports;
    for (auto next = m_pending.begin(); next != m_pending.end();) {
        const Pending& pending = next->second;
        const Progress::Found found = pending.progress->Drop();
        // Its result is on its way to the UI thread and is applied as usual.
        if (found == Progress::Found::kEnded) {
            ++next;
            continue;
        }
        if (pending.record == m_record) {
            Mark(pending, false);
        }
        if (pending.cancelled) {
            reports.emplace_back(pending.cancelled, found == Progress::Found::kUnderWay);
        }
        next = m_pending.erase(next);
    }
    // A report may run requests or a message box's loop: the owner may be
    // gone once it returns.
    QPointer<CDeviceRequests> self(this);
    for (const auto& [report, started] : reports) {
        if (!self) {
            return;
        }
        report(started);
    }
    if (self && m_pending.empty()) {
        emit idle();
    }
}
