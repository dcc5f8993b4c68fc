/*
 * Exercises Translator and TranslateWidgets against a two-language file written to a temporary
 * directory. The fixture loads that file before each test and collects its errors. Tests then read
 * language metadata and look up texts by id. They also resolve the {HINT}, %appname% and # markers
 * and push texts into tagged widgets and actions. Ids are offset by the current language's base,
 * so switching languages and translating again replaces captions only where the new language has a
 * text.
 */
#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Two languages in one file: English at base 0, German at base 10000.
const QByteArray kLangFile =
    "; test language file\n"
    "0=English|0:9;Deutsch|10000:7;\n"
    "100=Settings of %appname%\n"
    "120=&Open{HINT}121\n"
    "121=Opens a file\n"
    "130=Line 1#13Line 2 ##13\n"
    "140=&Save && close\n"
    "300=Mode\n301=First\n302=Second\n303=Third\n"
    "400=Page A\n401=Page B\n"
    "500=Item 0\n501=Item 1\n"
    "600=Root\n601=Child\n"
    "700=Menu entry\n"
    "800=Action{HINT}801\n801=Action hint\n"
    "10100=Einstellungen\n"
    "10120=&Öffnen{HINT}121\n"
    "10121=Öffnet eine Datei\n";

struct LangFixture : ::testing::Test {
    testsupport::TempDir tmp;
    QStringList errors;
    Translator lang;
    void SetUp() override
    {
        ASSERT_TRUE(tmp.write("test.lng", kLangFile));
        // Installed before SetSource so that load errors land in errors, which
        // LanguageListAndSelection asserts empty.
        lang.OnError = [this](const QString& m) { errors << m; };
        lang.SetSource(tmp.path("test.lng"));
    }
};

} // namespace

TEST_F(LangFixture, LanguageListAndSelection)
{
    ASSERT_TRUE(errors.isEmpty());
    EXPECT_EQ(lang.LanguageCount(), 2);
    EXPECT_EQ(lang.CurrentLanguage(), 0);
    EXPECT_EQ(lang.CurLanguageIDStr(), "09");
    // IndexOfLangID maps a language id to its position in the header list; an id that no language
    // has gives -1.
    EXPECT_EQ(lang.IndexOfLangID(7), 1);
    EXPECT_EQ(lang.IndexOfLangID(12), -1);
    lang.SetCurrentLanguage(5); // out of range: unchanged
    EXPECT_EQ(lang.CurrentLanguage(), 0);
    lang.SetCurrentLanguage(1);
    EXPECT_EQ(lang.CurLanguageName(), "Deutsch");
    EXPECT_EQ(lang.CurLanguageID(), 7);
    EXPECT_EQ(lang.TranslateStr(100), "Einstellungen");
    // With German current, id 120 reads 10120, and its {HINT}121 is offset too: the hint comes
    // from 10121, not 121.
    EXPECT_EQ(lang.GetHint(120), "Öffnet eine Datei");
}

TEST_F(LangFixture, TextsAndMarkers)
{
    // ProgramTitle() is the global value that replaces the %appname% marker in text 100.
    ProgramTitle() = "Kestrova";
    EXPECT_EQ(lang.TranslateStr(100), "Settings of Kestrova");
    // TranslateStr returns the raw text; only GetCaption and GetHint split it at {HINT}.
    EXPECT_EQ(lang.TranslateStr(120), "&Open{HINT}121"); // not cut
    EXPECT_EQ(lang.GetCaption(120, "old"), "&Open");
    EXPECT_EQ(lang.GetHint(120), "Opens a file");
    EXPECT_EQ(lang.GetHint(100), "");
    // #13 becomes a carriage return, while ##13 is an escaped # and stays a literal #13.
    EXPECT_EQ(lang.TranslateStr(130), "Line 1\rLine 2 #13");
    // CleanText drops the single & accelerator marker and turns && into one &.
    EXPECT_EQ(lang.CleanText(140), "Save & close");
    // An id with no text falls back to the caption passed in, unlike TranslateStr, which returns
    // empty.
    EXPECT_EQ(lang.GetCaption(999, "old"), "old");
    EXPECT_EQ(lang.TranslateStr(999), "");
    EXPECT_EQ(lang.TranslateStr(-1), "");
}

