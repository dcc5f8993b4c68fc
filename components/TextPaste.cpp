#include "components/TextPaste.h"

#include "components/StandardDialogs.h"
#include "foundation/RtfDocument.h"
#include "foundation/Translator.h"
#include "platform/SelectionSize.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <typeinfo>

namespace {

const QString kPlain = QStringLiteral("text/plain");
const QString kHtml = QStringLiteral("text/html");
const QString kMarkdown = QStringLiteral("text/markdown");
const QString kRichText = QStringLiteral("application/x-qrichtext");
const QStringList kRtfFormats = {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"),
                                 QStringLiteral("text/richtext")};

// The most markup of a formatted format a field reads in one paste.
qsizetype MarkupLimitOf(const QString& format)
{
    return format == kMarkdown ? kPasteMarkdownLimit : kPasteMarkupLimit;
}

// insertFromMimeData is protected; a pointer to it formed in a class of the
// same family calls it on any field, the field's own override included.
struct RichPaste : QTextEdit {
    static void Insert(QTextEdit* edit, const QMimeData* data) { (edit->*&RichPaste::insertFromMimeData)(data); }
};
struct PlainPaste : QPlainTextEdit {
    static void Insert(QPlainTextEdit* edit, const QMimeData* data)
    {
        (edit->*&PlainPaste::insertFromMimeData)(data);
    }
};

// The editable text field that `watched` is (keys) or whose viewport it is
// (mouse); the field pastes through `insert`.
struct TextField {
    QWidget* widget = nullptr;
    QWidget* viewport = nullptr;
    std::function<void(const QMimeData*)> insert;
    std::function<void(const QPoint&)> moveCaret;
};

bool Editable(Qt::TextInteractionFlags flags) { return flags & Qt::TextEditable; }

TextField FieldOf(QObject* watched, bool viewport)
{
    QObject* field = viewport ? watched->parent() : watched;
    if (auto* rich = qobject_cast<QTextEdit*>(field); rich && Editable(rich->textInteractionFlags()))
        return {rich, rich->viewport(), [rich](const QMimeData* d) { RichPaste::Insert(rich, d); },
                [rich](const QPoint& p) { rich->setTextCursor(rich->cursorForPosition(p)); }};
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field); plain && Editable(plain->textInteractionFlags()))
        return {plain, plain->viewport(), [plain](const QMimeData* d) { PlainPaste::Insert(plain, d); },
                [plain](const QPoint& p) { plain->setTextCursor(plain->cursorForPosition(p)); }};
    return {};
}

void Paste(const TextField& field, QClipboard::Mode mode)
{
    const QMimeData* source = QGuiApplication::clipboard()->mimeData(mode);
    if (field.widget->property(kReadsItsPastes).toBool()) return field.insert(source);
    if (const std::unique_ptr<QMimeData> offer = TakePasteOffer(field.widget, source)) field.insert(offer.get());
}

// What `source` holds in `format`, read at most to the bytes that show it
// is over `chars` characters (`bytes`: a format measured by its bytes) when
// `source` is the live clipboard or primary selection of another program
// on X: on a connection of the program's own, once.
struct LiveRead {
    bool read = false;     // false: not such an offer, or its owner did not answer so: read it as Qt does
    bool tooLarge = false; // surely over the limit, not read whole
    QString text;          // plain text and HTML, decoded as Qt decodes them
    QByteArray bytes;      // any other format
};

