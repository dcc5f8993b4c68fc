// The phrase-file commands with a dialog fake that answers: adding a file
// (new, refused, duplicate), save as, password protection, merging
// same-named folders, and the question for a file changed elsewhere.
#include "components/WaitWindow.h"
#include "mainwindow/Texts.h"
#include "store/AccessLists.h"
#include "importexport/formats/OwnPhraseFiles.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/NodePackage.h"
#include "mainwindow/export/ExportCommandGroup.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/store/model_fakes.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/KeyClicks.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/files/DialogFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextCursor>
#include "tests/support/Screenshots.h"
#include <QMessageBox>
#include <QUrl>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct FakeUI : IFileCommandUI {
    QString fileName; // answer of the file dialogs
    std::deque<bool> yes;
    QStringList asked, informed, warned;
    QString newPassword;
    int mergeAction = 0;
    bool mergeRemember = false;
    int mergeAsked = 0;
    QString OpenFileName(const QString&, const QString&, const QString&, const QString&) override { return fileName; }
    QString SaveFileName(const QString&, const QString&, const QString&, const QString&) override { return fileName; }
    bool AskYesNo(const QString&, const QString& text) override
    {
        asked << text;
        if (yes.empty()) return false;
        const bool a = yes.front();
        yes.pop_front();
        return a;
    }
    void Inform(const QString&, const QString& text) override { informed << text; }
    void Warn(const QString&, const QString& text) override { warned << text; }
    QStringList passwordTips;
    bool AskNewPassword(const QString& tip, const QString&, QString& password, bool& onStart, bool&) override
    {
        passwordTips << tip;
        if (newPassword.isEmpty()) return false;
        password = newPassword;
        onStart = true;
        return true;
    }
    std::function<void()> onMergeAsked;
    int AskMergeAction(const QString&, bool& remember) override
    {
        ++mergeAsked;
        if (onMergeAsked) onMergeAsked();
        remember = mergeRemember;
        return mergeAction;
    }
    QString text, offered; // answer and offer of the one-line question
    QString AskText(const QString&, const QString&, const QString& value) override
    {
        offered = value;
        return text;
    }
};

class FileCommands : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    FakeUI ui;
    PhraseFileCommands cmd{&ui};
    DataNode* shown = nullptr;
    PhraseFile* f1 = nullptr;

    void SetUp() override
    {
        main->PhraseFolder = tmp.path();
        f1 = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f1"), QString(), false));
        f1->SetLocationText(0, tmp.path(QStringLiteral("f1.wqx")));
        f1->Add(NodeType::Phrase, QStringLiteral("hello"), QString(), false);
        cmd.SetMainFile(main.get());
        cmd.shownItem = [this] { return shown; };
        cmd.defaultFolder = tmp.path();
        shown = f1;
    }
    void TearDown() override
    {
        FileStorageUI().AskPassword = nullptr;
        treefixture::release(main);
    }
    int fileCount() const { return static_cast<int>(main->Files().size()); }
};

TEST_F(FileCommands, AddingAPhraseFile)
{
    const int before = fileCount();
    ui.fileName = tmp.path(QStringLiteral("new.wqx"));
    EXPECT_EQ(cmd.OpenFile(QString(), QString()), nullptr) << "No to creating it";
    EXPECT_EQ(ui.asked.size(), 1);
    EXPECT_EQ(fileCount(), before);

    ui.yes = {true};
    FileNode* f = cmd.OpenFile(QString(), QString());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->LocalLocation(), tmp.path(QStringLiteral("new.wqx")));
    EXPECT_EQ(fileCount(), before + 1);

    // The same location again is refused and leaves no node.
    ui.yes = {true};
    EXPECT_EQ(cmd.OpenFile(QString(), tmp.path(QStringLiteral("new.wqx"))), nullptr);
    EXPECT_EQ(fileCount(), before + 1);
    EXPECT_EQ(ui.warned, QStringList{MwText(993)});

    // Cancel in the dialog: nothing.
    ui.fileName.clear();
    EXPECT_EQ(cmd.OpenFile(QString(), QString()), nullptr);
    EXPECT_EQ(fileCount(), before + 1);
}

