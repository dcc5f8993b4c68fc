// The export package of a folder: read back by the import as the same tree,
// its comment and password record, the clean and dated variants, the notice
// for a password-protected file, and a failed or cancelled export that
// leaves the earlier file.
#include "mainwindow/export/DocPhrase.h"
#include "engine/macro/MacroUser.h"
#include "tests/support/LargePackages.h"
#include "mainwindow/export/ExportCommandGroup.h"
#include "importexport/export/PhraseExports.h"
#include "importexport/export/TextExpanderExport.h"
#include "foundation/RtfDocument.h"
#include "mainwindow/Texts.h"
#include "mainwindow/import/ImportCommandGroup.h"
#include "mainwindow/tree/NodePackage.h"
#include "store/NodeUtils.h"
#include "store/FileStorage.h"
#include "tests/importexport/ImportTestTree.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/store/model_fakes.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QTextCursor>
#include <QTextDocument>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QStringDecoder>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Fixture for every test below: a fresh temporary directory, a root named "ann" whose phrase
// folder is that directory, and the tree "f1" > "Mail" > "Team". The hooks built by commands()
// record shown errors and notices in the fields below, and they read `cancel`.
class ExportPackage : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    // The root is held by unique_ptr so that TearDown can hand it to treefixture::release; file,
    // mail and team point into this tree and are valid only between SetUp and TearDown.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    PhraseFile* file = nullptr;
    Folder* mail = nullptr;
    Folder* team = nullptr;
    QWidget window;
    // Each text passed to the showError hook, in order; most tests expect it to stay empty.
    QStringList errors;
    // Each number passed to the showNotice hook, in order.
    QList<int> notices;
    // Returned by the cancelled hook; tests set it before calling Run.
    bool cancel = false;

    void SetUp() override
    {
        // The phrase folder is pointed at the temporary directory before any file is added, so
        // whatever the tree writes lands there.
        main->PhraseFolder = tmp.path();
        file = treefixture::addFile(main.get(), "f1");
        mail = treefixture::addFolder(file, "Mail");
        // Together the three phrases hold quotes, semicolons, a CRLF, markup, an ampersand,
        // non-Latin letters and a character outside the Basic Multilingual Plane, so a round trip
        // through any export must carry each of them unchanged.
        phrase(mail, "Quote \"this\"; now", "qt", "He said \"hi\";\r\nthen left");
        phrase(mail, "Tags <b> & co", "=sum", "<script>alert(1)</script>");
        phrase(mail, "Grüße – Привет", "gr", "Ж € 🙂");
        // Team sits inside Mail so that exports which write sub-folders whole can be told apart
        // from those that write only the folder's own phrases.
        team = treefixture::addFolder(mail, "Team");
        phrase(team, "inner", "in", "deep");
    }
    void TearDown() override { treefixture::release(main); }

    static void phrase(ContainerNode* in, const char* desc, const char* autotext, const char* text)
    {
        // The result of Add is cast to Phrase without a check, so the helper relies on Add
        // returning a Phrase for NodeType::Phrase.
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
        p->SetAutotext(QString::fromUtf8(autotext));
        // Only the first argument of SetData, the phrase text, is filled; every other field is
        // left empty or null.
        p->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // An unopenable file yields an empty array, so a missing file compares unequal to any
        // expected content instead of stopping the test.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The phrase XML of a package file.
    static QString packageXml(const QString& path)
    {
        // The package is opened with the package password from FormatKeys, and its phrase member
        // is decoded as UTF-16 little-endian.
        auto zip = ZipContainer::Open(read(path), FormatKeys().PackagePassword);
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return utf16(zip->Extract(QStringLiteral("phrases.wqx")));
    }
    std::unique_ptr<ExportCommandGroup> commands(const QString& target)
    {
        ExportCommandGroup::Hooks h;
        h.focused = [this] { return mail; };
        // The dialog's four arguments are ignored, so every file question the command asks is
        // answered with `target`.
        h.chooseFile = [target](const QString&, const QString&, const QString&, const QString&) { return target; };
        h.showError = [this](const QString& t) { errors << t; };
        h.showNotice = [this](int n) { notices << n; };
        h.cancelled = [this] { return cancel; };
        // Hooks not set here, such as showSaved, showInformation and waitShown, keep their
        // defaults.
        return std::make_unique<ExportCommandGroup>(&window, std::move(h));
    }
};

} // namespace