LiveRead ReadLiveOffer(const QMimeData* source, const QString& format, qsizetype chars, bool bytes)
{
    LiveRead live;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return live;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const char* selection = nullptr;
    if (source == clipboard->mimeData(QClipboard::Clipboard) && !clipboard->ownsClipboard())
        selection = "CLIPBOARD";
    else if (clipboard->supportsSelection() && source == clipboard->mimeData(QClipboard::Selection)
             && !clipboard->ownsSelection())
        selection = "PRIMARY";
    if (!selection) return live;
    QList<QByteArray> targets;
    if (format == kPlain)
        targets = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};
    else if (format == kHtml)
        targets = {"text/html;charset=utf-8", "text/html"};
    else
        targets = {format.toLatin1()};
    // A character takes at most three bytes in UTF-8 (two in UTF-16, which
    // a few owners give HTML in): more bytes than that are more characters.
    const qint64 bound = bytes ? chars : qint64(chars) * 3;
    const platform::SelectionRead got = platform::ReadSelectionUpTo(selection, targets, bound, 1000);
    if (got.size < 0) return live;
    live.read = true;
    live.tooLarge = got.size > bound;
    if (live.tooLarge || !got.size) return live;
    if (format == kPlain) {
        live.text = got.target == "STRING" ? QString::fromLatin1(got.bytes) : QString::fromUtf8(got.bytes);
    } else if (format == kHtml) {
        // As Qt reads HTML: UTF-16 when it starts with a byte order mark.
        const bool utf16 = got.bytes.startsWith("\xff\xfe") || got.bytes.startsWith("\xfe\xff");
        live.text = utf16 ? QStringDecoder(QStringDecoder::Utf16)(got.bytes) : QString::fromUtf8(got.bytes);
    } else {
        live.bytes = got.bytes;
    }
    // Some owners end a text with a zero.
    while (live.text.endsWith(QChar(0))) live.text.chop(1);
    return live;
}

// The box that says a paste was refused, once the paste has returned.
void TellLater(QWidget* field, int textId, const QString& number, const QString& second = {})
{
    QTimer::singleShot(0, field, [field, textId, number, second] {
        QString refusal = CompText(textId);
        if (refusal.isEmpty()) refusal = DefaultLanguageText(textId); // before a language is loaded
        QMessageBox::information(field, QGuiApplication::applicationDisplayName(),
                                 FillPlaceholders(refusal, {number, second}));
    });
}

// The editable line edit `watched` is: Qt's own, not a kind of the
// program's that reads its keys itself (the menus' search box).
QLineEdit* LineOf(QObject* watched)
{
    auto* line = qobject_cast<QLineEdit*>(watched);
    return line && typeid(*line) == typeid(QLineEdit) && !line->isReadOnly() && line->isEnabled() ? line : nullptr;
}

// Whether `text` fits in the room `line` has once its selection is replaced;
// else the user is told.
bool FitsLine(QLineEdit* line, const QString& text)
{
    const qsizetype room = line->maxLength() - (line->text().size() - line->selectedText().size());
    if (text.size() <= room) return true;
    TellLater(line, 8491, QLocale().toString(line->maxLength()));
    return false;
}

// A paste into a line edit as Qt's own, but refused when it does not fit.
void PasteIntoLine(QLineEdit* line, QClipboard::Mode mode)
{
    const QMimeData* source = QGuiApplication::clipboard()->mimeData(mode);
    const bool hasText = source && source->hasText();
    const LiveRead live = hasText ? ReadLiveOffer(source, kPlain, line->maxLength(), false) : LiveRead();
    if (live.tooLarge) {
        TellLater(line, 8491, QLocale().toString(line->maxLength()));
        return;
    }
    QString text = live.read ? live.text : hasText ? source->text() : QString();
    if (!hasText && source) {
        // Formatted text only: the text it holds, converted within the bound.
        const std::unique_ptr<QMimeData> converted = TakePasteOffer(line, source, false, QStringList{kHtml} + kRtfFormats);
        if (!converted) return;
        text = converted->text();
    }
    if (!FitsLine(line, text)) return;
    if (!text.isEmpty() || line->hasSelectedText()) line->insert(text);
}

// The Paste of a line edit's standard context menu: named "edit-paste" by
// later Qt versions, else known by its text, which Qt's line edit gives it
// in its own translation ("&Paste", then a tab and the keys).
QAction* PasteActionOf(const QMenu* menu)
{
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste") || a->text().section(QLatin1Char('\t'), 0, 0) == paste)
            return a;
    return nullptr;
}

// The clipboard mode the paste keys of `key` paste from, as Qt's fields
// read them: Ctrl+Shift+Insert pastes the primary selection.
QClipboard::Mode PasteKeyMode(const QKeyEvent* key)
{
    const bool selection = QGuiApplication::clipboard()->supportsSelection()
                           && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
                           && key->key() == Qt::Key_Insert;
    return selection ? QClipboard::Selection : QClipboard::Clipboard;
}

} // namespace

