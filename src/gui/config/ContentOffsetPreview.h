// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// The content offset drawn to scale: the display's panel as a fixed black
// frame and the canvas as a grey rectangle behind it, placed so that the
// frame sits in the canvas at the offset. Mouse presses, moves and releases
// are handed to the owner, which decides what a drag does.
class CContentOffsetPreview : public QWidget
{
    Q_OBJECT

public:
    // Top-left corner of the frame of a tall panel; a shorter panel's frame
    // sits 8 pixels lower.
    static constexpr QPoint kFrameOrigin{160, 20};

    explicit CContentOffsetPreview(QWidget* parent = nullptr);

    // Sizes the frame for the panel and the canvas for the display dimension.
    void SetSizes(int panelWidth, int panelHeight, int displayWidth, int displayHeight);
    // Moves the canvas so that the frame shows the offset; the sizes stay.
    void SetOffset(int x, int y);

    QRect FrameRect() const { return m_frame; }
    QRect CanvasRect() const { return m_canvas; }

    QSize sizeHint() const override;

signals:
    void pressed(QPoint position, Qt::MouseButton button);
    void moved(QPoint position, Qt::MouseButtons buttons);
    void released(QPoint position, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_panelWidth = 0;
    int m_panelHeight = 0;
    QRect m_frame;
    QRect m_canvas;
};
