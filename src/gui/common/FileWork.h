// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/util/FileOpResult.h"

#include <QString>

#include <functional>

class QWidget;

// Runs a long file operation of the library or of a drive (each file copied
// and hashed whole) on the pool, while a modal progress dialog counts the
// files and offers Cancel. The owner cannot close while the dialog is up,
// and the work touches only what it was given, so its result always reaches
// a live owner. Cancel stops the work before its next file; the work then
// undoes what it wrote and says so in its result. The work never waits for
// the UI thread: its reports are posted.
class CFileWork
{
public:
    using Work = std::function<FileOpResult(const FileProgress& progress)>;

    // `action` starts the status line ("Importing" -> "Importing 2 of 5
    // files"). Returns the work's result once it has ended; the window
    // repaints and answers meanwhile.
    static FileOpResult Run(QWidget* parent, const QString& action, Work work);
};
