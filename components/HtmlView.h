#pragma once
// The program's HTML view (phrase previews and rich hints) on Qt's text
// browser. Phrase content comes from shared files, so the view loads no
// resource from files or the network (only the pictures embedded in the
// phrase, handed in by name), follows no link by itself, and passes only
// http and https links on to its owner. Its own context menu never shows:
// the owner's popup menu shows at the point when one is set, else nothing.
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTextBrowser>

#include <QMenu>

class HintTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HintTextView(QWidget* parent = nullptr);
    // Pictures embedded in the phrase, by the name the document refers to.
    void SetEmbeddedImages(const QHash<QString, QImage>& images) { fImages = images; }
    void SetPopupMenu(QMenu* menu) { fPopup = menu; }
    QMenu* PopupMenu() const { return fPopup; }
    QVariant loadResource(int type, const QUrl& name) override;
    // Whether a link may be handed to the owner (http and https only).
    static bool IsOpenableLink(const QUrl& url);

Q_SIGNALS:
    void textClicked();
    void safeLinkClicked(const QUrl& url);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QHash<QString, QImage> fImages;
    QPointer<QMenu> fPopup;
};
