// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/UrlOpener.h"

#include <QDesktopServices>
#include <QLabel>

#include <utility>

namespace {

CUrlOpener::Opener& CurrentOpener()
{
    static CUrlOpener::Opener opener;
    return opener;
}

} // namespace

void CUrlOpener::Open(const QString& url)
{
    const QUrl target(url);
    // A set opener takes every address, so the desktop handler is never reached.
    if (CurrentOpener()) {
        CurrentOpener()(target);
        return;
    }
    // Whether a browser started is not reported: there is nothing to do about it here.
    QDesktopServices::openUrl(target);
}

void CUrlOpener::SetOpener(Opener opener)
{
    CurrentOpener() = std::move(opener);
}

QLabel* CUrlOpener::NewLink(const QString& url, QWidget* parent)
{
    // An address without a host, such as a relative one, is shown in full.
    const QString host = QUrl(url).host();
    // Both parts are HTML-escaped, so characters in the address cannot alter the label's markup.
    auto* link =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(url.toHtmlEscaped(), (host.isEmpty() ? url : host).toHtmlEscaped()),
                   parent);
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Clicks go through linkActivated to Open, so a test's opener catches them too.
    link->setOpenExternalLinks(false);
    QObject::connect(link, &QLabel::linkActivated, link, [url] { Open(url); });
    return link;
}
