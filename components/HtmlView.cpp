/*
 * A read-only QTextBrowser that opens nothing itself. Anchor clicks are filtered by IsOpenableLink
 * into safeLinkClicked, resources come only from the embedded image table, a left click off any
 * link emits textClicked, and the owner's popup replaces the context menu.
 */
#include "components/HtmlView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextDocument>

HintTextView::HintTextView(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (IsOpenableLink(url))
            Q_EMIT safeLinkClicked(url);
    });
}

bool HintTextView::IsOpenableLink(const QUrl& url)
{
    // The scheme test ignores case and an empty host is refused.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QVariant HintTextView::loadResource(int type, const QUrl& name)
{
    // Only the phrase's own pictures; never a file, a style sheet or the network.
    if (type == QTextDocument::ImageResource) {
        auto it = fImages.constFind(name.toString());
        if (it != fImages.constEnd())
            return *it;
    }
    return {};
}

void HintTextView::contextMenuEvent(QContextMenuEvent* e)
{
    if (fPopup)
        fPopup->popup(e->globalPos());
    e->accept();
}

void HintTextView::mouseReleaseEvent(QMouseEvent* e)
{
    QTextBrowser::mouseReleaseEvent(e);
    // The base handler runs first so selection and link handling are done; a release on a link
    // yields only anchorClicked.
    if (e->button() == Qt::LeftButton && anchorAt(e->position().toPoint()).isEmpty())
        Q_EMIT textClicked();
}