TEST_F(ExportPackage, ImportsBackAsTheSameTreeWithItsFlags)
{
    // Both flags are set so the test can check that they travel in the package comment.
    mail->SetSilent(true);
    mail->SetDoMerge(true);
    const QString path = tmp.path("mail.wqx");
    auto cmd = commands(path);
    ASSERT_TRUE(cmd->Run(QStringLiteral("ExportAct")));
    EXPECT_EQ(cmd->Action(QStringLiteral("ExportAct"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));

    auto zip = ZipContainer::Open(read(path), FormatKeys().PackagePassword);
    // The zip comment is split on '\n'; if it ended with a line end, split would give a seventh,
    // empty entry and the size check below would fail.
    const QList<QByteArray> comment = zip->Comment().split('\n');
    ASSERT_EQ(comment.size(), 6);
    EXPECT_EQ(comment[0].trimmed(), "2.6.0");
    EXPECT_EQ(comment[3].trimmed() + comment[4].trimmed(), "-10") << "silent, no optimisation";
    // The last entry is compared untrimmed, so any trailing whitespace or carriage return would
    // fail it.
    EXPECT_EQ(comment[5], "-1") << "no line end after the last line";
    // The file has no password here, so the package has no pwd.xml member.
    EXPECT_FALSE(zip->HasMember(QStringLiteral("pwd.xml")));

    // ScriptedPrompts with no answers set; it is not needed because the file asks for no password.
    importtest::ScriptedPrompts prompts;
    const auto outcome = importformats::ReadImportFile(path, prompts, importtest::testTexts());
    ASSERT_EQ(outcome.status, importformats::ImportOutcome::Status::Read) << outcome.message.toStdString();
    importtest::Target dst;
    // The read outcome is placed into a fresh target tree, and that tree is compared with the
    // source folder dump line by line.
    ContainerNode* landed = dst.land(outcome);
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(importtest::lines(importtest::dump(landed)), importtest::lines(importtest::dump(mail)));
    EXPECT_TRUE(notices.isEmpty()) << "no password, no notice";
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ExportPackage, StartDateIsWrittenWhenGivenAndStillImports)
{
    const QString path = tmp.path("dated.wqx");
    QString error;
    nodepackage::ExportOptions dated;
    // The expected XML shows this value written with a comma as the decimal separator, with the
    // element's line ended by CRLF.
    dated.startDate = 43831.5;
    ASSERT_TRUE(ExportFolderPackage(mail, path, dated, &error)) << error.toStdString();
    EXPECT_TRUE(packageXml(path).contains(QStringLiteral("<sd10>43831,5</sd10>\r\n")));
    importtest::ScriptedPrompts prompts;
    importtest::Target dst;
    // The outcome's status is not checked first; ASSERT_NE below fails the test if nothing lands.
    ContainerNode* landed = dst.land(importformats::ReadImportFile(path, prompts, importtest::testTexts()));
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(importtest::lines(importtest::dump(landed)), importtest::lines(importtest::dump(mail)));

    // Phrase files keep no start date: the command's package carries none,
    // and no variant offers to leave it out. It says where the file went.
    QStringList saved;
    // The hooks are built here rather than by commands() so that showSaved can be captured; errors
    // and cancel are not wired in this block.
    ExportCommandGroup::Hooks k;
    k.focused = [this] { return mail; };
    k.chooseFile = [path](const QString&, const QString&, const QString&, const QString&) { return path; };
    k.showSaved = [&saved](const QString& t) { saved << t; };
    auto cmd = std::make_unique<ExportCommandGroup>(&window, std::move(k));
    ASSERT_TRUE(cmd->Run(QStringLiteral("ExportAct")));
    // The command overwrote the same path, so the missing sd10 comes from the command's own
    // package and not from the earlier file.
    EXPECT_FALSE(packageXml(path).contains(QStringLiteral("sd10")));
    // Action returns null for a name the group does not have.
    EXPECT_EQ(cmd->Action(QStringLiteral("NoStartDateExportItem")), nullptr);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().contains(QDir::toNativeSeparators(path))) << saved.first().toStdString();
}

