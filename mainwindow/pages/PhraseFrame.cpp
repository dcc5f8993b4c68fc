#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/export/DocPhrase.h"
#include "mainwindow/pages/RichTextFormat.h"

#include "mainwindow/files/DialogFolder.h"
#include "components/Balloons.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/StringParsing.h"
#include "foundation/RtfDocument.h"
#include "components/DPIAwareIcons.h"
#include "macrodialogs/MacroInsertMenu.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "mainwindow/pages/ParagraphDialog.h"
#include "mainwindow/pages/TableDialog.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "ui_PhraseFrame.h"

#include "components/MacroCommandEditor.h"
#include "components/WebLinks.h"
#include "engine/macro/MacroMenu.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTimer>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <memory>

namespace {
// Pictures larger than this are refused rather than kept in a phrase.
constexpr qint64 kMaxPictureFile = 32 * 1024 * 1024;

} // namespace

PhraseFrame::PhraseFrame(QWidget* parent) : DataPage(parent), ui_(std::make_unique<Ui::PhraseFrame>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("PhraseFrame"));
    ui_->ShortEdit->SetHotkeyTag(78);
    // The hotkey row keeps its height; the text field takes what is left.
    ui_->ShortEdit->setMinimumHeight(qMax(ui_->ShortEdit->sizeHint().height(), AutoEdit()->sizeHint().height()));
    createToolBar();
    connect(ui_->DescEdit, &QLineEdit::textEdited, this, [this](const QString& text) { descriptionEdited(text); });
    connect(ui_->Options, &ExecOptionsBlock::edited, this, [this] { userChanged(fOptions); });
    connect(ui_->Options, &ExecOptionsBlock::detailsChanged, this, &PhraseFrame::UpdateControls);
    forwardOptionChanges(ui_->Options);
    connect(ui_->ShortEdit, &VisualHotkeyEdit::changed, this, [this] { userChanged(fHotkey); });
    charCountTimer_ = new QTimer(this);
    charCountTimer_->setObjectName(QStringLiteral("CharCountUpdateTimer"));
    charCountTimer_->setSingleShot(true);
    charCountTimer_->setInterval(1000);
    connect(charCountTimer_, &QTimer::timeout, this, &PhraseFrame::UpdateCharCount);
    ui_->ContentLbl->installEventFilter(this);
    ui_->ContentLbl->setCursor(Qt::PointingHandCursor);
    connect(ui_->RichMemo, &QTextEdit::textChanged, this, [this] {
        charCountTimer_->start();
        if (skipCheck_ || !CurData()) return;
        wasNew_ = false;
        textChanged_ = true;
        userChanged(fText);
    });
    connect(ui_->RichMemo, &QTextEdit::currentCharFormatChanged, this, [this] { updateFormatActions(); });
    connect(ui_->RichMemo, &QTextEdit::cursorPositionChanged, this, [this] { updateFormatActions(); });
    connect(ui_->RichMemo, &RichTextEdit::linkActivated, this, &PhraseFrame::openLink);
    for (QWidget* w : {static_cast<QWidget*>(ui_->DescEdit), static_cast<QWidget*>(ui_->ShortEdit),
                       static_cast<QWidget*>(AutoEdit()), static_cast<QWidget*>(ui_->RichMemo)})
        w->installEventFilter(this);
}

PhraseFrame::~PhraseFrame() = default;

