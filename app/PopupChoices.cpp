#include "app/PopupChoices.h"

#include "foundation/ClipboardUtils.h"

#include "store/QuvData.h"
#include "store/QuvFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void CopyPhraseToClipboard(const IPhraseItems& items, ItemHandle phrase, bool allFormats)
{
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb || !phrase)
        return;
    auto* mime = new QMimeData();
    if (allFormats && items.IsRich(phrase, false)) {
        const TRichContent c = items.RichContent(phrase);
        mime->setText(c.Plain);
        if (!c.Html.isEmpty())
            mime->setHtml(c.Html);
        if (!c.Rtf.isEmpty())
            mime->setData(QStringLiteral("text/rtf"), c.Rtf.toUtf8());
        if (!c.Picture.isNull())
            mime->setImageData(c.Picture);
    } else {
        mime->setText(items.PlainText(phrase));
    }
    // The program's own copy: the clipboard history leaves it out.
    mime->setData(CF_PING, QByteArray(1, '\0'));
    cb->setMimeData(mime);
}

bool DeletePhraseFromPopup(TCustomQuvData* item, QString* error)
{
    if (!item || item->IsFile() || !item->CheckCanMove())
        return false;
    TCustomQuvFile* file = item->ParentFile();
    TCustomQuvData* parent = item->ParentData();
    if (!file || file->IsReadOnly() || !parent)
        return false;
    item->Delete(false);
    return file->Save(false, false, error);
}