TEST_F(ExportPackage, CleanExportLeavesOutPermissionListsOnlyWhileItRuns)
{
    // The nine strings set permission lists on the sub-folder; the call must report ruOK before
    // any export runs.
    ASSERT_EQ(team->SetPermissions("ann", "", "", "staff", "", "", "", "ann,bob", "ann"), ruOK);
    const QString path = tmp.path("perm.wqx");
    auto cmd = commands(path);
    ASSERT_TRUE(cmd->Run(QStringLiteral("ExportAct")));
    // A plain export keeps the permission lists.
    EXPECT_TRUE(packageXml(path).contains(QStringLiteral("<permissions>")));
    // The clean command writes to the same path, because chooseFile always returns it, so the
    // check below reads the new package.
    ASSERT_TRUE(cmd->CleanExportItemClick());
    EXPECT_FALSE(packageXml(path).contains(QStringLiteral("<permissions>")));
    // Both global settings flags must be false again once the clean export returns.
    EXPECT_FALSE(CurrentStoreSettings().CleanExport) << "restored afterwards";
    EXPECT_FALSE(CurrentStoreSettings().IsExporting);
}

TEST_F(ExportPackage, PasswordProtectedFileCarriesItsPasswordAndShowsTheNotice)
{
    // Sets the phrase file's password to "secret" before exporting its Mail folder.
    ASSERT_TRUE(file->ProcWPDWrite(QStringLiteral("secret"), false, true));
    const QString path = tmp.path("secret.wqx");
    ASSERT_TRUE(commands(path)->Run(QStringLiteral("ExportAct")));
    // Exactly one notice is shown, with the number 23.
    EXPECT_EQ(notices, QList<int>{23});

    // With no scripted answers the password question is refused, and the import reports Cancelled
    // instead of an error.
    importtest::ScriptedPrompts refuse;
    EXPECT_EQ(importformats::ReadImportFile(path, refuse, importtest::testTexts()).status,
              importformats::ImportOutcome::Status::Cancelled);
    importtest::ScriptedPrompts give;
    // The answers are given in order: the import goes on to ask again after "wrong" and reads the
    // file after "secret".
    give.answers = {QStringLiteral("wrong"), QStringLiteral("secret")};
    const auto outcome = importformats::ReadImportFile(path, give, importtest::testTexts());
    ASSERT_EQ(outcome.status, importformats::ImportOutcome::Status::Read) << outcome.message.toStdString();
    importtest::Target dst;
    EXPECT_EQ(importtest::lines(importtest::dump(dst.land(outcome))), importtest::lines(importtest::dump(mail)));
}