void PhraseFrame::createToolBar()
{
    toolBar_ = new QToolBar(ui_->RTFPanel);
    toolBar_->setObjectName(QStringLiteral("RTFToolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    ui_->RTFPanelLayout->addWidget(toolBar_);
    // Each command: object name, caption number, theme icon, shortcut; the
    // shortcuts work while the editor has the focus.
    auto add = [this](const char* name, int textId, const char* icon, QKeySequence key, bool checkable,
                      auto slot) {
        // The drawn icon's kind: the theme name's last word ("format-text-bold" -> "bold").
        QString kind = QString::fromLatin1(icon).section(u'-', -1);
        if (kind == u"fill") kind = QStringLiteral("justify");
        else if (kind == u"unordered") kind = QStringLiteral("bullets");
        else if (kind == u"ordered") kind = QStringLiteral("numbers");
        else if (kind == u"image") kind = QStringLiteral("picture");
        auto* a = new QAction(richtext::FormatIcon(icon, kind, palette()), MwText(textId), this);
        a->setObjectName(QLatin1String(name));
        a->setProperty("Tag", textId);
        a->setCheckable(checkable);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        toolBar_->addAction(a);
        ui_->RichMemo->addAction(a);
        return a;
    };
    add("FontAct", 6820, "preferences-desktop-font", QKeySequence(Qt::CTRL | Qt::Key_D), false, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, ui_->RichMemo->currentFont(), this);
        if (ok) ApplyFont(f);
    });
    toolBar_->addSeparator();
    add("BoldAct", 6821, "format-text-bold", QKeySequence::Bold, true, [this](bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        mergeFormat(f);
    });
    add("ItalicAct", 6822, "format-text-italic", QKeySequence::Italic, true, [this](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        mergeFormat(f);
    });
    add("UnderlineAct", 6823, "format-text-underline", QKeySequence::Underline, true, [this](bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        mergeFormat(f);
    });
    add("StrikeAct", 6861, "format-text-strikethrough", QKeySequence(), true, [this](bool on) {
        QTextCharFormat f;
        f.setFontStrikeOut(on);
        mergeFormat(f);
    });
    add("ColorAct", 6830, "format-text-color", QKeySequence(), false, [this] {
        const QColor c = QColorDialog::getColor(ui_->RichMemo->textColor(), this);
        if (c.isValid()) ApplyColor(c);
    });
    toolBar_->addSeparator();
    alignGroup_ = new QActionGroup(this);
    struct Align {
        const char* name;
        int textId;
        const char* icon;
        Qt::Key key;
        Qt::Alignment align;
    };
    for (const Align& al : {Align{"AlignLeftAct", 6824, "format-justify-left", Qt::Key_L, Qt::AlignLeft},
                            Align{"AlignCenterAct", 6825, "format-justify-center", Qt::Key_E, Qt::AlignHCenter},
                            Align{"AlignRightAct", 6826, "format-justify-right", Qt::Key_R, Qt::AlignRight},
                            Align{"AlignJustifyAct", 6827, "format-justify-fill", Qt::Key_J, Qt::AlignJustify}}) {
        const Qt::Alignment align = al.align;
        QAction* a = add(al.name, al.textId, al.icon, QKeySequence(Qt::CTRL | al.key), true, [this, align] {
            ui_->RichMemo->setAlignment(align);
        });
        a->setData(int(align));
        alignGroup_->addAction(a);
    }
    toolBar_->addSeparator();
    add("ParagraphAct", 6862, "format-indent-more", QKeySequence(), false, [this] {
        ParagraphDialog dlg(this);
        dlg.SetFormat(ui_->RichMemo->textCursor().blockFormat());
        if (dlg.exec() == QDialog::Accepted) ApplyParagraph(dlg.Format());
    });
    add("BulletsAct", 6828, "format-list-unordered", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_8), true,
        [this] { toggleList(QTextListFormat::ListDisc); });
    add("NumberingAct", 6829, "format-list-ordered", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_7), true,
        [this] { toggleList(QTextListFormat::ListDecimal); });
    toolBar_->addSeparator();
    add("PictureAct", 6831, "insert-image", QKeySequence(), false, [this] {
        const QString path = QFileDialog::getOpenFileName(this, MwText(6831), FileDialogFolder(), MwText(6835));
        if (!path.isEmpty()) InsertPicture(path);
    });
    add("HLineAct", 6863, "insert-horizontal-rule", QKeySequence(), false, [this] { InsertHorizontalLine(); });
    add("TableAct", 6864, "insert-table", QKeySequence(), false, [this] {
        TableDialog dlg(this);
        if (dlg.exec() == QDialog::Accepted) InsertTable(dlg.Rows(), dlg.Columns(), dlg.Borders());
    });
    add("LinkAct", 6832, "insert-link", QKeySequence(Qt::CTRL | Qt::Key_K), false, [this] {
        bool ok = false;
        const QString url = QInputDialog::getText(this, MwText(6832), MwText(6834), QLineEdit::Normal,
                                                  ui_->RichMemo->currentCharFormat().anchorHref(), &ok);
        if (ok) ApplyLink(url.trimmed());
    });
    toolBar_->addSeparator();
    // The macro insert menu at the caret (every command of the page,
    // grouped), built again each time it opens so that it sees the
    // installed dialogs. It is an action with a menu, so the tool bar's
    // overflow offers it too when the page is narrow.
    auto* macroMenu = macrodialogs::MacroInsertMenu::ForPhraseEditor(MwText, ui_->RichMemo);
    connect(macroMenu, &QMenu::aboutToShow, macroMenu, &macrodialogs::MacroInsertMenu::Refresh);
    connect(macroMenu, &macrodialogs::MacroInsertMenu::commandChosen, this, &PhraseFrame::DoInsertText);
    auto* macroAct = new QAction(ThemedIcon(QString(), QStringLiteral("macro")), MwText(543), this);
    macroAct->setObjectName(QStringLiteral("PageMacroInsertAct"));
    macroAct->setProperty("Tag", 543);
    macroAct->setMenu(macroMenu);
    toolBar_->addAction(macroAct);
    macroButton_ = qobject_cast<QToolButton*>(toolBar_->widgetForAction(macroAct));
    macroButton_->setObjectName(QStringLiteral("MacroButton"));
    // The button opens its action's menu; given the same menu again, the
    // tool button would open a menu of its own action instead.
    macroButton_->setPopupMode(QToolButton::InstantPopup);
    macroButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    macroButton_->setFocusPolicy(Qt::NoFocus);
    richtext::KeepFocusInEditor(toolBar_, ui_->RichMemo);
    for (QAction* a : toolBar_->actions())
        if (!a->isSeparator() && !a->shortcut().isEmpty())
            a->setToolTip(a->text().remove(u'&') + QStringLiteral(" (%1)").arg(a->shortcut().toString(
                                                       QKeySequence::NativeText)));
}

