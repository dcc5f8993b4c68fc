/*
 * Implements the text-bearing nodes of the phrase tree. TextNode adds a paste method and
 * container-text wrapping to TriggerNode. Phrase holds plain, formatted and HTML text plus a
 * MediaContent (picture, OLE document, HTML image names), allocated only when something is stored.
 * Variable is a counter that advances each time its text is taken, Separator is a menu divider,
 * and Snippet keeps its own plain and RTF text and a UUID handled through FileNode. Each node
 * writes itself as XML and reads back through OnDataTag, one call per element. A Phrase finishes
 * loading at its own "phrase" tag, pulling its media from the parent file's container, and writes
 * that media back while its XML is generated.
 */
#include "store/Phrase.h"

#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <chrono>
#include <limits>
#include <zlib.h>

// ===================================================================
// TextNode

TextNode::TextNode(NodeTypeId dataType, PhraseRoot* pMain,
                                   FileNode* pFile, DataNode* pData,
                                   const QString& nDesc, const QString& nOwner)
    : TriggerNode(dataType, pMain, pFile, pData, nDesc, nOwner)
{
}

void TextNode::SetPasteType(PasteMethod Value)
{
    // Variables keep the typing method set in their constructor. An unchanged value, or a node the
    // user may not change, is left alone without being marked modified.
    if (Value == fPasteType || fDataType == NodeType::Variable || !CheckCanChange(false, false))
        return;
    fPasteType = Value;
    DoModified();
}

QString TextNode::AddFolderTexts(const QString& Text) const
{
    QString left, right;
    // Every container ancestor wraps the text, the outermost ending outermost. Example: folder A
    // (left "<", right ">") holding folder B (left "[", right "]") gives "<[" + Text + "]>".
    for (const DataNode* p = fParentData; p; p = p->ParentData()) {
        if (!p->IsContainer()) continue;
        const ContainerNode* f = static_cast<const ContainerNode*>(p);
        left.prepend(f->LeftTextAdd());
        right.append(f->RightTextAdd());
    }
    return left + Text + right;
}

void TextNode::Assign(DataNode* Data)
{
    // The paste method is copied only from phrase-like nodes before the trigger data is assigned.
    if (Data && Data->IsPhraseLike())
        SetPasteType(static_cast<TextNode*>(Data)->PasteType());
    TriggerNode::Assign(Data);
}

// ===================================================================
// Phrase

namespace {

// Stored HTML holds this marker instead of an image path. The part after it, up to "]", is an
// index into HTMLFiles or a bare file name.
const QString kImageRef = QStringLiteral("[QUV_IMAGE/");
// Container member names of HTML images start with this prefix, which ends in a backslash.
const QString kHtmlMemberPrefix = QStringLiteral("html_images\\");

// A name read from a file may name a file only inside the temporary folder.
bool IsBareName(const QString& n)
{
    // Empty names, "." and "..", and names holding a slash, backslash, NUL or colon are refused.
    return !n.isEmpty() && n != QLatin1String(".") && n != QLatin1String("..") &&
           !n.contains(QLatin1Char('/')) && !n.contains(QLatin1Char('\\')) &&
           !n.contains(QChar(0)) && !n.contains(QLatin1Char(':'));
}

QString TempFolder()
{
    QString t = CurrentStoreSettings().TempFolder;
    // An empty setting stays empty, which callers treat as having no temporary folder.
    if (!t.isEmpty() && !t.endsWith(QLatin1Char('/'))) t += QLatin1Char('/');
    return t;
}

// zlib stream (no size prefix) into bytes; empty on failure.
QByteArray Inflate(const QByteArray& in)
{
    // Data is decompressed in 16 KiB steps. Any zlib error discards everything decoded so far,
    // while input that ends before the stream does gives what was decoded up to there.
    QByteArray out;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return QByteArray();
        }
        out.append(buf, static_cast<int>(sizeof buf - zs.avail_out));
    } while (rc != Z_STREAM_END && zs.avail_in > 0);
    inflateEnd(&zs);
    return out;
}

QString Utf16LeToString(const QByteArray& b)
{
    // Two bytes make one UTF-16 code unit, and an odd last byte is dropped.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
}

quint32 FileCrc32(const QString& path, bool& ok)
{
    // ok turns false only when the file cannot be opened. The file is read in 64 KiB chunks, and a
    // read returning no data ends the loop with ok still set.
    ok = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(65536);
        if (chunk.isEmpty()) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()),
                    static_cast<uInt>(chunk.size()));
    }
    ok = true;
    return static_cast<quint32>(crc);
}

} // namespace

Phrase::Phrase(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                       const QString& nDesc, const QString& nOwner)
    : TextNode(NodeType::Phrase, pMain, pFile, pData, nDesc, nOwner)
{
}

Phrase::~Phrase() = default;

const Phrase::MediaContent& Phrase::Media() const
{
    // Phrases without media share one empty static MediaContent, so readers never test for null.
    static const MediaContent none;
    return fMedia ? *fMedia : none;
}

Phrase::MediaContent& Phrase::EditMedia()
{
    // Media is allocated on first write. Callers that may only be clearing content test fMedia
    // first, so a phrase without media stays without it.
    if (!fMedia) fMedia = std::make_unique<MediaContent>();
    return *fMedia;
}

