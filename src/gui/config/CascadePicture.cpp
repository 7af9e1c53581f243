// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/config/CascadePicture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// A display is about a third as wide as it is high.
constexpr double kPanelAspect = 0.34;

} // namespace

CCascadePicture::CCascadePicture(int count, bool numbered, QWidget* parent)
    : QWidget(parent), m_count(count), m_numbered(numbered)
{
    setMinimumSize(240, 150);
}

// Stores the new count and schedules a repaint; a count of zero or less then draws nothing.
void CCascadePicture::SetCount(int count)
{
    m_count = count;
    update();
}

QSize CCascadePicture::sizeHint() const
{
    return {520, 220};
}

void CCascadePicture::paintEvent(QPaintEvent*)
{
    // This guard also keeps the divisions by m_count below from dividing by zero.
    if (m_count <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Panels as high as the picture allows, narrowed when many must fit.
    const double margin = 12;
    const double gap = 6;
    const double standHeight = 14;
    const double availableHeight = height() - 2 * margin - standHeight;
    const double availableWidth = width() - 2 * margin - gap * (m_count - 1);
    // Width is limited by height via kPanelAspect or by an equal share of the row. At 520x220 with
    // three panels: availableHeight 182 gives 61.88, availableWidth 484 gives 161.33, so panels
    // are 61.88 wide and 182 high.
    const double panelWidth = std::min(availableHeight * kPanelAspect, availableWidth / m_count);
    const double panelHeight = panelWidth / kPanelAspect;
    // Centres the row across the widget and the panels plus stands down it; the 520x220 example
    // gives left 161.18 and top 12.
    const double rowWidth = panelWidth * m_count + gap * (m_count - 1);
    const double left = (width() - rowWidth) / 2;
    const double top = (height() - panelHeight - standHeight) / 2;

    QFont numberFont = font();
    numberFont.setBold(true);
    // The number font follows the panel width, never below 10 px; 61.88 wide gives 34 px.
    numberFont.setPixelSize(std::max(10, static_cast<int>(panelWidth * 0.55)));
    painter.setFont(numberFont);

    for (int i = 0; i < m_count; ++i) {
        const QRectF frame(left + i * (panelWidth + gap), top, panelWidth, panelHeight);
        // Stand and foot.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x5a, 0x5f, 0x66));
        // The post is 4 px wide under the panel's centre, and the foot sits at the bottom of the
        // stand space, 70% of the panel wide.
        painter.drawRect(QRectF(frame.center().x() - 2, frame.bottom(), 4, standHeight - 4));
        painter.drawRoundedRect(QRectF(frame.center().x() - panelWidth * 0.35,
                                       frame.bottom() + standHeight - 5, panelWidth * 0.7, 5),
                                2, 2);
        // Bezel and screen: grey, as the numbers picture shows it.
        painter.setBrush(QColor(0x2b, 0x2f, 0x36));
        painter.drawRoundedRect(frame, 3, 3);
        const QRectF screen = frame.adjusted(3, 3, -3, -3);
        painter.setBrush(m_numbered ? QColor(0x9a, 0x9f, 0xa6) : QColor(0x3d, 0x6f, 0xa8));
        painter.drawRect(screen);
        if (m_numbered) {
            painter.setPen(Qt::white);
            painter.drawText(screen, Qt::AlignCenter, QString::number(i + 1));
        }
        // The HDMI cable from this display's output to the next one's input.
        if (i + 1 < m_count) {
            QPainterPath cable;
            const double y = frame.bottom() - panelHeight * 0.1;
            const double from = frame.right() - panelWidth * 0.2;
            const double to = frame.right() + gap + panelWidth * 0.2;
            cable.moveTo(from, y);
            // Both control points lie 8% of the panel height lower, so the cable sags between the
            // two panels.
            cable.cubicTo(from, y + panelHeight * 0.08, to, y + panelHeight * 0.08, to, y);
            painter.setPen(QPen(QColor(0xe0, 0x8a, 0x1e), 3, Qt::SolidLine, Qt::RoundCap));
            // The next panel resets pen and brush before drawing, so this pen does not leak into
            // its stand.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(cable);
        }
    }
}
