// The phrase page's formatted editor: what it shows of a phrase, what it
// writes back (and when), the formatting commands, pictures and links, and
// the macro insert menu with a scripted set of macro dialogs.
#include "components/Balloons.h"
#include "components/BubbleForms.h"
#include "components/StandardDialogs.h"
#include "foundation/Translator.h"
#include "components/TextPaste.h"
#include "components/VisualHotkeyEdit.h"
#include "components/HelpButton.h"
#include "components/MacroCommandEditor.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/Macros.h"
#include "macrodialogs/MacroCommandDialogs.h"
#include "mainwindow/pages/MacroInsertCommands.h"
#include "foundation/RtfDocument.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ParagraphDialog.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/components/UiEvents.h"
#include "tests/store/model_fakes.h"
#include "tests/support/FormattedOffers.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PasteRoads.h"
#include "tests/support/TempDir.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QTimer>
#include <QToolButton>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QWidgetAction>
#include "tests/support/TextDocumentProbe.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>


namespace {

using testsupport::formatAt;

// The phrase's stored RTF read back into a document.
std::unique_ptr<QTextDocument> storedDocument(Phrase* p)
{
    auto doc = std::make_unique<QTextDocument>();
    EXPECT_TRUE(RtfToDocument(p->StoredRichText(), *doc)) << qPrintable(p->StoredRichText());
    return doc;
}

// Macro dialogs that answer what the test scripted and record what they were asked.
struct ScriptedDialogs : IMacroCommandEditor {
    std::optional<QString> answer;
    QList<int> newAsked;
    QStringList editAsked;
    std::optional<QString> NewCommand(QWidget*, int index) override
    {
        newAsked << index;
        return answer;
    }
    std::optional<QString> EditCommand(QWidget*, const QString& text) override
    {
        editAsked << text;
        return answer;
    }
    bool CanEdit(const QString& text) const override { return text.startsWith(QLatin1String("{#rnd")); }
};

class PhrasePage : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    PhraseFile* file = nullptr;
    Phrase *plain = nullptr, *rich = nullptr, *other = nullptr;
    QString richRtf;
    std::unique_ptr<PhraseFrame> page = std::make_unique<PhraseFrame>();

    void SetUp() override
    {
        main->PhraseFolder = tmp.path();
        file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
        plain = phrase("plain", QStringLiteral("Grüße Ωmega"), QString());
        QTextDocument d;
        QTextCursor c(&d);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        c.insertText(QStringLiteral("bold"), bold);
        c.insertText(QStringLiteral(" 日本語"), QTextCharFormat());
        richRtf = DocumentToRtf(d);
        rich = phrase("rich", QStringLiteral("bold 日本語"), richRtf);
        other = phrase("other", QStringLiteral("x"), QString());
        file->SetModified(false);
        page->resize(600, 400);
        page->show();
    }
    void TearDown() override
    {
        SetMacroCommandEditor(nullptr);
        page.reset();
        file->SetModified(false);
        main.reset();
    }
    Phrase* phrase(const char* desc, const QString& text, const QString& rtf)
    {
        auto* p = static_cast<Phrase*>(file->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
        p->SetData(text, rtf, QString(), nullptr, nullptr, QString(), QString(), QString());
        return p;
    }
    // Shows p, as the selection does: what the page held is stored first.
    void show(Phrase* p)
    {
        page->SaveData();
        page->LoadData(p);
    }
    RichTextEdit* memo() const { return page->RichMemo(); }
    void selectAll() { memo()->selectAll(); }
    void caretTo(int pos)
    {
        QTextCursor c = memo()->textCursor();
        c.setPosition(pos);
        memo()->setTextCursor(c);
    }
    // The context menu at a document position, as a right click there opens it.
    std::unique_ptr<QMenu> contextMenuAt(int pos)
    {
        QTextCursor c(memo()->document());
        c.setPosition(pos);
        return std::unique_ptr<QMenu>(memo()->BuildContextMenu(memo()->cursorRect(c).center()));
    }
    static QAction* findAction(QMenu* menu, const QString& data)
    {
        for (QAction* a : menu->actions()) {
            if (a->data().toString() == data) return a;
            if (a->menu())
                if (QAction* found = findAction(a->menu(), data)) return found;
        }
        return nullptr;
    }
};

TEST_F(PhrasePage, FormattedPhraseIsShownFormattedAndRewrittenOnlyAfterAnEdit)
{
    show(rich);
    EXPECT_FALSE(page->ContentReadOnly());
    EXPECT_TRUE(page->ToolBar()->isVisibleTo(page.get()));
    EXPECT_EQ(formatAt(*memo()->document(), "bold").fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(*memo()->document(), "日本語").fontWeight(), QFont::Normal);
    show(other);
    show(rich);
    show(plain);
    EXPECT_EQ(rich->StoredRichText(), richRtf);
    EXPECT_FALSE(file->Modified());

    show(rich);
    memo()->moveCursor(QTextCursor::End);
    uievents::type(memo(), QStringLiteral(" más"));
    show(other);
    EXPECT_TRUE(file->Modified());
    EXPECT_EQ(rich->PlainText(), QStringLiteral("bold 日本語 más"));
    ASSERT_TRUE(IsRtfText(rich->StoredRichText()));
    auto back = storedDocument(rich);
    EXPECT_EQ(DocumentPlainText(*back), QStringLiteral("bold 日本語 más"));
    EXPECT_EQ(formatAt(*back, "bold").fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(*back, "más").fontWeight(), QFont::Normal);
}

TEST_F(PhrasePage, PlainPhraseStaysPlainUntilTheUserAddsFormatting)
{
    show(plain);
    memo()->moveCursor(QTextCursor::End);
    uievents::type(memo(), QStringLiteral(" ✓"));
    show(other);
    EXPECT_EQ(plain->PlainText(), QStringLiteral("Grüße Ωmega ✓"));
    EXPECT_TRUE(plain->StoredRichText().isEmpty());

    // Bold on and off again leaves nothing to keep.
    show(plain);
    selectAll();
    page->Action("BoldAct")->trigger();
    page->Action("BoldAct")->trigger();
    show(other);
    EXPECT_TRUE(plain->StoredRichText().isEmpty());

    show(plain);
    caretTo(2); // inside "Grüße": the word takes the format
    page->Action("ItalicAct")->trigger();
    EXPECT_TRUE(page->Action("ItalicAct")->isChecked());
    show(other);
    EXPECT_EQ(plain->PlainText(), QStringLiteral("Grüße Ωmega ✓"));
    ASSERT_FALSE(plain->StoredRichText().isEmpty());
    auto back = storedDocument(plain);
    EXPECT_TRUE(formatAt(*back, "Grüße").fontItalic());
    EXPECT_FALSE(formatAt(*back, "Ωmega").fontItalic());
}

TEST_F(PhrasePage, FormattingCommandsAndTheirShortcuts)
{
    struct Case {
        const char* action;
        QKeySequence key;
        std::function<bool(const QTextDocument&)> applied;
    } cases[] = {
        {"BoldAct", QKeySequence::Bold, [](const QTextDocument& d) { return formatAt(d, "x").fontWeight() == QFont::Bold; }},
        {"ItalicAct", QKeySequence::Italic, [](const QTextDocument& d) { return formatAt(d, "x").fontItalic(); }},
        {"UnderlineAct", QKeySequence::Underline, [](const QTextDocument& d) { return formatAt(d, "x").fontUnderline(); }},
        {"StrikeAct", QKeySequence(), [](const QTextDocument& d) { return formatAt(d, "x").fontStrikeOut(); }},
        {"AlignCenterAct", QKeySequence(Qt::CTRL | Qt::Key_E),
         [](const QTextDocument& d) { return d.begin().blockFormat().alignment() == Qt::AlignHCenter; }},
        {"AlignRightAct", QKeySequence(Qt::CTRL | Qt::Key_R),
         [](const QTextDocument& d) { return d.begin().blockFormat().alignment() == Qt::AlignRight; }},
        {"AlignJustifyAct", QKeySequence(Qt::CTRL | Qt::Key_J),
         [](const QTextDocument& d) { return d.begin().blockFormat().alignment() == Qt::AlignJustify; }},
        {"BulletsAct", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_8),
         [](const QTextDocument& d) {
             return d.begin().textList() && d.begin().textList()->format().style() == QTextListFormat::ListDisc;
         }},
        {"NumberingAct", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_7),
         [](const QTextDocument& d) {
             return d.begin().textList() && d.begin().textList()->format().style() == QTextListFormat::ListDecimal;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        other->SetData(QStringLiteral("x"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        show(other);
        QAction* a = page->Action(c.action);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shortcut(), c.key);
        EXPECT_TRUE(memo()->actions().contains(a)) << "the shortcut works in the editor";
        selectAll();
        a->trigger();
        EXPECT_TRUE(c.applied(*memo()->document()));
        EXPECT_TRUE(a->isChecked());
        show(plain);
        EXPECT_FALSE(other->StoredRichText().isEmpty());
        auto back = storedDocument(other);
        EXPECT_TRUE(c.applied(*back)) << "kept in the stored RTF";
    }
    // The same list command again ends the list.
    show(other);
    selectAll();
    page->Action("NumberingAct")->trigger();
    EXPECT_EQ(memo()->document()->begin().textList(), nullptr);

    // Font and colour as their dialogs hand them over.
    show(plain);
    selectAll();
    page->ApplyFont(QFont(QStringLiteral("DejaVu Serif"), 17));
    page->ApplyColor(QColor(200, 10, 10));
    show(other);
    auto back = storedDocument(plain);
    EXPECT_EQ(formatAt(*back, "Ωmega").fontFamilies().toStringList(), QStringList{"DejaVu Serif"});
    EXPECT_EQ(formatAt(*back, "Ωmega").fontPointSize(), 17);
    EXPECT_EQ(formatAt(*back, "Ωmega").foreground().color(), QColor(200, 10, 10));
}

// A click on a tool bar button leaves the keyboard in the editor: what is
// typed next arrives there, in the format just chosen.
TEST_F(PhrasePage, TypingGoesOnIntoTheEditorAfterAToolBarClick)
{
    // In the window, a part around the page takes the focus on a click.
    page->setFocusPolicy(Qt::ClickFocus);
    page->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return page->isActiveWindow(); }));
    show(plain);
    memo()->setFocus();
    memo()->moveCursor(QTextCursor::End);
    ASSERT_TRUE(testsupport::waitFor([&] { return memo()->hasFocus(); }));
    for (const char* name : {"BoldAct", "BulletsAct"}) {
        SCOPED_TRACE(name);
        QWidget* button = page->ToolBar()->widgetForAction(page->Action(name));
        ASSERT_NE(button, nullptr);
        // A click as the window system delivers it, which moves the focus.
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), memo());
        uievents::type(QApplication::focusWidget(), QStringLiteral("z"));
    }
    EXPECT_TRUE(memo()->toPlainText().endsWith(QStringLiteral("zz"))) << qPrintable(memo()->toPlainText());
    EXPECT_EQ(formatAt(*memo()->document(), "zz").fontWeight(), QFont::Bold);
}

