// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/ContentOffsetPreview.h"

#include <QMouseEvent>
#include <QPainter>

CContentOffsetPreview::CContentOffsetPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName("offsetPreview");
    // Fixed at sizeHint, so no layout stretches the drawing.
    setFixedSize(sizeHint());
    setCursor(Qt::SizeAllCursor);
}

// 160 pixels of canvas, a 24-pixel frame and another 160 pixels make 344.
QSize CContentOffsetPreview::sizeHint() const
{
    // Room for the canvas of a 1920-pixel-wide display on either side of the frame.
    return {344, 130};
}

void CContentOffsetPreview::SetSizes(int panelWidth, int panelHeight, int displayWidth,
                                     int displayHeight)
{
    m_panelWidth = panelWidth;
    m_panelHeight = panelHeight;
    // A panel up to 900 pixels high gets a 16 x 54 frame 8 pixels lower; a taller one gets 24 x
    // 81. Both have a ratio of 1 to 3.375.
    const bool shortPanel = panelHeight <= 900;
    m_frame = QRect(kFrameOrigin + QPoint(0, shortPanel ? 8 : 0),
                    shortPanel ? QSize(16, 54) : QSize(24, 81));
    // A zero or negative panel size gives an empty canvas at the frame's corner, and SetOffset
    // then leaves it in place.
    if (panelWidth <= 0 || panelHeight <= 0) {
        m_canvas = QRect(m_frame.topLeft(), QSize());
        update();
        return;
    }
    // Scaled by frame over panel: a 24-wide frame for a 288-wide panel on a 1920-wide display
    // gives 24 * 1920 / 288 = 160.
    m_canvas.setSize(
        {static_cast<int>(static_cast<float>(m_frame.width()) * static_cast<float>(displayWidth) /
                          static_cast<float>(panelWidth)),
         static_cast<int>(static_cast<float>(m_frame.height()) * static_cast<float>(displayHeight) /
                          static_cast<float>(panelHeight))});
    update();
}

void CContentOffsetPreview::SetOffset(int x, int y)
{
    if (m_panelWidth > 0 && m_panelHeight > 0) {
        // On that panel an offset of 576 moves the canvas left by 24 * 576 / 288 = 48, to x 112;
        // integer division truncates.
        m_canvas.moveTopLeft({m_frame.x() - m_frame.width() * x / m_panelWidth,
                              m_frame.y() - m_frame.height() * y / m_panelHeight});
    }
    update();
}

void CContentOffsetPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(m_canvas, Qt::gray);
    // The frame is transparent: the part of the canvas the panel shows stays visible.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one pixel so the 1-pixel pen stays inside the frame rectangle.
    painter.drawRect(m_frame.adjusted(0, 0, -1, -1));
}

void CContentOffsetPreview::mousePressEvent(QMouseEvent* event)
{
    // Each mouse handler only emits the position and button or buttons.
    emit pressed(event->position().toPoint(), event->button());
}

void CContentOffsetPreview::mouseMoveEvent(QMouseEvent* event)
{
    emit moved(event->position().toPoint(), event->buttons());
}

void CContentOffsetPreview::mouseReleaseEvent(QMouseEvent* event)
{
    emit released(event->position().toPoint(), event->button());
}
