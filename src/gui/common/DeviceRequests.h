#pragma once

#include "core/device/DeviceInfo.h"
#include "core/net/RequestQueue.h"
#include "core/net/TerminalInterface.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Runs a dialog's display requests on the display's queue
// (DeviceRequestQueue) and hands their results back on the UI thread while
// the dialog lives. The dialog owns it as a child; a request still under way
// when the dialog goes finishes on its worker (so what the user sent reaches
// the display in order), and its result is dropped without touching the
// dialog. Nothing here waits for a display on the UI thread.
class CDeviceRequests : public QObject
{
    Q_OBJECT

public:
    explicit CDeviceRequests(QObject* owner);

    // Runs work(terminal) on the worker, with a terminal bound to a copy of
    // the record taken now (under DeviceRecordsMutex), then done(result) on
    // the UI thread, unless this object is gone by then. `busy`, when given,
    // is disabled and shows the busy cursor until then (its "busy" property
    // counts the requests it waits for). Work and done run in the order of
    // the calls for one display.
    template <typename Work, typename Done>
    void Run(const DeviceInfo& device, QWidget* busy, Work work, Done done);
    // The same without a result to apply.
    template <typename Work> void Run(const DeviceInfo& device, QWidget* busy, Work work)
    {
        Run(device, busy, std::move(work), [] {});
    }

    // Requests of the Runs so far that have not started are skipped (no
    // done runs for them; their busy widgets are released), and a sequence
    // under way stops where it checks Token(). Later Runs are not affected.
    void Cancel();
    // The token of the Runs made now; a sequence of requests in one work
    // checks it between them.
    const CancelToken& Token() const { return m_token; }

    // Whether any result is still to come.
    bool IsBusy() const { return m_pending > 0; }

signals:
    // The last result still to come has been applied.
    void idle();

private:
    // Runs on the worker; returns what is to be done on the UI thread.
    using Apply = std::function<void()>;
    using Job = std::function<Apply(CTerminalInterface&)>;

    void Post(const DeviceInfo& device, QWidget* busy, Job job);
    void Finish(const QPointer<QWidget>& busy, const Apply& apply);

    CancelToken m_token;
    int m_pending = 0;
};

template <typename Work, typename Done>
void CDeviceRequests::Run(const DeviceInfo& device, QWidget* busy, Work work, Done done)
{
    using Result = std::invoke_result_t<Work&, CTerminalInterface&>;
    Post(device, busy,
         [work = std::move(work),
          done = std::move(done)](CTerminalInterface& terminal) mutable -> Apply {
             if constexpr (std::is_void_v<Result>) {
                 work(terminal);
                 return done;
             } else {
                 // Shared, since a std::function must be copyable.
                 auto result = std::make_shared<Result>(work(terminal));
                 return [done, result] { done(std::move(*result)); };
             }
         });
}