// The dialog of "Add phrase file" takes the name of a file not there yet:
// that is how a new phrase file is made.
TEST(AddPhraseFileDialog, TakesANewNameAndGivesItTheExtension)
{
    testsupport::TempDir dir;
    auto ui = MakeWidgetFileCommandUI(nullptr);
    const auto type = [](const QString& name) {
        QTimer::singleShot(0, [name] {
            ASSERT_TRUE(testsupport::waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(name);
            QMetaObject::invokeMethod(d, "accept");
        });
    };
    type(QStringLiteral("fresh"));
    EXPECT_EQ(ui->NewOrExistingFileName(QStringLiteral("Add"), QStringLiteral("Phrase files (*.wqx)"), dir.path()),
              QDir(dir.path()).filePath(QStringLiteral("fresh.wqx")));
}

TEST_F(FileCommands, SaveAsWritesTheNewFile)
{
    ui.fileName = tmp.path(QStringLiteral("copy.wqx"));
    ASSERT_TRUE(cmd.SaveAs());
    EXPECT_TRUE(QFileInfo::exists(ui.fileName));
    EXPECT_EQ(f1->LocalLocation(), ui.fileName);
    ui.fileName.clear();
    EXPECT_FALSE(cmd.SaveAs()) << "cancelled";
}

TEST_F(FileCommands, PasswordSetAndRemoved)
{
    // Each answer names the file on a line of its own.
    const auto said = [&](int id) {
        return MwText(id) + QStringLiteral("\n\n") + QDir::toNativeSeparators(f1->CurrentFile());
    };
    cmd.PassProtect(); // the dialog is cancelled
    EXPECT_EQ(ui.informed, QStringList{said(1919)});
    EXPECT_FALSE(f1->PassEnabled());

    ui.newPassword = QStringLiteral("s3cret");
    cmd.PassProtect();
    EXPECT_TRUE(f1->PassEnabled());
    EXPECT_EQ(ui.informed.last(), said(1917));

    QString typed = QStringLiteral("wrong");
    FileStorageUI().AskPassword = [&](const QString&, bool retry, bool, QString& pwd, bool&) {
        if (retry) return false;
        pwd = typed;
        return true;
    };
    cmd.PassProtect();
    EXPECT_EQ(ui.informed.last(), said(1920));
    EXPECT_TRUE(f1->PassEnabled());
    typed = QStringLiteral("s3cret");
    cmd.PassProtect();
    EXPECT_EQ(ui.informed.last(), said(1918));
    EXPECT_FALSE(f1->PassEnabled());
}

// Every new phrase file bears its kind's name, so the tree names the file
// beside it, and the password prompt and the errors name it by its path.
TEST_F(FileCommands, TwoNewFilesAreToldApartByTheirFiles)
{
    ui.yes = {true, true};
    ui.fileName = tmp.path(QStringLiteral("work.wqx"));
    FileNode* work = cmd.OpenFile(QString(), QString());
    ui.fileName = tmp.path(QStringLiteral("home.wqx"));
    FileNode* home = cmd.OpenFile(QString(), QString());
    ASSERT_TRUE(work && home);
    ASSERT_EQ(work->Description(), home->Description());

    PhraseTreeModel model;
    model.setMainFile(main.get());
    const QString kind = work->Description();
    EXPECT_EQ(model.data(model.indexOf(work)).toString(), kind + QStringLiteral(" \u2014 work.wqx"));
    EXPECT_EQ(model.data(model.indexOf(home)).toString(), kind + QStringLiteral(" \u2014 home.wqx"));
    EXPECT_EQ(model.data(model.indexOf(work), Qt::EditRole).toString(), kind) << "the description itself is unchanged";
    // Web and FTP files by the last part of their address, never with what
    // follows it or a password.
    const struct {
        const char* location;
        int type;
        const char* name;
    } remote[] = {
        {"https://phrases.test/team/shared.wqx?v=2", 2, "shared.wqx"},
        {"ftp://ann:secret@files.test/team/ftp.wqx", 3, "ftp.wqx"},
    };
    for (const auto& r : remote) {
        SCOPED_TRACE(r.location);
        home->SetLocationText(r.type, QString::fromUtf8(r.location));
        home->SetFileLocation(r.type);
        EXPECT_EQ(PhraseFileName(home), QString::fromUtf8(r.name));
    }
    model.setMainFile(nullptr);

    // The password prompt of the shown file names its path.
    shown = work;
    cmd.PassProtect();
    ASSERT_EQ(ui.passwordTips.size(), 1);
    EXPECT_TRUE(ui.passwordTips[0].contains(QStringLiteral("work.wqx"))) << qPrintable(ui.passwordTips[0]);
    EXPECT_FALSE(ui.passwordTips[0].contains(kind));
}

// The window's file dialogs start in the folder of the node's phrase file,
// else in the data folder (the program's folder in portable mode), never in
// the working folder.
TEST_F(FileCommands, FileDialogsStartInTheFilesFolderOrTheDataFolder)
{
    const QString data = tmp.path(QStringLiteral("data"));
    const QString portable = tmp.path(QStringLiteral("portable"));
    const QString own = tmp.path(QStringLiteral("own"));
    for (const QString& d : {data, portable, own}) QDir().mkpath(d);
    auto* folder = static_cast<ContainerNode*>(f1->Add(NodeType::Folder, QStringLiteral("Sub"), QString(), false));
    auto* gone = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("gone"), QString(), false));
    gone->SetLocationText(0, tmp.path(QStringLiteral("missing/gone.wqx")));
    auto* web = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("web"), QString(), false));
    web->SetLocationText(2, QStringLiteral("https://phrases.test/web.wqx"));
    web->SetFileLocation(2);
    f1->SetLocationText(0, own + QStringLiteral("/f1.wqx"));
    const auto restore = qScopeGuard([] { SetFileDialogFolders(QString(), QString()); });
    const struct {
        const char* what;
        DataNode* node;
        bool portableMode;
        QString expected;
    } cases[] = {
        {"a folder of a local file", folder, false, own},
        {"the file itself", f1, true, own},
        {"a file whose folder is gone", gone, false, data},
        {"a web file", web, false, data},
        {"no node", nullptr, false, data},
        {"no node, portable", nullptr, true, portable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFileDialogFolders(data, c.portableMode ? portable : QString());
        EXPECT_EQ(FileDialogFolder(c.node), c.expected);
    }
    SetFileDialogFolders(data, QString());
    EXPECT_EQ(InFileDialogFolder(QStringLiteral("Sub.csv"), folder), own + QStringLiteral("/Sub.csv"));
    EXPECT_EQ(InFileDialogFolder(QStringLiteral("/elsewhere/x.csv"), folder), QStringLiteral("/elsewhere/x.csv"));
}