TEST_F(PhrasePage, PicturesAndLinksAreKept)
{
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(tmp.path("pic.png")));
    ASSERT_TRUE(tmp.write("notapicture.png", "hello"));

    show(plain);
    memo()->moveCursor(QTextCursor::End);
    EXPECT_FALSE(page->InsertPicture(tmp.path("notapicture.png"), false));
    EXPECT_FALSE(page->InsertPicture(tmp.path("missing.png"), false));
    EXPECT_TRUE(page->InsertPicture(tmp.path("pic.png"), false));
    uievents::type(memo(), QStringLiteral(" "));
    page->ApplyLink(QStringLiteral("https://example.org/a"));
    memo()->moveCursor(QTextCursor::Start);
    memo()->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    page->ApplyLink(QStringLiteral("mailto:ann@example.org"));
    show(other);

    EXPECT_TRUE(plain->StoredRichText().contains(QLatin1String("\\pngblip")));
    auto back = storedDocument(plain);
    EXPECT_EQ(DocumentPlainText(*back), QStringLiteral("Grüße Ωmega https://example.org/a"));
    EXPECT_EQ(plain->PlainText(), DocumentPlainText(*back));
    EXPECT_EQ(formatAt(*back, "Grüße").anchorHref(), QStringLiteral("mailto:ann@example.org"));
    EXPECT_EQ(formatAt(*back, "https").anchorHref(), QStringLiteral("https://example.org/a"));
    QImage shown;
    for (auto it = back->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            shown = QImage::fromData(back->resource(QTextDocument::ImageResource,
                                                     QUrl(it.fragment().charFormat().toImageFormat().name()))
                                         .toByteArray());
    EXPECT_EQ(shown.size(), QSize(6, 4));
}

