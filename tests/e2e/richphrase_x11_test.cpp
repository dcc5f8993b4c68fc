// A phrase made formatted in the main window as a person does it: its text
// replaced by one with a word made bold with Ctrl+B and non-Latin text; the
// window closed with Escape. The hotkey pressed in another program that takes
// formatted text brings the phrase there: its text and its RTF, in which
// the word is still bold.
#include "foundation/HotkeyWord.h"
#include "foundation/RtfDocument.h"
#include "importexport/export/PhraseExports.h"
#include "tests/importexport/OfficeAutoTextFixture.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"
#include "tests/support/TextDocumentProbe.h"

#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QDir>
#include <QTextCursor>
#include <QTextDocument>

namespace {
using RichPhraseOnDesktop = ProgramOnDesktop;
} // namespace

TEST_F(RichPhraseOnDesktop, FormattedPhraseWrittenInItsPageArrivesFormatted)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Greeting", QString(), true));
        p->SetData("old plain text", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(hkCtrl | hkAlt | 'J');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());

    // The phrase below the selected file; its text replaced by one with a
    // word made bold by Ctrl+B.
    press(window, {"Down"});
    x.key({"alt+d", "Tab", "ctrl+a"});
    type("Hello ");
    x.key({"ctrl+b"});
    type("bold");
    x.key({"ctrl+b"});
    // Characters outside the keyboard map are typed through spare keys
    // that keep them.
    type(QString::fromUtf8(" Ωmega Grüße"));
    ASSERT_TRUE(closeMainWindowWithEscape());

    const QString rtfFile = home.path("pasted.rtf"), htmlFile = home.path("pasted.html");
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"text/rtf", "text/html"}));
    type("Hi ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hi "; }));
    x.key({"ctrl+alt+j"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QString::fromUtf8("Hi Hello bold Ωmega Grüße"); },
                                     20000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(8000));

    ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(rtfFile).isEmpty(); })) << "the target pasted nothing";
    const QString rtf = readFile(rtfFile);
    QTextDocument doc;
    QString error;
    ASSERT_TRUE(RtfToDocument(rtf, doc, &error)) << qPrintable(rtf) << qPrintable(error);
    EXPECT_EQ(DocumentPlainText(doc), QString::fromUtf8("Hello bold Ωmega Grüße"));
    EXPECT_EQ(testsupport::formatAt(doc, "bold").fontWeight(), QFont::Bold);
    EXPECT_EQ(testsupport::formatAt(doc, QString::fromUtf8("Ωmega")).fontWeight(), QFont::Normal);

    // Programs that read formatting only as HTML get it too.
    ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(htmlFile).isEmpty(); }));
    QTextDocument page;
    page.setHtml(readFile(htmlFile));
    EXPECT_EQ(page.toPlainText(), QString::fromUtf8("Hello bold Ωmega Grüße")) << qPrintable(readFile(htmlFile));
    EXPECT_EQ(testsupport::formatAt(page, "bold").fontWeight(), QFont::Bold);

    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

// A Tk window that, on paste, asks the clipboard for a PNG picture and
// keeps its bytes in a file (argv[1]).
const char* const kPictureTarget = R"(import os, sys, tkinter as tk
out = sys.argv[1]
root = tk.Tk(); root.title("kestrova-picture-target")
t = tk.Text(root, width=40, height=10); t.pack(); t.focus_force()
def paste(event):
    try:
        data = root.selection_get(selection="CLIPBOARD", type="image/png")
        raw = bytes(int(b, 16) for b in data.split())
    except tk.TclError as e:
        raw = ("no picture: " + str(e)).encode()
    with open(out + ".tmp", "wb") as f: f.write(raw)
    os.replace(out + ".tmp", out)
    return "break"
t.bind("<<Paste>>", paste)
root.mainloop()
)";

} // namespace

