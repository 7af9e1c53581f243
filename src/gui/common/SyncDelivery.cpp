// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/SyncDelivery.h"

#include "core/app/Log.h"
#include "gui/common/UiPost.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

// Shared with every sender and queued call, so a sender that wakes after the
// delivery object is gone still finds its mutex.
struct CSyncDelivery::State
{
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
};

namespace {

enum class CallState
{
    Pending,
    Running,
    Done,
    Cancelled,
};

} // namespace

CSyncDelivery::CSyncDelivery() : m_state(std::make_shared<State>()) {}

CSyncDelivery::~CSyncDelivery()
{
    Close();
}

bool CSyncDelivery::Deliver(const std::function<void()>& handler)
{
    // A local copy keeps State alive for this call even if the delivery object is destroyed while
    // the sender waits.
    const std::shared_ptr<State> state = m_state;
    // On the delivery's own thread the handler runs directly and outside the lock, so it may
    // deliver again.
    if (QThread::currentThread() == m_context.thread()) {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed) {
                return false;
            }
        }
        handler();
        return true;
    }

    auto call = std::make_shared<CallState>(CallState::Pending);
    std::unique_lock lock(state->mutex);
    if (state->closed) {
        return false;
    }
    // Counted under the lock Close takes, so the count Close logs includes this sender.
    ++state->waiting;
    // The queued call holds handler by reference, which is valid only while the sender waits; it
    // runs it only while the call is still Pending and delivery is open.
    PostToUi(&m_context, [state, call, &handler] {
        {
            std::lock_guard callLock(state->mutex);
            if (state->closed || *call != CallState::Pending) {
                return;
            }
            *call = CallState::Running;
        }
        // The call was marked Running first, so a Close from here on no longer releases the
        // sender, which waits for the handler to finish.
        handler();
        {
            std::lock_guard callLock(state->mutex);
            *call = CallState::Done;
        }
        state->changed.notify_all();
    });

    // Wakes on Done, or on Close before the call started.
    state->changed.wait(lock, [&] {
        return *call == CallState::Done || (*call == CallState::Pending && state->closed);
    });
    --state->waiting;
    // Anything but Done means Close came first; the call is marked Cancelled so that a queued copy
    // run later skips the handler.
    if (*call == CallState::Done) {
        return true;
    }
    *call = CallState::Cancelled;
    return false;
}

void CSyncDelivery::Close()
{
    int waiting = 0;
    {
        std::lock_guard lock(m_state->mutex);
        // A second Close does nothing.
        if (m_state->closed) {
            return;
        }
        m_state->closed = true;
        waiting = m_state->waiting;
    }
    // Woken senders whose call is still Pending return false.
    m_state->changed.notify_all();
    if (waiting > 0) {
        LOG_DEBUG << "closing delivery with " << waiting << " sender(s) waiting";
    }
}

bool CSyncDelivery::IsClosed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

int CSyncDelivery::WaitingSenders() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting;
}