TEST_F(ExportPackage, CancelledOrFailedExportLeavesTheEarlierFile)
{
    const QString path = tmp.path("old.wqx");
    {
        // A file with known content stands in place of an earlier export, so any write or
        // truncation shows up in its bytes.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier export");
    }
    // The cancelled hook reports a cancel from its first call, so Run returns false and the file
    // must keep its bytes.
    cancel = true;
    EXPECT_FALSE(commands(path)->Run(QStringLiteral("ExportAct")));
    EXPECT_EQ(read(path), QByteArray("earlier export"));
    EXPECT_TRUE(errors.isEmpty()) << "a cancel is no failure";

    // Cancel pressed in the command's wait window: no export writes.
    cancel = false;
    // All six export commands are checked, each writing to the same existing file.
    for (const char* action : {"ExportAct", "ExportXMLAct", "CSVAct", "HTMLExpAct", "ExportWordAct", "TextExpExportAct"}) {
        ExportCommandGroup::Hooks k;
        k.focused = [this] { return mail; };
        k.chooseFile = [path](const QString&, const QString&, const QString&, const QString&) { return path; };
        k.showError = [this](const QString& t) { errors << t; };
        // With no delay the wait window is shown at once, so waitShown runs for every export.
        k.waitDelayMs = 0;
        k.waitShown = [](QDialog* wait) {
            // The click is queued with a zero timer, so it runs from the event loop once the wait
            // window is up and not inside the hook.
            QTimer::singleShot(0, wait->findChild<QPushButton*>(QStringLiteral("CancelBtn")), &QPushButton::click);
        };
        ExportCommandGroup cmd(&window, std::move(k));
        EXPECT_FALSE(cmd.Run(QLatin1String(action))) << action;
        EXPECT_EQ(read(path), QByteArray("earlier export")) << action;
    }
    EXPECT_TRUE(errors.isEmpty());
    // The batch-cancel flag must not stay set after the cancelled runs.
    EXPECT_FALSE(CurrentStoreSettings().BatchCancelled);

    // A directory as the target makes the write fail: one error is shown and the directory is left
    // as it was.
    const QString dirTarget = tmp.path("adir");
    QDir().mkpath(dirTarget);
    EXPECT_FALSE(commands(dirTarget)->Run(QStringLiteral("ExportAct")));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(QFileInfo(dirTarget).isDir());
}

TEST_F(ExportPackage, CancelPressedWhileItemsAreWrittenStopsEveryExport)
{
    // Forty extra phrases give every format enough items that the cancel can land partway through.
    for (int i = 0; i < 40; ++i)
        phrase(mail, qPrintable(QStringLiteral("p%1").arg(i)), qPrintable(QStringLiteral("a%1").arg(i)), "some text");
    const QString earlier = tmp.path("earlier.out");
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier export");
    }
    for (const char* action : {"ExportAct", "ExportXMLAct", "CSVAct", "HTMLExpAct", "ExportWordAct", "TextExpExportAct"}) {
        // `polls` counts the export's questions; at `pressAt` the user
        // presses the wait window's Cancel.
        int polls = 0, pressAt = 0;
        QPushButton* cancelButton = nullptr;
        QString target;
        ExportCommandGroup::Hooks k;
        k.focused = [this] { return mail; };
        // `target` is captured by reference so one command group can be pointed at a different
        // file before each run.
        k.chooseFile = [&target](const QString&, const QString&, const QString&, const QString&) { return target; };
        k.showError = [this](const QString& t) { errors << t; };
        k.waitDelayMs = 0;
        k.waitShown = [&cancelButton](QDialog* wait) {
            cancelButton = wait->findChild<QPushButton*>(QStringLiteral("CancelBtn"));
        };
        // The hook itself never reports a cancel; at poll number pressAt it clicks the wait
        // window's button. While pressAt is 0 no poll matches, because polls is at least 1 after
        // the increment.
        k.cancelled = [&] {
            if (++polls == pressAt && cancelButton) cancelButton->click();
            return false;
        };
        ExportCommandGroup cmd(&window, std::move(k));

        // Whole, the export asks at least once per item it writes.
        target = tmp.path("whole.out");
        ASSERT_TRUE(cmd.Run(QLatin1String(action))) << action << errors.join('\n').toStdString();
        // With the forty added phrases, a whole run must call the hook at least 40 times.
        EXPECT_GE(polls, 40) << action;

        // Cancel pressed at the third question: the export stops at the next
        // one and the earlier file is as it was.
        polls = 0;
        pressAt = 3;
        target = earlier;
        EXPECT_FALSE(cmd.Run(QLatin1String(action))) << action;
        // polls stays at 3, so after the click the export makes no fourth call to the hook: the
        // button's cancel alone ends it.
        EXPECT_EQ(polls, 3) << action << ": the export went on after the Cancel";
        EXPECT_EQ(read(earlier), QByteArray("earlier export")) << action;
        // The batch-cancel flag must be cleared again after each cancelled run.
        EXPECT_FALSE(CurrentStoreSettings().BatchCancelled) << action;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ExportPackage, XmlExportLeavesOutPermissionListsUnderCleanExport)
{
    ASSERT_EQ(team->SetPermissions("ann", "", "", "staff", "", "", "", "ann,bob", "ann"), ruOK);
    const QString path = tmp.path("perm.xml");
    auto cmd = commands(path);
    // Each call re-reads the whole file and decodes it as UTF-16 little-endian, so it always sees
    // the latest export.
    const auto xml = [&path] { return QString(QStringDecoder(QStringDecoder::Utf16LE)(read(path))); };
    ASSERT_TRUE(cmd->Run(QStringLiteral("ExportXMLAct")));
    EXPECT_TRUE(xml().contains(QStringLiteral("<permissions>")));
    // "-cleanexp" sets CleanExport for the whole run of the program.
    CurrentStoreSettings().CleanExport = true;
    const bool ok = cmd->Run(QStringLiteral("ExportXMLAct"));
    // The flag is reset before the assertion so that a failed run cannot leave it set for the
    // tests that follow.
    CurrentStoreSettings().CleanExport = false;
    ASSERT_TRUE(ok);
    EXPECT_FALSE(xml().contains(QStringLiteral("<permissions>")));
    // Under a clean export the XML also carries a zero min_ver.
    EXPECT_TRUE(xml().contains(QStringLiteral("<min_ver>0</min_ver>")));
    EXPECT_FALSE(CurrentStoreSettings().IsExporting);
    // The exporting flag must be cleared in both the store settings and the file storage settings.
    EXPECT_FALSE(FileStorageSettings().IsExporting);
}

