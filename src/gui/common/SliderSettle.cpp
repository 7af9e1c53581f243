// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/SliderSettle.h"

#include <QSlider>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<int> g_delayMs{static_cast<int>(CSliderSettle::kDefaultDelay.count())};

} // namespace

CSliderSettle::CSliderSettle(QSlider* slider)
    : QObject(slider), m_slider(slider), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // A coarse timer may end up to 5% early.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &CSliderSettle::settled);
    // actionTriggered comes only from the user's steps, never from setValue.
    connect(slider, &QSlider::actionTriggered, this, &CSliderSettle::OnAction);
    connect(slider, &QSlider::sliderReleased, this, &CSliderSettle::OnReleased);
}

void CSliderSettle::SetDelay(std::chrono::milliseconds delay)
{
    g_delayMs = static_cast<int>(delay.count());
}

void CSliderSettle::Flush()
{
    if (m_timer->isActive()) {
        m_timer->stop();
        emit settled();
    }
}

void CSliderSettle::OnAction()
{
    // A dragged handle settles when it is let go.
    if (!m_slider->isSliderDown()) {
        m_timer->start(g_delayMs.load());
    }
}

void CSliderSettle::OnReleased()
{
    m_timer->stop();
    emit settled();
}