QAction* PhraseFrame::Action(const char* name) const
{
    return findChild<QAction*>(QLatin1String(name));
}

void PhraseFrame::Translate()
{
    for (QAction* a : findChildren<QAction*>())
        if (a->property("Tag").isValid()) a->setText(MwText(a->property("Tag").toInt()));
    macroButton_->setText(MwText(543));
    UpdateControls();
}

bool PhraseFrame::Accepts(const DataNode* Data) const
{
    return Data && Data->DataType() == NodeType::Phrase;
}

QWidget* PhraseFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* PhraseFrame::DescEdit() const { return ui_->DescEdit; }
RichTextEdit* PhraseFrame::RichMemo() const { return ui_->RichMemo; }
VisualHotkeyEdit* PhraseFrame::ShortEdit() const { return ui_->ShortEdit; }
QLineEdit* PhraseFrame::AutoEdit() const { return ui_->Options->AbbrevEdit(); }
ExecOptionsBlock* PhraseFrame::Options() const { return ui_->Options; }

void PhraseFrame::loadDescription()
{
    setText(ui_->DescEdit, CurData()->Description());
}

PhraseFrame::Content PhraseFrame::contentOf(const Phrase* p)
{
    return {p->PlainText(), p->StoredRichText(), p->StoredHTMLText(), p->GraphicStream(), p->HasOLE()};
}

void PhraseFrame::loadFields()
{
    auto* p = static_cast<Phrase*>(CurData());
    if (!Following() || (Loads(fHotkey) && ui_->ShortEdit->Hotkey() != p->Hotkey()))
        ui_->ShortEdit->SetHotkey(p->Hotkey());
    ui_->Options->Load(p, Following());
    if (!Following()) {
        wasNew_ = p->Description() == MwText(1001) && (p->PlainText().isEmpty() || p->PlainText() == p->Description());
        loadContent(p);
    } else if (!textChanged_ && contentOf(p) != shown_) {
        loadContent(p);
    }
    UpdateControls();
}

