// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/PlainLabel.h"

CPlainLabel::CPlainLabel(QWidget* parent) : CPlainLabel(QString(), parent) {}

CPlainLabel::CPlainLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Told before the text arrives, so it is never parsed as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
}