QStringList PasteFormatsOf(const QWidget* field, bool withRtf)
{
    QStringList formats;
    auto* rich = qobject_cast<const QTextEdit*>(field);
    const bool formatted = rich && rich->acceptRichText();
    if (formatted && withRtf && field->property(kPastesRtf).toBool())
        formats << QStringLiteral("text/rtf") << QStringLiteral("application/rtf") << QStringLiteral("text/richtext");
    formats << kMarkdown;
    if (formatted) formats << kRichText << kHtml;
    formats << kPlain;
    if (!formatted) formats << kHtml << kRtfFormats;
    return formats;
}

std::unique_ptr<QMimeData> ReadPasteOffer(const QMimeData* source, const QStringList& formats, bool* tooLarge)
{
    if (tooLarge) *tooLarge = false;
    if (!source) return nullptr;
    const QStringList offered = source->formats();
    for (const QString& f : formats) {
        if (!offered.contains(f)) continue;
        // Qt reads Markdown only when it is the first format offered.
        if (f == kMarkdown && offered.first() != f) continue;
        auto copy = std::make_unique<QMimeData>();
        const LiveRead live =
            tooLarge ? ReadLiveOffer(source, f, f == kPlain ? kPasteCharsLimit : MarkupLimitOf(f), f != kPlain) : LiveRead();
        if (live.tooLarge) {
            *tooLarge = true;
            return nullptr;
        }
        if (live.read) {
            if (f == kPlain && !live.text.isEmpty()) copy->setText(live.text);
            else if (f == kHtml && !live.text.isEmpty()) copy->setHtml(live.text);
            else if (!live.bytes.isEmpty()) copy->setData(f, live.bytes);
        } else if (f == kPlain) {
            if (const QString text = source->text(); !text.isEmpty()) copy->setText(text);
        } else if (f == kHtml) {
            if (const QString html = source->html(); !html.isEmpty()) copy->setHtml(html);
        } else if (const QByteArray bytes = source->data(f); !bytes.isEmpty()) {
            copy->setData(f, bytes);
        }
        if (!copy->formats().isEmpty()) return copy;
    }
    return nullptr;
}

bool TextLaysOutPromptly(const QString& text)
{
    if (text.size() > kPasteCharsLimit) return false;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qint64 unbroken = 0;
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        unbroken += qint64(at - from) * (at - from);
        from = at;
    }
    return unbroken <= kPasteUnbrokenLimit;
}

namespace {

// The size of the markup of `format` in `offer` as read: HTML in characters
// (as Qt hands it out), every other format in bytes.
qsizetype MarkupSizeOf(const QMimeData& offer, const QString& format)
{
    return format == kHtml ? offer.html().size() : offer.data(format).size();
}

// Whether the markup of `format` in `offer` is within what a field converts:
// its size, and for HTML its tags, each of which the reader makes an element
// of (a page of a tag every word converts many times slower than running text).
bool MarkupWithinBounds(const QMimeData& offer, const QString& format)
{
    if (MarkupSizeOf(offer, format) > MarkupLimitOf(format)) return false;
    if (format == kHtml) return offer.html().count(QLatin1Char('<')) <= 2 * kPastePiecesLimit;
    if (format == kRichText) return offer.data(format).count('<') <= 2 * kPastePiecesLimit;
    return true;
}

// The format ReadPasteOffer reads of `source` among `formats`, as it
// chooses: the first offered, Markdown only when it is offered first.
QString FirstOffered(const QMimeData* source, const QStringList& formats)
{
    const QStringList offered = source ? source->formats() : QStringList();
    for (const QString& f : formats)
        if (offered.contains(f) && (f != kMarkdown || offered.first() == f)) return f;
    return {};
}

// The one format a copy of ReadPasteOffer holds.
QString FormatOf(const QMimeData& copy)
{
    return copy.hasHtml() ? kHtml : copy.hasText() ? kPlain : copy.formats().value(0);
}

// The paragraphs and runs of formatting of `document`, which its
// insertion and layout take a time in proportion to.
qsizetype PiecesOf(const QTextDocument& document)
{
    qsizetype pieces = 0;
    for (QTextBlock b = document.begin(); b.isValid() && pieces <= kPastePiecesLimit; b = b.next()) {
        ++pieces;
        for (auto it = b.begin(); !it.atEnd(); ++it) ++pieces;
    }
    return pieces;
}

} // namespace

