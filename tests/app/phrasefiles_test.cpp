// The program's phrase files on the store: the default file created on the
// first start, changes saved on close, a damaged file reported (and kept),
// the files the user added coming back at the next start.
#include "app/ClipboardHistory.h"
#include "app/PhraseFilesAdapter.h"
#include "foundation/Logger.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "store/FileStorage.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "mainwindow/dialogs/NotFoundDialog.h"
#include "foundation/SystemHelpers.h"
#include "importexport/formats/ImportModel.h"
#include "tests/support/ChildPeak.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {
struct LoadResult {
    bool finished = false, ok = false;
    QString error;
};

// The settings folder (where the list of phrase files is kept) of one test.
struct SettingsIn {
    QString before = FileStorageSettings().SettingsFolder;
    explicit SettingsIn(const QString& folder) { FileStorageSettings().SettingsFolder = folder; }
    ~SettingsIn() { FileStorageSettings().SettingsFolder = before; }
};

bool loadDefault(PhraseFilesAdapter& a, const QString& file, LoadResult& r)
{
    a.LoadDefault(file, [&r](bool ok, const QString& e) {
        r.finished = true;
        r.ok = ok;
        r.error = e;
    });
    return testsupport::waitFor([&] { return r.finished; });
}

Phrase* addPhrase(PhraseFilesAdapter& a, const QString& text)
{
    FileNode* f = a.MainFile()->Files().first();
    auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, text, QString(), true));
    p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
    f->SetModified(true);
    return p;
}
} // namespace

TEST(PhraseFiles, DefaultFileCreatedAndChangesSavedOnClose)
{
    testsupport::TempDir dir;
    SettingsIn settings(dir.path("settings"));
    const QString file = dir.path("data/Kestrova.wqx");
    {
        PhraseFilesAdapter a;
        LoadResult r;
        ASSERT_TRUE(loadDefault(a, file, r));
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_TRUE(QFile::exists(file));
        addPhrase(a, "kept phrase");
        EXPECT_TRUE(a.Modified());
        QString error;
        EXPECT_TRUE(a.Close(&error)) << qPrintable(error);
    }
    PhraseFilesAdapter b;
    LoadResult r;
    ASSERT_TRUE(loadDefault(b, file, r));
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(b.PhraseCount(), 1);
    EXPECT_FALSE(b.Modified());
}