// A phrase that is a picture arrives as one: the hotkey pastes the picture.
TEST_F(RichPhraseOnDesktop, PicturePhraseIsPastedAsAPicture)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Picture", QString(), true));
        p->SetData(QString(), {}, {}, &picture, nullptr, ".png", "picture.png", {});
        p->SetHotkey(hkCtrl | hkAlt | 'P');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    const QString pasted = home.path("pasted.png");
    ASSERT_TRUE(home.write("target.py", kPictureTarget));
    x.spawn({"python3", home.path("target.py"), pasted});
    // The hotkey goes in once the field has the focus.
    const QString target = waitForWindow("^kestrova-picture-target$", 20000);
    ASSERT_FALSE(target.isEmpty());
    ASSERT_TRUE(focus(target));
    x.key({"ctrl+alt+p"});
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo(pasted).size() > 0; }, 20000))
        << "the target got no paste" << qPrintable(debugLog().right(6000));
    QImage got;
    ASSERT_TRUE(got.load(pasted, "PNG")) << qPrintable(readFile(pasted));
    EXPECT_EQ(got.size(), picture.size());
    EXPECT_EQ(got.pixelColor(5, 5), QColor(Qt::red));
}

// A word-processor document made a phrase with the tree menu's command, its
// autotext typed on its page: typed in another program, the document
// arrives with its formatting and without running what looks like a macro.
TEST_F(RichPhraseOnDesktop, DocumentPhraseFromTheTreeMenuArrivesFormatted)
{
    QTextDocument source;
    QTextCursor c(&source);
    c.insertText(QStringLiteral("Hello "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText(QStringLiteral("Word"), bold);
    // A document is no macro text: what looks like a macro arrives as it stands.
    c.insertText(QStringLiteral(" {#uppercase x}"), QTextCharFormat());
    const QString docx = home.path("letter.docx");
    ASSERT_TRUE(home.write("letter.docx", DocumentToDocx(source)));
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // On the phrase file: the fourth entry of the tree's menu (after new
    // phrase, formatted phrase and picture phrase).
    press(window, {"ctrl+Home"});
    ASSERT_TRUE(keysThenNewWindow({"Menu"})) << "no tree menu";
    x.key({"Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray w;
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^New Document Phrase"}, &w) == 0;
    })) << "no file dialog";
    type(docx);
    x.key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray w;
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^New Document Phrase"}, &w) != 0;
    }));
    // The window active again after its file dialog before the page's keys.
    press(window, {"alt+a"});
    type("wdoc");
    x.screenshot("richphrase-document-phrase");
    ASSERT_TRUE(closeMainWindowWithEscape());

    const QString rtfFile = home.path("pasted.rtf"), htmlFile = home.path("pasted.html");
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"text/rtf", "text/html"}));
    type("Hi ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hi "; }));
    type("wdoc ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).startsWith("Hi Hello Word {#uppercase x}"); }, 20000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(8000));
    ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(rtfFile).isEmpty(); })) << "the target pasted nothing";
    QTextDocument doc;
    ASSERT_TRUE(RtfToDocument(readFile(rtfFile), doc)) << qPrintable(readFile(rtfFile));
    EXPECT_EQ(DocumentPlainText(doc), QStringLiteral("Hello Word {#uppercase x}"));
    EXPECT_EQ(testsupport::formatAt(doc, "Word").fontWeight(), QFont::Bold);
}

