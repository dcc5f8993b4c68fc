/*
 * The page that edits a snippet's description, content, abbreviation and case rule, showing the
 * content either as plain text or as formatted text under a formatting tool bar. loadFields fills
 * the fields from the snippet and calls showContent, which picks the view from the snippet's view
 * mode and loads the text into one of two editors in a stacked widget. storeFields writes back
 * only what was edited, with the content going through storeContent. The flags contentChanged_ and
 * wasNew_ carry edits between these paths, while skipTextChange_ keeps text set by the code from
 * counting as an edit. toPlain and toRich convert the snippet's stored content at once and then
 * show it again.
 */
#include "mainwindow/pages/SnippetFrame.h"

#include "components/TextPaste.h"
#include "foundation/RtfDocument.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ParagraphDialog.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "mainwindow/pages/RichTextFormat.h"
#include "store/Phrase.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDialog>
#include <QInputDialog>
#include <QTextList>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Editors give "\n" line ends; the snippet keeps the ends it came with.
QString withLineEnds(QString text, const QString& like)
{
    // Only a stored text that has a "\r\n" gets them back: "a\nb" like "x\r\ny" becomes "a\r\nb",
    // while like "x\ny" it stays as it is.
    if (like.contains(QLatin1String("\r\n"))) text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

} // namespace

SnippetFrame::SnippetFrame(QWidget* parent) : DataPage(parent)
{
    setObjectName(QStringLiteral("TEPhraseFrame"));
    auto* layout = new QVBoxLayout(this);
    descLabel_ = new QLabel(this);
    descEdit_ = new QLineEdit(this);
    descEdit_->setObjectName(QStringLiteral("DescEdit"));
    descLabel_->setBuddy(descEdit_);
    layout->addWidget(descLabel_);
    layout->addWidget(descEdit_);

    auto* contentRow = new QHBoxLayout;
    // The content row: the label stretches, and the mode bar at its right shows one switch at a
    // time, the one to the mode not shown.
    contentLbl_ = new QLabel(this);
    contentLbl_->setObjectName(QStringLiteral("ContentLbl"));
    contentRow->addWidget(contentLbl_, 1);
    plainAct_ = new QAction(this);
    plainAct_->setObjectName(QStringLiteral("PlainAct"));
    rtfAct_ = new QAction(this);
    rtfAct_->setObjectName(QStringLiteral("RTFAct"));
    auto* modeBar = new QToolBar(this);
    modeBar->addAction(plainAct_);
    modeBar->addAction(rtfAct_);
    contentRow->addWidget(modeBar);
    layout->addLayout(contentRow);

    // Page 0 is the plain editor and page 1 the formatted one; showContent selects the page by
    // viewMode_, so the order in which they are added matters.
    viewControl_ = new QStackedWidget(this);
    viewControl_->setObjectName(QStringLiteral("ViewControl"));
    memo_ = new PlainTextField(viewControl_);
    memo_->setObjectName(QStringLiteral("Memo"));
    auto* rtfTab = new QWidget(viewControl_);
    auto* rtfLayout = new QVBoxLayout(rtfTab);
    rtfLayout->setContentsMargins(0, 0, 0, 0);
    toolBar_ = new QToolBar(rtfTab);
    richMemo_ = new RichTextEdit(rtfTab);
    richMemo_->setObjectName(QStringLiteral("RichMemo"));
    rtfLayout->addWidget(toolBar_);
    rtfLayout->addWidget(richMemo_);
    viewControl_->addWidget(memo_);
    viewControl_->addWidget(rtfTab);
    layout->addWidget(viewControl_, 1);

    // Needs toolBar_ and richMemo_, both made just above.
    createToolBar();

    auto* abbrevRow = new QHBoxLayout;
    abbrevLabel_ = new QLabel(this);
    abbrevEdit_ = new QLineEdit(this);
    abbrevEdit_->setObjectName(QStringLiteral("AbbrevEdit"));
    abbrevLabel_->setBuddy(abbrevEdit_);
    caseCombo_ = new QComboBox(this);
    caseCombo_->setObjectName(QStringLiteral("CaseCombo"));
    // Three items that Translate labels: index 0 is case-sensitive, 1 is not, and 2 is automatic
    // case, as loadFields and storeFields map them.
    caseCombo_->addItems({QString(), QString(), QString()});
    layout->addWidget(abbrevLabel_);
    abbrevRow->addWidget(abbrevEdit_, 1);
    abbrevRow->addWidget(caseCombo_);
    layout->addLayout(abbrevRow);

    // textEdited comes only from typing, so a description set by loadDescription neither marks an
    // edit nor fills the content.
    connect(descEdit_, &QLineEdit::textEdited, this, [this](const QString& t) {
        descriptionEdited();
        descChanged(t);
    });
    connect(abbrevEdit_, &QLineEdit::textEdited, this, [this] { userChanged(fAutotext); });
    connect(caseCombo_, &QComboBox::currentIndexChanged, this, [this] { userChanged(fCase); });
    // Shared by both editors: text set by the code is ignored, while a real edit ends the
    // new-snippet state, so that the description no longer fills the content.
    const auto edited = [this] {
        if (skipTextChange_ || skipCheck_) return;
        wasNew_ = false;
        contentChanged_ = true;
        userChanged(fContent);
    };
    connect(memo_, &QPlainTextEdit::textChanged, this, edited);
    connect(richMemo_, &QTextEdit::textChanged, this, edited);
    connect(plainAct_, &QAction::triggered, this, &SnippetFrame::toPlain);
    connect(rtfAct_, &QAction::triggered, this, &SnippetFrame::toRich);
    watchFocus({descEdit_, memo_, richMemo_, abbrevEdit_});
    // Gives every label, combo item and action its text.
    Translate();
}