// An export starts where the user keeps documents, not in the hidden data
// folder that holds the default phrase file; then where the last one went.
TEST_F(FileCommands, ExportsStartInTheDocumentsBesideAChosenFileOrWhereTheLastWent)
{
    const QString data = tmp.path(QStringLiteral("data")), own = tmp.path(QStringLiteral("own")),
                  portable = tmp.path(QStringLiteral("portable")), out = tmp.path(QStringLiteral("out"));
    for (const QString& d : {data, own, portable, out}) QDir().mkpath(d);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString userFolder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    auto* chosen = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("chosen"), QString(), false));
    chosen->SetLocationText(0, own + QStringLiteral("/chosen.wqx"));
    f1->SetLocationText(0, data + QStringLiteral("/Kestrova/f1.wqx"));
    QDir().mkpath(data + QStringLiteral("/Kestrova"));
    const auto restore = qScopeGuard([] { SetFileDialogFolders(QString(), QString()); });
    SetFileDialogFolders(data, QString());
    EXPECT_EQ(ExportDialogFolder(f1), userFolder) << "the default file's folder is the data folder's";
    EXPECT_EQ(ExportDialogFolder(nullptr), userFolder);
    EXPECT_EQ(ExportDialogFolder(chosen), own);
    NoteExportFolder(out + QStringLiteral("/export.csv"));
    EXPECT_EQ(ExportDialogFolder(f1), out);
    EXPECT_EQ(ExportDialogFolder(chosen), out);
    QDir(out).removeRecursively();
    EXPECT_EQ(ExportDialogFolder(f1), userFolder) << "a folder gone since";
    SetFileDialogFolders(data, portable);
    EXPECT_EQ(ExportDialogFolder(nullptr), portable);
}

TEST_F(FileCommands, AnImportOnlyPhraseFileIsImportedNotAdded)
{
    struct NoPassword : importformats::IImportPrompts {
        bool AskPassword(const QString&, bool, QString&) override { return false; }
    } prompts;
    cmd.readHeader = [&](const QString& path, bool& importOnly) {
        importformats::PhraseFileHeader h;
        if (!importformats::ReadPhraseFileHeader(path, prompts, h)) return false;
        importOnly = h.importOnly;
        return true;
    };
    QStringList imported;
    QObject::connect(&cmd, &PhraseFileCommands::importRequested, [&](const QString& p) { imported << p; });
    // Two saved phrase files, one of them marked import-only.
    const auto write = [&](const char* name, bool importOnly) {
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, QLatin1String(name), QString(), false));
        f->SetLocationText(0, tmp.path(QLatin1String(name) + QStringLiteral(".wqx")));
        f->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false);
        f->SetImportOnly(importOnly);
        f->SetModified(true);
        EXPECT_TRUE(f->Save(false, false, nullptr));
        f->Delete(true);
        return tmp.path(QLatin1String(name) + QStringLiteral(".wqx"));
    };
    const QString plain = write("plain", false), only = write("only", true);
    const int before = fileCount();

    cmd.OpenOrImportFile(only);
    EXPECT_EQ(imported, QStringList{only});
    EXPECT_EQ(fileCount(), before) << "no phrase file added";

    ui.yes = {true};
    cmd.OpenOrImportFile(plain);
    EXPECT_EQ(imported.size(), 1);
    EXPECT_EQ(fileCount(), before + 1);

    // Other files are imported when an import reads their kind. A file
    // missing, of no kind an import reads, or named like a phrase file that
    // is none, is refused in the user's words, and nothing is added. What
    // the file holds past its first bytes is the import's to read, on its
    // worker: a list whose head its reader takes but which is cut, or a few
    // bytes its reader refuses, is handed to the import, which says so; a
    // second start reads it whole and refuses it in the same words.
    ASSERT_TRUE(tmp.write("list.ahk", "::btw::by the way\n"));
    ASSERT_TRUE(tmp.write("notes.txt", "Some notes.\n"));
    ASSERT_TRUE(tmp.write("letter.wqx", "Dear friend,\nthis is a letter.\n"));
    ASSERT_TRUE(tmp.write("junk.dat", QByteArray("\x01\x02\x03junk", 7)));
    ASSERT_TRUE(tmp.write("cut.dat", "<?xml version=\"1.0\"?><DirectAccess><Item><Name>brb</Name><Text>be ri"));
    const struct {
        const char* name;
        int refusal; // the text shown, 0 for none
        bool wholeRefuses; // read whole by its reader, it is refused
    } others[] = {{"list.ahk", 0, false},   {"notes.txt", 8302, true}, {"missing.ahk", 8301, true},
                  {"letter.wqx", 8300, true}, {"junk.dat", 0, true},     {"cut.dat", 0, true}};
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        imported.clear();
        ui.warned.clear();
        const QString said = cmd.OpenOrImportFile(tmp.path(c.name));
        EXPECT_EQ(imported, c.refusal ? QStringList() : QStringList{tmp.path(c.name)});
        EXPECT_EQ(fileCount(), before + 1);
        EXPECT_EQ(said, ui.warned.value(0));
        EXPECT_EQ(OpenOrImportProblem(tmp.path(c.name), ImportCheck::FirstBytes), said);
        EXPECT_EQ(ImportProblem(tmp.path(c.name), ImportCheck::FirstBytes), said);
        if (c.refusal) {
            ASSERT_EQ(ui.warned.size(), 1);
            EXPECT_TRUE(said.contains(c.name) && said.endsWith(MwText(c.refusal).section("%s", 1))) << qPrintable(said);
        }
        // The second start's reading: the same words, and the reader's after
        // them where only the reader refuses it.
        const QString whole = ImportProblem(tmp.path(c.name), ImportCheck::WholeFile);
        EXPECT_EQ(OpenOrImportProblem(tmp.path(c.name), ImportCheck::WholeFile), whole);
        EXPECT_EQ(!whole.isEmpty(), c.wholeRefuses) << qPrintable(whole);
        if (c.refusal) {
            EXPECT_EQ(whole, said);
        } else if (c.wholeRefuses) {
            EXPECT_TRUE(whole.contains(c.name) && whole.contains(MwText(8303).section("%s", 1).section(":", 0, 0)))
                << qPrintable(whole);
            EXPECT_TRUE(whole.contains("\n\n")) << "the reader's words follow: " << qPrintable(whole);
        }
    }
}

