// Two running copies of the program keep the same phrase file open; each
// save merges what the other stored since, item by item.
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/StoreInterfaces.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDir>

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A clock that moves one second at every reading, so every change has its own time.
struct SteppingClock : store::IStoreClock {
    mutable double now = 45000.0;
    double nowUtc() const override { return now += 1.0 / 86400.0; }
};

struct Instance {
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("user"), QString(), QString());
    PhraseFile* file = nullptr;
    int asked = 0;
    int answer = 0;

    explicit Instance(const QString& path)
    {
        main->OnAskMerge = [this](FileNode*) {
            ++asked;
            return answer;
        };
        file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("team"), QString(), false));
        file->SetLocation(path, 0);
    }
    ~Instance()
    {
        for (FileNode* f : main->Files()) f->SetModified(false);
    }
    ContainerNode* folder(const char* name) const
    {
        for (DataNode* c = file->FirstChild(); c; c = c->NextData())
            if (c->Description() == QLatin1String(name)) return static_cast<ContainerNode*>(c);
        return nullptr;
    }
    static DataNode* find(ContainerNode* in, const char* name)
    {
        for (DataNode* c = in ? in->FirstChild() : nullptr; c; c = c->NextData())
            if (c->Description() == QLatin1String(name)) return c;
        return nullptr;
    }
    static void add(ContainerNode* in, DataNode* after, const char* name, const char* text)
    {
        auto* p = static_cast<Phrase*>(in->InsertNew(after, NodeType::Phrase, QString::fromUtf8(name), QString(), true));
        p->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    }
    static void setText(ContainerNode* in, const char* name, const char* text)
    {
        static_cast<Phrase*>(find(in, name))->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    }
    bool save() { return file->AcceptChanges(false, false); }
};

QString dump(ContainerNode* f)
{
    QStringList out;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer())
            out << c->Description() + QLatin1Char('{') + dump(static_cast<ContainerNode*>(c)) + QLatin1Char('}');
        else
            out << c->Description() + QLatin1Char('=') + static_cast<Phrase*>(c)->GetPlainText(false);
    }
    return out.join(QLatin1Char(' '));
}

// The file's modification time moved on, as a later write by another
// program leaves it (file systems can give two quick writes one time).
void touchLater(const QString& path, int seconds)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(seconds),
                              QFileDevice::FileModificationTime));
}

class Merge : public ::testing::Test {
protected:
    SteppingClock clock;
    testsupport::TempDir tmp;
    QString path;
    void SetUp() override
    {
        store::services().clock = &clock;
        path = tmp.path("team.wqx");
        Instance base(path);
        auto* f = static_cast<ContainerNode*>(base.file->Add(NodeType::Folder, QStringLiteral("F"), QString(), true));
        Instance::add(f, nullptr, "p1", "one");
        Instance::add(f, Instance::find(f, "p1"), "p2", "two");
        Instance::add(f, Instance::find(f, "p2"), "p3", "three");
        Instance::add(base.file, f, "t1", "top");
        ASSERT_TRUE(base.save());
    }
    void TearDown() override { store::services().clock = nullptr; }
    QString stored()
    {
        Instance reader(path);
        return dump(reader.file);
    }
};

} // namespace

TEST_F(Merge, EachSideKeepsItsNewItemsAndTakesTheOthersChanges)
{
    Instance a(path), b(path);
    ASSERT_EQ(dump(a.file), "F{p1=one p2=two p3=three} t1=top");

    // The other copy adds, changes and deletes, and saves first.
    ContainerNode* fb = b.folder("F");
    Instance::add(fb, Instance::find(fb, "p1"), "b-new", "from b");
    Instance::setText(fb, "p2", "two by b");
    Instance::find(fb, "p3")->Delete(false);
    ASSERT_TRUE(b.save());
    touchLater(path, 2);

    // This copy adds elsewhere, changes another phrase and deletes one the
    // other left alone; its save merges.
    ContainerNode* fa = a.folder("F");
    Instance::add(fa, Instance::find(fa, "p3"), "a-new", "from a");
    Instance::setText(a.file, "t1", "top by a");
    Instance::find(fa, "p1")->Delete(false);
    ASSERT_TRUE(a.save());

    EXPECT_EQ(a.asked, 1);
    EXPECT_EQ(stored(), "F{b-new=from b p2=two by b a-new=from a} t1=top by a");
}