TEST_F(ExportPackage, EmptyFolderExportsAsHeaderOnlyCsvAndEmptyLists)
{
    Folder* empty = treefixture::addFolder(mail, "Empty");
    // One list-style format and the package are each run on a folder with no phrases.
    struct { const char* action; const char* file; } cases[] = {
        {"CSVAct", "empty.csv"}, {"TextExpExportAct", "empty.textexpander"}, {"ExportAct", "empty.wqx"}};
    for (const auto& c : cases) {
        const QString path = tmp.path(QString::fromUtf8(c.file));
        ExportCommandGroup::Hooks h;
        h.focused = [empty] { return empty; };
        h.chooseFile = [path](const QString&, const QString&, const QString&, const QString&) { return path; };
        h.showError = [this](const QString& t) { errors << t; };
        ExportCommandGroup cmd(&window, std::move(h));
        // UpdateState runs before the enabled check, so the check sees the state computed for the
        // focused empty folder.
        cmd.UpdateState();
        EXPECT_TRUE(cmd.Action(QString::fromUtf8(c.action))->isEnabled()) << c.action;
        EXPECT_TRUE(cmd.Run(QString::fromUtf8(c.action))) << c.action;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QString csv = QString::fromUtf8(read(tmp.path("empty.csv")));
    // One CRLF means only the header line: a single data row would make the count 2.
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 1) << "header line only";
    const QString te = QString::fromUtf8(read(tmp.path("empty.textexpander")));
    // Either form of an empty array after the snippets key is accepted, self-closing or an open
    // tag followed by a close tag.
    EXPECT_TRUE(te.contains(QRegularExpression(QStringLiteral("<key>snippetsTE2</key>\\s*<array\\s*/>|<key>snippetsTE2</key>\\s*<array>\\s*</array>"))))
        << te.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp.path("empty.wqx")));
}

