/*
 * Opens a link on the desktop only when its URL is valid and its scheme, in any letter case, is
 * http, https or mailto.
 */
#include "components/WebLinks.h"

#include <QDesktopServices>

bool IsWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

bool OpenWebLink(const QUrl& url)
{
    return IsWebLink(url) && QDesktopServices::openUrl(url);
}

bool OpenWebLink(const QString& link)
{
    return OpenWebLink(QUrl::fromUserInput(link.trimmed()));
}