// "Merge both versions" keeps the later of two changes of one phrase, and
// says which phrase it was and where the other change is kept.
TEST_F(Merge, BothChangingOnePhraseKeepsTheLaterChangeAndSaysSo)
{
    QStringList told;
    FileStorageUI().ShowInfo = [&](const QString&, const QString& text) { told << text; };
    // The backup copy the note names holds the other version.
    const auto namedBackupHolds = [](FileNode* f, const QString& note, const char* text) {
        for (const QString& name : f->ListBackups()) {
            const QString path = f->GetBackupPath() + QLatin1Char('/') + name;
            if (!note.contains(path)) continue;
            Instance look(path);
            look.file->LoadByLocation();
            return dump(look.file).contains(QString::fromUtf8(text));
        }
        return false;
    };
    Instance a(path), b(path);
    Instance::setText(b.folder("F"), "p2", "b first");
    ASSERT_TRUE(b.save());
    touchLater(path, 2);
    Instance::setText(a.folder("F"), "p2", "a later");
    Instance::setText(a.folder("F"), "p3", "only a");
    ASSERT_TRUE(a.save());
    EXPECT_EQ(stored(), "F{p1=one p2=a later p3=only a} t1=top");
    // Said after the save, as the program goes on.
    ASSERT_TRUE(testsupport::waitFor([&] { return !told.isEmpty(); }, 5000));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QLatin1String("\"p2\""))) << qPrintable(told[0]);
    EXPECT_FALSE(told[0].contains(QLatin1String("p3"))) << qPrintable(told[0]);
    EXPECT_TRUE(namedBackupHolds(a.file, told[0], "b first")) << qPrintable(told[0]);
    EXPECT_EQ(a.file->LastMergeNote(), told[0]);

    // And the other way round: the stored change is the later one; the own
    // one is kept aside.
    told.clear();
    Instance c(path), d(path);
    Instance::setText(c.folder("F"), "p1", "c first");
    Instance::setText(d.folder("F"), "p1", "d later");
    ASSERT_TRUE(d.save());
    touchLater(path, 4);
    ASSERT_TRUE(c.save());
    EXPECT_EQ(stored(), "F{p1=d later p2=a later p3=only a} t1=top");
    ASSERT_TRUE(testsupport::waitFor([&] { return !told.isEmpty(); }, 5000));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QLatin1String("\"p1\""))) << qPrintable(told[0]);
    EXPECT_TRUE(namedBackupHolds(c.file, told[0], "c first")) << qPrintable(told[0]);
    FileStorageUI().ShowInfo = nullptr;
}

TEST_F(Merge, TheUsersAnswerDecides)
{
    {
        // Keep the loaded version: the other copy's change is overwritten.
        Instance a(path), b(path);
        a.answer = 1;
        Instance::add(b.folder("F"), nullptr, "b-new", "x");
        ASSERT_TRUE(b.save());
        touchLater(path, 2);
        Instance::setText(a.file, "t1", "mine");
        ASSERT_TRUE(a.save());
        EXPECT_EQ(stored(), "F{p1=one p2=two p3=three} t1=mine");
    }
    {
        // Take the stored version: the own change goes, nothing is written.
        Instance a(path), b(path);
        a.answer = 2;
        Instance::add(b.folder("F"), nullptr, "b-new", "x");
        ASSERT_TRUE(b.save());
        touchLater(path, 2);
        Instance::setText(a.file, "t1", "dropped");
        ASSERT_TRUE(a.save());
        EXPECT_FALSE(a.file->Modified());
        EXPECT_EQ(dump(a.file), "F{b-new=x p1=one p2=two p3=three} t1=mine");
        EXPECT_EQ(stored(), dump(a.file));
    }
}

TEST_F(Merge, NothingStoredSinceTheLoadAsksNothing)
{
    Instance a(path);
    Instance::setText(a.file, "t1", "plain save");
    ASSERT_TRUE(a.save());
    EXPECT_EQ(a.asked, 0);
    EXPECT_EQ(stored(), "F{p1=one p2=two p3=three} t1=plain save");
}