void PhraseFrame::UpdateControls()
{
    auto* p = static_cast<Phrase*>(CurData());
    if (!p) return;
    // A node of a read-only file or folder: nothing on the page can change it.
    const bool enabled = p->CheckCanChange(false, false);
    ui_->DescEdit->setEnabled(enabled);
    ui_->ShortEdit->setEnabled(enabled);
    // The autotext settings are greyed (with the reason as their tip) while
    // the folder's autotexts and hotkeys are off.
    ContainerNode* folder = p->ParentFolder();
    ExecOptionsInput in;
    in.canChange = enabled;
    in.autotextActive = !folder || folder->AutotextActive();
    in.hotkeysActive = !folder || folder->HotkeysActive();
    in.showTiming = true;
    ui_->Options->UpdateControls(p, in);
    // The hotkey and autotext fields start at the same place.
    const int labels = qMax(ui_->ShortLbl->sizeHint().width(), ui_->Options->AbbrevLabel()->sizeHint().width());
    ui_->ShortLbl->setMinimumWidth(labels);
    ui_->Options->AbbrevLabel()->setMinimumWidth(labels);
    ui_->RichMemo->setReadOnly(contentReadOnly_ || !enabled);
    ui_->RTFPanel->setVisible(!ui_->RichMemo->isReadOnly());
    for (QAction* a : toolBar_->actions()) a->setEnabled(!ui_->RichMemo->isReadOnly());
    updateFormatActions();
}

void PhraseFrame::loadContent(Phrase* p)
{
    shown_ = contentOf(p);
    // HTML, a picture or a document: no view for them here, so the text is
    // shown read-only and the content stays as it is.
    contentReadOnly_ = !p->StoredHTMLText().isEmpty() || !p->GraphicStream().isEmpty() || p->HasOLE();
    wasRich_ = !p->StoredRichText().isEmpty();
    const bool hasDocument = p->HasOLE();
    QString label = MwText(152);
    // A new document each time: reading into it raises no edit events and
    // leaves no undo steps of the previous phrase.
    auto* doc = new QTextDocument(ui_->RichMemo);
    doc->setDefaultFont(ui_->RichMemo->font());
    doc->setUndoRedoEnabled(false);
    if (wasRich_) {
        QString error;
        int skipped = 0;
        if (!RtfToDocument(p->StoredRichText(), *doc, &error, &skipped)) {
            // Damaged or not RTF at all: the plain text, read-only, and the
            // stored formatted text kept.
            doc->setPlainText(p->PlainText());
            contentReadOnly_ = true;
            label += QLatin1Char(' ') + MwText(6837).replace(QLatin1String("%s"), error);
        } else if (skipped > 0) {
            // Pictures or objects the editor cannot show: storing would drop them.
            contentReadOnly_ = true;
            label += QLatin1Char(' ') + MwText(6838);
        }
    } else if (hasDocument) {
        // Read beside the event loop (within the file commands' bounds, the
        // program answering): nothing of the phrase is looked at after it.
        const QString plain = p->PlainText();
        if (std::unique_ptr<QTextDocument> read = docphrase::ReadDocumentBeside(p->OLEStream())) {
            read->setParent(ui_->RichMemo);
            read->setDefaultFont(ui_->RichMemo->font());
            delete doc;
            doc = read.release();
        } else {
            doc->setPlainText(plain);
        }
    } else {
        doc->setPlainText(p->PlainText());
    }
    // A picture phrase: its picture is what the user sees (read-only, the
    // stored picture stays as it is).
    QImage picture;
    if (!wasRich_ && !hasDocument && p->PlainText().isEmpty() && p->GetGraphic(picture)) {
        const QUrl name(QStringLiteral("phrasepicture:shown"));
        doc->addResource(QTextDocument::ImageResource, name, picture);
        QTextCursor(doc).insertImage(name.toString());
    }
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    QPointer<QTextDocument> old = ui_->RichMemo->document();
    ui_->RichMemo->ShowDocument(doc);
    if (old && old != doc && old->parent() == ui_->RichMemo) delete old.data();
    contentNote_ = label.mid(MwText(152).size());
    UpdateCharCount();
    textChanged_ = false;
}

void PhraseFrame::storeFields()
{
    auto* p = static_cast<Phrase*>(CurData());
    wasNew_ = false;
    // The store's setters check write access and skip values that did not change.
    if (DescriptionTyped()) p->SetDescription(ui_->DescEdit->text());
    if (Edited(fHotkey)) p->SetHotkey(ui_->ShortEdit->Hotkey());
    if (Edited(fOptions)) ui_->Options->Store(p);
    if (textChanged_ && !contentReadOnly_) {
        const QTextDocument& doc = *ui_->RichMemo->document();
        // Formatted stays formatted; plain becomes formatted only when the
        // user added formatting.
        const QString rich = wasRich_ || DocumentHasFormatting(doc) ? DocumentToRtf(doc) : QString();
        p->SetData(DocumentPlainText(doc), rich, QString(), nullptr, nullptr, QString(), QString(), QString());
        wasRich_ = !rich.isEmpty();
        shown_ = contentOf(p);
    }
    textChanged_ = false;
}