namespace {
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST_F(FileCommands, AFailedOpenLeavesTheFileWhereItWasWithItsPhrases)
{
    struct Texts : store::IStoreTranslator {
        QString text(int n) const override { return QStringLiteral("T%1 %s: %s").arg(n); }
    } texts;
    store::context().services.translator = &texts;
    const auto restore = qScopeGuard([this] {
        store::context().services.translator = &services.translator;
        FileStorageUI().ShowError = nullptr;
    });
    static_cast<Phrase*>(f1->FirstChild())->SetAutotext(QStringLiteral("hlo"));
    f1->SetModified(true);
    ASSERT_TRUE(f1->Save(false, false, nullptr));
    const QString own = f1->LocalLocation();
    QStringList errors, logged;
    FileStorageUI().ShowError = [&](const QString&, const QString& text) { errors << text; };
    main->OnLog = [&](const QString& line, int) { logged << line; };
    int loads = 0;
    main->OnStartLoad = [&](FileNode*) { ++loads; };
    DataNode* phrase = f1->FirstChild();
    // A letter renamed to .wqx is no phrase file.
    const QString letter = tmp.path(QStringLiteral("letter.wqx"));
    ASSERT_TRUE(tmp.write(QStringLiteral("letter.wqx"), QByteArray("Dear friend,\nthis is a letter.\n")));

    EXPECT_NE(cmd.OpenLocalFile(QString(), letter), 0);
    EXPECT_EQ(f1->LocalLocation(), own);
    EXPECT_EQ(f1->BlockReason(), 0);
    EXPECT_FALSE(f1->IsReadOnly());
    // Nothing was cleared or loaded: the same phrase, still registered.
    EXPECT_EQ(loads, 0);
    ASSERT_EQ(f1->Count(), 1);
    EXPECT_EQ(f1->FirstChild(), phrase);
    // What a menu or toolbar built before holds is still the phrase (the
    // sanitizer build reports a use of a freed one).
    EXPECT_EQ(phrase->Description(), QStringLiteral("hello"));
    QList<TriggerNode*> found;
    main->FindAutotext(QStringLiteral("hlo"), &found, true);
    ASSERT_EQ(found.size(), 1) << "its autotext works";
    EXPECT_EQ(found[0], phrase);
    EXPECT_TRUE(ui.asked.isEmpty()) << "no question about the backups of a place it never left";
    // The message names the file in the user's words; the log has why it could not be read.
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(ui.warned.size(), 1);
    EXPECT_EQ(ui.warned[0], QStringLiteral("T8120 %1: %s").arg(letter));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(letter) && logged[0].contains(QStringLiteral("neither a zip container")))
        << qPrintable(logged[0]);
    EXPECT_EQ(fileBytes(letter), QByteArray("Dear friend,\nthis is a letter.\n"));
    main->OnStartLoad = nullptr;
    main->OnLog = nullptr;
}

TEST_F(FileCommands, PackagesAreOfferedForImportAndEveryFileNodeCanBeClosed)
{
    QStringList imported;
    QObject::connect(&cmd, &PhraseFileCommands::importRequested, [&](const QString& p) { imported << p; });
    // What "Export to phrase file" writes, plain and marked for import.
    const QString package = tmp.path(QStringLiteral("package.wqx")), marked = tmp.path(QStringLiteral("marked.wqx"));
    QString error;
    ASSERT_TRUE(ExportFolderPackage(f1, package, {}, &error)) << qPrintable(error);
    f1->SetImportOnly(true);
    ASSERT_TRUE(ExportFolderPackage(f1, marked, {}, &error)) << qPrintable(error);
    f1->SetImportOnly(false);
    // A phrase file its author marked for import.
    auto* only = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("only"), QString(), false));
    only->SetLocationText(0, tmp.path(QStringLiteral("only.wqx")));
    only->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false);
    only->SetImportOnly(true);
    only->SetModified(true);
    ASSERT_TRUE(only->Save(false, false, nullptr));
    only->Delete(true);
    const int before = fileCount();

    const struct {
        QString path;
        bool yes;
        bool imported;
        bool added;
    } cases[] = {
        {package, true, true, false},
        {package, false, false, false}, // a package is never kept as a phrase file
        {marked, true, true, false},
        {tmp.path(QStringLiteral("only.wqx")), true, true, false},
        {tmp.path(QStringLiteral("only.wqx")), false, false, true}, // No: it is a phrase file after all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + (c.yes ? " yes" : " no"));
        imported.clear();
        ui.asked.clear();
        ui.yes = {c.yes};
        FileNode* f = cmd.OpenFile(QString(), c.path);
        EXPECT_EQ(ui.asked.size(), 1);
        EXPECT_EQ(imported, c.imported ? QStringList{c.path} : QStringList());
        EXPECT_EQ(f != nullptr, c.added);
        EXPECT_EQ(fileCount(), before + (c.added ? 1 : 0));
        if (f) {
            EXPECT_EQ(f->BlockReason(), 0);
        }
    }

    // A file that is no phrase file is not added; one that cannot be read
    // where it already was (damaged since) stays in the tree blocked, and
    // can be closed.
    ASSERT_TRUE(tmp.write(QStringLiteral("letter.wqx"), QByteArray("Dear friend\n")));
    ui.warned.clear();
    EXPECT_EQ(cmd.OpenFile(QString(), tmp.path(QStringLiteral("letter.wqx"))), nullptr);
    EXPECT_EQ(ui.warned.size(), 1);
    EXPECT_EQ(fileCount(), before + 1);
    auto* damaged = static_cast<FileNode*>(main->Add(NodeType::File, QStringLiteral("damaged"), QString(), false));
    damaged->SetLocation(tmp.path(QStringLiteral("letter.wqx")), 0);
    EXPECT_TRUE(damaged->IsReadOnly());
    EXPECT_TRUE(MayRemoveNode(damaged));
    EXPECT_TRUE(RightsOf(damaged).canDelete);
    EXPECT_FALSE(RightsOf(main->MainFile()).canDelete) << "the default phrase file stays";
}

