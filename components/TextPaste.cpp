#include "components/TextPaste.h"

#include "components/StandardDialogs.h"
#include "foundation/Translator.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTimer>
#include <functional>

namespace {

// The formats a text field reads; RTF is the phrase editor's own addition.
bool IsTextFieldFormat(const QString& format)
{
    static const QStringList kept = {QStringLiteral("text/plain"),       QStringLiteral("text/html"),
                                     QStringLiteral("application/x-qrichtext"),
                                     QStringLiteral("text/rtf"),         QStringLiteral("application/rtf"),
                                     QStringLiteral("text/richtext")};
    return kept.contains(format);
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
    const std::unique_ptr<QMimeData> offer = ReadPasteOffer(QGuiApplication::clipboard()->mimeData(mode));
    if (offer) field.insert(offer.get());
}

} // namespace

std::unique_ptr<QMimeData> ReadPasteOffer(const QMimeData* source)
{
    if (!source) return nullptr;
    const QStringList formats = source->formats();
    auto copy = std::make_unique<QMimeData>();
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const QString& f = formats.at(i);
        // Qt reads Markdown only when it is the first format offered.
        if (!IsTextFieldFormat(f) && !(i == 0 && f == QLatin1String("text/markdown"))) continue;
        if (f == QLatin1String("text/plain")) {
            if (const QString text = source->text(); !text.isEmpty()) copy->setText(text);
        } else if (f == QLatin1String("text/html")) {
            if (const QString html = source->html(); !html.isEmpty()) copy->setHtml(html);
        } else if (const QByteArray bytes = source->data(f); !bytes.isEmpty()) {
            copy->setData(f, bytes);
        }
    }
    if (copy->formats().isEmpty()) return nullptr;
    return copy;
}

bool PasteFitsTextField(const QMimeData& offer)
{
    const QString text = offer.hasText() ? offer.text() : offer.html();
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

std::unique_ptr<QMimeData> TakePasteOffer(QWidget* field, const QMimeData* source, bool movedWithin)
{
    std::unique_ptr<QMimeData> offer = ReadPasteOffer(source);
    if (!offer || movedWithin || PasteFitsTextField(*offer)) return offer;
    // Told once the paste has returned: a drop's source waits for its end.
    QTimer::singleShot(0, field, [field] {
        QString refusal = CompText(8490);
        if (refusal.isEmpty()) refusal = DefaultLanguageText(8490); // before a language is loaded
        QMessageBox::information(field, QGuiApplication::applicationDisplayName(),
                                 FillPlaceholders(refusal, {QLocale().toString(kPasteCharsLimit)}));
    });
    return nullptr;
}

bool MovesWithin(const QAbstractScrollArea* field, const QDropEvent* e)
{
    return e->dropAction() == Qt::MoveAction && (e->source() == field || e->source() == field->viewport());
}

void PlainTextField::insertFromMimeData(const QMimeData* source)
{
    if (const std::unique_ptr<QMimeData> offer = TakePasteOffer(this, source, m_movingWithin))
        QPlainTextEdit::insertFromMimeData(offer.get());
}

void PlainTextField::dropEvent(QDropEvent* e)
{
    const QScopedValueRollback moving(m_movingWithin, MovesWithin(this, e));
    QPlainTextEdit::dropEvent(e);
}

bool TextPasteGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Paste)) return false;
        const TextField field = FieldOf(watched, false);
        if (!field.widget) return false;
        // As Qt's fields do: Ctrl+Shift+Insert pastes the primary selection.
        const bool selection = QGuiApplication::clipboard()->supportsSelection()
                               && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
                               && key->key() == Qt::Key_Insert;
        Paste(field, selection ? QClipboard::Selection : QClipboard::Clipboard);
        key->accept();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) return false;
        const TextField field = FieldOf(watched, true);
        if (!field.widget || field.viewport != watched) return false;
        field.moveCaret(mouse->position().toPoint());
        Paste(field, QClipboard::Selection);
        mouse->accept();
        return true;
    }
    return false;
}

void GuardTextPastes(QCoreApplication* app)
{
    static const QString name = QStringLiteral("TextPasteGuard");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* guard = new TextPasteGuard(app);
    guard->setObjectName(name);
    app->installEventFilter(guard);
}