std::optional<QString> PastedTextOf(const QMimeData& offer, const QString& format, bool formatted,
                                    QTextDocument* document)
{
    if (format == kPlain) return offer.text();
    if (!MarkupWithinBounds(offer, format)) return std::nullopt;
    if (kRtfFormats.contains(format)) {
        QTextDocument own;
        QTextDocument& doc = document ? *document : own;
        // RTF is 7-bit text; anything beyond comes as escapes the reader decodes.
        if (!RtfToDocument(QString::fromLatin1(offer.data(format)), doc)) return std::nullopt;
        return formatted ? doc.toPlainText() : DocumentPlainText(doc);
    }
    // As Qt's text fields convert them (QWidgetTextControl::insertFromMimeData).
    QTextDocumentFragment fragment;
    if (format == kMarkdown) {
        if (MarkupSizeOf(offer, format) > kPasteMarkdownLimit) return std::nullopt;
        fragment = QTextDocumentFragment::fromMarkdown(QString::fromUtf8(offer.data(format)));
    } else if (format == kHtml) {
        fragment = QTextDocumentFragment::fromHtml(offer.html());
    } else if (format == kRichText) {
        fragment = QTextDocumentFragment::fromHtml(QString::fromUtf8(offer.data(format)));
    } else {
        return std::nullopt;
    }
    if (document) {
        document->clear();
        QTextCursor(document).insertFragment(fragment);
    }
    return fragment.toPlainText();
}

bool PasteFitsTextField(const QMimeData& offer)
{
    const QStringList formats = offer.formats();
    return std::all_of(formats.begin(), formats.end(), [&offer](const QString& f) {
        QTextDocument document;
        const std::optional<QString> text = PastedTextOf(offer, f, true, &document);
        return text && TextLaysOutPromptly(*text) && (f == kPlain || PiecesOf(document) <= kPastePiecesLimit);
    });
}

void SayPasteTooLarge(QWidget* field) { TellLater(field, 8490, QLocale().toString(kPasteCharsLimit)); }

std::unique_ptr<QMimeData> TakePasteOffer(QWidget* field, const QMimeData* source, bool movedWithin,
                                          const QStringList& formats, QTextDocument* document)
{
    const auto* rich = qobject_cast<const QTextEdit*>(field);
    const bool formatted = rich && rich->acceptRichText();
    QStringList left = formats.isEmpty() ? PasteFormatsOf(field) : formats;
    QTextDocument own;
    QTextDocument* converted = document ? document : &own;
    int refusal = 0; // the text that says why the format read was refused
    QString refused;
    while (!left.isEmpty() && !refusal) {
        bool tooLarge = false;
        std::unique_ptr<QMimeData> offer = ReadPasteOffer(source, left, movedWithin ? nullptr : &tooLarge);
        if (!offer && !tooLarge) return nullptr;
        const QString f = offer ? FormatOf(*offer) : FirstOffered(source, left);
        left = left.mid(left.indexOf(f) + 1);
        if (f == kPlain) {
            if (tooLarge || (!movedWithin && !TextLaysOutPromptly(offer->text()))) refusal = 8490;
            else return offer;
        } else if (tooLarge || (!movedWithin && !MarkupWithinBounds(*offer, f))) {
            // Not converted: the work would outgrow a prompt answer.
            refusal = 8497;
        } else if (const std::optional<QString> text = PastedTextOf(*offer, f, formatted, converted); !text) {
            // Not what its format says (an RTF that is not RTF): the format after it.
            continue;
        } else if (!movedWithin && !TextLaysOutPromptly(*text)) {
            refusal = 8490;
        } else if (formatted && !movedWithin && PiecesOf(*converted) > kPastePiecesLimit) {
            refusal = 8497;
        } else if (formatted) {
            return offer;
        } else {
            // A field of plain text takes the text a formatted offer holds.
            auto plain = std::make_unique<QMimeData>();
            plain->setText(*text);
            return plain;
        }
        refused = f;
    }
    if (!refusal) return nullptr;
    // The formatted text refused: the plain text beside it, without its formatting.
    if (refused != kPlain && left.contains(kPlain) && source && source->formats().contains(kPlain)) {
        bool tooLarge = false;
        std::unique_ptr<QMimeData> plain = ReadPasteOffer(source, {kPlain}, &tooLarge);
        if (plain && !tooLarge && TextLaysOutPromptly(plain->text())) {
            if (document) document->clear();
            if (formatted) TellLater(field, 8496, QString());
            return plain;
        }
        if (tooLarge || plain) refusal = 8490;
    }
    if (refusal == 8497) {
        TellLater(field, 8497, QLocale().toString(double(MarkupLimitOf(refused)) / (1024 * 1024), 'g', 3),
                  QLocale().toString(kPastePiecesLimit));
    } else {
        SayPasteTooLarge(field);
    }
    return nullptr;
}