TEST_F(FileCommands, ARefusedPasswordKeepsTheFileClosedUntilItIsGiven)
{
    // A protected file on disk.
    const QString path = tmp.path(QStringLiteral("locked.wqx"));
    {
        auto* g = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("locked"), QString(), false));
        g->SetLocationText(0, path);
        g->Add(NodeType::Phrase, QStringLiteral("secret phrase"), QString(), false);
        g->SetModified(true);
        ASSERT_TRUE(g->Save(false, false, nullptr));
        ASSERT_TRUE(g->ProcWPDWrite(QStringLiteral("pw"), true, false));
        g->Delete(true);
    }
    QStringList answers; // empty: Cancel
    int asked = 0;
    FileStorageUI().AskPassword = [&](const QString&, bool, bool, QString& pwd, bool&) {
        ++asked;
        if (answers.isEmpty()) return false;
        pwd = answers.takeFirst();
        return true;
    };
    FileNode* f = cmd.OpenFile(QString(), path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f->BlockReason(), 3);
    EXPECT_EQ(f->Count(), 0);
    const QByteArray stored = fileBytes(path);

    // Reading it again asks again; Cancel keeps it closed and the file as it is.
    shown = f;
    ui.yes = {true};
    cmd.ReloadFile();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(f->BlockReason(), 3);
    EXPECT_EQ(f->Count(), 0);
    EXPECT_EQ(fileBytes(path), stored);

    // A wrong password waits before the next try; the right one opens it.
    answers = {QStringLiteral("PW"), QStringLiteral("pw")};
    QElapsedTimer timer;
    timer.start();
    ui.yes = {true};
    cmd.ReloadFile();
    EXPECT_GE(timer.elapsed(), 2000);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(f->BlockReason(), 0);
    EXPECT_EQ(f->Count(), 1);
}

TEST_F(FileCommands, MergesEverySameNamedFolder)
{
    auto folder = [](ContainerNode* in, const char* d) {
        return static_cast<ContainerNode*>(in->Add(NodeType::Folder, QString::fromUtf8(d), QString(), false));
    };
    auto phrase = [](ContainerNode* in, const char* d) { in->Add(NodeType::Phrase, QString::fromUtf8(d), QString(), false); };
    ContainerNode* root = folder(f1, "root");
    ContainerNode* x1 = folder(root, "X");
    phrase(x1, "1");
    ContainerNode* inner1 = folder(x1, "in");
    phrase(inner1, "i1");
    folder(root, "Y");
    ContainerNode* x2 = folder(root, "X");
    phrase(x2, "2");
    ContainerNode* inner2 = folder(x2, "in");
    phrase(inner2, "i2");
    ContainerNode* x3 = folder(root, "X");
    phrase(x3, "3");
    x3->SetSilent(true);

    PhraseFileCommands::MergeSameNamedFolders(root);
    QStringList top, inX, inIn;
    for (DataNode* c = root->FirstChild(); c; c = c->NextData()) top << c->Description();
    for (DataNode* c = x1->FirstChild(); c; c = c->NextData()) inX << c->Description();
    for (DataNode* c = inner1->FirstChild(); c; c = c->NextData()) inIn << c->Description();
    EXPECT_EQ(top, (QStringList{"X", "Y"}));
    EXPECT_EQ(inX, (QStringList{"1", "in", "2", "3"}));
    EXPECT_EQ(inIn, (QStringList{"i1", "i2"}));
    EXPECT_TRUE(x1->Silent()) << "the first takes the options of the last merged";
}