void PhraseFrame::mergeFormat(const QTextCharFormat& f)
{
    richtext::MergeFormat(ui_->RichMemo, f);
}

void PhraseFrame::ApplyFont(const QFont& font)
{
    mergeFormat(richtext::FontFormat(font));
}

void PhraseFrame::ApplyColor(const QColor& color)
{
    QTextCharFormat f;
    f.setForeground(color);
    mergeFormat(f);
}

void PhraseFrame::ApplyLink(const QString& url)
{
    richtext::ApplyLink(ui_->RichMemo, url, palette().link());
}

bool PhraseFrame::InsertPicture(const QString& path, bool tellUser)
{
    RichTextEdit* m = ui_->RichMemo;
    if (m->isReadOnly()) return false;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPictureFile) bytes = file.readAll();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (bytes.isEmpty() || !size.isValid() || !reader.canRead()) {
        if (tellUser)
            QMessageBox::warning(this, MwText(6831), MwText(6836).replace(QLatin1String("%s"), path));
        return false;
    }
    const QString name = QStringLiteral("rtfpict:added%1").arg(++pictureCount_);
    m->document()->addResource(QTextDocument::ImageResource, QUrl(name), bytes);
    QTextImageFormat f;
    f.setName(name);
    m->textCursor().insertImage(f);
    return true;
}

void PhraseFrame::toggleList(int style)
{
    richtext::ToggleList(ui_->RichMemo, style);
    updateFormatActions();
}

void PhraseFrame::updateFormatActions()
{
    const QTextCharFormat f = ui_->RichMemo->currentCharFormat();
    Action("BoldAct")->setChecked(f.fontWeight() >= QFont::DemiBold);
    Action("ItalicAct")->setChecked(f.fontItalic());
    Action("UnderlineAct")->setChecked(f.fontUnderline());
    Action("StrikeAct")->setChecked(f.fontStrikeOut());
    const Qt::Alignment a = ui_->RichMemo->alignment() & Qt::AlignHorizontal_Mask;
    for (QAction* act : alignGroup_->actions())
        act->setChecked(Qt::Alignment(act->data().toInt()) == a
                        || (act->data().toInt() == Qt::AlignLeft && (a == Qt::AlignLeading || a == 0)));
    QTextList* list = ui_->RichMemo->textCursor().currentList();
    const int style = list ? list->format().style() : 0;
    Action("BulletsAct")->setChecked(style == QTextListFormat::ListDisc);
    Action("NumberingAct")->setChecked(style == QTextListFormat::ListDecimal);
}

void PhraseFrame::openLink(const QUrl& url)
{
    OpenWebLink(url);
}

void PhraseFrame::DoInsertText(const QString& S)
{
    ui_->RichMemo->InsertAtCaret(S);
}

void PhraseFrame::DoInsertMacro(int Index)
{
    QString text;
    if (macro::MacroDialogFor(Index).dialogClass.isEmpty()) {
        text = macro::ComposeMacroCommand(Index, std::nullopt);
    } else if (IMacroCommandEditor* editor = MacroCommandEditor()) {
        text = editor->NewCommand(this, Index).value_or(QString());
    }
    DoInsertText(text);
}

void PhraseFrame::InsertHorizontalLine()
{
    if (ui_->RichMemo->isReadOnly()) return;
    QTextCursor c = ui_->RichMemo->textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    QTextBlockFormat rule;
    rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    // The line is an empty paragraph of its own; the text after the caret
    // goes on below it.
    if (c.block().length() > 1) c.insertBlock(rule, QTextCharFormat());
    else c.setBlockFormat(rule);
    c.insertBlock(QTextBlockFormat(), c.charFormat());
    c.endEditBlock();
    ui_->RichMemo->setTextCursor(c);
}