bool MovesWithin(const QAbstractScrollArea* field, const QDropEvent* e)
{
    return e->dropAction() == Qt::MoveAction && (e->source() == field || e->source() == field->viewport());
}

void IgnoreDropNotTaken(QDropEvent* e, bool inserted)
{
    if (inserted) return;
    e->setDropAction(Qt::IgnoreAction);
    e->ignore();
}

PlainTextField::PlainTextField(QWidget* parent) : QPlainTextEdit(parent) { setProperty(kReadsItsPastes, true); }

bool PlainTextField::canInsertFromMimeData(const QMimeData* source) const
{
    // Asked while a drag passes over the field and as its menu opens: the
    // formats are enough, the text itself is read only when it is pasted.
    if (!source) return false;
    const QStringList formats = PasteFormatsOf(this);
    return std::any_of(formats.begin(), formats.end(), [source](const QString& f) { return source->hasFormat(f); });
}

void PlainTextField::insertFromMimeData(const QMimeData* source)
{
    const std::unique_ptr<QMimeData> offer = TakePasteOffer(this, source, m_movingWithin);
    m_inserted = offer != nullptr;
    if (offer) QPlainTextEdit::insertFromMimeData(offer.get());
}

void PlainTextField::dropEvent(QDropEvent* e)
{
    const QScopedValueRollback moving(m_movingWithin, MovesWithin(this, e));
    m_inserted = false;
    QPlainTextEdit::dropEvent(e);
    IgnoreDropNotTaken(e, m_inserted);
}

bool TextPasteGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Paste)) return false;
        if (QLineEdit* line = LineOf(watched)) {
            PasteIntoLine(line, PasteKeyMode(key));
        } else {
            const TextField field = FieldOf(watched, false);
            if (!field.widget) return false;
            Paste(field, PasteKeyMode(key));
        }
        key->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) return false;
        if (QLineEdit* line = LineOf(watched)) {
            // As Qt's line edit: the press placed the caret.
            line->deselect();
            PasteIntoLine(line, QClipboard::Selection);
            mouse->accept();
            return true;
        }
        const TextField field = FieldOf(watched, true);
        if (!field.widget || field.viewport != watched) return false;
        field.moveCaret(mouse->position().toPoint());
        Paste(field, QClipboard::Selection);
        mouse->accept();
        return true;
    }
    case QEvent::Drop: {
        // A drop from elsewhere that the line cannot hold; one within the
        // line moves what it holds already.
        auto* drop = static_cast<QDropEvent*>(event);
        QLineEdit* line = LineOf(watched);
        if (!line || drop->source() == line || !drop->mimeData()->hasText()) return false;
        if (FitsLine(line, drop->mimeData()->text())) return false;
        IgnoreDropNotTaken(drop, false);
        return true;
    }
    case QEvent::Show: {
        // A line edit's context menu (Qt's, made by createStandardContextMenu)
        // pastes as the paste keys do.
        auto* menu = qobject_cast<QMenu*>(watched);
        QLineEdit* line = menu ? LineOf(menu->parentWidget()) : nullptr;
        if (!line) return false;
        QAction* paste = PasteActionOf(menu);
        if (!paste || paste->property("pastesIntoLine").toBool()) return false;
        QObject::disconnect(paste, &QAction::triggered, line, nullptr);
        QObject::connect(paste, &QAction::triggered, line, [line] { PasteIntoLine(line, QClipboard::Clipboard); });
        paste->setProperty("pastesIntoLine", true);
        return false;
    }
    default: return false;
    }
}

void GuardTextPastes(QCoreApplication* app)
{
    static const QString name = QStringLiteral("TextPasteGuard");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* guard = new TextPasteGuard(app);
    guard->setObjectName(name);
    app->installEventFilter(guard);
}