void Phrase::SetGraphicData(const QByteArray& Data, const QString& Ext, const QString& ImageFile)
{
    // Non-empty data gets a fresh member name from NewContentName plus the extension, such as
    // "417302115_3862950.png". Empty data clears all four picture fields, but only when media
    // exists.
    if (!Data.isEmpty()) {
        MediaContent& m = EditMedia();
        m.Graphic = Data;
        m.GraphicExt = Ext;
        m.GraphicFile = NewContentName() + Ext;
        m.ImageFileName = ImageFile;
    } else if (fMedia) {
        fMedia->Graphic.clear();
        fMedia->GraphicExt.clear();
        fMedia->GraphicFile.clear();
        fMedia->ImageFileName.clear();
    }
}

void Phrase::SetOLEData(const QByteArray& Data)
{
    // A document gets a fresh member name ending in ".stg" each time one is set.
    if (!Data.isEmpty()) {
        MediaContent& m = EditMedia();
        m.OLE = Data;
        m.OLEFile = NewContentName() + QStringLiteral(".stg");
    } else if (fMedia) {
        fMedia->OLE.clear();
        fMedia->OLEFile.clear();
    }
}

QString Phrase::GetPlainText(bool AddText) const
{
    // With AddText, the text is wrapped in the texts of every enclosing container.
    return AddText ? AddFolderTexts(fPlainText) : fPlainText;
}

bool Phrase::Metafile() const
{
    // True for any held picture with a member name and an extension, whatever its format.
    const MediaContent& m = Media();
    return !m.GraphicFile.isEmpty() && !m.GraphicExt.isEmpty() && !m.Graphic.isEmpty();
}

bool Phrase::HasOLE() const
{
    return !Media().OLEFile.isEmpty() && !Media().OLE.isEmpty();
}

bool Phrase::IsRichPhrase() const
{
    // A picture alone does not make a phrase rich, while formatted text, HTML or a document does.
    return !fRichText.isEmpty() || !Media().HTMLText.isEmpty() || HasOLE();
}

void Phrase::UpdatePasteType()
{
    // The clipboard (0) is needed when formatted text differs from plain text, when HTML, a
    // picture or a document is held, or when the plain text is longer than the threshold. A
    // threshold of 1 forces the clipboard too. Example: threshold 750 and 100 characters of plain
    // text only gives typing (1).
    const int threshold = CurrentStoreSettings().PasteThreshold;
    const bool needsClipboard = (!fRichText.isEmpty() && fRichText != fPlainText) ||
                                !Media().HTMLText.isEmpty() || !Media().Graphic.isEmpty() ||
                                !Media().OLE.isEmpty() ||
                                fPlainText.size() > threshold;
    fPasteType = (needsClipboard || threshold == 1) ? 0 : 1;
}

PhraseViewMode Phrase::GetViewMode() const
{
    // A stored mode other than -1 wins. Otherwise the mode follows the content in this order:
    // document 4, HTML 3, formatted text 1, picture 2, plain 0.
    if (fViewMode != -1) return fViewMode;
    if (!Media().OLE.isEmpty()) return 4;
    if (!Media().HTMLText.isEmpty()) return 3;
    if (!fRichText.isEmpty()) return 1;
    if (Metafile()) return 2;
    return 0;
}

void Phrase::SetViewMode(PhraseViewMode Value)
{
    if (Value == fViewMode) return;
    fViewMode = Value;
    // Each mode keeps only the content it shows.
    if (Value >= 0 && Value <= 4) {
        // Modes 2 and 4 drop the plain text, and only modes 1 and 3 keep formatted text. Each
        // media item survives only under its own mode, so switching to 3 keeps plain, formatted
        // and HTML text but clears the picture and document. Modes -1 and 5 change only the stored
        // value.
        if (Value == 2 || Value == 4) fPlainText.clear();
        if (Value != 1 && Value != 3) fRichText.clear();
        if (fMedia) {
            if (Value != 3) fMedia->HTMLText.clear();
            if (Value != 2) fMedia->Graphic.clear();
            if (Value != 4) fMedia->OLE.clear();
        }
    }
    UpdateIconIndex();
    DoModified();
}

void Phrase::UpdateIconIndex()
{
    // Modes 0 to 4 set fixed icon indexes, and mode 0 sets -1. Modes -1 and 5 keep the current
    // icon, but the tree node is refreshed in every case.
    switch (fViewMode) {
    case 0: fIconIndex = -1; break;
    case 1: fIconIndex = 79; break;
    case 2: fIconIndex = 85; break;
    case 3: fIconIndex = 82; break;
    case 4: fIconIndex = 88; break;
    default: break;
    }
    UpdateTreeNode();
}

void Phrase::UpdateViewMode()
{
    // The priority is the same as in GetViewMode, and SetViewMode then clears what the chosen mode
    // does not show, so a phrase holding both HTML and a picture ends in mode 3 without its
    // picture. When the mode is already the chosen one, SetViewMode returns at once and nothing is
    // cleared.
    if (HasOLE())
        SetViewMode(4);
    else if (!Media().HTMLText.isEmpty())
        SetViewMode(3);
    else if (!fRichText.isEmpty())
        SetViewMode(1);
    else if (Metafile())
        SetViewMode(2);
    else
        SetViewMode(0);
}

static QByteArray EncodeImage(const QImage& img, const QString& ext)
{
    // Only bmp, jpg, jpeg and png are encoded, in any case. Other extensions or a null image give
    // empty data, which SetGraphicData treats as no picture.
    const QString e = ext.toLower();
    const char* fmt = nullptr;
    if (e == QLatin1String(".bmp")) fmt = "BMP";
    else if (e == QLatin1String(".jpg") || e == QLatin1String(".jpeg")) fmt = "JPEG";
    else if (e == QLatin1String(".png")) fmt = "PNG";
    if (!fmt || img.isNull()) return QByteArray();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, fmt)) return QByteArray();
    return out;
}

