// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/UiPost.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>
#include <mutex>
#include <utility>

// Made with the application, on its thread, so that Qt's reads of it there
// never race with its construction. Every post queues one call and one
// Drain event, and each Drain runs the oldest call: a call that opens a
// modal dialog leaves the next calls to the Drain events its loop delivers.
class UiPostQueue : public QObject
{
    Q_OBJECT

public:
    explicit UiPostQueue(QObject* app) : QObject(app)
    {
        std::lock_guard lock(InstanceMutex());
        Current() = this;
    }
    ~UiPostQueue() override
    {
        std::lock_guard lock(InstanceMutex());
        Current() = nullptr;
    }

    // Queues the call, unless the application is gone.
    static void Post(QObject* context, std::function<void()> call)
    {
        std::lock_guard lock(InstanceMutex());
        if (UiPostQueue* queue = Current()) {
            queue->Push(context, std::move(call));
        }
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

    static std::mutex& InstanceMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static UiPostQueue*& Current()
    {
        static UiPostQueue* queue = nullptr;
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

    std::mutex m_mutex;
    std::deque<Entry> m_calls;
};

namespace {

void MakeUiPostQueue()
{
    new UiPostQueue(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(MakeUiPostQueue)

void PostToUi(QObject* context, std::function<void()> call)
{
    UiPostQueue::Post(context, std::move(call));
}

#include "UiPost.moc"
