// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/RequestProgress.h"

#include "gui/common/DeviceRequests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

CRequestProgress::CRequestProgress(CDeviceRequests* requests, QWidget* parent)
    : QWidget(parent), m_requests(requests), m_text(new QLabel(this)),
      m_bar(new QProgressBar(this)), m_cancel(new QPushButton("Cancel", this))
{
    setObjectName("requestProgress");
    m_text->setObjectName("requestProgressText");
    m_bar->setObjectName("requestProgressBar");
    m_cancel->setObjectName("requestCancelButton");
    // An empty range shows a busy bar until Start gives steps.
    m_bar->setRange(0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    layout->addWidget(m_bar, 1);
    layout->addWidget(m_cancel);
    hide();

    // Disabling the button keeps Cancel to one call per showing; the flag stays set until Show
    // starts afresh from hidden.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancelled = true;
        m_cancel->setEnabled(false);
        m_requests->Cancel();
    });
    connect(m_requests, &CDeviceRequests::idle, this, &CRequestProgress::OnIdle);
    // A store wait brings no steps: from hidden it shows its text over the busy bar, and while
    // shown it only changes the text.
    connect(m_requests, &CDeviceRequests::storeWaiting, this, &CRequestProgress::OnStoreWaiting);
}

void CRequestProgress::Start(const QString& text, int steps)
{
    Show(text);
    // Steps add to the current maximum, so batches started while the row shows share one bar: 3
    // steps and then 2 more give a range of 0 to 5 with the value kept. From hidden, Show has
    // already reset the range to 0.
    m_bar->setRange(0, m_bar->maximum() + steps);
}

void CRequestProgress::OnStoreWaiting(const QString& text)
{
    // A wait that ended before the message came leaves nothing to show.
    if (m_requests->IsBusy()) {
        Show(text);
    }
}

void CRequestProgress::Show(const QString& text)
{
    if (isHidden()) {
        m_cancelled = false;
        m_cancel->setEnabled(true);
        m_bar->setRange(0, 0);
        m_bar->setValue(0);
    }
    m_text->setText(text);
    show();
}

void CRequestProgress::Advance()
{
    // Held at the maximum, so extra Advance calls never overrun; under an empty range the value
    // stays 0.
    m_bar->setValue(std::min(m_bar->value() + 1, m_bar->maximum()));
}

void CRequestProgress::OnIdle()
{
    // Hiding is what lets the next Show reset the bar, the flag and the button.
    hide();
}
