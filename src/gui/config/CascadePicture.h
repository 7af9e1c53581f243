// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QWidget>

// A row of displays standing side by side, joined by HDMI cables, drawn with
// QPainter: the cascade wizard's pictures. Numbered, each panel shows its
// position from 1 on the left, as the displays of a cascade show it.
class CCascadePicture : public QWidget
{
    Q_OBJECT

public:
    CCascadePicture(int count, bool numbered, QWidget* parent = nullptr);

    int Count() const { return m_count; }
    void SetCount(int count);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    bool m_numbered;
};
