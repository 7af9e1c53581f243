// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QObject>

#include <functional>

// Runs `call` on the UI thread later, in the order of the posts, unless
// `context` (when given) is gone by then. Any thread may post; none waits.
// Without an application (before it is made, or once it is gone) the call
// is dropped.
//
// The calls travel in a queue of our own under a standard mutex, not inside
// Qt's events: Qt's locks are not instrumented, so only this way does
// ThreadSanitizer see that what a worker wrote before posting is visible to
// the call.
void PostToUi(QObject* context, std::function<void()> call);