// The other copy changes the password; this copy's next save asks whether
// to take it over, and says afterwards what happened.
TEST_F(Merge, AChangedPasswordIsOfferedToTheOtherCopy)
{
    enum Other { Keeps, Sets, Removes };
    struct Case {
        const char* name;
        bool basePwd;     // the file has a password before both copies load it
        Other other;      // what the other copy does with it and saves
        bool ownFirst;    // this copy set its own password after that
        bool yes;         // the answer to the question
        int questions;
        int info;         // text number of the box after the merge, 0 none
        bool takesStored; // this copy ends with the other's password
        int mergeAnswer = 0; // 2: the stored version is taken as a whole
    };
    const Case cases[] = {
        {"nothing changed", false, Keeps, false, true, 0, 0, false},
        {"new password, yes", false, Sets, false, true, 1, 7054, true},
        {"new password, no", false, Sets, false, false, 1, 1919, false},
        {"removed, yes", true, Removes, false, true, 1, 1918, true},
        {"removed, no", true, Removes, false, false, 1, 1919, false},
        // The stored version replaces the loaded one, yet the own password stays and is stored.
        {"stored version taken, no", true, Removes, false, false, 1, 1919, false, 2},
        // Last: the clock moves on for good.
        {"own change is newer", false, Sets, true, true, 0, 0, false},
    };
    FileStorageHandlers& ui = FileStorageUI();
    QStringList questions, infos;
    bool yes = true;
    ui.AskPassword = [](const QString&, bool retry, bool, QString& pwd, bool&) {
        pwd = QStringLiteral("pw");
        return !retry;
    };
    ui.AskYesNo = [&](const QString&, const QString& text) {
        questions << text;
        return yes;
    };
    ui.ShowInfo = [&](const QString&, const QString& text) { infos << text; };
    struct Reset {
        FileStorageHandlers& ui;
        ~Reset() { ui.AskPassword = nullptr, ui.AskYesNo = nullptr, ui.ShowInfo = nullptr; }
    } reset{ui};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        infos.clear();
        yes = c.yes;
        {
            Instance base(path);
            ASSERT_TRUE(base.file->ProcWPDWrite(c.basePwd ? QStringLiteral("pw") : QString(), false, c.basePwd));
        }
        Instance a(path), b(path);
        a.answer = c.mergeAnswer;
        const QString ownBefore = a.file->EncryptedPassword();
        if (c.other == Sets) {
            ASSERT_TRUE(b.file->ProcWPDWrite(QStringLiteral("pw"), false, true));
        } else if (c.other == Removes) {
            ASSERT_TRUE(b.file->ProcWPDWrite(QString(), false, false));
        } else {
            ASSERT_TRUE(b.save());
        }
        touchLater(path, 2);
        const QString storedPwd = b.file->EncryptedPassword();
        if (c.ownFirst) {
            // This copy's own change comes later than its last look at the file.
            clock.now += 3650;
            ASSERT_TRUE(a.file->ProcWPDWrite(QStringLiteral("mine"), true, false));
        } else {
            Instance::setText(a.file, "t1", c.name);
            ASSERT_TRUE(a.save());
        }
        ASSERT_EQ(questions.size(), c.questions);
        if (c.questions) {
            EXPECT_TRUE(questions[0].contains(QLatin1String("team.wqx"))) << questions[0].toStdString();
            ASSERT_FALSE(b.file->LastEditUser().isEmpty());
            EXPECT_TRUE(questions[0].contains(b.file->LastEditUser())) << questions[0].toStdString();
        }
        EXPECT_EQ(infos, c.info ? QStringList{store::translate(c.info)} : QStringList{});
        if (c.takesStored) {
            EXPECT_EQ(a.file->EncryptedPassword(), storedPwd);
            EXPECT_NEAR(a.file->PasswordDate(), b.file->PasswordDate(), 1.0 / 86400);
        } else if (c.other != Keeps) {
            EXPECT_NE(a.file->EncryptedPassword(), storedPwd);
            if (!c.ownFirst) {
                EXPECT_EQ(a.file->EncryptedPassword(), ownBefore);
            }
        }
        if (c.mergeAnswer == 2) {
            Instance reader(path);
            EXPECT_EQ(reader.file->EncryptedPassword(), ownBefore);
        }
    }
}

// The other copy moved a phrase into a folder and made that folder
// read-only. The merge takes the folder's new state first; the phrase then
// cannot go to its stored place here, and must stay in the tree where it
// was, rather than leave it (still firing its autotext, and dropped from
// the file by the save).
TEST_F(Merge, AnItemThatCannotGoToItsStoredPlaceStaysInTheTree)
{
    Instance mine(path), other(path);
    {
        ContainerNode* f = other.folder("F");
        ASSERT_TRUE(f->MoveAfter(f->LastChild(), Instance::find(other.file, "t1")));
        Instance::find(f, "t1")->SetDescription(QStringLiteral("t1 moved"));
        f->SetForceReadOnly(true);
        ASSERT_TRUE(other.save());
        ASSERT_EQ(dump(other.file), "F{p1=one p2=two p3=three t1 moved=top}");
    }
    touchLater(path, 2);
    Instance::add(mine.file, nullptr, "own", "new here");
    ASSERT_TRUE(mine.save());

    const QString merged = dump(mine.file);
    EXPECT_TRUE(merged.contains(QLatin1String("t1 moved=top"))) << merged.toStdString();
    EXPECT_TRUE(mine.folder("F")->ForceReadOnly());
    EXPECT_EQ(stored(), merged);
}