TEST_F(PhrasePage, FormattedTextThePageCannotHoldIsShownReadOnlyAndKept)
{
    // A metafile picture: shown without it, so never written back.
    const QString metafile = QStringLiteral("{\\rtf1 ab{\\pict\\wmetafile8 0102}}");
    rich->SetData(QStringLiteral("ab"), metafile, QString(), nullptr, nullptr, QString(), QString(), QString());
    show(rich);
    EXPECT_TRUE(page->ContentReadOnly());
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("ab"));
    show(other);

    const QString damaged = QStringLiteral("{\\rtf1 a") + QString(kRtfMaxGroupDepth + 5, u'{') + QStringLiteral("b");
    rich->SetData(QStringLiteral("ab"), damaged, QString(), nullptr, nullptr, QString(), QString(), QString());
    file->SetModified(false);
    show(rich);
    EXPECT_TRUE(page->ContentReadOnly());
    EXPECT_TRUE(memo()->isReadOnly());
    EXPECT_FALSE(page->ToolBar()->isVisibleTo(page.get()));
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("ab"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("ContentLbl"))->text().contains(QLatin1String("read-only")));
    page->DescEdit()->setText(QStringLiteral("renamed"));
    Q_EMIT page->DescEdit()->textEdited(QStringLiteral("renamed"));
    show(other);
    EXPECT_EQ(rich->Description(), QStringLiteral("renamed"));
    EXPECT_EQ(rich->StoredRichText(), damaged);
    // The next phrase is editable again, with its tool bar.
    EXPECT_FALSE(memo()->isReadOnly());
    EXPECT_TRUE(page->ToolBar()->isVisibleTo(page.get()));
}

// A phrase that is a picture alone shows the picture, read-only; renaming it
// keeps the stored picture as it was.
TEST_F(PhrasePage, APicturePhraseShowsItsPictureAndKeepsIt)
{
    QImage red(12, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    other->SetDataStream(QString(), QString(), QString(), &png, nullptr, QStringLiteral(".png"), QString(), QString());
    show(other);
    EXPECT_TRUE(memo()->isReadOnly());
    QImage shown;
    for (auto it = memo()->document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            shown = qvariant_cast<QImage>(memo()->document()->resource(
                QTextDocument::ImageResource, QUrl(it.fragment().charFormat().toImageFormat().name())));
    EXPECT_EQ(shown.size(), red.size());
    page->DescEdit()->setText(QStringLiteral("red"));
    Q_EMIT page->DescEdit()->textEdited(QStringLiteral("red"));
    show(plain);
    EXPECT_EQ(other->Description(), QStringLiteral("red"));
    EXPECT_EQ(other->GraphicStream(), png);
    EXPECT_TRUE(other->PlainText().isEmpty());
}

TEST_F(PhrasePage, MacroMenuInsertsAtTheCaretThroughTheDialogs)
{
    show(plain);
    // Without dialogs: commands without options only.
    {
        auto menu = contextMenuAt(5);
        ASSERT_NE(findAction(menu.get(), "command:3"), nullptr);
        EXPECT_FALSE(findAction(menu.get(), "command:3")->isEnabled());
        QAction* date = findAction(menu.get(), "command:12");
        ASSERT_NE(date, nullptr);
        ASSERT_TRUE(date->isEnabled());
        date->trigger();
    }
    EXPECT_EQ(DocumentPlainText(*memo()->document()), QStringLiteral("Grüße{#date} Ωmega"));

    ScriptedDialogs dialogs;
    SetMacroCommandEditor(&dialogs);
    dialogs.answer = QStringLiteral("{#rnd 1 6}");
    {
        auto menu = contextMenuAt(0);
        findAction(menu.get(), "command:3")->trigger();
    }
    EXPECT_EQ(dialogs.newAsked, QList<int>{3});
    EXPECT_EQ(DocumentPlainText(*memo()->document()), QStringLiteral("{#rnd 1 6}Grüße{#date} Ωmega"));
    // A cancelled dialog inserts nothing.
    dialogs.answer.reset();
    page->DoInsertMacro(3);
    EXPECT_EQ(DocumentPlainText(*memo()->document()), QStringLiteral("{#rnd 1 6}Grüße{#date} Ωmega"));

    // A right click inside a command offers to edit it; the answer replaces it.
    {
        auto menu = contextMenuAt(4);
        QAction* edit = menu->findChild<QAction*>(QStringLiteral("EditMacroItem"));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isEnabled());
        dialogs.answer = QStringLiteral("{#rnd 2 9}");
        edit->trigger();
    }
    EXPECT_EQ(dialogs.editAsked, QStringList{"{#rnd 1 6}"});
    EXPECT_EQ(DocumentPlainText(*memo()->document()), QStringLiteral("{#rnd 2 9}Grüße{#date} Ωmega"));
    {
        // A command the dialogs cannot read back: offered, but not enabled.
        auto menu = contextMenuAt(18);
        QAction* edit = menu->findChild<QAction*>(QStringLiteral("EditMacroItem"));
        ASSERT_NE(edit, nullptr);
        EXPECT_FALSE(edit->isEnabled());
        // Outside any command: no edit entry.
        auto plainMenu = contextMenuAt(12);
        EXPECT_EQ(plainMenu->findChild<QAction*>(QStringLiteral("EditMacroItem")), nullptr);
    }
    show(other);
    EXPECT_EQ(plain->PlainText(), QStringLiteral("{#rnd 2 9}Grüße{#date} Ωmega"));
    EXPECT_TRUE(plain->StoredRichText().isEmpty());
}

// A macro menu as (group caption, its commands) in order; the commands at
// the top level are groups of their own with the caption -1. The directory
// command's submenu of attributes counts as its command (5).
using MenuGroup = QPair<QString, QList<int>>;
QList<MenuGroup> menuShape(QMenu* menu, const QString& caption = QString())
{
    QList<MenuGroup> groups;
    QList<int> commands;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const QString data = a->data().toString();
        if (a->menu() && !a->menu()->actions().isEmpty()
            && a->menu()->actions().first()->data().toString().startsWith(QLatin1String("attribute:")))
            commands << 5;
        else if (a->menu())
            groups << menuShape(a->menu(), a->text());
        else if (data.startsWith(QLatin1String("command:")) && caption.isEmpty())
            groups << MenuGroup{QStringLiteral("-1"), {data.mid(8).toInt()}};
        else if (data.startsWith(QLatin1String("command:")))
            commands << data.mid(8).toInt();
    }
    if (!caption.isEmpty()) groups.prepend({caption, commands});
    return groups;
}