TEST_F(ExportPackage, TextExpanderCommandsExportAndImportTheFolderAndListKeptMacros)
{
    // A phrase with a macro that, as the notice below shows, has no TextExpander form.
    phrase(mail, "Launch", "go", "start {#run notepad}");
    const QString path = tmp.path("mail.textexpander");
    QStringList informed;
    ExportCommandGroup::Hooks h;
    h.focused = [this] { return mail; };
    // Only a question for the "textexpander" extension gets the path; any other file question gets
    // an empty answer.
    h.chooseFile = [path](const QString&, const QString&, const QString& ext, const QString&) {
        return ext == QLatin1String("textexpander") ? path : QString();
    };
    h.showError = [this](const QString& t) { errors << t; };
    h.showInformation = [&informed](const QString& t) { informed << t; };
    ExportCommandGroup out(&window, std::move(h));
    // The command is run through its QAction, the same way a menu or shortcut would start it.
    out.Action(QStringLiteral("TextExpExportAct"))->trigger();
    ASSERT_TRUE(QFileInfo::exists(path)) << errors.join('\n').toStdString();
    // One information message lists both what was kept as written and the sub-folder that was left
    // out, with its phrase count.
    ASSERT_EQ(informed.size(), 1) << "the macro without a TextExpander form is listed";
    EXPECT_TRUE(informed.first().contains(QStringLiteral("{#run notepad}"))) << informed.first().toStdString();
    // The same notice names the sub-folder the file does not hold.
    EXPECT_TRUE(informed.first().contains(QStringLiteral("\"Team\" (phrases in it: 1)"))) << informed.first().toStdString();

    // Imported through its command into another phrase file.
    PhraseFile* other = treefixture::addFile(main.get(), "f2");
    // Quiet answers the import's questions: passwords come from ScriptedPrompts, duplicates are
    // kept, risky phrases are accepted, and errors, empty imports and the imported folder are
    // recorded in calls.
    struct Quiet : importtest::ScriptedPrompts, importformats::IImportUI {
        using importtest::ScriptedPrompts::AskPassword;
        bool AskPassword(const QString& f, bool r, QString& p) override { return ScriptedPrompts::AskPassword(f, r, p); }
        void ShowImportError(const QString& t) override { calls << QStringLiteral("error ") + t; }
        void ShowNewerVersion(const QString&) override {}
        void ShowAlreadyOpen(const QString&) override {}
        bool AskRemoveDuplicates() override { return false; }
        bool ConfirmRiskyPhrases(const QList<Phrase*>&) override { return true; }
        void NothingImported(const QString&, int) override { calls << QStringLiteral("nothing"); }
        void ShowImported(ContainerNode* f, bool) override { calls << QStringLiteral("imported ") + f->Description(); }
        QStringList calls;
    } ui;
    ImportCommandGroup::Hooks ih;
    ih.focused = [other] { return other; };
    ih.mainFile = [this] { return main.get(); };
    ih.ui = &ui;
    ih.chooseFile = [path](const QString&, const QString&, const QString& ext, const QString&) {
        return ext == QLatin1String("textexpander") ? path : QString();
    };
    // No other import sources are offered.
    ih.findSources = [] { return QList<ImportSource>{}; };
    ImportCommandGroup in(&window, std::move(ih));
    in.Action(QStringLiteral("TextExpImportAct"))->trigger();
    // The only recorded call is the imported report, so no error or empty-import report was shown.
    EXPECT_EQ(ui.calls, QStringList{"imported mail"});
    ASSERT_NE(other->FirstChild(), nullptr);
    // The folder's own phrases come back as one group; its sub-folders are not part of a TextExpander file.
    QStringList expected{"+Mail"};
    // The macro the file could only hold as written comes back as text: a
    // TextExpander file's "{#" is that program's text, never a macro here.
    for (QString line : importtest::dump(mail))
        if (!line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('+')))
            expected << QStringLiteral("  ") + line.replace(QStringLiteral("{#run"), QStringLiteral("{#asc 123}#run"));
    // Five lines: "+Mail" plus Mail's four phrases, the three from SetUp and "Launch".
    EXPECT_EQ(expected.size(), 5);
    EXPECT_EQ(importtest::lines(importtest::dump(static_cast<ContainerNode*>(other->FirstChild()))), importtest::lines(expected));
}