void PhraseFrame::InsertTable(int rows, int columns, bool borders)
{
    if (ui_->RichMemo->isReadOnly() || rows < 1 || columns < 1) return;
    QTextCursor c = ui_->RichMemo->textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    QTextTableFormat f;
    f.setBorder(borders ? 1 : 0);
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorderBrush(QColor(Qt::black));
    f.setBorderCollapse(true);
    f.setCellSpacing(0);
    f.setCellPadding(4);
    f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    rows = qMin(rows, 500);
    columns = qMin(columns, 63);
    // Equal columns: a table whose columns follow their content jumps as one types.
    f.setColumnWidthConstraints(QList<QTextLength>(columns, QTextLength(QTextLength::PercentageLength, 100.0 / columns)));
    // An empty list item at the caret would keep its marker beside the table.
    if (c.block().length() <= 1) {
        if (QTextList* list = c.currentList()) list->remove(c.block());
        c.setBlockFormat(QTextBlockFormat());
    }
    QTextTable* table = c.insertTable(rows, columns, f);
    // The cells start as plain paragraphs, whatever list or indent the
    // caret's paragraph had.
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < columns; ++col) {
            QTextCursor cell = table->cellAt(r, col).firstCursorPosition();
            if (QTextList* list = cell.currentList()) list->remove(cell.block());
            cell.setBlockFormat(QTextBlockFormat());
        }
    c.endEditBlock();
    ui_->RichMemo->setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    ui_->RichMemo->setFocus();
}

void PhraseFrame::ApplyParagraph(const QTextBlockFormat& Format)
{
    richtext::MergeParagraph(ui_->RichMemo, Format);
    updateFormatActions();
}

void PhraseFrame::NewPhraseWizStep(int Step)
{
    const auto next = [this](BubbleWizForm*, int step) { NewPhraseWizStep(step); };
    if (Step == 0) {
        // A new phrase's default name is there to be typed over.
        if (wasNew_) ui_->DescEdit->selectAll();
        ShowWizardBubble(ui_->DescEdit, ui_->DescEdit, MwText(2810), 0, 1, next);
    } else if (Step == 1) {
        // Inside the text field, near its lower left corner.
        const QRect r = ui_->RichMemo->rect();
        const QPoint at = ui_->RichMemo->mapToGlobal(QPoint(r.left() + 25, r.bottom() - 25));
        ShowWizardBubbleAt(QRect(at, QSize(1, 1)), ui_->RichMemo, MwText(2811), BalloonPlacement{}, false, 1, 1,
                           next);
    }
}

QLabel* PhraseFrame::ContentLbl() const { return ui_->ContentLbl; }

void PhraseFrame::UpdateCharCount()
{
    charCountTimer_->stop();
    const QString text = ui_->RichMemo->toPlainText();
    const int count = countMode_ == 1 ? int(text.size()) : CountNonBlanks(text);
    QString label = MwText(152);
    if (countMode_ != 0 && count != 0) {
        const int words = CountWords(text, QStringLiteral(" \t\r\n"));
        label += QLatin1Char(' ') + MwText(2994 + countMode_).arg(words).arg(count);
    }
    ui_->ContentLbl->setText(label + contentNote_);
}

bool PhraseFrame::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui_->DescEdit && e->type() == QEvent::FocusIn) {
        // The description never selects itself on entering (a line edit
        // would on Tab or its label's shortcut): a key typed there adds to
        // the name instead of replacing it. Where the whole name is meant
        // to be replaced (a new phrase, the window's "focus the
        // description"), the selection is made on purpose.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (wasNew_) {
            // A new phrase's default name: whichever way the field is
            // entered (also when its window comes back to the front), the
            // first key replaces it. Keys already typed before the
            // selection is made (a fast typist right after Ctrl+N) are the
            // new name: it is left as they made it.
            QTimer::singleShot(0, ui_->DescEdit, [this, name = ui_->DescEdit->text()] {
                if (wasNew_ && ui_->DescEdit->hasFocus() && ui_->DescEdit->text() == name)
                    ui_->DescEdit->selectAll();
            });
        } else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
            QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(ui_->DescEdit, &plain);
            return true;
        }
    }
    if (o == ui_->DescEdit && e->type() == QEvent::FocusOut) wasNew_ = false;
    if (o == ui_->ContentLbl) {
        if (e->type() == QEvent::MouseButtonRelease) {
            countMode_ = (countMode_ + 1) % 3;
            UpdateCharCount();
            return true;
        }
        return DataPage::eventFilter(o, e);
    }
    if (e->type() == QEvent::FocusIn) Q_EMIT CtrlEnter();
    else if (e->type() == QEvent::FocusOut) Q_EMIT CtrlExit();
    return DataPage::eventFilter(o, e);
}