// The page's macro menu, on the editor's right click, on the tool bar's
// Insert Macro button and on the ribbon's macro group: every command of the
// page's kinds that is complete by itself or has a dialog, in its group. Each
// choice opens that command's own dialog, with its Help button, and the
// command text goes in at the caret.
TEST_F(PhrasePage, MacroMenuOffersEveryCommandInItsGroupWithItsDialog)
{
    const auto g = [](int captionId, QList<int> commands) {
        return MenuGroup{captionId < 0 ? QStringLiteral("-1") : MwText(captionId), commands};
    };
    const QList<MenuGroup> expected = {
        g(1623, {12, 13, 11, 14}),
        g(1198, {7, 8}), // not setclipboard: an action, not a value
        g(-1, {0}),
        g(1600, {41, 42, 43, 44, 45, 47}),
        g(7550, {29, 30, 35, 34, 31, 32, 33, 36, 37, 38, 39, 85, 86, 51}),
        g(7551, {3, 4, 2}),
        g(7552, {27, 28, 73, 74, 75, 76}),
        g(7553, {22, 5}),
        g(7554, {70, 79}),
    };
    macrodialogs::MacroCommandDialogs dialogs;
    QList<int> opened;
    QStringList helpKeywords;
    dialogs.RunModal = [&](macrodialogs::MacroInsertDialog& d) {
        opened << d.commandIndex;
        auto* help = d.findChild<HelpButton*>(QStringLiteral("HelpBtn"));
        helpKeywords << (help ? help->HelpKeyword() : QString());
        // A dialog that waits for a text gets one in its first empty field.
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (d.IsValid()) break;
            if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isEnabled() && e->text().isEmpty()) e->setText("a");
            if (auto* m = qobject_cast<QPlainTextEdit*>(w); m && m->isEnabled() && m->toPlainText().isEmpty())
                m->setPlainText("a");
        }
        return int(QDialog::Accepted);
    };
    SetMacroCommandEditor(&dialogs);
    show(other);
    caretTo(0);
    auto menu = contextMenuAt(0);
    const auto macroItem = [](QMenu* m) -> QMenu* {
        for (QAction* a : m->actions())
            if (a->objectName() == QLatin1String("MacroItem")) return a->menu();
        return nullptr;
    };
    QMenu* macros = macroItem(menu.get());
    ASSERT_NE(macros, nullptr);
    ASSERT_EQ(menuShape(macros), expected);
    auto* button = page->findChild<QToolButton*>(QStringLiteral("MacroButton"));
    ASSERT_NE(button, nullptr);
    // The button opens its action's menu.
    QAction* pageMacro = page->Action("PageMacroInsertAct");
    ASSERT_NE(pageMacro, nullptr);
    EXPECT_EQ(page->ToolBar()->widgetForAction(pageMacro), button);
    QMenu* buttonMenu = pageMacro->menu();
    ASSERT_NE(buttonMenu, nullptr);
    EXPECT_EQ(menuShape(buttonMenu), expected);
    // What a click on the button opens is that menu, not one holding the
    // button's own action.
    QStringList shown;
    QTimer::singleShot(100, [&shown] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : popup->actions())
                shown << a->text();
            popup->close();
        }
    });
    button->showMenu();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_NE(shown.first(), pageMacro->text());
    EXPECT_EQ(shown.size(), buttonMenu->actions().size());
    MacroInsertCommands ribbon(nullptr);
    EXPECT_EQ(menuShape(ribbon.MacroInsertAct->menu()), expected);

    QString text = memo()->toPlainText();
    for (const MenuGroup& group : expected)
        for (int index : group.second) {
            SCOPED_TRACE(index);
            opened.clear();
            helpKeywords.clear();
            memo()->moveCursor(QTextCursor::End);
            auto m = contextMenuAt(memo()->textCursor().position());
            QMenu* all = macroItem(m.get());
            QAction* a = findAction(all, index == 5 ? QStringLiteral("attribute:") : QStringLiteral("command:%1").arg(index));
            ASSERT_NE(a, nullptr);
            a->trigger();
            const QString keyword = QString::fromLatin1(macro::MacroCommandTable[index].Keyword);
            const QString now = memo()->toPlainText();
            ASSERT_TRUE(now.startsWith(text)) << qPrintable(now);
            const QString inserted = now.mid(text.size());
            EXPECT_TRUE(inserted.startsWith(QStringLiteral("{#") + keyword) && inserted.endsWith(u'}'))
                << qPrintable(inserted);
            if (macro::MacroDialogFor(index).dialogClass.isEmpty()) {
                EXPECT_TRUE(opened.isEmpty());
                EXPECT_EQ(inserted, QStringLiteral("{#") + keyword + QLatin1Char('}'));
            } else {
                EXPECT_EQ(opened, QList<int>{index});
                ASSERT_EQ(helpKeywords.size(), 1);
                EXPECT_FALSE(helpKeywords[0].isEmpty());
            }
            text = now;
        }
}

} // namespace

namespace {

// The page with a formatted phrase, for a person to look at when
// KESTROVA_SCREENSHOT_DIR is set; every command has an icon and the tool bar
// fits a page of ordinary width.
TEST_F(PhrasePage, ToolBarFitsAndThePageCanBeLookedAt)
{
    QImage img(24, 16, QImage::Format_RGB32);
    img.fill(QColor(40, 120, 200));
    ASSERT_TRUE(img.save(tmp.path("pic.png")));
    show(plain);
    memo()->moveCursor(QTextCursor::End);
    uievents::type(memo(), QStringLiteral(" "));
    page->InsertPicture(tmp.path("pic.png"), false);
    memo()->moveCursor(QTextCursor::Start);
    memo()->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    page->Action("BoldAct")->trigger();
    memo()->moveCursor(QTextCursor::End);
    memo()->textCursor().insertBlock();
    page->Action("BulletsAct")->trigger();
    uievents::type(memo(), QStringLiteral("first point"));
    page->ApplyLink(QStringLiteral("https://example.org"));
    memo()->moveCursor(QTextCursor::End);
    memo()->textCursor().insertBlock();
    page->InsertTable(2, 3, true);
    uievents::type(memo(), QStringLiteral("cell"));
    for (QAction* a : page->ToolBar()->actions())
        if (!a->isSeparator() && !qobject_cast<QWidgetAction*>(a)) {
            EXPECT_FALSE(a->icon().isNull()) << qPrintable(a->objectName());
        }
    EXPECT_LE(page->ToolBar()->sizeHint().width(), 560);
    testsupport::screenshot(page.get(), QStringLiteral("phrasepage-x%1").arg(page->devicePixelRatioF()));
}

// On a page too narrow for the tool bar, the commands that do not fit,
// Insert Macro among them, are in the tool bar's overflow menu.
TEST_F(PhrasePage, InsertMacroIsReachableThroughTheToolBarsOverflow)
{
    show(plain);
    page->resize(260, page->height());
    page->show();
    QApplication::processEvents();
    auto* ext = page->ToolBar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(ext, nullptr);
    ASSERT_TRUE(ext->isVisible()) << "the tool bar overflows";
    QAction* macro = page->Action("PageMacroInsertAct");
    ASSERT_NE(macro, nullptr);
    ASSERT_NE(ext->menu(), nullptr);
    // The overflow menu is filled when it opens.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        testsupport::waitFor([] { return QApplication::activePopupWidget() != nullptr; });
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = true;
            EXPECT_TRUE(m->actions().contains(macro));
            // The entry opens the macro commands.
            ASSERT_NE(macro->menu(), nullptr);
            Q_EMIT macro->menu()->aboutToShow();
            EXPECT_FALSE(macro->menu()->actions().isEmpty());
            m->close();
        }
    });
    ext->click();
    EXPECT_TRUE(seen) << "the overflow menu opened";
    page->hide();
}

