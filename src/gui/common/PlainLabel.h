// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QLabel>

// The label for text we did not write: a display's name, serial or reply, a
// program or a file name. QLabel guesses rich text from the content, so such a
// name could otherwise pull in images or links; this one shows the characters
// as they are. Our own texts with deliberate markup escape any outside part
// with QString::toHtmlEscaped instead.
class CPlainLabel : public QLabel
{
public:
    explicit CPlainLabel(QWidget* parent);
    CPlainLabel(const QString& text, QWidget* parent);
};
