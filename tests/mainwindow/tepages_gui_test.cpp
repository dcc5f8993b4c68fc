// The TextExpander snippet and group pages: plain edits of a snippet that
// also has formatted text, switching between plain and formatted, the
// default description filling the text, unsupported content, the case and
// expand settings both ways, and the page host choosing these pages.
#include "foundation/RtfDocument.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "mainwindow/pages/RichTextFormat.h"
#include "mainwindow/pages/SnippetGroupFrame.h"
#include "mainwindow/pages/SnippetFrame.h"
#include "store/Phrase.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/store/model_fakes.h"
#include "tests/support/PasteRoads.h"
#include "tests/support/TempDir.h"
#include "tests/support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QTextBlock>
#include <QTextList>
#include <QToolBar>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Keys as the user types them, so the editors' edit signals fire.
void type(QWidget* w, const QString& text)
{
    // Sends one key press for each character, with key code 0 and the character as its text, and
    // no key release. The editors see typing, not a text set directly.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

QString rtfOf(const QString& plain, bool bold)
{
    // Builds the RTF from plain text through a document, bolding all of it when asked. A test thus
    // gets a plain and a formatted form of the same words.
    QTextDocument doc;
    doc.setPlainText(plain);
    if (bold) {
        QTextCursor c(&doc);
        c.select(QTextCursor::Document);
        QTextCharFormat f;
        f.setFontWeight(QFont::Bold);
        c.mergeCharFormat(f);
    }
    return DocumentToRtf(doc);
}

// The fixture's two pages are made once per test and loaded again for each snippet. SetUp makes
// the file "te" with one group, and every snippet is added to that group.
class SnippetPages : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    PhraseFile* file = nullptr;
    SnippetGroup* group = nullptr;
    SnippetFrame page;
    SnippetGroupFrame groupPage;

    void SetUp() override
    {
        main->PhraseFolder = tmp.path();
        file = treefixture::addFile(main.get(), "te");
        group = static_cast<SnippetGroup*>(file->Add(NodeType::TEGroup, QStringLiteral("Group"), QString(), false));
    }
    void TearDown() override { treefixture::release(main); }
    // Adds a snippet to the group with the given plain and RTF text. mode is cast straight to
    // PhraseViewMode, and the tests use -1 for a mode the page derives.
    Snippet* snippet(const char* desc, const QString& plain, const QString& rtf, int mode)
    {
        auto* s = static_cast<Snippet*>(group->Add(NodeType::TEData, QString::fromUtf8(desc), QString(), false));
        s->SetData(plain, rtf);
        s->SetViewMode(PhraseViewMode(mode));
        return s;
    }
};

} // namespace

TEST_F(SnippetPages, PlainEditOfASnippetWithFormattedTextIsStoredAndTheFormattedCopyGoes)
{
    // The stored plain text has CRLF line ends, while the editor shows "\n". Label text 151 goes
    // with the plain mode.
    Snippet* s = snippet("sig", QStringLiteral("Best\r\nAnn"), rtfOf(QStringLiteral("Best\nAnn"), true), 0);
    ASSERT_TRUE(page.LoadData(s));
    EXPECT_EQ(page.ViewControl()->currentIndex(), 0);
    EXPECT_EQ(page.Memo()->toPlainText(), QStringLiteral("Best\nAnn"));
    EXPECT_EQ(page.ContentLbl()->text(), MwText(151));

    // Saved without an edit: nothing changes, the formatted text stays.
    page.SaveData();
    EXPECT_FALSE(s->RichText().isEmpty());

    // Typing "!" at the end counts as an edit. On save the plain text keeps its CRLF ends, the RTF
    // copy is cleared and the mode stays plain.
    page.Memo()->moveCursor(QTextCursor::End);
    type(page.Memo(), QStringLiteral("!"));
    page.SaveData();
    EXPECT_EQ(s->PlainText(), QStringLiteral("Best\r\nAnn!")) << "line ends kept as they came";
    EXPECT_TRUE(s->RichText().isEmpty());
    EXPECT_EQ(s->ViewMode(), 0);
}