// An AutoText group of the office suite and a word-processor template with
// two entries in one category, handed to the running program (-import=),
// land as folders of their entries, each named by its own name, kept when
// the program ends.
TEST_F(RichPhraseOnDesktop, OfficeAutoTextGroupIsImported)
{
    const QString group = home.path("Mine.bau");
    ASSERT_TRUE(home.write("Mine.bau", importtest::OfficeAutoTextGroup(
                                           QStringLiteral("Mine"), {{QStringLiteral("Signature"),
                                                                     QStringLiteral("Best regards\nAnn")}})));
    const QString dotx = home.path("letter.dotx");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/tests/fixtures/import/letter.dotx", dotx));
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    for (const QString& file : {group, dotx}) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-import=" + file});
        ASSERT_TRUE(second.waitForFinished(40000));
        // The second import asks whether to remove the phrases the user has: No.
        if (file == dotx) {
            const QString question = waitForWindow("^Question$");
            ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(4000));
            press(question, {"Escape"});
        }
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return debugLog().contains("Import landed in: " + QFileInfo(file).completeBaseName()); }, 30000))
            << qPrintable(debugLog().right(4000));
    }
    EXPECT_FALSE(debugLog().contains("Import failed"));
    QProcess stop;
    stop.setProcessEnvironment(env);
    stop.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-shutdown"});
    ASSERT_TRUE(stop.waitForFinished(40000));
    ASSERT_TRUE(program.waitForFinished(40000)) << "the program did not end";

    PhraseRoot main("tester", "", "");
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
    f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
    QString error;
    ASSERT_TRUE(f->Open(&error)) << qPrintable(error);
    // Each phrase's folder and text by its name.
    QMap<QString, QString> phrases;
    std::function<void(ContainerNode*)> walk = [&](ContainerNode* in) {
        for (DataNode* d = in->FirstChild(); d; d = d->NextData()) {
            if (d->IsContainer()) walk(static_cast<ContainerNode*>(d));
            else phrases.insert(d->Description(), in->Description() + ": " + static_cast<Phrase*>(d)->PlainText());
        }
    };
    walk(f);
    EXPECT_EQ(phrases.value("Signature"), QStringLiteral("LibreOffice AutoText: Mine: Best regards\r\nAnn"));
    EXPECT_EQ(phrases.value("Closing"), QStringLiteral("Word AutoText: Kind regards"));
    EXPECT_EQ(phrases.value("Office hours"), QStringLiteral("Word AutoText: Mon to Fri, 9 to 5"));
    EXPECT_EQ(phrases.size(), 3) << qPrintable(QStringList(phrases.keys()).join(", "));
}

// A formatted phrase (rich text, HTML) whose file cannot be inserted says
// why in the box of a failed macro, as a plain phrase does, and inserts
// nothing of itself.
TEST_F(RichPhraseOnDesktop, AFormattedPhraseWhoseFileCannotBeInsertedSaysWhy)
{
    const QString command = QStringLiteral("{#insertfile ") + home.path("missing.txt") + QLatin1Char('}');
    const QString escaped = QString(command).replace(QLatin1Char('{'), QLatin1String("\\{")).replace(QLatin1Char('}'), QLatin1String("\\}"));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* rtf = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Rich", QString(), true));
        rtf->SetData(QStringLiteral("Dear ") + command + QStringLiteral(" Ann"),
                     QStringLiteral("{\\rtf1\\ansi Dear {\\b ") + escaped + QStringLiteral("} Ann}"), {}, nullptr, nullptr, {},
                     {}, {});
        rtf->SetHotkey(hkCtrl | hkAlt | 'K');
        auto* html = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Page", QString(), true));
        html->SetData(QStringLiteral("Dear ") + command + QStringLiteral(" Ann"), {},
                      QStringLiteral("<p>Dear <b>") + command + QStringLiteral("</b> Ann</p>"), nullptr, nullptr, {}, {}, {});
        html->SetHotkey(hkCtrl | hkAlt | 'L');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"text/html"}));
    const QString target = visibleWindow("^kestrova-paste-target$");
    for (const char* key : {"ctrl+alt+k", "ctrl+alt+l"}) {
        SCOPED_TRACE(key);
        const qsizetype from = debugLog().size();
        ASSERT_TRUE(focus(target));
        x.key({QString::fromLatin1(key)});
        const QString box = waitForWindow("^Error$", 15000);
        ASSERT_FALSE(box.isEmpty()) << qPrintable(readFile(out)) << qPrintable(debugLog().mid(from));
        EXPECT_EQ(debugLog().mid(from).count(QStringLiteral("Macro stopped: The file \"%1\" was not found.")
                                                  .arg(home.path("missing.txt"))),
                  1)
            << qPrintable(debugLog().mid(from));
        press(box, {"Escape"});
        ASSERT_TRUE(waitGone("^Error$"));
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Paste finished in", from) >= 0; }))
            << qPrintable(debugLog().mid(from));
        EXPECT_EQ(readFile(out), QString());
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