// A document with a bold word and a picture of the given size, as RTF.
QString rtfWithPicture(const QString& word, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    QTextDocument d;
    d.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("rtfpict:1")), png);
    QTextCursor c(&d);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText(word, bold);
    QTextImageFormat pic;
    pic.setName(QStringLiteral("rtfpict:1"));
    c.insertImage(pic);
    return DocumentToRtf(d);
}

QList<QSize> pictureSizes(const QTextDocument& doc)
{
    QList<QSize> sizes;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                sizes << QImage::fromData(doc.resource(QTextDocument::ImageResource,
                                                       QUrl(it.fragment().charFormat().toImageFormat().name()))
                                              .toByteArray())
                             .size();
    return sizes;
}

TEST_F(PhrasePage, ContextMenuOffersTheProgramsEditCommands)
{
    show(plain);
    caretTo(2);
    std::unique_ptr<QMenu> menu = contextMenuAt(2);
    QStringList names, texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) {
            names << a->objectName();
            texts << a->text();
        }
    EXPECT_EQ(names, (QStringList{"MacroItem", "EditUndo", "EditCut", "EditCopy", "EditPaste", "EditDelete",
                                  "EditSelectAll", "WrapAct"}));
    EXPECT_EQ(texts.mid(1), (QStringList{MwText(270), MwText(271), MwText(272), MwText(273), MwText(274),
                                         MwText(275), MwText(7656)}));
    const auto enabled = [](QMenu* m, const char* name) {
        QAction* a = m->findChild<QAction*>(QLatin1String(name));
        return a && a->isEnabled();
    };
    // Nothing selected, nothing typed yet.
    for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditDelete"}) EXPECT_FALSE(enabled(menu.get(), name)) << name;
    EXPECT_TRUE(enabled(menu.get(), "EditSelectAll"));

    memo()->moveCursor(QTextCursor::Start);
    memo()->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    menu = contextMenuAt(1);
    for (const char* name : {"EditCut", "EditCopy", "EditDelete"}) EXPECT_TRUE(enabled(menu.get(), name)) << name;
    menu->findChild<QAction*>(QStringLiteral("EditDelete"))->trigger();
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral(" Ωmega"));
    menu = contextMenuAt(1);
    EXPECT_TRUE(enabled(menu.get(), "EditUndo"));

    // Read-only content: no macro menu, copying only.
    file->SetReadOnly(true);
    show(other);
    memo()->selectAll();
    menu = contextMenuAt(0);
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("MacroItem")), nullptr);
    EXPECT_TRUE(enabled(menu.get(), "EditCopy"));
    for (const char* name : {"EditCut", "EditPaste", "EditDelete", "EditUndo"}) EXPECT_FALSE(enabled(menu.get(), name)) << name;
    file->SetReadOnly(false);
}

TEST_F(PhrasePage, PastedRtfKeepsFormattingAndItsOwnPictures)
{
    // A phrase that holds a picture already; the pasted one must not take its place.
    Phrase* withPic = phrase("pic", QStringLiteral("Old"), rtfWithPicture(QStringLiteral("Old"), QSize(6, 4)));
    show(withPic);
    ASSERT_FALSE(page->ContentReadOnly());
    memo()->moveCursor(QTextCursor::End);
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/rtf"), rtfWithPicture(QStringLiteral("Neu 日"), QSize(3, 3)).toLatin1());
    mime->setHtml(QStringLiteral("<i>html</i>"));
    mime->setText(QStringLiteral("plain"));
    QApplication::clipboard()->setMimeData(mime);
    memo()->paste();
    show(other);

    auto back = storedDocument(withPic);
    EXPECT_EQ(DocumentPlainText(*back).remove(QChar::ObjectReplacementCharacter), QStringLiteral("OldNeu 日"));
    EXPECT_EQ(formatAt(*back, "Neu").fontWeight(), QFont::Bold);
    EXPECT_EQ(pictureSizes(*back), (QList<QSize>{QSize(6, 4), QSize(3, 3)}));
}

// The editor while nothing is offered (another program's clipboard once its
// owner ended): its context menu's Paste and paste() leave the page alive
// and the phrase as it was.
TEST_F(PhrasePage, PastesOfNothingLeaveTheEditorAlone)
{
    show(plain);
    testsupport::expectPastesOfNothingLeaveTheFieldsAlone(page.get(), QStringLiteral("phrase page"));
    show(other);
    EXPECT_EQ(plain->PlainText(), QStringLiteral("Grüße Ωmega"));
}