TEST(PhraseFiles, OpenAddsAFileOnceAndImportIsRefusedClearly)
{
    testsupport::TempDir dir;
    SettingsIn settings(dir.path("settings"));
    PhraseFilesAdapter a;
    LoadResult r;
    ASSERT_TRUE(loadDefault(a, dir.path("Kestrova.wqx"), r));
    QFile::copy(dir.path("Kestrova.wqx"), dir.path("second.wqx"));
    QString error;
    EXPECT_TRUE(a.OpenOrImportFile(dir.path("second.wqx"), &error)) << qPrintable(error);
    EXPECT_TRUE(a.OpenOrImportFile(dir.path("second.wqx"), &error));
    EXPECT_EQ(a.MainFile()->Files().size(), 2);
    // A TextExpander settings file opens as a phrase file, not as an import.
    ASSERT_TRUE(dir.write("Settings.textexpander",
                          "<plist version=\"1.0\"><dict><key>snippetsTE2</key><array><dict><key>abbreviation</key>"
                          "<string>x</string><key>plainText</key><string>ex</string></dict></array></dict></plist>"));
    EXPECT_TRUE(a.OpenOrImportFile(dir.path("Settings.textexpander"), &error)) << qPrintable(error);
    ASSERT_EQ(a.MainFile()->Files().size(), 3);
    FileNode* te = a.MainFile()->Files().last();
    EXPECT_TRUE(te->IsTE());
    ASSERT_NE(te->FirstChild(), nullptr);
    EXPECT_EQ(te->FirstChild()->DataType(), NodeType::TEData);
    ASSERT_TRUE(dir.write("list.csv", "a,b\n"));
    EXPECT_FALSE(a.OpenOrImportFile(dir.path("list.csv"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PhraseFiles, DamagedFileIsReportedAndNotOverwritten)
{
    testsupport::TempDir dir;
    SettingsIn settings(dir.path("settings"));
    ASSERT_TRUE(dir.write("Kestrova.wqx", "PK this is no phrase file"));
    PhraseFilesAdapter a;
    LoadResult r;
    ASSERT_TRUE(loadDefault(a, dir.path("Kestrova.wqx"), r));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(dir.path("Kestrova.wqx") + ": ")) << qPrintable(r.error);
    // Reloading the still damaged file says so, with the same cause.
    QString error;
    EXPECT_FALSE(a.ReloadFile(dir.path("Kestrova.wqx"), &error));
    EXPECT_EQ(error, r.error);
    a.DoModified();
    a.Close(&error);
    QFile f(dir.path("Kestrova.wqx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("PK this is no phrase file"));
}

TEST(PhraseFiles, StoreLogLinesAreErrorsOnlyWithACodeAboveZero)
{
    testsupport::TempDir dir;
    const QString log = dir.path("log/debug.log");
    const QString before = AppLogger().FileName();
    AppLogger().SetFileName(log);
    PhraseFilesAdapter a;
    a.MainFile()->OnLog(QStringLiteral("Autotext will be skipped next time: brb"), 0);
    a.MainFile()->OnLog(QStringLiteral("Cannot read the file"), 12);
    AppLogger().SetFileName(before);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Autotext will be skipped next time: brb"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("ErrorCode: #0"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Cannot read the file\r\nErrorCode: #12"))) << qPrintable(text);
}

namespace {
// The answers of the window's file dialogs and questions.
struct DialogAnswers : IFileCommandUI {
    QString fileName;
    QStringList asked;
    QString OpenFileName(const QString&, const QString&, const QString&, const QString&) override { return fileName; }
    QString SaveFileName(const QString&, const QString&, const QString&, const QString&) override { return fileName; }
    bool AskYesNo(const QString&, const QString& text) override
    {
        asked << text;
        return true;
    }
    void Inform(const QString&, const QString&) override {}
    void Warn(const QString&, const QString& text) override { asked << text; }
    bool AskNewPassword(const QString&, const QString&, QString&, bool&, bool&) override { return false; }
    int AskMergeAction(const QString&, bool&) override { return 0; }
    QString AskText(const QString&, const QString&, const QString&) override { return {}; }
};

QStringList fileNames(PhraseFilesAdapter& a)
{
    QStringList names;
    for (FileNode* f : a.MainFile()->Files()) names << QFileInfo(f->LocalLocation()).fileName();
    return names;
}
} // namespace

// A file added with "Add phrase file" and a file saved under another name
// come back at the next start, in their places, and their phrases expand;
// the old default file does not come back in place of the renamed one.
TEST(PhraseFiles, FilesAddedOrSavedAsComeBackAtTheNextStart)
{
    testsupport::TempDir dir;
    SettingsIn settings(dir.path("settings"));
    const QString defaultFile = dir.path("data/Kestrova.wqx");
    {
        PhraseFilesAdapter a;
        LoadResult r;
        ASSERT_TRUE(loadDefault(a, defaultFile, r));
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        DialogAnswers ui;
        PhraseFileCommands cmd(&ui);
        cmd.SetMainFile(a.MainFile());
        ui.fileName = dir.path("team/added.wqx");
        QDir().mkpath(dir.path("team"));
        FileNode* added = cmd.OpenFile(QString(), QString());
        ASSERT_NE(added, nullptr);
        auto* p = static_cast<Phrase*>(added->Add(NodeType::Phrase, "greeting", QString(), true));
        p->SetData("Hello there", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("hth");
        // The default file is saved under another name.
        FileNode* first = a.MainFile()->Files().first();
        cmd.shownItem = [first] { return first; };
        ui.fileName = dir.path("data/Renamed.wqx");
        ASSERT_TRUE(cmd.SaveAs());
        QString error;
        ASSERT_TRUE(a.Close(&error)) << qPrintable(error);
    }
    PhraseFilesAdapter b;
    LoadResult r;
    ASSERT_TRUE(loadDefault(b, defaultFile, r));
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(fileNames(b), (QStringList{"Renamed.wqx", "added.wqx"}));
    TriggerNode* hit = b.MainFile()->Find("hth");
    ASSERT_NE(hit, nullptr) << "the added file's autotext expands";
    EXPECT_EQ(hit->Description(), "greeting");
    EXPECT_FALSE(b.Modified());
}

// The list of phrase files is read within what an import may take (four
// times the file, at least 64 MB), measured in a child process: a large
// list of many files, or of files with long names, is read or refused
// within it, and a refused list is named and kept aside whole.
TEST(PhraseFiles, ListReadWithinWhatAnImportMayTakeOrRefused)
{
    if (importformats::ImportMemory::Resident() == 0)
        GTEST_SKIP() << "the process's size is not measured here";
    testsupport::TempDir dir;
    const QString list = dir.path("phrasefiles.xml");
    // An entry as the program writes it.
    QByteArray entry;
    {
        PhraseRoot main("tester", "", "");
        main.FileListName = list;
        auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Team @", QString(), false));
        f->SetLocationText(0, dir.path("files/team@.wqx"));
        ASSERT_TRUE(main.SaveFileList());
        QFile in(list);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray text = in.readAll();
        const qsizetype from = text.indexOf("<phrases>\r\n") + 11, to = text.lastIndexOf("</phrases>");
        ASSERT_GT(to, from);
        entry = text.mid(from, to - from);
        QFile::remove(list);
    }
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<phrases>\r\n", tail = "</phrases>\r\n";
    struct Shape {
        const char* name;
        QByteArray body;
    };
    QByteArray many;
    for (int n = 0; many.size() < (20 << 20); ++n)
        many += QByteArray(entry).replace("@", QByteArray::number(n));
    // Files with long names (the name is kept in Base64).
    const QByteArray longName = QByteArray("a long name ").repeated(100).toBase64();
    QByteArray named;
    while (named.size() < (20 << 20))
        named += QByteArray(entry).replace(QByteArray("Team @").toBase64(), longName);
    for (const Shape& shape : {Shape{"many files", many}, Shape{"long names", named}}) {
        SCOPED_TRACE(shape.name);
        const QByteArray content = head + shape.body + tail;
        ASSERT_TRUE(dir.write("phrasefiles.xml", content));
        // 1: read; 0: refused, naming the list.
        const testsupport::ChildPeak read = testsupport::MeasureInChild([&] {
            PhraseRoot main("tester", "", "");
            main.FileListName = list;
            QString error;
            if (main.ReadFileList(&error))
                return main.FilesCount() > 0 ? 1 : 3;
            return error.contains(list) ? 0 : 3;
        });
        std::printf("%-14s list %5.1f MB, peak grew %6.1f MB, %s\n", shape.name, content.size() / 1048576.0,
                    read.grownBytes / 1048576.0, read.result == 1 ? "read" : "refused");
        EXPECT_GE(read.grownBytes, 0);
        EXPECT_LE(read.grownBytes, ReadingMemoryAllowed(content.size())) << read.grownBytes / 1048576 << " MB";
        EXPECT_TRUE(read.result == 1 || read.result == 0) << read.result;
        if (read.result == 0) {
            QFile kept(list + ".bad");
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_TRUE(kept.readAll() == content);
        }
        QFile::remove(list);
        QFile::remove(list + ".bad");
    }
}

// A listed file that is gone at the next start is asked about, one
// dialog per file: removed from the list, looked for at a new place, or
// kept (also on Cancel) without being recreated empty at the old place.
TEST(PhraseFiles, MissingListedFilesAreAskedAbout)
{
    testsupport::TempDir dir;
    SettingsIn settings(dir.path("settings"));
    const QString defaultFile = dir.path("data/Kestrova.wqx");
    const QStringList names{"dropped", "kept", "cancelled", "moved"};
    {
        PhraseFilesAdapter a;
        LoadResult r;
        ASSERT_TRUE(loadDefault(a, defaultFile, r));
        DialogAnswers ui;
        PhraseFileCommands cmd(&ui);
        cmd.SetMainFile(a.MainFile());
        for (const QString& name : names) {
            ui.fileName = dir.path("data/" + name + ".wqx");
            FileNode* f = cmd.OpenFile(QString(), QString());
            ASSERT_NE(f, nullptr);
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
            p->SetData("text of " + name, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(name.left(3) + "x");
        }
        QString error;
        ASSERT_TRUE(a.Close(&error)) << qPrintable(error);
    }
    // Three are gone; the user moved the last one to another folder.
    const QString movedTo = dir.path("elsewhere/moved.wqx");
    ASSERT_TRUE(QDir().mkpath(dir.path("elsewhere")));
    ASSERT_TRUE(QFile::rename(dir.path("data/moved.wqx"), movedTo));
    for (const QString& name : names.mid(0, 3)) ASSERT_TRUE(QFile::remove(dir.path("data/" + name + ".wqx")));

    QStringList asked;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<NotFoundDialog*>(modal)) {
            const QString msg = d->findChild<QLabel*>("MsgLbl")->text();
            const int row = msg.contains("dropped") ? 1 : msg.contains("kept") ? 2 : 0;
            asked << QFileInfo(msg.section(' ', 3, 3)).fileName();
            d->Radio(row)->setChecked(true);
            msg.contains("cancelled") ? d->reject() : d->accept();
        } else if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
            // The dialog's own accept waits for its folder model, which a
            // busy machine may not have filled yet; the choice is what counts.
            // selectFile leaves the name field alone while it has the focus,
            // which it has once the dialog is active: type the name there.
            fd->selectFile(movedTo);
            if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(movedTo);
            if (fd->selectedFiles().value(0) == movedTo)
                static_cast<QDialog*>(fd)->done(QDialog::Accepted);
        }
    });
    user.start(20);
    QStringList listed;
    {
        PhraseFilesAdapter b;
        LoadResult r;
        ASSERT_TRUE(loadDefault(b, defaultFile, r));
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        // The questions come once the load is through.
        EXPECT_TRUE(testsupport::waitFor([&] { return asked.size() == 4 && b.MainFile()->Find("movx"); }))
            << qPrintable(asked.join(' '));
        EXPECT_NE(b.MainFile()->Find("movx"), nullptr) << "the moved file is read from its new place";
        listed = fileNames(b);
        QString error;
        ASSERT_TRUE(b.Close(&error)) << qPrintable(error);
    }
    user.stop();
    EXPECT_EQ(asked, (QStringList{"dropped.wqx", "kept.wqx", "cancelled.wqx", "moved.wqx"}));
    EXPECT_EQ(listed, (QStringList{"Kestrova.wqx", "kept.wqx", "cancelled.wqx", "moved.wqx"}));
    for (const QString& name : names)
        EXPECT_FALSE(QFileInfo::exists(dir.path("data/" + name + ".wqx"))) << qPrintable(name) << " made again";
}

// Missing files of the last run's list at the next start: the program's own
// special files load empty, unasked and writable, and are made at their
// first save; an ordinary file is asked about once the load is through, so
// no question holds the start (and with it the keyboard hook).
TEST(PhraseFiles, OnlyOrdinaryMissingFilesAreAskedAboutAfterTheLoad)
{
    struct Row {
        const char* name;
        bool historyMissing, ordinaryMissing;
        int questions;
    };
    const Row rows[] = {
        {"history missing", true, false, 0},
        {"history and an ordinary file missing", true, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        SettingsIn settings(dir.path("settings"));
        const QString defaultFile = dir.path("data/Kestrova.wqx"), other = dir.path("data/other.wqx");
        const QString history = dir.path("data/") + PhraseRoot::SpecialFileName(0);
        {
            PhraseFilesAdapter a;
            LoadResult r;
            ASSERT_TRUE(loadDefault(a, defaultFile, r));
            QString error;
            ASSERT_TRUE(a.OpenOrImportFile(other, &error)) << qPrintable(error);
            a.MainFile()->Files().last()->SetModified(true);
            a.MainFile()->SetClipboardCacheActive(true);
            ASSERT_TRUE(a.Close(&error)) << qPrintable(error);
        }
        // Nothing was copied: the history that clears on exit wrote no file.
        if (row.historyMissing)
            QFile::remove(history);
        if (row.ordinaryMissing) {
            ASSERT_TRUE(QFile::remove(other));
        }

        PhraseFilesAdapter b;
        QStringList asked;
        LoadResult r;
        bool loadedWhenAsked = true;
        b.AskMissingFile = [&](const QString& file) {
            asked << QFileInfo(file).fileName();
            loadedWhenAsked = loadedWhenAsked && r.finished;
            return PhraseFilesAdapter::MissingFileAnswer{}; // Cancel
        };
        ASSERT_TRUE(loadDefault(b, defaultFile, r));
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        testsupport::waitFor([&] { return asked.size() >= row.questions; }, 2000);
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, row.questions ? QStringList{"other.wqx"} : QStringList{});
        EXPECT_TRUE(loadedWhenAsked) << "asked before the load was through";
        SpecialPhraseFile* h = b.MainFile()->ClipboardCache();
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(h->IsReadOnly());
        EXPECT_FALSE(h->BlockWrite());
        if (row.ordinaryMissing) {
            FileNode* kept = b.MainFile()->Files().last();
            EXPECT_TRUE(kept->IsReadOnly()) << "the unanswered file is not written";
        }
        ASSERT_TRUE(AddToClipboardHistory(h, {"copied", {}, {}}, false, false, "tester"));
        QString error;
        ASSERT_TRUE(b.Close(&error)) << qPrintable(error);
        EXPECT_TRUE(QFile::exists(history)) << "made at its first save";
        EXPECT_EQ(QFile::exists(other), !row.ordinaryMissing);
    }
}

// The clipboard history: the newest copy on top, the oldest dropped beyond
// the maximum, nothing for empty text or a repeat of the newest entry; the
// formats go with "plain only" and with trimming.
TEST(ClipboardHistory, NewestOnTopWithinTheMaximum)
{
    // The folder outlives the root, which saves the history when it goes.
    testsupport::TempDir dir;
    PhraseRoot main("tester", "", "");
    main.PhraseFolder = dir.path();
    main.SetClipboardCacheActive(true);
    SpecialPhraseFile* history = main.ClipboardCache();
    ASSERT_NE(history, nullptr);
    history->SetMaxItemsCount(3);

    EXPECT_FALSE(AddToClipboardHistory(history, {"   ", {}, {}}, false, true, "tester"));
    for (const char* text : {"one", "two", "three", "four"})
        EXPECT_TRUE(AddToClipboardHistory(history, {text, "{\\rtf1 x}", {}}, false, false, "tester"));
    EXPECT_FALSE(AddToClipboardHistory(history, {"four", {}, {}}, false, false, "tester")) << "a repeat";
    QStringList texts;
    for (DataNode* c = history->FirstChild(); c; c = c->NextData())
        texts << static_cast<Phrase*>(c)->GetPlainText(false);
    EXPECT_EQ(texts, QStringList({"four", "three", "two"}));
    auto* newest = static_cast<Phrase*>(history->FirstChild());
    EXPECT_FALSE(newest->StoredRichText().isEmpty());

    ASSERT_TRUE(AddToClipboardHistory(history, {"  padded\n", "{\\rtf1 y}", "<b>y</b>"}, false, true, "tester"));
    newest = static_cast<Phrase*>(history->FirstChild());
    EXPECT_EQ(newest->GetPlainText(false), "padded");
    EXPECT_TRUE(newest->StoredRichText().isEmpty()) << "trimmed text keeps no formats";
}