// The tidy after an import merges nothing into a folder the user may not
// change (another user's locked folder keeps its phrases, and the imported
// folder of its name stays beside it), and a folder that takes another in
// keeps its own access lists.
TEST_F(FileCommands, MergingSameNamedFoldersLeavesLockedFoldersAndKeepsLists)
{
    auto folder = [](ContainerNode* in, const char* d, const char* owner, const char* writers) {
        auto* f = static_cast<ContainerNode*>(in->Add(NodeType::Folder, QString::fromUtf8(d), QString(), false));
        f->Permissions()->SetOwner(QString::fromUtf8(owner));
        if (*writers) f->Permissions()->SetPermissions(QString::fromUtf8(owner), {}, {}, {}, {}, {}, {}, QStringLiteral("*"), QString::fromUtf8(writers));
        return f;
    };
    auto names = [](ContainerNode* f) {
        QStringList n;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) n << c->Description();
        return n;
    };
    ContainerNode* root = folder(f1, "root", "", "");
    ContainerNode* locked = folder(root, "L", "boss", "boss");
    locked->Add(NodeType::Phrase, QStringLiteral("kept"), QString(), false);
    ContainerNode* mine = folder(root, "M", "ann", "ann");
    mine->Add(NodeType::Phrase, QStringLiteral("m1"), QString(), false);
    folder(root, "L", "", "")->Add(NodeType::Phrase, QStringLiteral("brought"), QString(), false);
    folder(root, "M", "", "")->Add(NodeType::Phrase, QStringLiteral("m2"), QString(), false);

    PhraseFileCommands::MergeSameNamedFolders(root);
    EXPECT_EQ(names(root), (QStringList{"L", "M", "L"}));
    EXPECT_EQ(names(locked), QStringList{"kept"});
    EXPECT_EQ(locked->Permissions()->WriteUsers(), QStringLiteral("boss"));
    EXPECT_EQ(names(mine), (QStringList{"m1", "m2"}));
    EXPECT_EQ(mine->Permissions()->WriteUsers(), QStringLiteral("ann"));
}

TEST_F(FileCommands, ChangedFileQuestion)
{
    ui.mergeAction = -1; // closed without OK
    EXPECT_EQ(cmd.AskMergeChangedFile(f1, QStringLiteral("bob")), 0) << "Cancel merges";
    EXPECT_EQ(cmd.RememberedMergeAnswer(), 255);

    ui.mergeAction = 1;
    ui.mergeRemember = true;
    EXPECT_EQ(cmd.AskMergeChangedFile(f1, QString()), 1);
    EXPECT_EQ(ui.asked.size(), 1) << "keeping the loaded version is remembered only after a warning";
    EXPECT_EQ(cmd.RememberedMergeAnswer(), 255);

    // A wait window on screen steps aside while the question asks.
    WaitWindow wait;
    wait.show();
    bool waitShownMeanwhile = true;
    ui.onMergeAsked = [&] { waitShownMeanwhile = wait.isVisible(); };
    ui.mergeAction = 0;
    EXPECT_EQ(cmd.AskMergeChangedFile(f1, QString()), 0);
    EXPECT_FALSE(waitShownMeanwhile);
    EXPECT_TRUE(wait.isVisible()) << "back afterwards";
    ui.onMergeAsked = nullptr;
    const int asked = ui.mergeAsked;
    ui.mergeAction = 2;
    EXPECT_EQ(cmd.AskMergeChangedFile(f1, QString()), 0) << "the remembered merge";
    EXPECT_EQ(ui.mergeAsked, asked);
}

} // namespace

namespace {
QStringList descriptions(ContainerNode* f)
{
    QStringList out;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) out << c->Description();
    return out;
}
} // namespace

TEST_F(FileCommands, ReloadAsksBeforeDroppingChangesAndKeepsPhrasesOfAnUnreadableFile)
{
    ui.fileName = tmp.path(QStringLiteral("r.wqx"));
    ASSERT_TRUE(cmd.SaveAs());
    f1->Add(NodeType::Phrase, QStringLiteral("extra"), QString(), false);
    ASSERT_TRUE(f1->Modified());

    EXPECT_FALSE(cmd.ReloadFile()) << "No to dropping the changes";
    EXPECT_EQ(ui.asked.size(), 1);
    EXPECT_EQ(descriptions(f1), (QStringList{QStringLiteral("hello"), QStringLiteral("extra")}));

    ui.yes = {true};
    EXPECT_TRUE(cmd.ReloadFile());
    EXPECT_EQ(descriptions(f1), QStringList{QStringLiteral("hello")});

    // A damaged file on disk: reported, the phrases in memory stay.
    ASSERT_TRUE(tmp.write(QStringLiteral("r.wqx"), QByteArray("PK\x03\x04 not a container")));
    ui.asked.clear();
    EXPECT_FALSE(cmd.ReloadFile());
    EXPECT_TRUE(ui.asked.isEmpty()) << "nothing unsaved to ask about";
    ASSERT_FALSE(ui.warned.isEmpty());
    EXPECT_TRUE(ui.warned.last().contains(QStringLiteral("r.wqx")));
    EXPECT_EQ(descriptions(f1), QStringList{QStringLiteral("hello")});
    EXPECT_TRUE(f1->IsReadOnly()) << "an unreadable file is never saved over";
}

