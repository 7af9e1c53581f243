#include "gui/common/DeviceRequests.h"

#include "core/device/DeviceItem.h"

#include <QCoreApplication>
#include <QCursor>

#include <algorithm>
#include <mutex>

namespace {

constexpr const char* kBusy = "busy";
constexpr const char* kEnabledBefore = "enabledBeforeBusy";

// Posts a request's result to the UI thread when the request is destroyed,
// after it ran or unrun (cancelled, or dropped at shutdown), so the owner
// always hears of the end and releases its busy widget. Unlike CSyncDelivery
// the worker never waits for the UI thread.
class ResultPost
{
public:
    using Finish = std::function<void(const std::function<void()>&)>;

    explicit ResultPost(Finish finish) : m_finish(std::move(finish)) {}
    ~ResultPost()
    {
        // Without an application (static destruction) there is no UI to tell.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [finish = std::move(m_finish), apply = std::move(apply)] { finish(apply); },
                Qt::QueuedConnection);
        }
    }
    ResultPost(const ResultPost&) = delete;
    ResultPost& operator=(const ResultPost&) = delete;

    std::function<void()> apply;

private:
    Finish m_finish;
};

// The count lives on the widget, so it goes with it.
void MarkBusy(QWidget* busy)
{
    if (busy == nullptr) {
        return;
    }
    const int count = busy->property(kBusy).toInt();
    if (count == 0) {
        busy->setProperty(kEnabledBefore, !busy->testAttribute(Qt::WA_ForceDisabled));
        busy->setEnabled(false);
        busy->setCursor(Qt::BusyCursor);
    }
    busy->setProperty(kBusy, count + 1);
}

void ClearBusy(QWidget* busy)
{
    const int count = busy->property(kBusy).toInt() - 1;
    busy->setProperty(kBusy, std::max(count, 0));
    if (count == 0) {
        busy->setEnabled(busy->property(kEnabledBefore).toBool());
        busy->unsetCursor();
    }
}

} // namespace

CDeviceRequests::CDeviceRequests(QObject* owner) : QObject(owner) {}

void CDeviceRequests::Post(const DeviceInfo& device, QWidget* busy, Job job)
{
    DeviceInfo copy;
    {
        std::lock_guard records(DeviceRecordsMutex());
        copy = device;
    }
    ++m_pending;
    MarkBusy(busy);
    // Created here, on the UI thread: the worker only carries them, and they
    // are read back on the UI thread, where the owner may have gone.
    QPointer<CDeviceRequests> self(this);
    QPointer<QWidget> area(busy);
    auto post = std::make_shared<ResultPost>([self, area](const Apply& apply) {
        if (self) {
            self->Finish(area, apply);
        }
    });
    const std::string key = RequestKey(copy);
    DeviceRequestQueue::Instance().Post(
        key,
        [copy = std::move(copy), job = std::move(job), post]() mutable {
            CTerminalInterface terminal(copy);
            post->apply = job(terminal);
        },
        m_token);
}

void CDeviceRequests::Finish(const QPointer<QWidget>& busy, const Apply& apply)
{
    --m_pending;
    // Released first, so that what the result enables or disables stays.
    if (busy) {
        ClearBusy(busy);
    }
    if (apply) {
        apply();
    }
    if (m_pending == 0) {
        emit idle();
    }
}

void CDeviceRequests::Cancel()
{
    m_token.Cancel();
    m_token = CancelToken();
}