TEST_F(LangFixture, TranslatesTaggedWidgets)
{
    QDialog form;
    SetTag(&form, 100);
    auto* untouched = new QPushButton("Keep", &form); // Tag 0
    auto* open = new QPushButton("Open", &form);
    SetTag(open, 120);
    auto* label = new QLabel("x", &form);
    SetTag(label, 130);
    auto* group = new QGroupBox("g", &form);
    // The RadioGroup property makes the group's tag cover its buttons: the title comes from 300
    // and the radios from 301 upward in child order.
    group->setProperty("RadioGroup", true);
    SetTag(group, 300);
    for (int i = 0; i < 3; ++i)
        new QRadioButton("r", group);
    auto* tabs = new QTabWidget(&form);
    tabs->addTab(new QWidget, "a");
    tabs->addTab(new QWidget, "b");
    SetTag(tabs, 400);
    auto* combo = new QComboBox(&form);
    combo->addItems({"a", "b", "c"}); // no text for 502: kept
    // Items take consecutive ids from the tag: 500, 501, 502.
    SetTag(combo, 500);
    auto* tree = new QTreeWidget(&form);
    auto* root = new QTreeWidgetItem(tree, QStringList{"r"});
    new QTreeWidgetItem(root, QStringList{"c"});
    SetTag(tree, 600);
    auto* menu = new QMenu(&form);
    QAction* entry = menu->addAction("m");
    SetTag(entry, 700);
    auto* excludedBtn = new QPushButton("Excl", &form);
    SetTag(excludedBtn, 120);
    // Excluded widgets are skipped even though their tag has a text.
    lang.AddExclusion(excludedBtn);

    ProgramTitle() = "Kestrova";
    TranslateWidgets(lang, &form);
    EXPECT_EQ(form.windowTitle(), "Settings of Kestrova");
    EXPECT_EQ(untouched->text(), "Keep");
    EXPECT_EQ(open->text(), "&Open");
    EXPECT_EQ(open->toolTip(), "Opens a file");
    EXPECT_EQ(label->text(), "Line 1\rLine 2 #13");
    EXPECT_EQ(group->title(), "Mode");
    const auto radios = group->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 3);
    EXPECT_EQ(radios[0]->text(), "First");
    EXPECT_EQ(radios[2]->text(), "Third");
    EXPECT_EQ(tabs->tabText(0), "Page A");
    EXPECT_EQ(tabs->tabText(1), "Page B");
    EXPECT_EQ(combo->itemText(1), "Item 1");
    EXPECT_EQ(combo->itemText(2), "c");
    EXPECT_EQ(root->text(0), "Root");
    EXPECT_EQ(root->child(0)->text(0), "Child");
    EXPECT_EQ(entry->text(), "Menu entry");
    EXPECT_EQ(excludedBtn->text(), "Excl");

    // Switching language and translating again.
    lang.SetCurrentLanguage(1);
    TranslateWidgets(lang, &form);
    EXPECT_EQ(form.windowTitle(), "Einstellungen");
    EXPECT_EQ(open->text(), "&Öffnen");
    // The label keeps the text from the English pass, since 10130 does not exist.
    EXPECT_EQ(label->text(), "Line 1\rLine 2 #13"); // no German text: kept
}

TEST_F(LangFixture, TranslateAction)
{
    QAction a("x");
    SetTag(&a, 800);
    // TranslateAction sets both the text and the tooltip from the {HINT} split of its tag's text.
    lang.TranslateAction(&a);
    EXPECT_EQ(a.text(), "Action");
    EXPECT_EQ(a.toolTip(), "Action hint");
}

TEST(Translator, FailuresLeaveBuiltInCaptions)
{
    QStringList errors;
    Translator lang;
    lang.OnError = [&](const QString& m) { errors << m; };
    EXPECT_EQ(lang.CurLanguageID(), 9);
    EXPECT_EQ(lang.CurLanguageIDStr(), "09");
    lang.SetSource("/no/such/file.lng");
    EXPECT_EQ(errors, QStringList{"Source Dll not Found!"});
    // A failed load leaves no current language, so widgets keep their built-in captions.
    EXPECT_EQ(lang.CurrentLanguage(), -1);
    QPushButton b("Built-in");
    SetTag(&b, 120);
    TranslateWidgets(lang, &b);
    EXPECT_EQ(b.text(), "Built-in");
    // With no source loaded, GetCaption returns empty rather than the fallback passed in.
    EXPECT_EQ(lang.GetCaption(120, "old"), "");

    testsupport::TempDir tmp;
    // a.lng has a malformed language entry (base x), a line without =, and a duplicate id.
    tmp.write("a.lng", "0=A|0:9;B|x:7;\n5=five\nnot a line\n5=again\n");
    tmp.write("b.lng", "0=Only|0:12;\n");
    errors.clear();
    lang.SetSource(tmp.path("a.lng"));
    EXPECT_EQ(errors, QStringList{"Error reading languages."});
    // The bad header reports an error, yet both entries are counted.
    EXPECT_EQ(lang.LanguageCount(), 2);
    EXPECT_EQ(lang.TranslateStr(5), "five"); // bad line skipped, first text kept
    lang.SetSource(tmp.path("b.lng"));
    EXPECT_EQ(lang.LanguageCount(), 1);
    EXPECT_EQ(lang.LanguageById(0), "Only");
    EXPECT_EQ(lang.LanguageById(1), "");
    // Read again, a file gives its texts as they are now, whatever was read
    // last, by this translator or another.
    Translator other(tmp.path("b.lng"));
    lang.SetSource(tmp.path("a.lng"));
    EXPECT_EQ(lang.TranslateStr(5), "five");
    EXPECT_EQ(other.LanguageById(0), "Only");
    tmp.write("a.lng", "0=A|0:9;\n5=changed\n");
    lang.SetSource(tmp.path("a.lng"));
    EXPECT_EQ(lang.TranslateStr(5), "changed");
    EXPECT_EQ(lang.LanguageCount(), 1);
}

TEST(Translator, EnglishFileIsWellFormed)
{
    const QByteArray src = qgetenv("KESTROVA_SOURCE_DIR");
    // An environment variable overrides the compile-time source directory.
    const QString path = (src.isEmpty() ? QString(KESTROVA_SOURCE_DIR) : QString::fromLocal8Bit(src)) +
                         "/lang/english.lng";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QHash<int, QString> texts;
    QString error;
    // ParseLanguageFile is static; it fills texts by id and reports a problem in error.
    EXPECT_TRUE(Translator::ParseLanguageFile(f.readAll(), texts, error)) << error.toStdString();
    ASSERT_TRUE(texts.contains(0));
    Translator lang(path);
    EXPECT_EQ(lang.CurLanguageName(), "English");
    EXPECT_EQ(lang.CurLanguageID(), 9);
}
