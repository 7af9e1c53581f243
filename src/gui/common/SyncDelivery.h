// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Runs a handler on the UI thread for a sender on any thread and returns once
// it has run, as a sent window message does; whatever the sender hands over
// lives for the call only. On the UI thread the handler is called directly,
// so deliveries may nest.
//
// Close() ends delivery for good: a sender whose handler has not started yet
// returns at once and its handler never runs, so the UI thread may then join
// a worker that was blocked in a delivery. A handler that is already running
// finishes before its sender returns.
class CSyncDelivery
{
public:
    // Delivers to the thread that constructs it.
    CSyncDelivery();
    ~CSyncDelivery();
    CSyncDelivery(const CSyncDelivery&) = delete;
    CSyncDelivery& operator=(const CSyncDelivery&) = delete;

    // True once the handler has run; false when delivery is closed.
    bool Deliver(const std::function<void()>& handler);

    // Call on the UI thread.
    void Close();
    bool IsClosed() const;

    // Senders on other threads that are waiting in Deliver right now.
    int WaitingSenders() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    // Queued calls are posted to it; destroying it drops those not yet run.
    QObject m_context;
};