// The plain and the formatted editor while nothing is offered (another
// program's clipboard once its owner ended): the context menu's Paste and
// paste() leave the page alive and the snippet as it was.
TEST_F(SnippetPages, PastesOfNothingLeaveBothEditorsAlone)
{
    // Each mode gets its own snippet, and the formatted one also gets a bold RTF copy.
    for (const int mode : {0, 1}) {
        Snippet* s = snippet("s", QStringLiteral("kept"), mode ? rtfOf(QStringLiteral("kept"), true) : QString(), mode);
        ASSERT_TRUE(page.LoadData(s));
        testsupport::expectPastesOfNothingLeaveTheFieldsAlone(&page, QStringLiteral("snippet mode %1").arg(mode));
        page.SaveData();
        EXPECT_EQ(s->PlainText(), QStringLiteral("kept")) << mode;
    }
}

TEST_F(SnippetPages, FormattedSnippetStoresBothFormsAndSwitchesModes)
{
    // Mode 1 shows the formatted editor with label text 152, and offers the switch to plain but
    // not the switch to formatted.
    Snippet* s = snippet("f", QStringLiteral("Hello"), rtfOf(QStringLiteral("Hello"), true), 1);
    ASSERT_TRUE(page.LoadData(s));
    EXPECT_EQ(page.ViewControl()->currentIndex(), 1);
    EXPECT_EQ(page.ContentLbl()->text(), MwText(152));
    EXPECT_TRUE(page.PlainAct()->isVisible());
    EXPECT_FALSE(page.RTFAct()->isVisible());
    page.RichMemo()->moveCursor(QTextCursor::End);
    type(page.RichMemo(), QStringLiteral(" you"));
    // Text typed in the formatted editor is saved in both forms, and the bold of the original
    // survives in the RTF.
    page.SaveData();
    EXPECT_EQ(s->PlainText(), QStringLiteral("Hello you"));
    QTextDocument back;
    ASSERT_TRUE(RtfToDocument(s->RichText(), back));
    EXPECT_EQ(DocumentPlainText(back), QStringLiteral("Hello you"));
    EXPECT_TRUE(DocumentHasFormatting(back)) << "the bold survives";

    // Switching to plain sets mode 0 and drops the RTF. Switching back sets mode 1 and rebuilds an
    // RTF holding the same text.
    page.PlainAct()->trigger();
    EXPECT_EQ(s->ViewMode(), 0);
    EXPECT_TRUE(s->RichText().isEmpty());
    EXPECT_EQ(page.Memo()->toPlainText(), QStringLiteral("Hello you"));
    page.RTFAct()->trigger();
    EXPECT_EQ(s->ViewMode(), 1);
    ASSERT_TRUE(RtfToDocument(s->RichText(), back));
    EXPECT_EQ(DocumentPlainText(back), QStringLiteral("Hello you"));

    // A derived mode follows the content.
    Snippet* derived = snippet("d", QStringLiteral("x"), QString(), -1);
    // A snippet with mode -1 and no RTF opens in mode 0.
    ASSERT_TRUE(page.LoadData(derived));
    EXPECT_EQ(page.ViewMode(), 0);
}