void Phrase::SetData(const QString& PlainData, const QString& RichData,
                         const QString& HTMLData, const QImage* MetaData,
                         const QByteArray* OLEData, const QString& Ext,
                         const QString& ImageFile, const QString& /*OLEFile*/)
{
    // The early return applies only when no picture or document is given and none is held. Any
    // MetaData or OLEData pointer counts as a change. HTMLData is compared with the resolved text
    // from GetHTMLText.
    if (PlainData == fPlainText && RichData == fRichText && HTMLData == GetHTMLText() &&
        !MetaData && Media().Graphic.isEmpty() && ImageFile == Media().ImageFileName && !OLEData &&
        Media().OLE.isEmpty())
        return;
    if (!CheckCanChange(false, false)) return;
    fPlainText = PlainData;
    fRichText = RichData;
    // HTML is rescanned only when it differs from the stored text. CollectHTMLImages then rewrites
    // its image paths into markers and rebuilds HTMLFiles.
    if (HTMLData != Media().HTMLText) {
        QString& html = EditMedia().HTMLText;
        html = HTMLData;
        CollectHTMLImages(html);
    }
    // The picture is encoded in the format of Ext. A missing picture or an empty Ext clears the
    // stored one.
    const QByteArray pic = (MetaData && !Ext.isEmpty()) ? EncodeImage(*MetaData, Ext) : QByteArray();
    SetGraphicData(pic, Ext, ImageFile);
    if (OLEData) {
        // A document given empty still gets its member name, as before.
        MediaContent& m = EditMedia();
        m.OLE = *OLEData;
        m.OLEFile = NewContentName() + QStringLiteral(".stg");
    } else {
        SetOLEData(QByteArray());
    }
    // The paste method and view mode are recomputed from the new content. UpdateViewMode may then
    // clear content the chosen mode does not show.
    UpdatePasteType();
    UpdateViewMode();
    DoModified();
}

void Phrase::SetDataStream(const QString& PlainData, const QString& RichData,
                               const QString& HTMLData, const QByteArray* MetaData,
                               const QByteArray* OLEData, const QString& Ext,
                               const QString& ImageFile, const QString& /*OLEFile*/)
{
    // Pictures and documents compare by content: a new one of the same size
    // as the old one is a change.
    auto same = [](const QByteArray* given, const QByteArray& stored) {
        // A null pointer and an empty array count as the same empty content.
        const bool givenEmpty = !given || given->isEmpty();
        if (givenEmpty || stored.isEmpty()) return givenEmpty && stored.isEmpty();
        return *given == stored;
    };
    // Unlike SetData, an unchanged picture or document here does not count as a change.
    if (PlainData == fPlainText && RichData == fRichText && HTMLData == GetHTMLText() &&
        same(MetaData, Media().Graphic) && ImageFile == Media().ImageFileName && same(OLEData, Media().OLE))
        return;
    if (!CheckCanChange(false, false)) return;
    fPlainText = PlainData;
    fRichText = RichData;
    if (HTMLData != Media().HTMLText) {
        QString& html = EditMedia().HTMLText;
        html = HTMLData;
        CollectHTMLImages(html);
    }
    // Copies first: the new content may be this phrase's own (Assign).
    const QByteArray pic = MetaData && !Ext.isEmpty() ? *MetaData : QByteArray();
    const QByteArray doc = OLEData ? *OLEData : QByteArray();
    // Once anything has changed, every non-empty picture and document gets a new member name,
    // unchanged ones included.
    SetGraphicData(pic, Ext, ImageFile);
    SetOLEData(doc);
    UpdatePasteType();
    UpdateViewMode();
    DoModified();
}

bool Phrase::CreateGraphic(QImage& G) const
{
    // Known raster extensions choose a reader. wmf and emf pass a null format, leaving Qt to
    // detect it, and other extensions fail at once. G is assigned only when decoding succeeds.
    const QString e = Media().GraphicExt.toLower();
    const char* fmt = nullptr;
    if (e == QLatin1String(".bmp")) fmt = "BMP";
    else if (e == QLatin1String(".jpg") || e == QLatin1String(".jpeg")) fmt = "JPEG";
    else if (e == QLatin1String(".png")) fmt = "PNG";
    else if (e == QLatin1String(".wmf") || e == QLatin1String(".emf")) fmt = nullptr; // no reader
    else return false;
    QImage img;
    if (!img.loadFromData(Media().Graphic, fmt)) return false;
    G = img;
    return true;
}

bool Phrase::GetGraphic(QImage& AGraphic) const
{
    return CreateGraphic(AGraphic);
}

QString Phrase::GetPopupHint(store::IPopupItem* Item)
{
    // There is no hint without a main file, a hint handler and an item. The caption column comes
    // from the popup builder when one exists, else from the settings.
    if (!fParentMainFile || !fParentMainFile->OnPopupItemHint || !Item) return QString();
    store::IPopupMenuBuilder* b = store::services().popupBuilder;
    const int column = b ? b->currentCaptionColumn() : CurrentStoreSettings().PopupDescColumn;
    QString hint = GetPlainText(true);
    // No hint is shown when the full text equals the item's caption ignoring case, since it would
    // add nothing.
    if (hint.compare(Item->caption(column), Qt::CaseInsensitive) == 0) return QString();
    fParentMainFile->OnPopupItemHint(this, hint);
    const int L = b ? b->popupHintLength() : 0;
    // A hint longer than the builder's limit L is cut to L - 1 characters plus an ellipsis,
    // exactly L in all. Example: L 50 and 80 characters give 49 plus "…". Without a builder L is 0
    // and nothing is cut.
    if (L >= 1 && hint.size() > L) hint = hint.left(L - 1) + QChar(0x2026);
    return hint;
}