// A paste the editor could not lay out promptly (megabytes; a run of
// characters without a place to break the line), measured by the text it
// holds (formatted text once converted, its markup read up to a bound), is
// refused with a word for the user and leaves the phrase as it was; where
// plain text is offered beside formatted text refused, that is pasted,
// saying the formatting was left out. Formatted text whose markup is far
// larger than its text (a photo, a word processor's, a web page's) and a
// large text of words are taken.
TEST_F(PhrasePage, APasteTooLargeToLayOutIsRefusedSayingSo)
{
    const QString words = QStringLiteral("a phrase of words ").repeated(kPasteCharsLimit / 18);
    const auto rtf = [](qsizetype bytes) { return "{\\rtf1\\ansi " + QByteArray("word ").repeated(bytes / 5) + "}"; };
    const QString tooLarge = FillPlaceholders(MwText(8490), {QLocale().toString(kPasteCharsLimit)});
    struct Case {
        const char* name;
        QString text, html;
        QByteArray rtf;
        qsizetype added; // characters the phrase gains; -1: refused
        QString told;    // the box's start; empty: none
        bool formatted = false;
    } cases[] = {
        {"50 MB", QString(50 * 1024 * 1024, QLatin1Char('x')), {}, {}, -1, tooLarge},
        {"one run of 200000", QString(200000, QLatin1Char('x')), {}, {}, -1, tooLarge},
        {"ten runs of 20000", (QString(20000, QLatin1Char('x')) + QLatin1Char(' ')).repeated(10), {}, {}, -1, tooLarge},
        {"RTF only, 1 MB of words", {}, {}, rtf(1024 * 1024), -1, tooLarge},
        {"RTF only, 50 MB", {}, {}, rtf(50 * 1024 * 1024), -1, MwText(8497).left(40)},
        {"a short text beside a 1 MB RTF of words", QStringLiteral("short"), {}, rtf(1024 * 1024), 5, MwText(8496)},
        {"HTML only, 1 MB of words, a paragraph each", {}, QStringLiteral("<p>word ").repeated(1024 * 1024 / 8), {}, -1,
         FillPlaceholders(MwText(8522), {QLocale().toString(kPasteTagsLimit)})},
        {"an RTF of one word without a break, 40000 letters", {}, {}, "{\\rtf1\\ansi " + QByteArray(40000, 'x') + "}", -1,
         tooLarge},
        {"words up to the limit", words, {}, {}, words.size(), {}},
        {"an RTF of 10 KB beside a short text", QStringLiteral("short"), {}, rtf(10000), 10000, {}, true},
        {"a line and a photo, 1.09 MB of RTF", {}, {}, testsupport::photoRtf(), 27, {}, true},
        {"a word processor's 742 KB RTF beside text and HTML", QStringLiteral("plain"), QStringLiteral("<b>html</b>"),
         testsupport::wordProcessorRtf(), 35700, {}, true},
        {"1 MB of HTML around 10,000 characters", {}, testsupport::styledHtml(), {}, 10000, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(plain);
        const qsizetype before = plain->PlainText().size();
        memo()->moveCursor(QTextCursor::End);
        auto* offer = new QMimeData;
        if (!c.text.isEmpty()) offer->setText(c.text);
        if (!c.html.isEmpty()) offer->setHtml(c.html);
        if (!c.rtf.isEmpty()) offer->setData(QStringLiteral("text/rtf"), c.rtf);
        QApplication::clipboard()->setMimeData(offer);
        QString told;
        memo()->paste();
        if (!c.told.isEmpty()) {
            testsupport::onNextModal([&told](QDialog* box) {
                told = static_cast<QMessageBox*>(box)->text();
                box->accept();
            });
            ASSERT_TRUE(testsupport::waitFor([&told] { return !told.isEmpty(); }));
        }
        EXPECT_EQ(told.left(c.told.size()), c.told);
        show(other);
        if (c.added >= 0) {
            // Plain text exactly; formatted text as its text converts (line ends, a picture's mark).
            if (c.formatted)
                EXPECT_NEAR(double(plain->PlainText().size()), double(before + c.added), 8 + c.added / 100)
                    << "taken whole";
            else
                EXPECT_EQ(plain->PlainText().size(), before + c.added) << "taken whole";
            EXPECT_EQ(plain->IsRichPhrase(), c.formatted);
        } else {
            EXPECT_EQ(plain->PlainText().size(), before) << "the phrase changed";
        }
        plain->SetData(QStringLiteral("Grüße Ωmega"), QString(), QString(), nullptr, nullptr, QString(), QString(),
                       QString());
    }
    QApplication::clipboard()->clear();
}

// A drop the editor refuses is not taken as a move, so the program it
// came from keeps its text; the phrase is as it was.
TEST_F(PhrasePage, ARefusedDropIsNotAMove)
{
    show(plain);
    QMimeData data;
    data.setData(QStringLiteral("text/rtf"), "{\\rtf1\\ansi " + QByteArray("word ").repeated(kPasteCharsLimit / 5 + 1) + "}");
    const QPoint at = memo()->viewport()->rect().center();
    QDragEnterEvent entered(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    entered.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(memo()->viewport(), &entered);
    QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    dropped.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(memo()->viewport(), &dropped);
    EXPECT_FALSE(dropped.isAccepted() && dropped.dropAction() == Qt::MoveAction) << "told the source it was moved";
    QString told;
    testsupport::onNextModal([&told](QDialog* box) {
        told = static_cast<QMessageBox*>(box)->text();
        box->accept();
    });
    ASSERT_TRUE(testsupport::waitFor([&told] { return !told.isEmpty(); }));
    show(other);
    EXPECT_EQ(plain->PlainText(), QStringLiteral("Grüße Ωmega"));
}

// The page's line fields (Description, Autotext) refuse a paste longer
// than they hold, saying so, where Qt's own paste would cut it.
TEST_F(PhrasePage, ALineFieldRefusesAPasteItCannotHoldSayingSo)
{
    GuardTextPastes(qApp);
    for (QLineEdit* field : {page->DescEdit(), page->AutoEdit()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        show(plain);
        const QString before = field->text();
        field->setFocus();
        QApplication::clipboard()->setText(QString(50 * 1024 * 1024, QLatin1Char('x')));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QString told;
        testsupport::onNextModal([&told](QDialog* box) {
            told = static_cast<QMessageBox*>(box)->text();
            box->accept();
        });
        ASSERT_TRUE(testsupport::waitFor([&told] { return !told.isEmpty(); }));
        EXPECT_EQ(told, FillPlaceholders(MwText(8491), {QLocale().toString(field->maxLength())}));
        EXPECT_EQ(field->text(), before);
    }
    QApplication::clipboard()->clear();
}

// The Shortcut field takes keys only: text dropped on it is not taken.
TEST_F(PhrasePage, TheShortcutFieldTakesNoPastedText)
{
    show(plain);
    QLineEdit* shown = page->ShortEdit()->KeyCombo()->lineEdit();
    const QString before = shown->text();
    QMimeData dropped;
    dropped.setText(QStringLiteral("Pd"));
    QDragEnterEvent entered(shown->rect().center(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shown, &entered);
    QDropEvent drop(shown->rect().center(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shown, &drop);
    EXPECT_EQ(shown->text(), before);
    EXPECT_EQ(page->ShortEdit()->Hotkey(), 0);
}

TEST_F(PhrasePage, NewPhraseIsMarkedUntilTouchedAndTheWizardWalksItsTwoFields)
{
    struct Case {
        QString desc, text;
        bool wasNew;
    };
    const Case cases[] = {
        {MwText(1001), QString(), true},
        {MwText(1001), MwText(1001), true},
        {MwText(1001), QStringLiteral("hello"), false},
        {QStringLiteral("Greeting"), QString(), false},
    };
    for (const Case& c : cases) {
        Phrase* p = phrase("x", c.text, QString());
        p->SetDescription(c.desc);
        show(p);
        EXPECT_EQ(page->WasNew(), c.wasNew) << c.desc.toStdString() << "/" << c.text.toStdString();
    }
    // Typing in the text clears the mark.
    Phrase* fresh = phrase("y", QString(), QString());
    fresh->SetDescription(MwText(1001));
    show(fresh);
    ASSERT_TRUE(page->WasNew());
    uievents::type(memo(), QStringLiteral("a"));
    EXPECT_FALSE(page->WasNew());

    // The wizard: the description first, then the text field.
    page->ShowNewPhraseWizard();
    auto* bubble = qobject_cast<BubbleWizForm*>(CurrentBubble());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->MsgLbl()->text(), MwText(2810));
    EXPECT_EQ(bubble->Step(), 0);
    bubble->NextBtn()->click();
    QApplication::processEvents();
    bubble = qobject_cast<BubbleWizForm*>(CurrentBubble());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->MsgLbl()->text(), MwText(2811));
    EXPECT_EQ(bubble->Step(), 1);
    bubble->BackBtn()->click();
    QApplication::processEvents();
    bubble = qobject_cast<BubbleWizForm*>(CurrentBubble());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->MsgLbl()->text(), MwText(2810));
    CloseBubble();
}

TEST_F(PhrasePage, ParagraphSettingsReachTheSelectedParagraphsAndTheStoredRtf)
{
    other->SetData(QStringLiteral("one\ntwo\nthree"), QString(), QString(), nullptr, nullptr, QString(), QString(),
                   QString());
    show(other);
    // The dialog shows a paragraph's settings in points and hands them back.
    ParagraphDialog dlg;
    QTextBlockFormat in;
    in.setAlignment(Qt::AlignRight);
    in.setLeftMargin(24);
    in.setTextIndent(-12);
    in.setBottomMargin(8);
    dlg.SetFormat(in);
    auto* align = dlg.findChild<QComboBox*>(QStringLiteral("AlignCombo"));
    auto spin = [&dlg](const char* name) { return dlg.findChild<QDoubleSpinBox*>(QLatin1String(name)); };
    ASSERT_TRUE(align && spin("LeftSpin") && spin("FirstSpin") && spin("RightSpin"));
    EXPECT_EQ(align->currentIndex(), 2);
    EXPECT_DOUBLE_EQ(spin("LeftSpin")->value(), 18.0);
    EXPECT_DOUBLE_EQ(spin("FirstSpin")->value(), -9.0);
    align->setCurrentIndex(1);
    spin("RightSpin")->setValue(6);

    // The first two paragraphs selected; the third keeps its settings.
    caretTo(1);
    QTextCursor c = memo()->textCursor();
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    memo()->setTextCursor(c);
    page->ApplyParagraph(dlg.Format());
    show(plain);
    auto back = storedDocument(other);
    QTextBlock b = back->begin();
    for (int i = 0; i < 2; ++i, b = b.next()) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_NEAR(b.blockFormat().leftMargin(), 24, 0.5);
        EXPECT_NEAR(b.blockFormat().rightMargin(), 8, 0.5);
        EXPECT_NEAR(b.blockFormat().textIndent(), -12, 0.5);
        EXPECT_NEAR(b.blockFormat().bottomMargin(), 8, 0.5);
    }
    EXPECT_EQ(b.text(), QStringLiteral("three"));
    EXPECT_EQ(b.blockFormat().leftMargin(), 0);
    EXPECT_NE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(PhrasePage, HorizontalLineIsAParagraphOfItsOwnAndSurvivesRtf)
{
    other->SetData(QStringLiteral("abcd"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    show(other);
    caretTo(2);
    page->Action("HLineAct")->trigger();
    show(plain);
    auto back = storedDocument(other);
    QStringList texts;
    QList<bool> rules;
    for (QTextBlock b = back->begin(); b.isValid(); b = b.next()) {
        texts << b.text();
        rules << b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    }
    EXPECT_EQ(texts, (QStringList{"ab", "", "cd"}));
    EXPECT_EQ(rules, (QList<bool>{false, true, false}));
    EXPECT_EQ(other->PlainText().remove(u'\r'), QStringLiteral("ab\n\ncd"));
}

TEST_F(PhrasePage, InsertedTableIsStoredAndComesBackOnTheNextVisit)
{
    show(other);
    memo()->moveCursor(QTextCursor::End);
    ASSERT_NE(page->Action("TableAct"), nullptr);
    page->Action("BulletsAct")->trigger(); // the cells do not take the caret's list
    page->InsertTable(2, 3, true);
    EXPECT_EQ(memo()->textCursor().currentList(), nullptr);
    ASSERT_NE(memo()->textCursor().currentTable(), nullptr) << "the caret waits in the first cell";
    uievents::type(memo(), QStringLiteral("Ωa"));
    // Tab walks the cells, Shift+Tab back; Tab in the last cell adds a row.
    for (int i = 0; i < 5; ++i) uievents::key(memo(), Qt::Key_Tab);
    uievents::type(memo(), QStringLiteral("f"));
    uievents::key(memo(), Qt::Key_Backtab, Qt::ShiftModifier);
    uievents::type(memo(), QStringLiteral("e"));
    EXPECT_EQ(memo()->textCursor().currentTable()->rows(), 2);
    uievents::key(memo(), Qt::Key_Tab);
    uievents::key(memo(), Qt::Key_Tab);
    EXPECT_EQ(memo()->textCursor().currentTable()->rows(), 3);
    memo()->textCursor().currentTable()->removeRows(2, 1);
    show(plain);
    EXPECT_TRUE(file->Modified());
    EXPECT_EQ(other->PlainText().remove(u'\r'), QStringLiteral("x\nΩa\t\t\n\te\tf"));
    auto back = storedDocument(other);
    QTextTable* t = back->find(QStringLiteral("Ωa")).currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 3);
    EXPECT_GT(t->format().border(), 0);
    EXPECT_EQ(back->find(QStringLiteral("f")).currentTable(), t);

    // Shown again and left alone, it stays as stored.
    const QString stored = other->StoredRichText();
    file->SetModified(false);
    show(other);
    ASSERT_NE(memo()->document()->find(QStringLiteral("f")).currentTable(), nullptr);
    // Read back, the table spans the editor, narrower than a page, and no further.
    QApplication::processEvents();
    EXPECT_LT(memo()->viewport()->width(), 624);
    EXPECT_EQ(memo()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(memo()->verticalScrollBar()->value(), 0);
    show(plain);
    EXPECT_EQ(other->StoredRichText(), stored);
    EXPECT_FALSE(file->Modified());

    // Edited and stored again, the table keeps its columns.
    show(other);
    uievents::type(memo(), QStringLiteral("z"));
    show(plain);
    const auto cells = [](const QString& rtf) {
        QStringList out;
        for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("\\\\cellx\\d+")).globalMatch(rtf))
            out.append(m.captured());
        return out;
    };
    EXPECT_EQ(cells(other->StoredRichText()), cells(stored));
    EXPECT_FALSE(cells(stored).isEmpty());
}

TEST_F(PhrasePage, WordWrapSwitchesBetweenWrappedLinesAndSidewaysScrolling)
{
    other->SetData(QString(400, u'w') + QStringLiteral(" end"), QString(), QString(), nullptr, nullptr, QString(),
                   QString(), QString());
    file->SetModified(false);
    show(other);
    QAction* wrap = memo()->WrapAct();
    std::unique_ptr<QMenu> menu = contextMenuAt(0);
    EXPECT_TRUE(menu->actions().contains(wrap)) << "reached from the editor's context menu";
    EXPECT_TRUE(wrap->isChecked());
    QApplication::processEvents();
    EXPECT_EQ(memo()->horizontalScrollBar()->maximum(), 0);
    wrap->trigger();
    QApplication::processEvents();
    EXPECT_GT(memo()->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(memo()->horizontalScrollBar()->isVisible());
    wrap->trigger();
    QApplication::processEvents();
    EXPECT_EQ(memo()->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(file->Modified()) << "wrapping is a view, not an edit";
}

TEST_F(PhrasePage, DescriptionSelectsItselfOnlyWhereTheNameIsToBeReplaced)
{
    page->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return page->isActiveWindow(); }));
    QLineEdit* desc = page->DescEdit();
    // Tab, Shift+Tab or the label's Alt key into the description of a named
    // phrase: the caret goes to the end, nothing is selected.
    show(plain);
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::ShortcutFocusReason}) {
        SCOPED_TRACE(int(reason));
        memo()->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return memo()->hasFocus(); }));
        desc->setFocus(reason);
        ASSERT_TRUE(testsupport::waitFor([&] { return desc->hasFocus(); }));
        EXPECT_FALSE(desc->hasSelectedText());
        EXPECT_EQ(desc->cursorPosition(), desc->text().size());
    }
    uievents::type(desc, QStringLiteral("!"));
    EXPECT_EQ(desc->text(), QStringLiteral("plain!"));

    // A new phrase: the wizard's first step offers its default name selected,
    // so the first key replaces it; leaving the field ends "new".
    Phrase* fresh = phrase("y", QString(), QString());
    fresh->SetDescription(MwText(1001));
    memo()->setFocus();
    show(fresh);
    ASSERT_TRUE(page->WasNew());
    page->ShowNewPhraseWizard();
    // Also when the wizard's balloon took the window's activation for a moment.
    ASSERT_TRUE(testsupport::waitFor([&] { return desc->hasFocus() && desc->selectedText() == MwText(1001); }))
        << qPrintable(desc->selectedText());
    uievents::type(desc, QStringLiteral("Hi"));
    EXPECT_EQ(desc->text(), QStringLiteral("Hi"));
    memo()->setFocus();
    ASSERT_TRUE(testsupport::waitFor([&] { return memo()->hasFocus(); }));
    EXPECT_FALSE(page->WasNew());
    CloseBubble();
}