void SnippetFrame::createToolBar()
{
    toolBar_->setObjectName(QStringLiteral("RTFToolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    // Each command: object name, caption number, theme icon, drawn icon,
    // shortcut (while the editor has the focus).
    const auto add = [this](const char* name, int textId, const char* icon, const char* kind, QKeySequence key,
                            bool checkable, auto slot) {
        // The icon is drawn with the page's palette as it is when the tool bar is built.
        auto* a = new QAction(richtext::FormatIcon(icon, QLatin1String(kind), palette()), MwText(textId), this);
        a->setObjectName(QLatin1String(name));
        // Tag keeps the caption number, so Translate can label the action again.
        a->setProperty("Tag", textId);
        a->setCheckable(checkable);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // The action is on both the tool bar and the editor, so this context lets its shortcut
            // work while the focus is anywhere in either one.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // The tool tip is the caption without its '&' plus the key in the platform's notation,
            // so a caption "&Bold" would show as "Bold (Ctrl+B)".
            a->setToolTip(MwText(textId).remove(u'&') + QStringLiteral(" (%1)").arg(key.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, slot);
        toolBar_->addAction(a);
        // On the editor too, so its shortcut works there and it shows in the editor's action list.
        richMemo_->addAction(a);
        return a;
    };
    const auto merge = [this](const QTextCharFormat& f) { richtext::MergeFormat(richMemo_, f); };
    add("FontAct", 6820, "preferences-desktop-font", "font", QKeySequence(Qt::CTRL | Qt::Key_D), false, [this, merge] {
        bool ok = false;
        // The dialog starts from the font at the caret; cancelling leaves the text as it is.
        const QFont f = QFontDialog::getFont(&ok, richMemo_->currentFont(), this);
        if (ok) merge(richtext::FontFormat(f));
    });
    toolBar_->addSeparator();
    // A checkable action passes its new checked state: on gives bold weight and off normal weight.
    QAction* bold = add("BoldAct", 6821, "format-text-bold", "bold", QKeySequence::Bold, true, [merge](bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge(f);
    });
    QAction* italic = add("ItalicAct", 6822, "format-text-italic", "italic", QKeySequence::Italic, true, [merge](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        merge(f);
    });
    QAction* underline = add("UnderlineAct", 6823, "format-text-underline", "underline", QKeySequence::Underline, true,
                             [merge](bool on) {
                                 QTextCharFormat f;
                                 f.setFontUnderline(on);
                                 merge(f);
                             });
    toolBar_->addSeparator();
    // The group is exclusive, so only one alignment is checked at a time.
    auto* aligns = new QActionGroup(this);
    const struct {
        const char* name;
        int textId;
        const char* icon;
        const char* kind;
        Qt::Key key;
        Qt::Alignment align;
    } alignments[] = {{"AlignLeftAct", 6824, "format-justify-left", "left", Qt::Key_L, Qt::AlignLeft},
                      {"AlignCenterAct", 6825, "format-justify-center", "center", Qt::Key_E, Qt::AlignHCenter},
                      {"AlignRightAct", 6826, "format-justify-right", "right", Qt::Key_R, Qt::AlignRight},
                      {"AlignJustifyAct", 6827, "format-justify-fill", "justify", Qt::Key_J, Qt::AlignJustify}};
    for (const auto& al : alignments) {
        // Copied out by value, because the lambda outlives this loop and the local array.
        const Qt::Alignment align = al.align;
        QAction* a = add(al.name, al.textId, al.icon, al.kind, QKeySequence(Qt::CTRL | al.key), true,
                         [this, align] { richMemo_->setAlignment(align); });
        // The alignment is stored as an int, so follow can compare it with the caret's.
        a->setData(int(align));
        aligns->addAction(a);
    }
    toolBar_->addSeparator();
    add("ParagraphAct", 6862, "format-indent-more", "more", QKeySequence(), false, [this] {
        ParagraphDialog dlg(this);
        // The dialog starts from the caret's paragraph format; if it is accepted, its format is
        // merged onto the selected paragraphs.
        dlg.SetFormat(richMemo_->textCursor().blockFormat());
        if (dlg.exec() == QDialog::Accepted) richtext::MergeParagraph(richMemo_, dlg.Format());
    });
    // Clicking runs ToggleList whatever the checked state; follow sets the check from the list at
    // the caret.
    QAction* bullets = add("BulletsAct", 6828, "format-list-unordered", "bullets",
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_8), true,
                           [this] { richtext::ToggleList(richMemo_, QTextListFormat::ListDisc); });
    QAction* numbering = add("NumberingAct", 6829, "format-list-ordered", "numbers",
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_7), true,
                             [this] { richtext::ToggleList(richMemo_, QTextListFormat::ListDecimal); });
    toolBar_->addSeparator();
    // Snippets carry no pictures of their own: the command stays hidden.
    add("PictureAct", 6831, "insert-image", "picture", QKeySequence(), false, [] {})->setVisible(false);
    add("LinkAct", 6832, "insert-link", "link", QKeySequence(Qt::CTRL | Qt::Key_K), false, [this] {
        bool ok = false;
        // Starts from the address at the caret; accepted with nothing but spaces, the trimmed
        // empty address takes the link away.
        const QString url = QInputDialog::getText(this, MwText(6832), MwText(6834), QLineEdit::Normal,
                                                  richMemo_->currentCharFormat().anchorHref(), &ok);
        if (ok) richtext::ApplyLink(richMemo_, url.trimmed(), palette().link());
    });
    // The buttons show the format at the caret.
    const auto follow = [=, this] {
        const QTextCharFormat f = richMemo_->currentCharFormat();
        // Bold counts from DemiBold up, so a semibold weight shows as bold too.
        bold->setChecked(f.fontWeight() >= QFont::DemiBold);
        italic->setChecked(f.fontItalic());
        underline->setChecked(f.fontUnderline());
        const Qt::Alignment a = richMemo_->alignment() & Qt::AlignHorizontal_Mask;
        for (QAction* act : aligns->actions())
            act->setChecked(Qt::Alignment(act->data().toInt()) == a ||
                            (act->data().toInt() == Qt::AlignLeft && (a == Qt::AlignLeading || a == 0)));
        const QTextList* list = richMemo_->textCursor().currentList();
        // Outside a list the style is 0, which matches neither list style, so both buttons go
        // unchecked.
        const int style = list ? list->format().style() : 0;
        bullets->setChecked(style == QTextListFormat::ListDisc);
        numbering->setChecked(style == QTextListFormat::ListDecimal);
    };
    connect(richMemo_, &QTextEdit::currentCharFormatChanged, this, follow);
    connect(richMemo_, &QTextEdit::cursorPositionChanged, this, follow);
    // Called last, once every action is on the tool bar.
    richtext::KeepFocusInEditor(toolBar_, richMemo_);
}

bool SnippetFrame::Accepts(const DataNode* Data) const
{
    return Data && Data->DataType() == NodeType::TEData;
}

QWidget* SnippetFrame::DescriptionField() const { return descEdit_; }

Snippet* SnippetFrame::snippet() const { return static_cast<Snippet*>(CurData()); }

void SnippetFrame::Translate()
{
    descLabel_->setText(MwText(40));
    abbrevLabel_->setText(MwText(42));
    // Caption numbers 6589 to 6591 label the three case items in index order.
    for (int i = 0; i < 3; ++i) caseCombo_->setItemText(i, MwText(6589 + i));
    plainAct_->setText(MwText(6592));
    rtfAct_->setText(MwText(6593));
    // Only actions with a Tag, the tool bar's commands, are relabelled from it.
    for (QAction* a : toolBar_->actions())
        if (a->property("Tag").isValid()) a->setText(MwText(a->property("Tag").toInt()));
    // Without a current node the label keeps its text; unsupported content gets its own caption,
    // otherwise the caption follows the view mode.
    if (CurData()) contentLbl_->setText(supported_ ? MwText(viewMode_ == 0 ? 151 : 152) : MwText(6583));
}

void SnippetFrame::loadDescription() { setText(descEdit_, CurData()->Description()); }

void SnippetFrame::loadFields()
{
    Snippet* s = snippet();
    if (Loads(fAutotext)) setText(abbrevEdit_, s->Autotext());
    // Automatic case wins and gives 2, then case-sensitive gives 0, else 1; storeFields maps the
    // index back the same way.
    if (Loads(fCase)) caseCombo_->setCurrentIndex(s->AutoCase() ? 2 : s->CaseSensitive() ? 0 : 1);
    if (!Following())
        wasNew_ = s->Description() == MwText(1001) && (s->PlainText().isEmpty() || s->PlainText() == s->Description());
    // Following the node, the text is shown again only when it changed.
    const Content now{s->PlainText(), s->RichText(), s->ViewMode(), s->Supported()};
    // While following, text the user changed is never replaced, and unchanged text is loaded again
    // only when the stored content differs from what was shown.
    if (!Following() || (!contentChanged_ && now != shown_)) showContent();
    const bool enabled = s->CheckCanChange(false, false);
    // Fields, editors, tool bar commands and mode switches all follow the one answer of
    // CheckCanChange.
    for (QWidget* w : {static_cast<QWidget*>(descEdit_), static_cast<QWidget*>(abbrevEdit_),
                       static_cast<QWidget*>(caseCombo_)})
        w->setEnabled(enabled);
    memo_->setReadOnly(!enabled);
    richMemo_->setReadOnly(!enabled);
    for (QAction* a : toolBar_->actions()) a->setEnabled(enabled);
    plainAct_->setEnabled(enabled);
    rtfAct_->setEnabled(enabled);
}

void SnippetFrame::showContent()
{
    Snippet* s = snippet();
    // Modes other than plain and formatted ("derived") follow the content.
    viewMode_ = s->ViewMode();
    // Any other mode becomes formatted when there is formatted text, else plain: mode 2 with RTF
    // shows as 1, and without it as 0.
    if (viewMode_ != 0 && viewMode_ != 1) viewMode_ = s->RichText().isEmpty() ? 0 : 1;
    supported_ = s->Supported();
    plainAct_->setVisible(supported_ && viewMode_ == 1);
    rtfAct_->setVisible(supported_ && viewMode_ == 0);
    // Content the page does not support hides both editors and both switches.
    viewControl_->setVisible(supported_);
    viewControl_->setCurrentIndex(viewMode_);
    // Raised while the text is set, so the editors' textChanged is not taken for an edit.
    skipTextChange_ = true;
    if (viewMode_ == 0) {
        // The editor holds "\n" line ends; withLineEnds brings back "\r\n" when the text is
        // stored.
        memo_->setPlainText(QString(s->PlainText()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        memo_->moveCursor(QTextCursor::Start);
    } else {
        // A new document for each showing, owned by richMemo_, using the editor's font as default
        // so that unformatted text looks like the editor's own.
        auto* doc = new QTextDocument(richMemo_);
        doc->setDefaultFont(richMemo_->font());
        // Undo is off while loading, so the load itself cannot be undone; empty or unreadable RTF
        // falls back to the plain text.
        doc->setUndoRedoEnabled(false);
        if (s->RichText().isEmpty() || !RtfToDocument(s->RichText(), *doc))
            doc->setPlainText(QString(s->PlainText()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        doc->setUndoRedoEnabled(true);
        // The editor deletes its own first document itself; the ones made
        // here are deleted here.
        QPointer<QTextDocument> old = richMemo_->document();
        richMemo_->setDocument(doc);
        // Only a document this page made is deleted, never the new one; the QPointer tells whether
        // the old one still exists.
        if (old && old != doc && old->parent() == richMemo_) delete old.data();
    }
    skipTextChange_ = false;
    // Cleared after loading, and shown_ records what was loaded, for the comparison in loadFields.
    contentChanged_ = false;
    shown_ = {s->PlainText(), s->RichText(), s->ViewMode(), s->Supported()};
    // Updates the content label for the mode just shown.
    Translate();
}

void SnippetFrame::storeContent()
{
    Snippet* s = snippet();
    // Nothing is stored for unsupported content or when the content has not been edited since it
    // was shown.
    if (!supported_ || !contentChanged_) return;
    if (viewMode_ == 0) {
        // Whenever the text differs; a formatted copy would no longer match
        // it, so it goes.
        const QString text = withLineEnds(memo_->toPlainText(), s->PlainText());
        // Text that is the same again, for example after typing and undoing, is not written.
        if (text != s->PlainText()) s->SetData(text, QString());
    } else {
        const QTextDocument& doc = *richMemo_->document();
        // Formatted content is always written as a pair, plain text and RTF, from the same
        // document.
        s->SetData(withLineEnds(DocumentPlainText(doc), s->PlainText()), DocumentToRtf(doc));
    }
    contentChanged_ = false;
}

void SnippetFrame::storeFields()
{
    Snippet* s = snippet();
    // Content first, then the other fields one by one, each only if it was edited.
    storeContent();
    if (DescriptionTyped()) s->SetDescription(descEdit_->text());
    if (Edited(fAutotext)) s->SetAutotext(abbrevEdit_->text());
    if (Edited(fCase)) {
        s->SetCaseSensitive(caseCombo_->currentIndex() == 0);
        // The two flags come from the one combo: index 0 is case-sensitive, index 2 is automatic
        // case.
        s->SetAutoCase(caseCombo_->currentIndex() == 2);
    }
    // Once stored, the snippet no longer counts as new, so the description stops filling the
    // content.
    wasNew_ = false;
}

void SnippetFrame::descChanged(const QString& text)
{
    // Only a new snippet without formatted text, shown as plain text, takes its description as
    // content.
    if (!CurData() || !wasNew_ || !snippet()->RichText().isEmpty() || viewMode_ != 0) return;
    // Raised around the change so it does not end the new state through the edit handler, while
    // contentChanged_ is set directly so storeContent writes the text.
    skipTextChange_ = true;
    memo_->setPlainText(text);
    skipTextChange_ = false;
    contentChanged_ = true;
}

void SnippetFrame::toPlain()
{
    Snippet* s = snippet();
    if (!s || viewMode_ != 1) return;
    // The formatted text is dropped and the document's plain text stored at once, without waiting
    // for storeFields.
    s->SetData(withLineEnds(DocumentPlainText(*richMemo_->document()), s->PlainText()), QString());
    s->SetViewMode(0);
    // Shows the snippet again in plain mode, which also swaps which switch is visible.
    showContent();
    memo_->setFocus();
}

void SnippetFrame::toRich()
{
    Snippet* s = snippet();
    if (!s || viewMode_ != 0) return;
    // The plain text becomes the formatted text as it stands.
    const QString text = withLineEnds(memo_->toPlainText(), s->PlainText());
    QTextDocument doc;
    doc.setPlainText(memo_->toPlainText());
    // The RTF is made from an unformatted document, so the formatted view starts with the same
    // text and no formatting.
    s->SetData(text, DocumentToRtf(doc));
    s->SetViewMode(1);
    // Loads the new RTF into the formatted editor and swaps the switches.
    showContent();
    richMemo_->setFocus();
}