// A document phrase is made from a chosen .docx only: the document is kept
// whole (view mode 4), delivered as its text and formats, and written into
// a .docx export; anything else leaves the tree as it was and says why.
TEST_F(ExportPackage, DocumentPhraseIsMadeFromAWordDocumentOnly)
{
    QTextDocument source;
    QTextCursor c(&source);
    // The source reads "Dear " followed by a bold "Ann", then a new block holding "second line" in
    // the default format.
    c.insertText(QStringLiteral("Dear "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText(QStringLiteral("Ann"), bold);
    c.insertBlock();
    c.insertText(QStringLiteral("second line"), QTextCharFormat());
    const QByteArray docx = DocumentToDocx(source);
    ASSERT_FALSE(docx.isEmpty());
    ASSERT_TRUE(tmp.write(QStringLiteral("letter.docx"), docx));
    ASSERT_TRUE(tmp.write(QStringLiteral("notes.txt"), "just text"));
    // A file with a fixed 8-byte header followed by 600 zero bytes, which the command must refuse
    // with the "old binary form" message.
    ASSERT_TRUE(tmp.write(QStringLiteral("old.doc"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 0)));
    // Beyond the file commands' bounds: a part that unpacks to more than
    // they inflate, a text longer than a phrase takes.
    ASSERT_TRUE(tmp.write(QStringLiteral("huge.docx"), testsupport::WordDocumentOf(macro::kMaxPackagePartBytes + (1 << 20))));
    ASSERT_TRUE(tmp.write(QStringLiteral("long.docx"), testsupport::WordDocumentOf(macro::kMaxPackagePartBytes - (1 << 20))));

    QString chosen;
    DocPhraseCommand::Hooks h;
    h.canCreate = [] { return true; };
    // The phrase is added with description MwText(1001); the check further down shows the command
    // gives it MwText(1017) instead.
    h.newPhrase = [this] { return mail->Add(NodeType::Phrase, MwText(1001), QString(), true); };
    h.chooseFile = [&](const QString&, const QString& filter) {
        // Every file question must offer *.docx in its filter.
        EXPECT_TRUE(filter.contains(QStringLiteral("*.docx")));
        return chosen;
    };
    h.showError = [this](const QString& t) { errors << t; };
    DocPhraseCommand command(&window, std::move(h));
    EXPECT_EQ(command.NewDocPhraseAct->objectName(), QStringLiteral("NewDocPhraseAct"));

    const int before = mail->Count();
    const struct {
        const char* file;
        // An empty entry, as for the first case with no file chosen, means the command is expected
        // to show no message at all.
        const char* error; // part of the message; empty: none
    } refused[] = {{"", ""},
                   {"notes.txt", "notes.txt"},
                   {"old.doc", "old binary form"},
                   {"missing.docx", "missing.docx"},
                   {"huge.docx", "unpacks to more than 8 MB"},
                   {"long.docx", "its text is longer than"}};
    for (const auto& r : refused) {
        errors.clear();
        // An empty name stands for a cancelled choice and gives an empty path.
        chosen = *r.file ? tmp.path(QString::fromLatin1(r.file)) : QString();
        EXPECT_EQ(command.NewDocPhrase(), nullptr) << r.file;
        // No refused file may leave a phrase behind in the folder.
        EXPECT_EQ(mail->Count(), before) << r.file;
        if (*r.error) {
            ASSERT_EQ(errors.size(), 1) << r.file;
            EXPECT_TRUE(errors.first().contains(QString::fromLatin1(r.error))) << errors.first().toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << r.file;
        }
    }

    chosen = tmp.path(QStringLiteral("letter.docx"));
    // Triggering the action takes the same path as NewDocPhrase, this time with a valid document.
    command.NewDocPhraseAct->trigger();
    ASSERT_EQ(mail->Count(), before + 1);
    auto* phrase = static_cast<Phrase*>(mail->LastChild());
    EXPECT_EQ(phrase->Description(), MwText(1017));
    EXPECT_EQ(int(phrase->ViewMode()), 4);
    // The stored stream is byte-for-byte the chosen .docx file.
    EXPECT_EQ(phrase->OLEStream(), docx);
    EXPECT_TRUE(phrase->IsRichPhrase());

    docphrase::Formats formats;
    ASSERT_TRUE(docphrase::DocumentFormats(phrase->OLEStream(), formats));
    // The plain text joins the two paragraphs with '\n'.
    EXPECT_EQ(formats.plain, QStringLiteral("Dear Ann\nsecond line"));
    QTextDocument delivered;
    ASSERT_TRUE(RtfToDocument(formats.rtf, delivered));
    QTextCursor at(&delivered);
    // "Dear " is five characters, so position 6 comes after the "A" of "Ann", and charFormat
    // reports the format of the character before the cursor, which is the bold "A".
    at.setPosition(6); // inside "Ann"
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(formats.html.contains(QStringLiteral("second line")));

    // The .docx export of the folder writes the document's text.
    const QString saved = tmp.path(QStringLiteral("saved.docx"));
    // The Word export of Mail, which now holds the document phrase, must contain that phrase's
    // text.
    ASSERT_TRUE(commands(saved)->Run(QStringLiteral("ExportWordAct")));
    // The exported .docx is opened with no password.
    auto zip = ZipContainer::Open(read(saved), QString());
    const QString body = QString::fromUtf8(zip->Extract(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(body.contains(QStringLiteral("second line"))) << body.toStdString();
}

// A folder whose export is not allowed is exported by no road: refused in
// words naming the folder that forbids it (the folder itself, one around
// it, or for the exports that write sub-folders whole one below it), and
// no file is written. Copied elsewhere, the folder keeps its option.
TEST_F(ExportPackage, EveryExportRefusesAFolderWhoseExportIsNotAllowed)
{
    const char* const actions[] = {"ExportAct", "ExportXMLAct", "CSVAct", "HTMLExpAct", "ExportWordAct",
                                   "TextExpExportAct"};
    struct Case {
        const char* what;
        ContainerNode* forbidding;
        // When this is true, only the three exports that write sub-folders whole refuse the
        // folder.
        bool onlyWhole; // refused only by the exports that write sub-folders whole
    };
    const Case cases[] = {
        {"the folder itself", mail, false},
        {"its phrase file", file, false},
        {"a sub-folder", team, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        mail->SetCanExport(true); // its sub-folders too
        file->SetCanExport(true);
        c.forbidding->SetCanExport(false);
        // Setting the option also reaches sub-folders, so Mail is allowed again to leave the
        // phrase file as the only node that forbids export.
        if (c.forbidding == file) mail->SetCanExport(true);
        for (const char* action : actions) {
            SCOPED_TRACE(std::string(c.what) + ", " + action);
            const QString name = QString::fromUtf8(action);
            // These three commands write sub-folders whole; the other three write only the
            // folder's own phrases.
            const bool whole = name == "ExportAct" || name == "ExportXMLAct" || name == "ExportWordAct";
            // When the folder itself or its file forbids export, all six commands refuse; when
            // only Team does, only the three whole exports refuse.
            const bool refused = !c.onlyWhole || whole;
            const QString target = tmp.path(QStringLiteral("out%1").arg(++n));
            errors.clear();
            // A refused command returns false and writes no file; an allowed one returns true and
            // writes it.
            EXPECT_EQ(commands(target)->Run(name), !refused);
            EXPECT_EQ(QFileInfo::exists(target), !refused);
            if (refused) {
                ASSERT_EQ(errors.size(), 1);
                // The message names the forbidding node's description in double quotes.
                EXPECT_TRUE(errors.first().contains("\"" + c.forbidding->Description() + "\""))
                    << errors.first().toStdString();
            }
        }
        // The writers themselves refuse too, whoever calls them.
        const QString direct = tmp.path(QStringLiteral("direct%1").arg(++n));
        QString error;
        // In the sub-folder case the CSV, HTML and TextExpander writers succeed while the other
        // three never return true; in the other cases all six fail, so the shared path exists only
        // when a writer succeeded.
        const bool whole = c.onlyWhole;
        EXPECT_NE(ExportFolderXml(mail, direct, &error), true);
        EXPECT_NE(ExportFolderDocx(mail, direct, &error), true);
        EXPECT_NE(ExportFolderPackage(mail, direct, nodepackage::ExportOptions(), &error), true);
        EXPECT_EQ(ExportFolderCsv(mail, direct, &error), whole);
        EXPECT_EQ(ExportFolderHtml(mail, direct, &error), whole);
        EXPECT_EQ(ExportTextExpanderFile(mail, direct, &error, nullptr), whole);
        EXPECT_EQ(QFileInfo::exists(direct), whole);
    }
}