// --- HTML images

QString Phrase::GetHTMLText() const
{
    const QString& html = Media().HTMLText;
    // HTML without markers is returned as stored.
    if (!html.contains(kImageRef)) return html;
    const QString temp = TempFolder();
    QString s = html;
    // The scan takes PosTextEsc's positions as 1-based: start is p - 1, and a result of 0 or less
    // ends the scan.
    int from = 1;
    for (;;) {
        const int p = PosTextEsc(s, kImageRef, from, s.size(), kMacroEscape);
        if (p <= 0) break;
        const int start = p - 1;
        const int close = s.indexOf(QLatin1Char(']'), start + kImageRef.size());
        // A marker without a closing "]" ends the scan, leaving the rest of the text unchanged.
        if (close < 0) break;
        const QString n = s.mid(start + kImageRef.size(), close - start - kImageRef.size());
        s.remove(start, close - start + 1);
        // Only the phrase's own images resolve, and only inside the
        // temporary folder.
        QString insert;
        bool ok = false;
        const int idx = n.toInt(&ok);
        // An index within HTMLFiles resolves to that file, and a name resolves only when it is
        // listed and bare. Anything else is removed. Example: with HTMLFiles ["A1B2.png"],
        // "[QUV_IMAGE/0]" becomes the temporary folder plus "A1B2.png", while an unlisted name
        // leaves nothing.
        if (ok && idx >= 0 && idx < HTMLFiles.size())
            insert = temp + HTMLFiles.at(idx);
        else if (!n.isEmpty() && HTMLFiles.contains(n) && IsBareName(n))
            insert = temp + n;
        s.insert(start, insert);
        // The scan resumes after the inserted path, so text inside a path is not taken for another
        // marker.
        from = start + insert.size() + 1;
    }
    return s;
}

void Phrase::CollectHTMLImages(QString& HTML)
{
    // HTMLFiles is rebuilt from scratch and keeps only the images found in this HTML.
    HTMLFiles.clear();
    int pos = 0;
    for (;;) {
        const int src = HTML.indexOf(QLatin1String("src"), pos, Qt::CaseInsensitive);
        if (src < 0) break;
        // A "src" that follows the macro escape is skipped.
        if (src >= 3 && QStringView(HTML).mid(src - 3, 3) == kMacroEscape) {
            pos = src + 3;
            continue;
        }
        int i = src + 3;
        // Only src, optional spaces, CR or LF, "=", the same again, then a double-quoted value is
        // taken. Single-quoted or unquoted values are skipped.
        while (i < HTML.size() && (HTML.at(i) == QLatin1Char(' ') || HTML.at(i) == QLatin1Char('\r') ||
                                   HTML.at(i) == QLatin1Char('\n')))
            ++i;
        if (i >= HTML.size() || HTML.at(i) != QLatin1Char('=')) { pos = src + 3; continue; }
        ++i;
        while (i < HTML.size() && (HTML.at(i) == QLatin1Char(' ') || HTML.at(i) == QLatin1Char('\r') ||
                                   HTML.at(i) == QLatin1Char('\n')))
            ++i;
        if (i >= HTML.size() || HTML.at(i) != QLatin1Char('"')) { pos = src + 3; continue; }
        const int valueStart = i + 1;
        const int valueEnd = HTML.indexOf(QLatin1Char('"'), valueStart);
        // A quote that is never closed ends the scan.
        if (valueEnd < 0) break;
        QString value = HTML.mid(valueStart, valueEnd - valueStart);
        pos = valueEnd + 1;
        value.remove(QLatin1String("file:///"));
        value = value.trimmed();
        if (value.contains(kImageRef)) continue;
        QString path;
        // Values holding a separator are resolved to an absolute path, and bare names are looked
        // up in the temporary folder. Only existing regular files are stored.
        if (value.contains(QLatin1Char('\\')) || value.contains(QLatin1Char('/')))
            path = QFileInfo(value).absoluteFilePath();
        else if (IsBareName(value))
            path = TempFolder() + value;
        if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
        const QString ref = StoreHTMLImage(path);
        if (ref.isEmpty()) continue;
        // The quoted value is replaced by the marker, and the scan continues after it.
        HTML.replace(valueStart, valueEnd - valueStart, ref);
        pos = valueStart + ref.size() + 1;
    }
}

QString Phrase::StoreHTMLImage(const QString& FileName)
{
    const QString temp = TempFolder();
    // Without a temporary folder nothing is stored, and the caller leaves the path unchanged.
    if (temp.isEmpty()) return QString();
    QDir().mkpath(temp);
    const QFileInfo fi(FileName);
    QString name = fi.fileName();
    // A file whose name is already listed is reused without being copied.
    if (!HTMLFiles.contains(name)) {
        bool ok = false;
        const quint32 crc = FileCrc32(FileName, ok);
        if (!ok) return QString();
        // The name is the CRC-32 in upper-case hex, padded with zeros to 32 characters. Example:
        // CRC 1A2B3C4D of a png gives 24 zeros, then "1A2B3C4D.png".
        name = QStringLiteral("%1").arg(crc, 32, 16, QLatin1Char('0')).toUpper();
        if (!fi.suffix().isEmpty()) name += QLatin1Char('.') + fi.suffix();
        const QString dest = temp + name;
        // Copying is skipped when the source already is the destination. Otherwise an existing
        // destination is removed first, because QFile::copy does not overwrite.
        if (QFileInfo(dest).absoluteFilePath() != fi.absoluteFilePath()) {
            QFile::remove(dest);
            QFile::copy(FileName, dest);
        }
        HTMLFiles << name;
    }
    return kImageRef + name + QLatin1Char(']');
}