// The formatted editor's tool bar: each command changes the text and the
// change is stored in the snippet's RTF.
TEST_F(SnippetPages, ToolBarFormatsTheTextAndTheFormatIsStored)
{
    Snippet* s = snippet("t", QStringLiteral("one\r\ntwo"), rtfOf(QStringLiteral("one\ntwo"), false), 1);
    ASSERT_TRUE(page.LoadData(s));
    // Looks the action up as a child of the tool bar first, then by object name among the actions
    // the tool bar shows.
    const auto act = [&](const char* name) {
        QAction* a = page.ToolBar()->findChild<QAction*>(QLatin1String(name));
        if (!a)
            for (QAction* x : page.ToolBar()->actions())
                if (x->objectName() == QLatin1String(name)) a = x;
        return a;
    };
    for (const char* name : {"FontAct", "BoldAct", "ItalicAct", "UnderlineAct", "AlignLeftAct", "AlignCenterAct",
                             "AlignRightAct", "AlignJustifyAct", "ParagraphAct", "BulletsAct", "NumberingAct",
                             "PictureAct", "LinkAct"})
        ASSERT_NE(act(name), nullptr) << name;
    // The picture command exists but is hidden.
    EXPECT_FALSE(act("PictureAct")->isVisible());

    // With the cursor at the start, centering and bullets go on the first block. At the end, right
    // alignment and numbering go on the second. StartOfBlock with KeepAnchor then selects "two"
    // for bold.
    QTextCursor c = page.RichMemo()->textCursor();
    c.movePosition(QTextCursor::Start);
    page.RichMemo()->setTextCursor(c);
    act("AlignCenterAct")->trigger();
    act("BulletsAct")->trigger();
    EXPECT_TRUE(act("BulletsAct")->isChecked());
    c.movePosition(QTextCursor::End);
    page.RichMemo()->setTextCursor(c);
    act("AlignRightAct")->trigger();
    act("NumberingAct")->trigger();
    c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    page.RichMemo()->setTextCursor(c);
    act("BoldAct")->trigger();
    // The link command asks for its address in a dialog, then does this.
    c.movePosition(QTextCursor::End);
    page.RichMemo()->setTextCursor(c);
    // The link's text is its address, inserted at the end, and "!" is typed after it.
    richtext::ApplyLink(page.RichMemo(), QStringLiteral("https://example.org/"), QBrush(Qt::blue));
    type(page.RichMemo(), QStringLiteral("!"));
    page.SaveData();

    QTextDocument back;
    ASSERT_TRUE(RtfToDocument(s->RichText(), back));
    const QTextBlock first = back.begin();
    const QTextBlock second = first.next();
    EXPECT_EQ(first.text(), QStringLiteral("one"));
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    ASSERT_NE(first.textList(), nullptr);
    EXPECT_EQ(first.textList()->format().style(), QTextListFormat::ListDisc);
    EXPECT_EQ(second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    ASSERT_NE(second.textList(), nullptr);
    EXPECT_EQ(second.textList()->format().style(), QTextListFormat::ListDecimal);
    EXPECT_EQ(second.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // The second block holds "two", then the link text, then "!".
    EXPECT_EQ(second.text(), QStringLiteral("twohttps://example.org/!"));
    bool linked = false;
    // linked ends up as the result for the last fragment holding the address.
    for (auto it = second.begin(); !it.atEnd(); ++it)
        if (it.fragment().text().contains(QStringLiteral("example.org")))
            linked = it.fragment().charFormat().anchorHref() == QStringLiteral("https://example.org/");
    EXPECT_TRUE(linked) << "the link is kept";
    // A screenshot is taken only when a screenshot folder is set.
    if (!testsupport::screenshotDir().isEmpty()) {
        page.resize(560, 360);
        testsupport::screenshot(&page, QStringLiteral("te-snippet-page"));
    }
}

TEST_F(SnippetPages, DefaultDescriptionFillsTheTextUntilTheTextIsEdited)
{
    Snippet* s = snippet("", QString(), QString(), 0);
    // With the description set to text 1001 and an empty text, the snippet counts as new, so edits
    // of the description fill the text.
    s->SetDescription(MwText(1001));
    ASSERT_TRUE(page.LoadData(s));
    page.DescEdit()->selectAll();
    type(page.DescEdit(), QStringLiteral("Thanks"));
    EXPECT_EQ(page.Memo()->toPlainText(), QStringLiteral("Thanks"));
    // Once the text has been edited, further typing in the description no longer changes it.
    page.Memo()->moveCursor(QTextCursor::End);
    type(page.Memo(), QStringLiteral("!"));
    type(page.DescEdit(), QStringLiteral("X"));
    EXPECT_EQ(page.Memo()->toPlainText(), QStringLiteral("Thanks!")) << "an edited text is the user's";
    page.SaveData();
    EXPECT_EQ(s->Description(), QStringLiteral("ThanksX"));
    EXPECT_EQ(s->PlainText(), QStringLiteral("Thanks!"));

    // A snippet with its own text is not new.
    Snippet* own = snippet("", QStringLiteral("mine"), QString(), 0);
    own->SetDescription(MwText(1001));
    ASSERT_TRUE(page.LoadData(own));
    // With its own text, the snippet's text does not follow the description.
    type(page.DescEdit(), QStringLiteral("Z"));
    EXPECT_EQ(page.Memo()->toPlainText(), QStringLiteral("mine"));
}

TEST_F(SnippetPages, UnsupportedContentShowsNoEditorAndKeepsTheText)
{
    Snippet* s = snippet("pic", QStringLiteral("kept"), QString(), 0);
    // An unsupported snippet shows label 6583 and hides the mode control. The abbreviation can
    // still be edited and saved, and the text is kept.
    s->SetSupported(false);
    ASSERT_TRUE(page.LoadData(s));
    EXPECT_EQ(page.ContentLbl()->text(), MwText(6583));
    EXPECT_TRUE(page.ViewControl()->isHidden());
    type(page.AbbrevEdit(), QStringLiteral("pp"));
    page.SaveData();
    EXPECT_EQ(s->Autotext(), QStringLiteral("pp"));
    EXPECT_EQ(s->PlainText(), QStringLiteral("kept"));
}

TEST_F(SnippetPages, CaseSettingBothWays)
{
    struct Case {
        bool autoCase, sensitive;
        int index;
    };
    // Loading maps the two flags to one index. autoCase gives 2 whatever the case flag is;
    // otherwise case-sensitive gives 0 and not case-sensitive gives 1.
    for (const Case c : {Case{false, true, 0}, Case{false, false, 1}, Case{true, false, 2}, Case{true, true, 2}}) {
        Snippet* s = snippet("c", QStringLiteral("t"), QString(), 0);
        s->SetAutoCase(c.autoCase);
        s->SetCaseSensitive(c.sensitive);
        ASSERT_TRUE(page.LoadData(s));
        EXPECT_EQ(page.CaseCombo()->currentIndex(), c.index) << c.autoCase << c.sensitive;
    }
    Snippet* s = snippet("c", QStringLiteral("t"), QString(), 0);
    // Saving maps back: index 0 sets only case-sensitive, index 2 only autoCase, and index 1
    // neither.
    for (int index : {0, 2, 1}) {
        ASSERT_TRUE(page.LoadData(s));
        page.CaseCombo()->setCurrentIndex(index);
        page.SaveData();
        EXPECT_EQ(s->CaseSensitive(), index == 0) << index;
        EXPECT_EQ(s->AutoCase(), index == 2) << index;
    }
}

TEST_F(SnippetPages, GroupExpandModeAndSuggestionBothWays)
{
    // Expand modes 7, 1 and 2 map to indexes 0, 2 and 1, and mode 5 shares index 1 with mode 2.
    for (const auto& [mode, index] : {std::pair{7, 0}, {1, 2}, {2, 1}, {5, 1}}) {
        group->SetRightAutoCharsMode(mode);
        ASSERT_TRUE(groupPage.LoadData(group));
        EXPECT_EQ(groupPage.ExpandCombo()->currentIndex(), index) << mode;
    }
    // The suggestion check is the inverse of AutoPaste: AutoPaste on loads it unchecked, and
    // checking it saves AutoPaste off. Index 0 saves mode 7.
    group->SetAutoPaste(true);
    ASSERT_TRUE(groupPage.LoadData(group));
    EXPECT_FALSE(groupPage.SuggestCheck()->isChecked());
    groupPage.ExpandCombo()->setCurrentIndex(0);
    groupPage.SuggestCheck()->setChecked(true);
    groupPage.SaveData();
    EXPECT_EQ(group->RightAutoCharsMode(), 7);
    EXPECT_FALSE(group->AutoPaste());
    // The group page refuses a file node.
    EXPECT_FALSE(groupPage.LoadData(file)) << "only groups";
}

TEST_F(SnippetPages, PageHostShowsThemForTheirNodes)
{
    PagePane host;
    Snippet* s = snippet("s", QStringLiteral("t"), QString(), 0);
    // The pane picks the page by the node's kind: the group page for a group, and the snippet page
    // for a snippet.
    host.ShowNode(group);
    EXPECT_TRUE(qobject_cast<SnippetGroupFrame*>(host.VisiblePage()));
    host.ShowNode(s);
    EXPECT_TRUE(qobject_cast<SnippetFrame*>(host.VisiblePage()));
}
