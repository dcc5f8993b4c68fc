#include "components/TextPaste.h"

#include "components/StandardDialogs.h"
#include "foundation/RtfDocument.h"
#include "foundation/Translator.h"
#include "platform/SelectionSize.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QContextMenuEvent>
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
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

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

constexpr int kPasteReadMs = kPasteReadSeconds * 1000;

// The X selection through which `source` is another program's live offer:
// its clipboard, its primary selection, or what it drops (Qt hands a drop
// from another program over as its own kind of data, whatever the drop).
// Null when `source` is data of the program's own or not on X.
const char* LiveSelectionOf(const QMimeData* source)
{
    if (!source || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (source == clipboard->mimeData(QClipboard::Clipboard))
        return clipboard->ownsClipboard() ? nullptr : "CLIPBOARD";
    if (clipboard->supportsSelection() && source == clipboard->mimeData(QClipboard::Selection))
        return clipboard->ownsSelection() ? nullptr : "PRIMARY";
    if (std::strstr(typeid(*source).name(), "XcbDropData")) return "XdndSelection";
    return nullptr;
}

// The X targets a format is read from, the first the owner lists taken.
QList<QByteArray> TargetsOf(const QString& format)
{
    if (format == kPlain) return TextTargets();
    if (format == kHtml) return HtmlTargets();
    return {format.toLatin1()};
}

// Reads `selection` on a thread beside the event loop, which goes on
// without the user's input meanwhile (the program answers, the fields take
// no keys or clicks until the paste has ended); at most kPasteReadMs.
platform::SelectionRead ReadBesideTheLoop(const char* selection, const platform::SelectionChooser& choose)
{
    static bool reading = false;
    if (reading) { // a paste that came while another one is read
        platform::SelectionRead busy;
        busy.outcome = platform::SelectionOutcome::NotHandedOver;
        return busy;
    }
    const QScopedValueRollback busy(reading, true);
    platform::SelectionRead got;
    RunBesideTheLoop([&] { got = platform::ReadSelectionUpTo(selection, choose, kPasteReadMs); });
    return got;
}

// What another program's live offer holds in the first of `formats` it
// offers (the order a field prefers), read on a connection of the
// program's own only up to the bytes that show it is over `chars`
// characters (a format other than plain text and HTML by its bytes).
struct LiveRead {
    platform::SelectionOutcome outcome = platform::SelectionOutcome::NotOffered;
    QString format;   // the format read
    QString text;     // plain text and HTML, decoded as Qt decodes them
    QByteArray bytes; // any other format
};

LiveRead ReadLiveOffer(const char* selection, const QStringList& formats, qsizetype chars, bool markup = false)
{
    // A character takes at most three bytes in UTF-8 (two in UTF-16, which
    // a few owners give HTML in): more bytes than that are more characters.
    // With `markup` a formatted format is bounded by the markup a field
    // converts (MarkupLimitOf: HTML in characters, the others in bytes).
    const auto boundOf = [chars, markup](const QString& f) {
        const bool formatted = f == kHtml || f == kRichText || f == kMarkdown || kRtfFormats.contains(f);
        const qint64 limit = !markup || f == kPlain ? qint64(chars)
                             : formatted            ? qint64(MarkupLimitOf(f))
                                                    : kOfferDataLimit;
        return f == kPlain || f == kHtml ? limit * 3 : limit;
    };
    const auto choose = [&formats, &boundOf](const QList<QByteArray>& listed) {
        for (const QString& f : formats) {
            // Qt reads Markdown only when it is the first format offered.
            if (f == kMarkdown && listed.value(0) != "text/markdown") continue;
            for (const QByteArray& t : TargetsOf(f))
                if (listed.contains(t)) return platform::SelectionChoice{t, boundOf(f)};
        }
        return platform::SelectionChoice{};
    };
    const platform::SelectionRead got = ReadBesideTheLoop(selection, choose);
    LiveRead live;
    live.outcome = got.outcome;
    for (const QString& f : formats)
        if (TargetsOf(f).contains(got.target)) {
            live.format = f;
            break;
        }
    if (got.outcome != platform::SelectionOutcome::Read) return live;
    if (live.format == kPlain || live.format == kHtml)
        live.text = DecodedText(got.target, got.bytes);
    else
        live.bytes = got.bytes;
    return live;
}

// Whether one of `formats` is among the X targets `listed` (an owner's
// list, in its order).
bool ListsOneOf(const QList<QByteArray>& listed, const QStringList& formats)
{
    return std::any_of(formats.begin(), formats.end(), [&listed](const QString& f) {
        // Qt reads Markdown only when it is the first format offered.
        if (f == kMarkdown) return listed.value(0) == "text/markdown";
        const QList<QByteArray> targets = TargetsOf(f);
        return std::any_of(targets.begin(), targets.end(), [&listed](const QByteArray& t) { return listed.contains(t); });
    });
}

// What another program's clipboard lists, asked of its owner on a thread
// (at most kPasteReadMs) while the event loop goes on: a menu shows at once
// and its Paste follows the answer. One look at a time; whoever asks while
// one is under way gets its answer. Lives as long as the application, whose
// end waits for a look under way.
class ClipboardListLook : public QObject {
public:
    using Answer = std::function<void(const QList<QByteArray>& listed)>;
    static ClipboardListLook* instance()
    {
        static QPointer<ClipboardListLook> look;
        if (!look && QCoreApplication::instance()) look = new ClipboardListLook(QCoreApplication::instance());
        return look;
    }
    ~ClipboardListLook() override
    {
        if (thread_.joinable()) thread_.join();
    }
    void ask(Answer answer)
    {
        waiting_.push_back(std::move(answer));
        if (thread_.joinable()) return;
        thread_ = std::thread([this] {
            QList<QByteArray> listed;
            const auto note = [&listed](const QList<QByteArray>& targets) {
                listed = targets;
                return platform::SelectionChoice{}; // the list alone
            };
            platform::ReadSelectionUpTo("CLIPBOARD", note, kPasteReadMs);
            QMetaObject::invokeMethod(this, [this, listed] { answered(listed); }, Qt::QueuedConnection);
        });
    }

private:
    using QObject::QObject;
    void answered(const QList<QByteArray>& listed)
    {
        thread_.join();
        for (const Answer& a : std::exchange(waiting_, {})) a(listed);
    }
    std::thread thread_;
    std::vector<Answer> waiting_;
};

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

// The box that says another program did not hand its offer over in time.
void SayNotHandedOver(QWidget* field)
{
    TellLater(field, 8495, QLocale().toString(kPasteReadMs / 1000));
}

// The editable line edit `watched` is: Qt's own, not a kind of the
// program's that reads its keys itself (the menus' search box). Qt's own
// kinds are QLineEdit and the line edits Qt makes inside its item views
// (the tree's rename) and its file dialog.
QLineEdit* LineOf(QObject* watched)
{
    auto* line = qobject_cast<QLineEdit*>(watched);
    if (!line || line->isReadOnly() || !line->isEnabled()) return nullptr;
    const char* kind = typeid(*line).name();
    const bool qts = typeid(*line) == typeid(QLineEdit) || std::strstr(kind, "QExpandingLineEdit")
                     || std::strstr(kind, "QFileDialogLineEdit");
    return qts ? line : nullptr;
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

// The text of a paste or drop from `source` into `line`: another program's
// read within the line's length; null when it is refused (the user told
// why) or nothing is offered.
std::optional<QString> LineTextOf(QLineEdit* line, const QMimeData* source)
{
    // Formatted text only: the text it holds, converted within the bound.
    const auto formattedText = [line, source]() -> std::optional<QString> {
        const std::unique_ptr<QMimeData> converted = TakePasteOffer(line, source, false, QStringList{kHtml} + kRtfFormats);
        return converted ? std::optional(converted->text()) : std::nullopt;
    };
    const char* selection = LiveSelectionOf(source);
    if (!selection) {
        if (!source) return std::nullopt;
        return source->hasText() ? std::optional(source->text()) : formattedText();
    }
    const QPointer<QLineEdit> alive(line);
    const LiveRead live = ReadLiveOffer(selection, {kPlain}, line->maxLength());
    switch (live.outcome) {
    case platform::SelectionOutcome::Read: return live.text;
    case platform::SelectionOutcome::TooLarge: TellLater(line, 8491, QLocale().toString(line->maxLength())); break;
    case platform::SelectionOutcome::NotHandedOver: SayNotHandedOver(line); break;
    case platform::SelectionOutcome::NotOffered: return alive ? formattedText() : std::nullopt;
    }
    return std::nullopt;
}

// A paste into a line edit as Qt's own, but refused when it does not fit.
void PasteIntoLine(QLineEdit* line, QClipboard::Mode mode)
{
    const QPointer<QLineEdit> alive(line);
    const std::optional<QString> text = LineTextOf(line, QGuiApplication::clipboard()->mimeData(mode));
    if (!alive || !text || !FitsLine(line, *text)) return;
    if (!text->isEmpty() || line->hasSelectedText()) line->insert(*text);
}

// A drop from elsewhere into a line edit: another program's text read
// within the line's length and handed to Qt's drop as data of the
// program's own. True when the drop was dealt with here.
bool DropIntoLine(QLineEdit* line, QDropEvent* drop)
{
    if (!LiveSelectionOf(drop->mimeData())) {
        if (FitsLine(line, drop->mimeData()->text())) return false;
        IgnoreDropNotTaken(drop, false);
        return true;
    }
    const QPointer<QLineEdit> alive(line);
    const std::optional<QString> text = LineTextOf(line, drop->mimeData());
    if (!alive || !text || !FitsLine(line, *text)) {
        IgnoreDropNotTaken(drop, false);
        return true;
    }
    QMimeData read;
    read.setText(*text);
    QDropEvent again(drop->position(), drop->possibleActions(), &read, drop->buttons(), drop->modifiers());
    QCoreApplication::sendEvent(line, &again);
    IgnoreDropNotTaken(drop, again.isAccepted());
    if (again.isAccepted()) {
        drop->setDropAction(again.dropAction());
        drop->accept();
    }
    return true;
}

// The Paste of a text field's standard context menu: named "edit-paste" by
// later Qt versions, else known by its text, which Qt's fields give it in
// their own translation ("&Paste", then a tab and the keys).
QAction* PasteActionOf(const QMenu* menu)
{
    const QString line = QLineEdit::tr("&Paste");
    const QString text = QCoreApplication::translate("QWidgetTextControl", "&Paste");
    for (QAction* a : menu->actions()) {
        const QString label = a->text().section(QLatin1Char('\t'), 0, 0);
        if (a->objectName() == QLatin1String("edit-paste") || label == line || label == text) return a;
    }
    return nullptr;
}

// An editable spin box, of any kind: Qt's own, the ones Qt's dialogs make
// (the colour dialog's, the calendar's year); the program makes none that
// makes its menu itself.
QAbstractSpinBox* SpinBoxOf(QObject* watched)
{
    auto* spin = qobject_cast<QAbstractSpinBox*>(watched);
    return spin && !spin->isReadOnly() && spin->isEnabled() ? spin : nullptr;
}

// The line edit a spin box or an editable combo box of Qt's own kind
// passes its keys and its context menu to (calling the line edit's event
// handler itself, past the application's filters).
QLineEdit* InnerLineOf(QObject* watched)
{
    if (QAbstractSpinBox* spin = SpinBoxOf(watched))
        return LineOf(spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly));
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (combo && typeid(*combo) == typeid(QComboBox) && combo->isEditable() && combo->isEnabled())
        return LineOf(combo->lineEdit());
    return nullptr;
}

// stepEnabled is protected; a pointer to it formed in a class of the same
// family calls it on any spin box.
struct SpinSteps : QAbstractSpinBox {
    static StepEnabled Of(const QAbstractSpinBox* spin) { return (spin->*&SpinSteps::stepEnabled)(); }
};

// Qt's context menu of a spin box (its line edit's entries, Select All
// selecting the value, Step up and Step down), Paste asking the clipboard
// as StandardLineMenu does.
QMenu* SpinBoxMenu(QAbstractSpinBox* spin, QLineEdit* line)
{
    QMenu* menu = StandardLineMenu(line);
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-select-all")) {
            a->setEnabled(true);
            QObject::disconnect(a, &QAction::triggered, line, nullptr);
            QObject::connect(a, &QAction::triggered, spin, &QAbstractSpinBox::selectAll);
        }
    menu->addSeparator();
    const QAbstractSpinBox::StepEnabled steps = SpinSteps::Of(spin);
    QAction* up = menu->addAction(QAbstractSpinBox::tr("&Step up"));
    up->setEnabled(steps & QAbstractSpinBox::StepUpEnabled);
    QObject::connect(up, &QAction::triggered, spin, [spin] { spin->stepBy(1); });
    QAction* down = menu->addAction(QAbstractSpinBox::tr("Step &down"));
    down->setEnabled(steps & QAbstractSpinBox::StepDownEnabled);
    QObject::connect(down, &QAction::triggered, spin, [spin] { spin->stepBy(-1); });
    return menu;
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

std::unique_ptr<QMimeData> ReadPasteOffer(const QMimeData* source, const QStringList& formats, bool* tooLarge,
                                          bool* notHandedOver, QString* formatRead)
{
    if (tooLarge) *tooLarge = false;
    if (notHandedOver) *notHandedOver = false;
    if (formatRead) formatRead->clear();
    if (const char* selection = LiveSelectionOf(source)) {
        // Another program's: its own list of what it offers, one format of
        // it read, all within the bound and the deadline; never Qt's read,
        // which waits for each answer and takes a transfer whole.
        const LiveRead live = ReadLiveOffer(selection, formats, kPasteCharsLimit, true);
        if (formatRead) *formatRead = live.format;
        if (live.outcome == platform::SelectionOutcome::TooLarge && tooLarge) *tooLarge = true;
        if (live.outcome == platform::SelectionOutcome::NotHandedOver && notHandedOver) *notHandedOver = true;
        if (live.outcome != platform::SelectionOutcome::Read) return nullptr;
        auto copy = std::make_unique<QMimeData>();
        if (live.format == kPlain && !live.text.isEmpty()) copy->setText(live.text);
        else if (live.format == kHtml && !live.text.isEmpty()) copy->setHtml(live.text);
        else if (!live.bytes.isEmpty()) copy->setData(live.format, live.bytes);
        return copy->formats().isEmpty() ? nullptr : std::move(copy);
    }
    if (!source) return nullptr;
    const QStringList offered = source->formats();
    for (const QString& f : formats) {
        if (!offered.contains(f)) continue;
        // Qt reads Markdown only when it is the first format offered.
        if (f == kMarkdown && offered.first() != f) continue;
        auto copy = std::make_unique<QMimeData>();
        if (f == kPlain) {
            if (const QString text = source->text(); !text.isEmpty()) copy->setText(text);
        } else if (f == kHtml) {
            if (const QString html = source->html(); !html.isEmpty()) copy->setHtml(html);
        } else if (const QByteArray bytes = source->data(f); !bytes.isEmpty()) {
            copy->setData(f, bytes);
        }
        if (!copy->formats().isEmpty()) {
            if (formatRead) *formatRead = f;
            return copy;
        }
    }
    return nullptr;
}

bool TextLaysOutPromptly(const QString& text)
{
    if (text.size() > kPasteCharsLimit) return false;
    // A field lays each line out on its own (a line feed starts a paragraph,
    // a line separator a line): a run ends at its line's end, whatever the
    // finder, which reads the text as one, makes of what follows it (it
    // joins lines of numbers into one run).
    const auto isLineEnd = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    };
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qint64 unbroken = 0;
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0 && unbroken <= kPasteUnbrokenLimit; at = breaks.toNextBoundary()) {
        for (qsizetype i = from; i < at; ++i)
            if (isLineEnd(text[i])) {
                unbroken += qint64(i - from) * (i - from);
                from = i + 1;
            }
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

// Why the markup of `format` in `offer` is beyond what a field converts, as
// the text that says so (0 when it is within): its size (8497), and for
// HTML its tags (8522), each of which the reader makes an element of (a
// page of a tag every word converts many times slower than running text).
int MarkupRefusalOf(const QMimeData& offer, const QString& format)
{
    if (MarkupSizeOf(offer, format) > MarkupLimitOf(format)) return 8497;
    if (format == kHtml && offer.html().count(QLatin1Char('<')) > kPasteTagsLimit) return 8522;
    if (format == kRichText && offer.data(format).count('<') > kPasteTagsLimit) return 8522;
    return 0;
}

// The table cells in `frame` and the frames within it.
qsizetype CellsIn(const QTextFrame* frame)
{
    qsizetype cells = 0;
    if (const auto* table = qobject_cast<const QTextTable*>(frame)) cells += qsizetype(table->rows()) * table->columns();
    for (const QTextFrame* child : frame->childFrames()) cells += CellsIn(child);
    return cells;
}

// The pieces of `document` as the paste's bound counts them (its
// paragraphs, runs of formatting and table cells, a cell as
// kPasteCellPieces), which its insertion and layout take a time in
// proportion to.
qsizetype PiecesOf(const QTextDocument& document)
{
    qsizetype pieces = CellsIn(document.rootFrame()) * kPasteCellPieces;
    for (QTextBlock b = document.begin(); b.isValid() && pieces <= kPastePiecesLimit; b = b.next()) {
        ++pieces;
        for (auto it = b.begin(); !it.atEnd(); ++it) ++pieces;
    }
    return pieces;
}

} // namespace