// The new-phrase wizard walked by keys alone. From the description field
// Return takes the default button and Tab goes into the balloon; the text
// field keeps Return and Tab for the text, and Ctrl+Tab goes into the
// balloon from there; the access keys work from either field; Escape
// closes the balloon before it reaches the window.
TEST_F(PhrasePage, TheWizardIsWalkedByKeysAlone)
{
    // The buttons' captions, with their access keys, come from the language
    // file. (The last test of this file: the others run without it.)
    AppTranslator().SetSource(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/lang/english.lng");
    struct EscapeCount : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++count;
            return false;
        }
    } escapes;
    page->installEventFilter(&escapes);
    page->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return page->isActiveWindow(); }));
    QLineEdit* desc = page->DescEdit();
    Phrase* fresh = phrase("y", QString(), QString());
    fresh->SetDescription(MwText(1001));
    show(fresh);
    const auto wizard = [] { return qobject_cast<BubbleWizForm*>(CurrentBubble()); };
    const auto atStep = [&](int step) {
        return testsupport::waitFor([&] { return wizard() && wizard()->isVisible() && wizard()->Step() == step; });
    };
    const auto keysIn = [](QWidget* w) {
        return testsupport::waitFor([w] { return w->hasFocus() && w->window()->isActiveWindow(); });
    };

    page->ShowNewPhraseWizard();
    ASSERT_TRUE(atStep(0));
    ASSERT_TRUE(keysIn(desc));
    QTest::keyClicks(desc, QStringLiteral("Hi"));
    EXPECT_EQ(desc->text(), QStringLiteral("Hi"));
    // Return: Next.
    QTest::keyClick(desc, Qt::Key_Return);
    ASSERT_TRUE(atStep(1));
    ASSERT_TRUE(keysIn(memo()));
    EXPECT_EQ(wizard()->NextBtn()->text(), QStringLiteral("&Finish"));
    // The text takes Return and Tab as text.
    QTest::keyClicks(memo(), QStringLiteral("a"));
    QTest::keyClick(memo(), Qt::Key_Return);
    QTest::keyClick(memo(), Qt::Key_Tab);
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("a\n\t"));
    EXPECT_TRUE(atStep(1));
    // Alt+B (Back) from the text field.
    QTest::keyClick(memo(), Qt::Key_B, Qt::AltModifier);
    ASSERT_TRUE(atStep(0));
    ASSERT_TRUE(keysIn(desc));
    // Tab into the balloon: the default button has the keyboard; Tab walks
    // its controls; Return presses the one that has the keyboard.
    QTest::keyClick(desc, Qt::Key_Tab);
    ASSERT_TRUE(keysIn(wizard()->NextBtn()));
    testsupport::screenshot(wizard(), QStringLiteral("wizard-balloon-keys"));
    QTest::keyClick(wizard()->NextBtn(), Qt::Key_Tab);
    ASSERT_TRUE(testsupport::waitFor([&] { return wizard()->CheckBox()->hasFocus(); }));
    QTest::keyClick(wizard()->CheckBox(), Qt::Key_Tab);
    ASSERT_TRUE(keysIn(wizard()->NextBtn()));
    QTest::keyClick(wizard()->NextBtn(), Qt::Key_Return);
    ASSERT_TRUE(atStep(1));
    ASSERT_TRUE(keysIn(memo()));
    // Ctrl+Tab from the text into the balloon; Escape there closes it and
    // gives the keyboard back to the text field.
    QTest::keyClick(memo(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(keysIn(wizard()->NextBtn()));
    QTest::keyClick(wizard()->NextBtn(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitFor([&] { return !wizard() || !wizard()->isVisible(); }));
    ASSERT_TRUE(keysIn(memo()));
    EXPECT_EQ(escapes.count, 0);
    EXPECT_TRUE(page->isVisible());

    // Escape from a field closes the balloon, not the window; Alt+N and
    // Alt+F step on and finish from the fields.
    page->ShowNewPhraseWizard();
    ASSERT_TRUE(atStep(0));
    ASSERT_TRUE(keysIn(desc));
    QTest::keyClick(desc, Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitFor([&] { return !wizard()->isVisible(); }));
    EXPECT_EQ(escapes.count, 0) << "the window saw the balloon's Escape";
    QTest::keyClick(desc, Qt::Key_Escape);
    EXPECT_EQ(escapes.count, 1) << "without the balloon Escape is the window's again";
    page->ShowNewPhraseWizard();
    ASSERT_TRUE(atStep(0));
    ASSERT_TRUE(keysIn(desc));
    QTest::keyClick(desc, Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(atStep(1));
    ASSERT_TRUE(keysIn(memo()));
    QTest::keyClick(memo(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(testsupport::waitFor([&] { return !wizard() || !wizard()->isVisible(); }));
    EXPECT_TRUE(memo()->hasFocus());
    EXPECT_EQ(desc->text(), QStringLiteral("Hi"));
    page->removeEventFilter(&escapes);
    CloseBubble();
}

} // namespace
