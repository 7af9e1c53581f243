// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QWidget;

// Opens web addresses with the desktop's default handler. Tests replace the
// opener, so that no browser is ever started from a test.
class CUrlOpener
{
public:
    using Opener = std::function<void(const QUrl& url)>;

    static void Open(const QString& url);
    // An empty opener restores the desktop's.
    static void SetOpener(Opener opener);

    // A link label that shows the address's host and opens it from here.
    static QLabel* NewLink(const QString& url, QWidget* parent);
};