// The program's round of file checks looks at local files too: what
// another copy stored is merged in without waiting for a save of this one,
// and a file whose folder (a share) was away at the start is loaded once
// it is back.
TEST_F(Merge, TheFileCheckMergesLocalChangesAndReloadsAFileThatCameBack)
{
    Instance a(path), b(path);
    Instance::add(b.file, nullptr, "from b", "b's text");
    ASSERT_TRUE(b.save());
    touchLater(path, 2);
    EXPECT_TRUE(a.main->CheckRemoteFiles());
    ASSERT_TRUE(testsupport::waitFor([&] { return !a.file->FileCheckRunning() && !a.main->CheckingRemoteFiles(); }, 10000));
    EXPECT_EQ(dump(a.file), "from b=b's text F{p1=one p2=two p3=three} t1=top");
    EXPECT_FALSE(a.file->Modified());

    // A second file of the tree, on a share that is away at the start.
    const QString away = tmp.path("share/team.wqx");
    Instance c(tmp.path("own.wqx"));
    auto* shared = static_cast<PhraseFile*>(c.main->Add(NodeType::File, QStringLiteral("shared"), QString(), false));
    shared->SetLocation(away, 0);
    ASSERT_NE(shared->BlockReason(), 0);
    ASSERT_TRUE(QDir().mkpath(tmp.path("share")));
    ASSERT_TRUE(QFile::copy(path, away));
    EXPECT_TRUE(c.main->CheckRemoteFiles());
    ASSERT_TRUE(testsupport::waitFor([&] { return !shared->FileCheckRunning() && !c.main->CheckingRemoteFiles(); }, 10000));
    EXPECT_EQ(shared->BlockReason(), 0);
    EXPECT_EQ(dump(shared), dump(a.file));
}

// The check runs from a timer while the user works elsewhere: it asks no
// password and shows no error box. A blocked file (a refused password, a
// damaged file) is loaded again only when its stored file changed; Reload
// asks as before.
TEST_F(Merge, TheFileCheckAsksNothingAndReloadsABlockedFileOnlyWhenItChanged)
{
    {
        Instance base(path);
        ASSERT_TRUE(base.file->ProcWPDWrite(QStringLiteral("pw"), false, true));
    }
    const QString damaged = tmp.path("damaged.wqx");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no phrase file");
    }
    int asked = 0;
    QStringList errors;
    FileStorageHandlers& ui = FileStorageUI();
    ui.AskPassword = [&](const QString&, bool, bool, QString&, bool&) {
        ++asked;
        return false;
    };
    ui.ShowError = [&](const QString&, const QString& text) { errors << text; };
    struct Reset {
        FileStorageHandlers& ui;
        ~Reset() { ui.AskPassword = nullptr, ui.ShowError = nullptr; }
    } reset{ui};

    PhraseRoot main(QStringLiteral("user"), QString(), QString());
    auto* closed = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("closed"), QString(), false));
    closed->SetAskForPassword(true);
    closed->SetLocation(path, 0);
    auto* broken = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("broken"), QString(), false));
    broken->SetLocation(damaged, 0);
    ASSERT_EQ(asked, 1);
    ASSERT_EQ(errors.size(), 1);
    ASSERT_EQ(closed->BlockReason(), 3);
    ASSERT_NE(broken->BlockReason(), 0);
    const auto check = [&] {
        EXPECT_TRUE(main.CheckRemoteFiles());
        EXPECT_TRUE(testsupport::waitFor(
            [&] { return !closed->FileCheckRunning() && !broken->FileCheckRunning() && !main.CheckingRemoteFiles(); },
            10000));
    };

    // Unchanged: nothing is loaded, asked or shown.
    const double closedDate = closed->LastFileDate(), brokenDate = broken->LastFileDate();
    check();
    check();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(closed->LastFileDate(), closedDate);

    // Changed: loaded again, still without a question or a box; both stay blocked.
    touchLater(path, 2);
    touchLater(damaged, 2);
    check();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(errors.size(), 1) << qPrintable(errors.join('\n'));
    EXPECT_NE(closed->LastFileDate(), closedDate) << "the changed file was looked at again";
    EXPECT_NE(broken->LastFileDate(), brokenDate);
    EXPECT_EQ(closed->BlockReason(), 3);
    EXPECT_NE(broken->BlockReason(), 0);
    EXPECT_EQ(closed->Count(), 0);

    // The user's Reload asks.
    closed->Refresh();
    EXPECT_EQ(asked, 2);
}

