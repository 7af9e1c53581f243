// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QStringList>

#include <functional>

// The removable drives the USB dialogs offer: the mount points of the
// system's removable drives, or what a test has put in their place.
class CRemovableDrives
{
public:
    using Source = std::function<QStringList()>;

    static QStringList List();
    // Replaces the system's drives (an empty function restores them).
    static void SetSource(Source source);
};
