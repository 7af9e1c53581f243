// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/DeviceInfo.h"
#include "core/net/RequestQueue.h"
#include "core/net/TerminalInterface.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

// The widgets a request keeps busy: none (nullptr), one or several.
class BusyWidgets
{
public:
    BusyWidgets(QWidget* widget)
    {
        if (widget != nullptr) {
            m_widgets << widget;
        }
    }
    BusyWidgets(std::initializer_list<QWidget*> widgets)
    {
        for (QWidget* widget : widgets) {
            if (widget != nullptr) {
                m_widgets << widget;
            }
        }
    }

    const QList<QPointer<QWidget>>& Widgets() const { return m_widgets; }

private:
    QList<QPointer<QWidget>> m_widgets;
};

// Runs a dialog's display requests on the display's queue
// (DeviceRequestQueue) and hands their results back on the UI thread while
// the dialog lives. The dialog owns it as a child; a request still under way
// when the dialog goes finishes on its worker (so what the user sent reaches
// the display in order), and its result is dropped without touching the
// dialog. Nothing here waits for a display on the UI thread.
//
// A busy widget stays enabled and keeps the focus: it shows the busy cursor
// and a greyed look, and takes no input (keys, clicks, the wheel, shortcuts)
// until its requests end, so a key meant for it never moves on to another
// control. Tab, Backtab and Escape still work, and Enter does not press a
// busy default button. Busy marks belong to the record the dialog shows (a
// panel reused for several displays or groups): only the shown record's
// requests mark the widgets.
class CDeviceRequests : public QObject
{
    Q_OBJECT

public:
    explicit CDeviceRequests(QObject* owner);
    ~CDeviceRequests() override;

    // The record the owner shows from now on (a display's or group's serial
    // number). Runs made from now on belong to it; the widgets show the busy
    // state of its requests only, at once. Empty until first called.
    void ShowRecord(const std::string& record);

    // Runs work(terminal) on the worker, with a terminal bound to a copy of
    // the record taken now (under DeviceRecordsMutex), then done(result) on
    // the UI thread, unless this object is gone or the request was cancelled
    // by then. `busy` stays busy until then while the request's record is
    // shown (its "busy" property counts the requests it shows). Work and
    // done run in the order of the calls for one display.
    template <typename Work, typename Done>
    void Run(const DeviceInfo& device, BusyWidgets busy, Work work, Done done)
    {
        Run(device, std::move(busy), std::move(work), std::move(done), Cancelled());
    }
    // The same, with `cancelled(started)` called instead of done when
    // Cancel drops the request; `started` tells whether its work had begun.
    template <typename Work, typename Done>
    void Run(const DeviceInfo& device, BusyWidgets busy, Work work, Done done,
             std::function<void(bool started)> cancelled);
    // The same without a result to apply.
    template <typename Work> void Run(const DeviceInfo& device, BusyWidgets busy, Work work)
    {
        Run(device, std::move(busy), std::move(work), [] {});
    }

    // The stores that dialogs read and change. Each has a lane of its own,
    // so that the calls of every window reach it in the order they were made.
    enum class Store
    {
        Library,
        Groups,
    };

    // Runs work() on the store's lane, off the UI thread, then done(result)
    // on the UI thread, with the busy state, Cancel and dropped result of
    // Run: a window never waits for a store's lock. While that lock waits
    // for another process, storeWaiting says so; Cancel also ends that wait
    // (the store's call then fails, having changed nothing).
    template <typename Work, typename Done>
    void RunOnStore(Store store, BusyWidgets busy, Work work, Done done);

    // Drops every request made so far whose work has not ended, at once:
    // their busy widgets are released and no done runs for them. Those not
    // started never run; one under way finishes on its worker (a sequence
    // stops where it checks Token()) and its result is dropped. A result
    // already on its way is applied as usual. Later Runs are not affected.
    void Cancel();
    // The token of the Runs made now; a sequence of requests in one work
    // checks it between them.
    const CancelToken& Token() const { return m_token; }

    // Whether any result is still to come.
    bool IsBusy() const { return !m_pending.empty(); }

signals:
    // The last result still to come has been applied or dropped.
    void idle();
    // A store's call waits for another process that holds the store.
    void storeWaiting(const QString& text);

private:
    // Runs on the worker; returns what is to be done on the UI thread.
    using Apply = std::function<void()>;
    using Job = std::function<Apply(CTerminalInterface&)>;
    // A job with what it needs bound in.
    using Task = std::function<Apply()>;
    using Cancelled = std::function<void(bool started)>;
    class Progress;
    struct Pending
    {
        std::string record;
        QList<QPointer<QWidget>> busy;
        Cancelled cancelled;
        std::shared_ptr<Progress> progress;
    };

    // Wraps work and done into what the worker runs and what it hands back.
    template <typename Work, typename Done, typename... Args> static auto Bind(Work work, Done done)
    {
        using Result = std::invoke_result_t<Work&, Args&...>;
        return [work = std::move(work), done = std::move(done)](Args&... args) mutable -> Apply {
            if constexpr (std::is_void_v<Result>) {
                work(args...);
                return done;
            } else {
                // Shared, since a std::function must be copyable.
                auto result = std::make_shared<Result>(work(args...));
                return [done, result] { done(std::move(*result)); };
            }
        };
    }

    void Post(const DeviceInfo& device, BusyWidgets busy, Job job, Cancelled cancelled);
    void PostStore(Store store, BusyWidgets busy, Task task);
    // Queues the task on that lane; its result comes back through Finish.
    void PostTo(const std::string& key, BusyWidgets busy, Task task, Cancelled cancelled);
    void Finish(uint64_t id, const Apply& apply);
    void Mark(const Pending& pending, bool busy) const;

    CancelToken m_token;
    std::string m_record;
    uint64_t m_nextId = 0;
    std::map<uint64_t, Pending> m_pending;
};

template <typename Work, typename Done>
void CDeviceRequests::Run(const DeviceInfo& device, BusyWidgets busy, Work work, Done done,
                          std::function<void(bool started)> cancelled)
{
    Post(device, std::move(busy),
         Bind<Work, Done, CTerminalInterface>(std::move(work), std::move(done)),
         std::move(cancelled));
}

template <typename Work, typename Done>
void CDeviceRequests::RunOnStore(Store store, BusyWidgets busy, Work work, Done done)
{
    PostStore(store, std::move(busy), Bind<Work, Done>(std::move(work), std::move(done)));
}
