#include "gui/common/UiPost.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>
#include <mutex>
#include <utility>

// Lives on the application's thread. Every post queues one call and one
// Drain event, and each Drain runs the oldest call: a call that opens a
// modal dialog leaves the next calls to the Drain events its loop delivers.
class UiPostQueue : public QObject
{
    Q_OBJECT

public:
    static UiPostQueue* Instance(QCoreApplication* app)
    {
        static std::mutex mutex;
        static UiPostQueue* queue = nullptr;
        std::lock_guard lock(mutex);
        if (queue == nullptr) {
            queue = new UiPostQueue;
            queue->moveToThread(app->thread());
        }
        return queue;
    }

    void Push(QObject* context, std::function<void()> call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(Entry{context, context != nullptr, std::move(call)});
        }
        // By name, so that Qt alone carries the event between the threads.
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
    }

    Q_INVOKABLE void Drain()
    {
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            if (m_calls.empty()) {
                return;
            }
            entry = std::move(m_calls.front());
            m_calls.pop_front();
        }
        if (!entry.guarded || !entry.context.isNull()) {
            entry.call();
        }
    }

private:
    struct Entry
    {
        QPointer<QObject> context;
        bool guarded = false;
        std::function<void()> call;
    };

    std::mutex m_mutex;
    std::deque<Entry> m_calls;
};

void PostToUi(QObject* context, std::function<void()> call)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        UiPostQueue::Instance(app)->Push(context, std::move(call));
    }
}

#include "UiPost.moc"