TEST_F(FileCommands, OpenURLPointsTheShownFileAtTheAddress)
{
    QStringList status;
    cmd.showStatus = [&](const QString& s) { status << s; };
    ui.text.clear();
    EXPECT_EQ(cmd.OpenURLFile(), 4) << "cancelled";
    EXPECT_TRUE(ui.offered.startsWith(QStringLiteral("https://"))) << "an example address is offered";

    const QString url = QStringLiteral("https://phrases.test/team.wqx");
    ui.text = url;
    EXPECT_EQ(cmd.OpenURLFile(), 0);
    EXPECT_EQ(f1->FileLocation(), 2);
    EXPECT_EQ(f1->LocationText(2), url);
    ASSERT_EQ(status.size(), 2);
    EXPECT_TRUE(status.first().contains(QStringLiteral("team.wqx")));
    EXPECT_TRUE(status.last().isEmpty()) << "the status is cleared";

    // The next time the file's own address is offered; another file may not take it.
    ui.text.clear();
    cmd.OpenURLFile();
    EXPECT_EQ(ui.offered, url);
    shown = main->Add(NodeType::File, QStringLiteral("f2"), QString(), false);
    ui.text = url;
    EXPECT_EQ(cmd.OpenURLFile(), 2);
    EXPECT_EQ(ui.warned.last(), MwText(993));
    EXPECT_EQ(static_cast<FileNode*>(shown)->LocationText(2), QString());

    // A plain http address is taken only once the user has heard what it
    // risks; No leaves the file as it was.
    shown = main->Add(NodeType::File, QStringLiteral("home"), QString(), false);
    auto* home = static_cast<FileNode*>(shown);
    ui.text = QStringLiteral("http://nas.home.test/phrases.wqx");
    ui.asked.clear();
    ui.yes = {false};
    EXPECT_EQ(cmd.OpenURLFile(), 4);
    ASSERT_EQ(ui.asked.size(), 1);
    EXPECT_TRUE(ui.asked.first().contains(QStringLiteral("http://nas.home.test/phrases.wqx"))) << ui.asked.first().toStdString();
    EXPECT_TRUE(ui.asked.first().contains(QStringLiteral("change it"))) << ui.asked.first().toStdString();
    EXPECT_EQ(home->LocationText(2), QString());
    if (!testsupport::screenshotDir().isEmpty()) {
        // The question as the window asks it (MainWindow::AskYesNo).
        QMessageBox box(QMessageBox::Question, MwText(840), ui.asked.first(), QMessageBox::Yes | QMessageBox::No);
        box.show();
        QApplication::processEvents();
        testsupport::screenshot(&box, QStringLiteral("plain-http-phrase-file-question"));
    }
    ui.yes = {true};
    EXPECT_EQ(cmd.OpenURLFile(), 0);
    EXPECT_EQ(home->LocationText(2), QStringLiteral("http://nas.home.test/phrases.wqx"));
    // An https address asks nothing.
    ui.asked.clear();
    ui.text = QStringLiteral("https://nas.home.test/phrases.wqx");
    EXPECT_EQ(cmd.OpenURLFile(), 0);
    EXPECT_TRUE(ui.asked.isEmpty());

    // FTP locations go through the same command; Dropbox paths through their own.
    FakeSecretStore secrets;
    struct {
        int (PhraseFileCommands::*command)();
        const char* typed;
        int type;
        const char* kept;
    } const remote[] = {
        {&PhraseFileCommands::OpenURLFile, "PASV ftp://team:pw@files.test:2121/team.wqx", 3,
         "PASV ftp://team:@files.test:2121/team.wqx"},
        {&PhraseFileCommands::OpenDropboxFile, "/phrases/team", 5, "/phrases/team.wqx"},
    };
    for (const auto& c : remote) {
        SCOPED_TRACE(c.typed);
        shown = main->Add(NodeType::File, QString::fromUtf8(c.typed), QString(), false);
        ui.text = QString::fromUtf8(c.typed);
        EXPECT_EQ((cmd.*c.command)(), 0);
        auto* f = static_cast<FileNode*>(shown);
        EXPECT_EQ(f->FileLocation(), c.type);
        EXPECT_EQ(f->LocationText(c.type), QString::fromUtf8(c.kept));
        EXPECT_FALSE(status.join(' ').contains(QStringLiteral(":pw@"))) << "no password in the status bar";
        // The next time the file's own location is offered.
        ui.text.clear();
        (cmd.*c.command)();
        EXPECT_EQ(ui.offered, QString::fromUtf8(c.kept));
    }
    EXPECT_EQ(secrets.secrets().value(QStringLiteral("ftp/team@files.test:2121")), QStringLiteral("pw"));

    cmd.languageId = QStringLiteral("german");
    EXPECT_EQ(cmd.DownloadPageUrl().path(), QStringLiteral("/docs2/german/phrases.php"));
}

TEST_F(FileCommands, PortableModeKeepsPhraseFilesOnTheProgramsDrive)
{
    cmd.portableFolder = tmp.path();
    // /proc is always another file system than the test's folder.
    const QString away = QStringLiteral("/proc/kestrova-away.wqx");
    const int before = fileCount();
    ui.yes = {true};
    EXPECT_EQ(cmd.OpenFile(QString(), away), nullptr);
    EXPECT_EQ(fileCount(), before);
    EXPECT_EQ(ui.informed, QStringList{MwText(928)});
    EXPECT_EQ(cmd.OpenLocalFile(QString(), away), 4);
    ui.fileName = away;
    EXPECT_FALSE(cmd.SaveAs());
    EXPECT_EQ(ui.informed.size(), 3);
    EXPECT_EQ(f1->LocalLocation(), tmp.path(QStringLiteral("f1.wqx")));

    // On the program's drive everything goes on as before.
    ui.yes = {true};
    EXPECT_NE(cmd.OpenFile(QString(), tmp.path(QStringLiteral("near.wqx"))), nullptr);
    EXPECT_EQ(ui.informed.size(), 3);
}