std::optional<QString> PastedTextOf(const QMimeData& offer, const QString& format, bool formatted,
                                    QTextDocument* document, bool* tooManyPieces)
{
    if (tooManyPieces) *tooManyPieces = false;
    if (format == kPlain) return offer.text();
    if (MarkupRefusalOf(offer, format)) return std::nullopt;
    if (kRtfFormats.contains(format)) {
        QTextDocument own;
        QTextDocument& doc = document ? *document : own;
        // RTF is 7-bit text; anything beyond comes as escapes the reader decodes.
        RtfReadBounds bounds;
        if (tooManyPieces) {
            bounds.maxPieces = kPastePiecesLimit;
            bounds.cellPieces = kPasteCellPieces;
        }
        switch (RtfToDocumentWithin(QString::fromLatin1(offer.data(format)), doc, bounds)) {
        case RtfRead::Read: break;
        case RtfRead::TooManyPieces:
            *tooManyPieces = true;
            doc.clear();
            return std::nullopt;
        default: return std::nullopt;
        }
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
        bool tooManyPieces = false;
        const std::optional<QString> text = PastedTextOf(offer, f, true, &document, &tooManyPieces);
        return text && TextLaysOutPromptly(*text) && (f == kPlain || PiecesOf(document) <= kPastePiecesLimit);
    });
}

