// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QObject>

#include <chrono>

class QSlider;
class QTimer;

// Tells when a user's change of a slider has settled, so that a panel sends
// the shown value once: at the release of a dragged handle, and a moment
// after the last step of a click on the track, a key or the wheel. Values
// the program sets (a refresh shown, a record loaded) are no user change and
// settle nothing.
class CSliderSettle : public QObject
{
    Q_OBJECT

public:
    // How long the last step waits for another; displays are slow to take a
    // write, so steps close together make one.
    static constexpr std::chrono::milliseconds kDefaultDelay{300};

    explicit CSliderSettle(QSlider* slider);

    // Process-wide; read when a step starts the wait.
    static void SetDelay(std::chrono::milliseconds delay);

    // A change still waiting settles now.
    void Flush();

signals:
    void settled();

private:
    void OnAction();
    void OnReleased();

    QSlider* m_slider;
    QTimer* m_timer;
};