// --- container members

void Phrase::LoadGraphic()
{
    if (!fMedia) return;
    MediaContent& m = *fMedia;
    // The current member name is recorded in OldGraficFile before loading. The picture is read
    // only from the parent file's container, and a failed extraction leaves it as it was.
    m.OldGraficFile = m.GraphicFile;
    store::IMemberContainer* zip = fParentFile ? fParentFile->ZipArch() : nullptr;
    if (!zip || m.GraphicFile.isEmpty() || m.GraphicExt.isEmpty()) return;
    QByteArray data;
    if (zip->extractMember(m.GraphicFile, data)) m.Graphic = data;
}

void Phrase::LoadOLE()
{
    if (!fMedia) return;
    MediaContent& m = *fMedia;
    // The document follows the same rule: its member name is recorded first, and a failed
    // extraction leaves it unchanged.
    m.OldOleFile = m.OLEFile;
    store::IMemberContainer* zip = fParentFile ? fParentFile->ZipArch() : nullptr;
    if (!zip || m.OLEFile.isEmpty()) return;
    QByteArray data;
    if (zip->extractMember(m.OLEFile, data)) m.OLE = data;
}

void Phrase::LoadHTMLImages()
{
    // OldHTMLFiles is set only when names exist or media already does, so a phrase without images
    // allocates no media.
    if (!HTMLFiles.isEmpty() || fMedia) EditMedia().OldHTMLFiles = HTMLFiles;
    store::IMemberContainer* zip = fParentFile ? fParentFile->ZipArch() : nullptr;
    const QString temp = TempFolder();
    // Images are written only when there is a container, a temporary folder, at least one name and
    // read permission.
    if (!zip || temp.isEmpty() || HTMLFiles.isEmpty() || !CheckCanRead()) return;
    QDir().mkpath(temp);
    for (const QString& name : std::as_const(HTMLFiles)) {
        if (!IsBareName(name)) continue;
        QByteArray data;
        // Each image comes from the member "html_images\" plus its name and overwrites any file of
        // that name in the temporary folder. Names that are not bare, or that fail to extract, are
        // skipped.
        if (!zip->extractMember(kHtmlMemberPrefix + name, data)) continue;
        QFile f(temp + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
    }
}

void Phrase::SaveGraphic()
{
    if (!fMedia) return;
    MediaContent& m = *fMedia;
    m.OldGraficFile = m.GraphicFile;
    store::IMemberContainer* zip = fParentFile ? fParentFile->ZipArch() : nullptr;
    // The picture is written only when Metafile() holds, that is when data, member name and
    // extension are all present.
    if (zip && Metafile()) zip->addMember(m.GraphicFile, m.Graphic);
}

void Phrase::SaveOLE()
{
    if (!fMedia) return;
    MediaContent& m = *fMedia;
    m.OldOleFile = m.OLEFile;
    store::IMemberContainer* zip = fParentFile ? fParentFile->ZipArch() : nullptr;
    // The document is written only when both its data and its member name are present.
    if (zip && HasOLE()) zip->addMember(m.OLEFile, m.OLE);
}

void Phrase::SaveHTMLImages()
{
    if (!HTMLFiles.isEmpty() || fMedia) EditMedia().OldHTMLFiles = HTMLFiles;
    store::IMemberContainer* zip = fParentFile ? fParentFile->ZipArch() : nullptr;
    const QString temp = TempFolder();
    if (!zip || temp.isEmpty()) return;
    // A missing image is skipped; the others are still stored.
    for (const QString& name : std::as_const(HTMLFiles)) {
        if (!IsBareName(name)) continue;
        QFile f(temp + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray data = f.readAll();
        // Empty image files are not stored.
        if (!data.isEmpty()) zip->addMember(kHtmlMemberPrefix + name, data);
    }
}

QString Phrase::NewContentName()
{
    // The name is a random number below 999,999,999, "_", and the steady clock's milliseconds cut
    // to 32 bits, for example "417302115_3862950".
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return QString::number(QRandomGenerator::global()->bounded(999999999)) + QLatin1Char('_') +
           QString::number(static_cast<quint32>(ticks));
}

// --- XML

QString Phrase::GenXMLNode(bool IncludePermissions, XMLTextMode mode)
{
    QString out;
    // The opening "phrase" element wraps TriggerNode's own elements.
    XMLAppendElement(out, QStringLiteral("phrase"), TriggerNode::GenXMLNode(IncludePermissions, mode),
                     true, false, false);
    // A phrase without any content still gets its (empty) text element: the
    // reader gives a phrase without one its description as text, as old
    // files kept short texts there, and an emptied phrase must load empty.
    const MediaContent& m = Media();
    if (!fPlainText.isEmpty() ||
        (fRichText.isEmpty() && m.HTMLText.isEmpty() && m.GraphicFile.isEmpty() && m.OLEFile.isEmpty()))
        XMLAppendElement(out, QStringLiteral("text"), fPlainText, true, true, true, false, mode);
    if (!fRichText.isEmpty())
        XMLAppendElement(out, QStringLiteral("rtf"), fRichText, true, true, true, false, mode);
    if (!m.HTMLText.isEmpty())
        XMLAppendElement(out, QStringLiteral("html"), m.HTMLText, true, true, true, false, mode);
    // SaveGraphic, SaveOLE and SaveHTMLImages write their members into the parent file's
    // container, so generating XML while a container is attached also stores the media.
    SaveGraphic();
    if (!m.GraphicFile.isEmpty()) {
        XMLAppendElement(out, QStringLiteral("imgpath"), m.GraphicFile, true, true, true, false, mode);
        XMLAppendElement(out, QStringLiteral("imgformat"), m.GraphicExt, true, true, true, false, mode);
        if (!m.ImageFileName.isEmpty())
            XMLAppendElement(out, QStringLiteral("imgfile"), m.ImageFileName, true, true, true, false,
                             mode);
    }
    SaveOLE();
    if (!m.OLEFile.isEmpty())
        XMLAppendElement(out, QStringLiteral("olepath"), m.OLEFile, true, true, true, false, mode);
    SaveHTMLImages();
    if (!HTMLFiles.isEmpty())
        XMLAppendElement(out, QStringLiteral("htmlimages"), HTMLFiles.join(QLatin1Char('|')), true,
                         true, true, false, mode);
    // Mode 1 is not written. Any other value, -1 included, is.
    if (fViewMode != 1)
        XMLAppendElement(out, QStringLiteral("viewmode"), QString::number(fViewMode), true, true,
                         false);
    XMLAppendElement(out, QStringLiteral("phrase"), QString(), false, true, false);
    return out;
}

void Phrase::SaveToStream(QIODevice* AStream, bool /*CheckPermissions*/)
{
    WriteUtf16(AStream, GenXMLNode(true));
}

QString Phrase::DecodeContent(const QString& TagText) const
{
    // Nodes whose file version is not 0 hold Base64 text. Under version 0, compressed content is
    // Base64 bytes inflated and read as UTF-16, and other content is XML-unescaped. Compressed
    // comes from an earlier "compressed" tag.
    if (FileVersionOfNode() != 0) return XMLDecodeBase64Text(TagText);
    if (Compressed) return Utf16LeToString(Inflate(XMLDecodeBase64Bytes(TagText)));
    return XMLUnescapeText(TagText);
}

QString Phrase::DecodeName(const QString& TagText) const
{
    if (FileVersionOfNode() != 0) return XMLDecodeBase64Text(TagText);
    // Under version 0, Latin-1 characters are read back as UTF-8 bytes before unescaping, so "Ã©"
    // becomes "é".
    return XMLUnescapeText(QString::fromUtf8(TagText.toLatin1()));
}

bool Phrase::ContentEmptyForDescription() const
{
    const MediaContent& m = Media();
    // True only when no text tag was seen and no content of any kind is held.
    return !PlainTagFound && fPlainText.isEmpty() && m.OLEFile.isEmpty() && m.GraphicFile.isEmpty() &&
           m.Graphic.isEmpty() && fRichText.isEmpty() && m.HTMLText.isEmpty();
}

void Phrase::OnDataTag(const QString& TagName, const QString& TagText)
{
    if (TagName == QLatin1String("compressed")) {
        bool v = false;
        // Compressed is true only when the tag parses as true. It affects only content tags read
        // after it.
        Compressed = ParseXmlBool(TagText, v) && v;
    } else if (TagName == QLatin1String("text")) {
        fPlainText = DecodeContent(TagText);
        PlainTagFound = true;
        UpdatePasteType();
    } else if (TagName == QLatin1String("rtf")) {
        fRichText = DecodeContent(TagText);
        UpdatePasteType();
    } else if (TagName == QLatin1String("html")) {
        const QString html = DecodeContent(TagText);
        // Empty HTML does not allocate media.
        if (!html.isEmpty() || fMedia) EditMedia().HTMLText = html;
        UpdatePasteType();
    } else if (TagName == QLatin1String("metafile")) {
        // The picture is Base64 data, inflated when compressed, and always kept as ".wmf" under a
        // fresh member name.
        const QString t = TagText.trimmed();
        if (!t.isEmpty()) {
            const QByteArray raw = XMLDecodeBase64Bytes(t);
            MediaContent& m = EditMedia();
            m.Graphic = Compressed ? Inflate(raw) : raw;
            m.GraphicExt = QStringLiteral(".wmf");
            m.GraphicFile = NewContentName() + QStringLiteral(".wmf");
        }
        UpdatePasteType();
    } else if (TagName == QLatin1String("imgfile")) {
        EditMedia().ImageFileName = DecodeName(TagText);
    } else if (TagName == QLatin1String("imgpath")) {
        EditMedia().GraphicFile = DecodeName(TagText);
    } else if (TagName == QLatin1String("imgformat")) {
        EditMedia().GraphicExt = DecodeName(TagText);
    } else if (TagName == QLatin1String("htmlimages")) {
        // Image names are kept only as bare names.
        HTMLFiles.clear();
        const QStringList names = DecodeName(TagText).split(QLatin1Char('|'));
        for (const QString& n : names)
            if (IsBareName(n)) HTMLFiles << n;
    } else if (TagName == QLatin1String("olepath")) {
        EditMedia().OLEFile = DecodeName(TagText);
    } else if (TagName == QLatin1String("viewmode")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        // A view mode that is not a number, or lies outside -1 to 5, stops loading with a
        // DataException.
        if (!ok || v < -1 || v > 5)
            throw DataException(QStringLiteral("Invalid view mode: ") + TagText);
        fViewMode = static_cast<PhraseViewMode>(v);
        UpdateIconIndex();
    } else if (TagName == QLatin1String("phrase")) {
        // The "phrase" tag finishes loading. The description becomes the text of a phrase with no
        // content, the media members are read from the container, and plain text doubled as
        // formatted text is dropped, all before TriggerNode sees the tag.
        if (ContentEmptyForDescription()) {
            fPlainText = fDescription;
            UpdatePasteType();
        }
        LoadGraphic();
        LoadHTMLImages();
        LoadOLE();
        DropPlainTextAsFormatted();
        TriggerNode::OnDataTag(TagName, TagText);
    } else {
        TriggerNode::OnDataTag(TagName, TagText);
    }
}

void Phrase::DropPlainTextAsFormatted()
{
    // Formatted text is dropped only when it equals the plain text and does not start with
    // "{\rtf". Example: rtf "Hi" and text "Hi" leave only the plain text.
    if (fRichText.isEmpty() || fRichText != fPlainText || fRichText.startsWith(QLatin1String("{\\rtf")))
        return;
    fRichText.clear();
    // The formatted view it was shown in came from that text alone.
    if (fViewMode == 1) fViewMode = Metafile() ? 2 : 0;
    UpdatePasteType();
    UpdateIconIndex();
}

void Phrase::Assign(DataNode* Data)
{
    // Every element as the other phrase holds it: no formatted text where
    // it has none, its HTML with the image names it refers to, its picture,
    // its document and its view mode.
    if (Data && Data != this && Data->DataType() == NodeType::Phrase && CheckCanChange(false, false)) {
        const Phrase* p = static_cast<const Phrase*>(Data);
        const MediaContent& m = p->Media();
        fPlainText = p->fPlainText;
        fRichText = p->fRichText;
        HTMLFiles = p->HTMLFiles;
        if (!m.HTMLText.isEmpty() || fMedia) EditMedia().HTMLText = m.HTMLText;
        // A picture is copied only when the other phrase has an extension. SetGraphicData and
        // SetOLEData give the copies new member names, so they share no members with the source.
        SetGraphicData(m.GraphicExt.isEmpty() ? QByteArray() : m.Graphic, m.GraphicExt, m.ImageFileName);
        SetOLEData(m.OLE);
        fViewMode = p->fViewMode;
        UpdateIconIndex();
        DoModified();
    }
    // TextNode::Assign runs whatever the check above decided, copying the paste method and passing
    // on to TriggerNode::Assign.
    TextNode::Assign(Data);
}

// ===================================================================
// Variable

Variable::Variable(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                           const QString& nDesc, const QString& nOwner)
    : TextNode(NodeType::Variable, pMain, pFile, pData, nDesc, nOwner)
{
    // Variables are always typed (1), and SetPasteType refuses to change this.
    fPasteType = 1;
}

void Variable::SetValue(qint32 v)
{
    if (v == fValue || !CheckCanChange(false, false)) return;
    fValue = v;
    DoModified();
}

void Variable::SetIncrement(qint32 v)
{
    if (v == fIncrement || !CheckCanChange(false, false)) return;
    fIncrement = v;
    DoModified();
}

void Variable::UpdateValue()
{
    // A zero increment leaves the value as it is and does not mark the node modified.
    if (fIncrement == 0) return;
    qint32 next;
    // On overflow the sum is formed in unsigned arithmetic: 2147483647 + 1 gives -2147483648, and
    // a message is logged.
    if (__builtin_add_overflow(fValue, fIncrement, &next)) {
        // Wraps around like a 32-bit counter; the insertion goes on.
        next = static_cast<qint32>(static_cast<quint32>(fValue) + static_cast<quint32>(fIncrement));
        if (fParentMainFile)
            fParentMainFile->LogMessage(QStringLiteral("Variable \"%1\" wrapped around at %2")
                                            .arg(fDescription)
                                            .arg(fValue));
    }
    fValue = next;
    // Listeners are told through OnDataUpdated before the node is marked modified.
    if (fParentMainFile && fParentMainFile->OnDataUpdated) fParentMainFile->OnDataUpdated(this);
    DoModified();
}

QString Variable::AsText()
{
    // The value before advancing is returned. Example: value 5 with increment 2 returns "5" and
    // stores 7.
    const QString s = QString::number(fValue);
    UpdateValue();
    return s;
}

QString Variable::GenXMLNode(bool IncludePermissions, XMLTextMode mode)
{
    QString out;
    XMLAppendElement(out, QStringLiteral("variable"), TriggerNode::GenXMLNode(IncludePermissions, mode),
                     true, false, false);
    // A value of 0 and an increment of 1 are not written.
    if (fValue != 0)
        XMLAppendElement(out, QStringLiteral("value"), QString::number(fValue), true, true, false);
    if (fIncrement != 1)
        XMLAppendElement(out, QStringLiteral("increment"), QString::number(fIncrement), true, true,
                         false);
    XMLAppendElement(out, QStringLiteral("variable"), QString(), false, true, false);
    return out;
}

void Variable::OnDataTag(const QString& TagName, const QString& TagText)
{
    if (TagName == QLatin1String("value") || TagName == QLatin1String("increment")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        // A non-integer value stops loading with EConvertError. Valid numbers go through the
        // setters, which check permission and mark the node modified.
        if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(TagText));
        if (TagName == QLatin1String("value"))
            SetValue(v);
        else
            SetIncrement(v);
    } else {
        TriggerNode::OnDataTag(TagName, TagText);
    }
}

void Variable::SaveToStream(QIODevice* AStream, bool /*CheckPermissions*/)
{
    WriteUtf16(AStream, GenXMLNode(true));
}

void Variable::Assign(DataNode* Data)
{
    if (Data && Data->DataType() == NodeType::Variable) {
        Variable* v = static_cast<Variable*>(Data);
        // The setters apply their permission check to the copied values.
        SetValue(v->fValue);
        SetIncrement(v->fIncrement);
    }
    TextNode::Assign(Data);
}

// ===================================================================
// Separator

Separator::Separator(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                             const QString& nDesc, const QString& nOwner)
    : DataNode(NodeType::Separator, pMain, pFile, pData, nDesc, nOwner)
{
}

void Separator::UpdatePopupItem(store::IPopupItem* AItem)
{
    // The popup item shows "-" as its text.
    if (AItem) AItem->setMenuText(QStringLiteral("-"));
}

void Separator::OnDataTag(const QString& TagName, const QString& TagText)
{
    // The view is refreshed when the separator's own tag is read.
    if (TagName == QLatin1String("separator")) RefreshView();
    DataNode::OnDataTag(TagName, TagText);
}

store::IPopupItem* Separator::GenMenuItem()
{
    store::IPopupMenuBuilder* b = store::services().popupBuilder;
    // Without a popup builder no item is made and nullptr is returned.
    if (!b) return nullptr;
    store::PopupItemInit init;
    init.column = CurrentStoreSettings().PopupDescColumn;
    init.caption = QStringLiteral("-");
    init.separator = true;
    return b->newItem(init);
}

QString Separator::GenXMLNode(bool IncludePermissions, XMLTextMode mode)
{
    QString out;
    // A separator writes only the elements of DataNode.
    XMLAppendElement(out, QStringLiteral("separator"),
                     DataNode::GenXMLNode(IncludePermissions, mode), true, false, false);
    XMLAppendElement(out, QStringLiteral("separator"), QString(), false, true, false);
    return out;
}

void Separator::SaveToStream(QIODevice* AStream, bool /*CheckPermissions*/)
{
    WriteUtf16(AStream, GenXMLNode(true));
}

// ===================================================================
// Snippet

Snippet::Snippet(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                 const QString& nDesc, const QString& nOwner)
    : TextNode(NodeType::TEData, pMain, pFile, pData, nDesc, nOwner)
{
}

Snippet::~Snippet()
{
    // The UUID is handed back through FileNode::ReleaseSnippetUUID when the snippet is destroyed.
    FileNode::ReleaseSnippetUUID(fUUID, fParentFile, this);
}

QString Snippet::GetUUID()
{
    return FileNode::EnsureSnippetUUID(fUUID, fParentFile, this);
}

void Snippet::SetUUID(const QString& Value)
{
    FileNode::SetSnippetUUID(fUUID, Value, fParentFile, this);
}

void Snippet::ResetID(FileNode* ParentFile)
{
    // The UUID is released from the old parent file before TextNode::ResetID gives the snippet its
    // new one.
    FileNode::ReleaseSnippetUUID(fUUID, fParentFile, this);
    TextNode::ResetID(ParentFile);
}

void Snippet::SetData(const QString& APlain, const QString& ARich)
{
    // Unlike Phrase, no permission check applies here.
    if (APlain == fPlain && ARich == fRTF) return;
    fPlain = APlain;
    fRTF = ARich;
    DoModified();
}

void Snippet::SetAutoCase(bool Value)
{
    if (Value == fAutoCase) return;
    fAutoCase = Value;
    DoModified();
}

void Snippet::SetViewMode(PhraseViewMode Value)
{
    if (Value == fViewMode) return;
    fViewMode = Value;
    UpdateIconIndex();
    DoModified();
}

void Snippet::UpdateIconIndex()
{
    // Only modes 0 and 1 change the icon, and the tree node is refreshed in every case.
    if (fViewMode == 0) fIconIndex = -1;
    else if (fViewMode == 1) fIconIndex = 79;
    UpdateTreeNode();
}

QString Snippet::GenXMLNode(bool IncludePermissions, XMLTextMode mode)
{
    QString out;
    XMLAppendElement(out, QStringLiteral("phrase"), TriggerNode::GenXMLNode(IncludePermissions, mode),
                     true, false, false);
    // The plain text is always written: read back, a phrase with other
    // content would not take its text from the description.
    if (!fPlain.isEmpty())
        XMLAppendElement(out, QStringLiteral("text"), fPlain, true, true, true, false, mode);
    if (!fRTF.isEmpty())
        XMLAppendElement(out, QStringLiteral("rtf"), fRTF, true, true, true, false, mode);
    if (fViewMode != 1)
        XMLAppendElement(out, QStringLiteral("viewmode"), QString::number(fViewMode), true, true,
                         false);
    XMLAppendElement(out, QStringLiteral("phrase"), QString(), false, true, false);
    return out;
}

void Snippet::SaveToStream(QIODevice* AStream, bool /*CheckPermissions*/)
{
    WriteUtf16(AStream, GenXMLNode(true));
}

void Snippet::Assign(DataNode* Data)
{
    // The TextNode part is copied first, then the snippet's own fields. The node is marked
    // modified on every call, even when Data is no snippet.
    TextNode::Assign(Data);
    if (Data && Data->DataType() == NodeType::TEData) {
        Snippet* d = static_cast<Snippet*>(Data);
        fExtraXML = d->fExtraXML;
        fAutoCase = d->fAutoCase;
        fPlain = d->fPlain;
        fRTF = d->fRTF;
    }
    DoModified();
}