void SayPasteTooLarge(QWidget* field) { TellLater(field, 8490, QLocale().toString(kPasteCharsLimit)); }

std::unique_ptr<QMimeData> TakePasteOffer(QWidget* field, const QMimeData* source, bool movedWithin,
                                          const QStringList& formats, QTextDocument* document)
{
    const auto* rich = qobject_cast<const QTextEdit*>(field);
    const bool formatted = rich && rich->acceptRichText();
    const QPointer<QWidget> alive(field);
    QStringList left = formats.isEmpty() ? PasteFormatsOf(field) : formats;
    QTextDocument own;
    QTextDocument* converted = document ? document : &own;
    int refusal = 0; // the text that says why the format read was refused
    QString refused;
    qsizetype cells = 0; // the table cells of the formatted text refused for them
    while (!left.isEmpty() && !refusal) {
        bool tooLarge = false, notHandedOver = false;
        QString f;
        std::unique_ptr<QMimeData> offer =
            ReadPasteOffer(source, left, movedWithin ? nullptr : &tooLarge, &notHandedOver, &f);
        if (!alive) return nullptr;
        if (notHandedOver && (f.isEmpty() || f == kPlain)) {
            SayNotHandedOver(field);
            return nullptr;
        }
        if (!offer && !tooLarge && !notHandedOver) return nullptr;
        if (f.isEmpty()) return nullptr;
        left = left.mid(left.indexOf(f) + 1);
        bool tooManyPieces = false;
        if (notHandedOver) {
            // The formatted text did not come in time: the plain text beside it.
            refusal = 8495;
        } else if (f == kPlain) {
            if (tooLarge || (!movedWithin && !TextLaysOutPromptly(offer->text()))) refusal = 8490;
            else return offer;
        } else if (tooLarge) {
            refusal = 8497;
        } else if (const int markup = movedWithin ? 0 : MarkupRefusalOf(*offer, f)) {
            // Not converted: the work would outgrow a prompt answer.
            refusal = markup;
        } else if (const std::optional<QString> text =
                       PastedTextOf(*offer, f, formatted, converted, movedWithin ? nullptr : &tooManyPieces);
                   tooManyPieces) {
            // Given up as soon as the reading passed the bound.
            refusal = 8521;
        } else if (!text) {
            // Not what its format says (an RTF that is not RTF): the format after it.
            continue;
        } else if (!movedWithin && !TextLaysOutPromptly(*text)) {
            refusal = 8490;
        } else if (formatted && !movedWithin && PiecesOf(*converted) > kPastePiecesLimit) {
            // Its tables alone are beyond the bound: said by their cells.
            cells = CellsIn(converted->rootFrame());
            refusal = cells * kPasteCellPieces > kPastePiecesLimit ? 8852 : 8521;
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
    if (refused != kPlain && left.contains(kPlain)) {
        bool tooLarge = false, notHandedOver = false;
        std::unique_ptr<QMimeData> plain = ReadPasteOffer(source, {kPlain}, &tooLarge, &notHandedOver);
        if (!alive) return nullptr;
        if (plain && !tooLarge && TextLaysOutPromptly(plain->text())) {
            if (document) document->clear();
            // Said for the reason the formatted text was left: late, or too large.
            if (formatted && refusal == 8495) TellLater(field, 8520, QLocale().toString(kPasteReadMs / 1000));
            else if (formatted) TellLater(field, 8496, QString());
            return plain;
        }
        if (tooLarge || plain) refusal = 8490;
    }
    if (refusal == 8495) {
        SayNotHandedOver(field);
    } else if (refusal == 8497) {
        TellLater(field, 8497, QLocale().toString(double(MarkupLimitOf(refused)) / (1024 * 1024), 'g', 3),
                  QLocale().toString(kPastePiecesLimit));
    } else if (refusal == 8521) {
        TellLater(field, 8521, QLocale().toString(kPastePiecesLimit));
    } else if (refusal == 8852) {
        TellLater(field, 8852, QLocale().toString(cells), QLocale().toString(kPastePiecesLimit / kPasteCellPieces));
    } else if (refusal == 8522) {
        TellLater(field, 8522, QLocale().toString(kPasteTagsLimit));
    } else {
        SayPasteTooLarge(field);
    }
    return nullptr;
}

bool IsAnotherProgramsClipboard(const QMimeData* source)
{
    const char* selection = LiveSelectionOf(source);
    return selection && std::strcmp(selection, "XdndSelection") != 0;
}

void EnablePasteByOffer(QAction* paste, const QStringList& formats)
{
    if (!paste) return;
    const QMimeData* offer = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ClipboardListLook* look = ClipboardListLook::instance();
    if (!LiveSelectionOf(offer) || !look) {
        QList<QByteArray> offered;
        for (const QString& f : offer ? offer->formats() : QStringList()) offered << f.toLatin1();
        paste->setEnabled(ListsOneOf(offered, formats));
        return;
    }
    paste->setEnabled(false);
    look->ask([alive = QPointer<QAction>(paste), formats](const QList<QByteArray>& listed) {
        if (alive) alive->setEnabled(ListsOneOf(listed, formats));
    });
}

QString ClipboardText(bool* tooLarge, bool* notHandedOver)
{
    if (tooLarge) *tooLarge = false;
    if (notHandedOver) *notHandedOver = false;
    const QMimeData* offer = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!IsAnotherProgramsClipboard(offer)) return offer ? offer->text() : QString();
    const std::unique_ptr<QMimeData> text = ReadPasteOffer(offer, {kPlain}, tooLarge, notHandedOver);
    return text ? text->text() : QString();
}

std::unique_ptr<QMimeData> ReadClipboardForPhrase(qint64 pictureBytes, bool* notHandedOver, bool* tooLarge)
{
    const QMimeData* offer = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const char* selection = LiveSelectionOf(offer);
    auto own = std::make_unique<QMimeData>();
    bool late = false, large = false;
    if (selection) {
        const auto take = [&](const QStringList& formats) {
            if (late) return;
            bool beyond = false;
            const std::unique_ptr<QMimeData> read = ReadPasteOffer(offer, formats, &beyond, &late);
            large = large || beyond;
            if (read)
                for (const QString& f : read->formats()) own->setData(f, read->data(f));
        };
        take({kPlain});
        take(kRtfFormats);
        take({kHtml});
        QList<QByteArray> formats;
        for (const QString& f : own->formats()) formats << f.toLatin1();
        if (!late && !ListsOneOf(formats, QStringList{kHtml} + kRtfFormats)) {
            const auto choose = [pictureBytes](const QList<QByteArray>& listed) {
                for (const char* t : {"image/png", "image/bmp", "image/jpeg", "image/gif", "image/tiff"})
                    if (listed.contains(t)) return platform::SelectionChoice{t, pictureBytes};
                return platform::SelectionChoice{};
            };
            const platform::SelectionRead got = ReadBesideTheLoop(selection, choose);
            late = got.outcome == platform::SelectionOutcome::NotHandedOver;
            large = large || got.outcome == platform::SelectionOutcome::TooLarge;
            if (got.outcome == platform::SelectionOutcome::Read)
                if (const QImage picture = QImage::fromData(got.bytes); !picture.isNull()) own->setImageData(picture);
        }
    }
    if (notHandedOver) *notHandedOver = late;
    if (tooLarge) *tooLarge = large;
    return own;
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
    // Another program's clipboard: Qt would ask its owner for its formats
    // and wait for the answer on the main thread; the paste reads them
    // itself, and the menu asks beside the event loop.
    if (!source) return false;
    if (IsAnotherProgramsClipboard(source)) return true;
    const QStringList formats = PasteFormatsOf(this);
    return std::any_of(formats.begin(), formats.end(), [source](const QString& f) { return source->hasFormat(f); });
}

void PlainTextField::insertFromMimeData(const QMimeData* source)
{
    const std::unique_ptr<QMimeData> offer = TakePasteOffer(this, source, m_movingWithin);
    m_inserted = offer != nullptr;
    if (offer) QPlainTextEdit::insertFromMimeData(offer.get());
}

void PlainTextField::contextMenuEvent(QContextMenuEvent* e)
{
    // Qt's menu, its Paste following what the clipboard offers as its
    // owner answers.
    QMenu* menu = createStandardContextMenu(e->pos());
    if (QAction* paste = PasteActionOf(menu); paste && !isReadOnly()) EnablePasteByOffer(paste, PasteFormatsOf(this));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    e->accept();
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
        if (QLineEdit* line = LineOf(watched) ? LineOf(watched) : InnerLineOf(watched)) {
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
        return DropIntoLine(line, drop);
    }
    case QEvent::ContextMenu: {
        // Qt's own menu looks whether Paste has anything to paste by
        // reading the whole clipboard, its owner's answers awaited on the
        // main thread; this one asks what it offers beside it. A spin box
        // or an editable combo box hands the event to its line edit past
        // the filters, so it is taken here at them.
        auto* e = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = nullptr;
        if (QLineEdit* line = LineOf(watched); line && line->contextMenuPolicy() == Qt::DefaultContextMenu) {
            menu = StandardLineMenu(line);
        } else if (QLineEdit* inner = InnerLineOf(watched);
                   inner && static_cast<QWidget*>(watched)->contextMenuPolicy() == Qt::DefaultContextMenu) {
            QAbstractSpinBox* spin = SpinBoxOf(watched);
            menu = spin ? SpinBoxMenu(spin, inner) : StandardLineMenu(inner);
        }
        if (!menu) return false;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        e->accept();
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

QMenu* StandardLineMenu(QLineEdit* line)
{
    auto* menu = new QMenu(line);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const bool editable = !line->isReadOnly();
    const bool shown = line->echoMode() == QLineEdit::Normal;
    const auto add = [&](const QString& text, const QKeySequence& keys, const char* icon, bool enabled,
                         std::function<void()> act) {
        QString label = text;
        if (!keys.isEmpty()) label += QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
        QAction* a = menu->addAction(label);
        a->setObjectName(QLatin1String(icon));
        if (QIcon::hasThemeIcon(QLatin1String(icon))) a->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, line, std::move(act));
    };
    if (editable) {
        add(QLineEdit::tr("&Undo"), QKeySequence::Undo, "edit-undo", line->isUndoAvailable(), [line] { line->undo(); });
        add(QLineEdit::tr("&Redo"), QKeySequence::Redo, "edit-redo", line->isRedoAvailable(), [line] { line->redo(); });
        menu->addSeparator();
        add(QLineEdit::tr("Cu&t"), QKeySequence::Cut, "edit-cut", line->hasSelectedText() && shown,
            [line] { line->cut(); });
    }
    add(QLineEdit::tr("&Copy"), QKeySequence::Copy, "edit-copy", line->hasSelectedText() && shown,
        [line] { line->copy(); });
    if (editable) {
        add(QLineEdit::tr("&Paste"), QKeySequence::Paste, "edit-paste", true,
            [line] { PasteIntoLine(line, QClipboard::Clipboard); });
        EnableLinePasteByOffer(PasteActionOf(menu));
        add(QLineEdit::tr("Delete"), {}, "edit-delete", line->hasSelectedText(), [line] { line->del(); });
    }
    menu->addSeparator();
    add(QLineEdit::tr("Select All"), QKeySequence::SelectAll, "edit-select-all",
        !line->text().isEmpty() && line->selectedText() != line->text(), [line] { line->selectAll(); });
    // Its Paste is the program's already.
    if (QAction* paste = PasteActionOf(menu)) paste->setProperty("pastesIntoLine", true);
    return menu;
}

void PasteIntoLineEdit(QLineEdit* line, bool selection)
{
    PasteIntoLine(line, selection ? QClipboard::Selection : QClipboard::Clipboard);
}

void EnableLinePasteByOffer(QAction* paste)
{
    EnablePasteByOffer(paste, QStringList{kPlain, kHtml} + kRtfFormats);
}

void GuardTextPastes(QCoreApplication* app)
{
    static const QString name = QStringLiteral("TextPasteGuard");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* guard = new TextPasteGuard(app);
    guard->setObjectName(name);
    app->installEventFilter(guard);
}

QList<QByteArray> TextTargets() { return {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"}; }

QList<QByteArray> HtmlTargets() { return {"text/html;charset=utf-8", "text/html"}; }

QString DecodedText(const QByteArray& target, const QByteArray& bytes)
{
    QString text;
    if (target == "STRING")
        text = QString::fromLatin1(bytes);
    else if (target.startsWith("text/html") && (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")))
        text = QStringDecoder(QStringDecoder::Utf16)(bytes);
    else
        text = QString::fromUtf8(bytes);
    while (text.endsWith(QChar(0))) text.chop(1);
    return text;
}

void RunBesideTheLoop(const std::function<void()>& read)
{
    QEventLoop loop;
    std::thread reader([&] {
        read();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Also where the loop was left early (the program ends): the read keeps
    // to its deadline.
    reader.join();
}