// Another copy gives the file a password, or changes it, and stores; this
// copy's save cannot read that version (the password is not given, or the
// program ends and asks nothing). Nothing is written over it: the file stays
// byte for byte as the other copy stored it, this copy's edit is in its
// newest backup copy and still unsaved, the user is told why, and the next
// save asks again and merges.
TEST_F(Merge, ASaveThatCannotReadTheStoredVersionWritesNothingOverIt)
{
    const struct {
        const char* name;
        bool hadPassword;
        bool ending; // an end nobody asked for, instead of Cancel
    } rows[] = {
        {"password added, Cancel", false, false},
        {"password changed, Cancel", true, false},
        {"password added, unasked end", false, true},
        {"password changed, unasked end", true, true},
    };
    FileStorageHandlers& ui = FileStorageUI();
    QString answer; // what the user types; empty: Cancel
    int asked = 0;
    QStringList errors;
    ui.AskPassword = [&](const QString&, bool retry, bool, QString& pwd, bool&) {
        ++asked;
        pwd = answer;
        return !retry && !answer.isEmpty();
    };
    ui.ShowError = [&](const QString&, const QString& text) { errors << text; };
    FileStorageSettings().MaxBackupCount = 5;
    FileStorageSettings().BackupRoot = tmp.path("backups");
    struct Reset {
        FileStorageHandlers& ui;
        ~Reset()
        {
            ui.AskPassword = nullptr, ui.ShowError = nullptr;
            FileStorageSettings().MaxBackupCount = FileStorageConfig::kDefaultBackupCount;
            FileStorageSettings().BackupRoot.clear();
            store::context().endsUnaskedBy = 0;
        }
    } reset{ui};
    const auto newestBackup = [&](PhraseFile* of) {
        QString folder, name, file;
        of->GetBackupNames(folder, name, file, false);
        const QFileInfoList all = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
        return all.isEmpty() ? QString() : all.first().absoluteFilePath();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row from the file as SetUp stored it.
        const QString path = tmp.path(QString::fromUtf8(row.name).replace(' ', '_').remove(',') + ".wqx");
        ASSERT_TRUE(QFile::copy(this->path, path));
        answer = "old";
        {
            Instance base(path);
            ASSERT_TRUE(base.file->ProcWPDWrite(row.hadPassword ? QStringLiteral("old") : QString(), false, row.hadPassword));
        }
        Instance a(path), b(path);
        ASSERT_TRUE(a.file->ProcWPDWrite(QStringLiteral("new"), false, true));
        touchLater(path, 2);
        QFile stored(path);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray before = stored.readAll();
        stored.close();

        Instance::setText(b.file, "t1", "B's edit");
        asked = 0;
        errors.clear();
        answer.clear();
        if (row.ending)
            store::context().endsUnaskedBy = QDateTime::currentMSecsSinceEpoch() + 2500;
        EXPECT_FALSE(b.save());
        store::context().endsUnaskedBy = 0;
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll() == before) << "the stored version was written over";
        stored.close();
        EXPECT_EQ(asked, row.ending ? 0 : 1);
        EXPECT_TRUE(b.file->Modified());
        ASSERT_EQ(errors.size(), row.ending ? 0 : 1) << qPrintable(errors.join('\n'));
        if (!row.ending)
            EXPECT_TRUE(errors[0].contains("could not be read") && errors[0].contains("backup copy")) << qPrintable(errors[0]);
        {
            answer = "old"; // the backup copy is this copy's version, with its password
            Instance reader(tmp.path("unused.wqx"));
            reader.file->SetLocation(newestBackup(b.file), 0);
            EXPECT_EQ(dump(reader.file), "F{p1=one p2=two p3=three} t1=B's edit");
        }

        // The next save asks again; given the password, it merges and stores.
        answer = "new";
        asked = 0;
        errors.clear();
        EXPECT_TRUE(b.save());
        EXPECT_EQ(asked, 1);
        Instance reader(path);
        EXPECT_EQ(dump(reader.file), "F{p1=one p2=two p3=three} t1=B's edit");
        EXPECT_EQ(reader.file->EncryptedPassword(), a.file->EncryptedPassword());
    }
}