TEST_F(FileCommands, WhatWasTypedOnThePageCountsForSaveAsAndReload)
{
    auto* p = static_cast<Phrase*>(f1->FirstChild());
    p->SetData(QStringLiteral("hello"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    f1->SetModified(false);
    PagePane host;
    cmd.storePage = [&] { host.SaveFrameData(false); };
    shown = p;
    host.ShowNode(p);
    auto* memo = static_cast<PhraseFrame*>(host.Page(NodeType::Phrase))->RichMemo();
    const auto type = [&](const QString& text) {
        memo->moveCursor(QTextCursor::End);
        testsupport::keyClicks(memo, text);
    };

    type(QStringLiteral(" typed"));
    ui.fileName = tmp.path(QStringLiteral("r.wqx"));
    ASSERT_TRUE(cmd.SaveAs());

    type(QStringLiteral(" again"));
    EXPECT_FALSE(cmd.ReloadFile()) << "No to dropping the unsaved edit";
    EXPECT_EQ(ui.asked.size(), 1) << "the edit on the page counts as a change";
    EXPECT_EQ(p->PlainText(), QStringLiteral("hello typed again"));

    // Reading the file back gives what Save As wrote: the first edit.
    host.ShowNode(nullptr);
    ui.yes = {true};
    ASSERT_TRUE(cmd.ReloadFile());
    ASSERT_NE(f1->FirstChild(), nullptr);
    EXPECT_EQ(static_cast<Phrase*>(f1->FirstChild())->PlainText(), QStringLiteral("hello typed"));
}

namespace {
// The phrases of a phrase file on disk, read by a program of its own.
QStringList phrasesOnDisk(const QString& path)
{
    PhraseRoot reader(QStringLiteral("reader"), QString(), QString());
    auto* f = static_cast<PhraseFile*>(reader.Add(NodeType::File, QStringLiteral("r"), QString(), false));
    f->SetLocationText(0, path);
    f->LoadByLocation();
    QStringList names;
    for (DataNode* d = f->FirstChild(); d; d = d->NextData()) names << d->Description();
    return names;
}
} // namespace

// Save as over an existing, unrelated phrase file replaces it with exactly
// the tree saved (nothing of it is merged in, nothing of the tree is taken
// for deleted there); the replaced file waits among the backups. A path
// that another open file uses is refused and nothing changes.
TEST_F(FileCommands, SaveAsOverAnotherFileReplacesItWithExactlyTheTree)
{
    const FileStorageConfig before = FileStorageSettings();
    struct Restore {
        FileStorageConfig s;
        ~Restore() { FileStorageSettings() = s; }
    } restore{before};
    FileStorageSettings().MaxBackupCount = 3;
    FileStorageSettings().BackupRoot = tmp.path(QStringLiteral("backups"));
    ASSERT_TRUE(f1->Save(false, false, nullptr));
    ASSERT_EQ(phrasesOnDisk(f1->LocalLocation()), QStringList{QStringLiteral("hello")});
    const QString target = tmp.path(QStringLiteral("other.wqx"));
    {
        PhraseRoot other(QStringLiteral("bob"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(other.Add(NodeType::File, QStringLiteral("o"), QString(), false));
        f->SetLocationText(0, target);
        f->Add(NodeType::Phrase, QStringLiteral("theirs"), QString(), true);
        ASSERT_TRUE(f->Save(false, false, nullptr));
    }
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadWrite));
    ASSERT_TRUE(t.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    t.close();

    ui.fileName = target;
    ASSERT_TRUE(cmd.SaveAs());
    EXPECT_EQ(f1->LocalLocation(), target);
    EXPECT_EQ(phrasesOnDisk(target), QStringList{QStringLiteral("hello")});
    ASSERT_NE(f1->FirstChild(), nullptr);
    EXPECT_EQ(f1->FirstChild()->Description(), QStringLiteral("hello"));
    EXPECT_EQ(f1->FirstChild()->NextData(), nullptr);
    EXPECT_EQ(ui.mergeAsked, 0);
    bool kept = false;
    for (const QString& name : f1->ListBackups())
        kept = kept || phrasesOnDisk(f1->GetBackupPath() + QLatin1Char('/') + name) == QStringList{QStringLiteral("theirs")};
    EXPECT_TRUE(kept) << "the replaced file is among the backups";

    // Onto the file of another open phrase file: refused.
    auto* f2 = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f2"), QString(), false));
    f2->SetLocationText(0, tmp.path(QStringLiteral("f2.wqx")));
    f2->Add(NodeType::Phrase, QStringLiteral("second"), QString(), false);
    ASSERT_TRUE(f2->Save(false, false, nullptr));
    ui.fileName = f2->LocalLocation();
    EXPECT_FALSE(cmd.SaveAs());
    EXPECT_EQ(f1->LocalLocation(), target);
    EXPECT_EQ(ui.warned.size(), 1);
    EXPECT_EQ(phrasesOnDisk(f2->LocalLocation()), QStringList{QStringLiteral("second")});
}

// A web or FTP location that names no phrase file is refused: the shown
// file keeps its location and its phrases.
TEST_F(FileCommands, OpenURLRefusesALocationThatNamesNoPhraseFile)
{
    ASSERT_TRUE(f1->Save(false, false, nullptr));
    const char* refused[] = {"https://phrases.test/index.html", "phrases.test/team.wqx", "ftp://files.test/",
                             "PASV ftp://files.test/team/"};
    for (const char* typed : refused) {
        SCOPED_TRACE(typed);
        ui.warned.clear();
        ui.text = QString::fromUtf8(typed);
        EXPECT_NE(cmd.OpenURLFile(), 0);
        ASSERT_EQ(ui.warned.size(), 1);
        EXPECT_TRUE(ui.warned[0].startsWith(MwText(2960).section(QStringLiteral("%s"), 0, 0)));
        EXPECT_FALSE(ui.warned[0].contains(QStringLiteral("%s")));
        EXPECT_EQ(f1->FileLocation(), 0);
        EXPECT_EQ(f1->LocalLocation(), tmp.path(QStringLiteral("f1.wqx")));
        EXPECT_NE(f1->FindPhrase(QStringLiteral("hello")), nullptr);
    }
    ui.text = QStringLiteral("www.phrases.test/Team.WQX");
    EXPECT_EQ(cmd.OpenURLFile(), 0);
    EXPECT_EQ(f1->FileLocation(), 2);
}
