// Two running copies of the program keep the same phrase file open; each
// save merges what the other stored since, item by item.
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/StoreInterfaces.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <QDateTime>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A clock that moves one second at every reading, so every change has its own time.
struct SteppingClock : store::IStoreClock {
    mutable double now = 45000.0;
    double nowUtc() const override { return now += 1.0 / 86400.0; }
};

struct Instance {
    std::unique_ptr<PhraseRoot> main;
    PhraseFile* file = nullptr;
    int asked = 0;
    int answer = 0;

    explicit Instance(const QString& path, const QString& user = QStringLiteral("user"))
        : main(std::make_unique<PhraseRoot>(user, QString(), QString()))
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

// Each row: both copies load the same version; "there" saves its steps,
// then "here" saves and merges. The merge decides from the version "here"
// last synchronised with, not from dates: an item that version lacked is
// new, one it had and a side deleted unchanged is removed, and a deletion
// against a later change keeps the change, named with the backup copy that
// holds the other side.
TEST_F(Merge, DecidesFromTheVersionLastSynchronisedWith)
{
    using Steps = std::function<void(Instance& here, Instance& there)>;
    struct Row {
        const char* name;
        Steps steps;
        const char* stored;        // the stored file afterwards
        const char* named;         // what the note names; null: no note
        const char* backupHas;     // a backup copy the note names holds this
    };
    const auto text = [](Instance& i, const char* name, const char* t) { Instance::setText(i.folder("F"), name, t); };
    const auto drop = [](Instance& i, const char* name) { Instance::find(i.folder("F"), name)->Delete(false); };
    const auto save = [this](Instance& i) {
        ASSERT_TRUE(i.save());
        touchLater(path, 2);
    };
    const Row rows[] = {
        {"added there after this copy's last synchronisation",
         [&](Instance& here, Instance& there) {
             Instance::add(there.folder("F"), nullptr, "x", "new there");
             save(there);
             Instance::setText(here.file, "t1", "here");
         },
         "F{x=new there p1=one p2=two p3=three} t1=here", nullptr, nullptr},
        {"added there before it, stored after it",
         [&](Instance& here, Instance& there) {
             // There: gamma made, not yet saved; here saves a change; there
             // saves (merging it); here changes the same phrase again.
             auto* g = static_cast<ContainerNode*>(there.file->Add(NodeType::Folder, QStringLiteral("G"), QString(), true));
             Instance::add(g, nullptr, "gamma", "made there first");
             text(here, "p2", "here once");
             save(here);
             save(there);
             text(here, "p2", "here twice");
         },
         "F{p1=one p2=here twice p3=three} t1=top G{gamma=made there first}", nullptr, nullptr},
        {"deleted here",
         [&](Instance& here, Instance& there) {
             Instance::setText(there.file, "t1", "there");
             save(there);
             drop(here, "p1");
         },
         "F{p2=two p3=three} t1=there", nullptr, nullptr},
        {"deleted there",
         [&](Instance& here, Instance& there) {
             drop(there, "p1");
             save(there);
             Instance::setText(here.file, "t1", "here");
         },
         "F{p2=two p3=three} t1=here", nullptr, nullptr},
        {"deleted here, changed there",
         [&](Instance& here, Instance& there) {
             drop(here, "p1");
             text(there, "p1", "changed there");
             save(there);
         },
         "F{p1=changed there p2=two p3=three} t1=top", "\"p1\"", "F{p2=two p3=three} t1=top"},
        {"changed here, deleted there",
         [&](Instance& here, Instance& there) {
             drop(there, "p1");
             save(there);
             text(here, "p1", "changed here");
         },
         "F{p1=changed here p2=two p3=three} t1=top", "\"p1\"", "F{p2=two p3=three} t1=top"},
        {"a folder deleted there, a phrase added in it here",
         [&](Instance& here, Instance& there) {
             there.folder("F")->Delete(false);
             save(there);
             Instance::add(here.folder("F"), nullptr, "p0", "new here");
         },
         "F{p0=new here} t1=top", "\"F\"", "t1=top"},
        {"a folder added there in a folder locked here: placed elsewhere, named",
         [&](Instance& here, Instance& there) {
             auto* g = static_cast<ContainerNode*>(there.folder("F")->Add(NodeType::Folder, QStringLiteral("G"), QString(), true));
             Instance::add(g, nullptr, "g", "new there");
             save(there);
             here.folder("F")->SetForceReadOnly(true);
         },
         "F{p1=one p2=two p3=three} t1=top G{g=new there}", "\"G\" → ", nullptr},
        {"moved into another folder here, text changed there",
         [&](Instance& here, Instance& there) {
             Instance::setText(there.file, "t1", "changed there");
             save(there);
             ContainerNode* f = here.folder("F");
             ASSERT_TRUE(f->MoveAfter(f->LastChild(), Instance::find(here.file, "t1")));
         },
         "F{p1=one p2=two p3=three t1=changed there}", nullptr, nullptr},
        {"moved into another folder there, text changed here: named where it went",
         [&](Instance& here, Instance& there) {
             ContainerNode* f = there.folder("F");
             ASSERT_TRUE(f->MoveAfter(f->LastChild(), Instance::find(there.file, "t1")));
             save(there);
             Instance::setText(here.file, "t1", "changed here");
         },
         "F{p1=one p2=two p3=three t1=changed here}", "\"t1\" → \"F\"", nullptr},
        {"lists changed there, the folder renamed here later",
         [&](Instance& here, Instance& there) {
             there.folder("F")->SetAllowedApps(QStringLiteral("editor"));
             save(there);
             here.folder("F")->SetDescription(QStringLiteral("F2"));
         },
         "F2{p1=one p2=two p3=three} t1=top", "\"F2\"", "F{p1=one p2=two p3=three} t1=top"},
    };
    QFile baseFile(path);
    ASSERT_TRUE(baseFile.open(QIODevice::ReadOnly));
    const QByteArray base = baseFile.readAll();
    baseFile.close();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path);
        ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), base));
        Instance here(path), there(path);
        row.steps(here, there);
        ASSERT_TRUE(here.save());
        EXPECT_EQ(dump(here.file), row.stored) << dump(here.file).toStdString();
        EXPECT_EQ(stored(), row.stored);
        const QString note = here.file->LastMergeNote();
        if (!row.named) {
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
            continue;
        }
        EXPECT_TRUE(note.contains(QString::fromUtf8(row.named))) << note.toStdString();
        if (!row.backupHas)
            continue;
        bool backupFound = false;
        for (const QString& name : here.file->ListBackups()) {
            const QString copy = here.file->GetBackupPath() + QLatin1Char('/') + name;
            if (!note.contains(copy)) continue;
            Instance look(copy);
            look.file->LoadByLocation();
            backupFound = backupFound || dump(look.file) == QLatin1String(row.backupHas);
        }
        EXPECT_TRUE(backupFound) << note.toStdString();
    }
    // The folder's lists went with the version that lost, and only there.
    Instance reader(path);
    EXPECT_TRUE(reader.folder("F2")->AllowedApps().isEmpty());
}

// Two copies that each made the file anew: their folders and phrases have
// the same IDs and are different items. Both are kept.
TEST_F(Merge, TwoNewFilesWithTheSameIdsKeepBoth)
{
    const auto made = [this](const char* file, const char* folder, const char* phrase) {
        auto* i = new Instance(tmp.path(QString::fromUtf8(file)));
        auto* f = static_cast<ContainerNode*>(i->file->Add(NodeType::Folder, QString::fromUtf8(folder), QString(), true));
        Instance::add(f, nullptr, phrase, phrase);
        return std::unique_ptr<Instance>(i);
    };
    auto a = made("a.wqx", "Team", "alpha");
    auto b = made("b.wqx", "Team", "beta");
    ASSERT_TRUE(a->save());
    ASSERT_TRUE(b->save());
    ASSERT_EQ(a->folder("Team")->RawID(), b->folder("Team")->RawID());
    QFile stored(tmp.path("a.wqx"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    int action = -1;
    b->file->MergeStoredVersion(stored.readAll(), 45001.0, &action);
    EXPECT_EQ(action, 0);
    const QString both = dump(b->file);
    EXPECT_TRUE(both.contains(QLatin1String("Team{alpha=alpha}")) && both.contains(QLatin1String("Team{beta=beta}")))
        << both.toStdString();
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

// A copy without a change of its own since the version it last
// synchronised with takes the stored one without a question; where both
// sides changed, the question names what keeping this version throws away
// (the other's new, changed and deleted items).
TEST_F(Merge, OnlyChangesOnBothSidesAsk)
{
    for (const bool ownChange : {false, true}) {
        SCOPED_TRACE(ownChange ? "both changed" : "only the other changed");
        const QString file = tmp.path(ownChange ? "both.wqx" : "theirs.wqx");
        ASSERT_TRUE(QFile::copy(path, file));
        Instance a(file), b(file);
        QStringList discards;
        a.main->OnAskMerge = [&](FileNode* f) {
            ++a.asked;
            discards = f->MergeDiscards();
            return 0;
        };
        ContainerNode* fb = b.folder("F");
        Instance::add(fb, Instance::find(fb, "p1"), "b-new", "from b");
        Instance::setText(fb, "p2", "two by b");
        Instance::find(fb, "p3")->Delete(false);
        ASSERT_TRUE(b.save());
        touchLater(file, 2);
        if (ownChange) Instance::setText(a.file, "t1", "top by a");
        a.file->MergeChanges(0);
        EXPECT_EQ(a.asked, ownChange ? 1 : 0);
        EXPECT_EQ(dump(a.file), ownChange ? "F{p1=one b-new=from b p2=two by b} t1=top by a"
                                          : "F{p1=one b-new=from b p2=two by b} t1=top");
        if (ownChange) {
            discards.sort();
            EXPECT_EQ(discards, (QStringList{"\"b-new\"", "\"p2\"", "\"p3\""}));
        }
        EXPECT_TRUE(a.file->MergeDiscards().isEmpty());
    }
    // Two changes of one phrase: it is named, once.
    Instance a(path), b(path);
    QStringList discards;
    a.main->OnAskMerge = [&](FileNode* f) {
        discards = f->MergeDiscards();
        return 1;
    };
    Instance::setText(b.file, "t1", "by b");
    ASSERT_TRUE(b.save());
    touchLater(path, 2);
    Instance::setText(a.file, "t1", "by a");
    ASSERT_TRUE(a.save());
    EXPECT_EQ(discards, QStringList{"\"t1\""});
    EXPECT_EQ(stored(), "F{p1=one p2=two p3=three} t1=by a");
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
            EXPECT_TRUE(errors[0].contains("were not saved") && errors[0].contains("its password was not given") &&
                        errors[0].contains("backup copy") && !errors[0].contains("Wrong"))
                << qPrintable(errors[0]);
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

namespace {

// A phrase as the file writes it, but for the member names its picture and
// document get anew with each copy.
QString phraseXml(Phrase* p)
{
    QString xml = p->GenXMLNode(true);
    for (const char* tag : {"imgpath", "olepath"})
        xml.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(tag))), QString());
    return xml;
}

// Backup copies made, into `root`, while it lives.
struct BackupsOn {
    explicit BackupsOn(const QString& root)
    {
        FileStorageSettings().MaxBackupCount = 5;
        FileStorageSettings().BackupRoot = root;
    }
    ~BackupsOn()
    {
        FileStorageSettings().MaxBackupCount = FileStorageConfig::kDefaultBackupCount;
        FileStorageSettings().BackupRoot.clear();
    }
};

// A backup copy of `f` that the note names holds `text`.
bool aNamedBackupHolds(FileNode* f, const QString& note, const char* text)
{
    for (const QString& name : f->ListBackups()) {
        const QString copy = f->GetBackupPath() + QLatin1Char('/') + name;
        if (!note.contains(copy)) continue;
        Instance look(copy);
        look.file->LoadByLocation();
        if (dump(look.file).contains(QString::fromUtf8(text))) return true;
    }
    return false;
}

Phrase* phraseIn(Instance& i, const char* name)
{
    DataNode* d = Instance::find(i.file, name);
    if (!d) d = Instance::find(i.folder("F"), name);
    return d && d->DataType() == NodeType::Phrase ? static_cast<Phrase*>(d) : nullptr;
}

} // namespace

// A phrase the merge adds or takes over is the stored one in every element:
// a plain phrase gets no formatted text, a formatted one keeps its RTF and
// HTML, a picture its picture, each its options and view mode.
TEST_F(Merge, APhraseAddedOrTakenOverIsTheStoredOneInEveryElement)
{
    Instance here(path), there(path);
    const QByteArray png = [] {
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return b;
    }();
    ContainerNode* f = there.folder("F");
    Instance::add(f, nullptr, "plain", "just text");
    Instance::add(f, Instance::find(f, "plain"), "formatted", "bold");
    static_cast<Phrase*>(Instance::find(f, "formatted"))
        ->SetDataStream(QStringLiteral("bold"), QStringLiteral("{\\rtf1 {\\b bold}}"), QStringLiteral("<b>bold</b>"), nullptr,
                        nullptr, QString(), QString(), QString());
    Instance::add(f, Instance::find(f, "formatted"), "picture", "");
    static_cast<Phrase*>(Instance::find(f, "picture"))
        ->SetDataStream(QString(), QString(), QString(), &png, nullptr, QStringLiteral(".png"), QStringLiteral("red.png"), QString());
    auto* p2 = static_cast<Phrase*>(Instance::find(f, "p2"));
    p2->SetDataStream(QStringLiteral("two"), QStringLiteral("{\\rtf1 two}"), QString(), nullptr, nullptr, QString(), QString(), QString());
    p2->SetAutotext(QStringLiteral("tw"));
    p2->SetCaseSensitive(true);
    Instance::setText(f, "p1", "one there");
    ASSERT_TRUE(there.save());
    touchLater(path, 2);
    Instance::setText(here.file, "t1", "here");
    ASSERT_TRUE(here.save());

    Instance reader(path);
    for (const char* name : {"plain", "formatted", "picture", "p1", "p2"}) {
        SCOPED_TRACE(name);
        Phrase* source = phraseIn(there, name);
        for (Instance* copy : {&here, &reader}) {
            Phrase* kept = phraseIn(*copy, name);
            ASSERT_TRUE(kept && source);
            EXPECT_EQ(phraseXml(kept), phraseXml(source));
            EXPECT_EQ(kept->GraphicStream(), source->GraphicStream());
            EXPECT_EQ(kept->OLEStream(), source->OLEStream());
            EXPECT_EQ(kept->PasteType(), source->PasteType());
            EXPECT_EQ(kept->ViewMode(), source->ViewMode());
        }
    }
    EXPECT_TRUE(phraseIn(here, "plain")->StoredRichText().isEmpty());
    EXPECT_EQ(phraseIn(here, "picture")->GraphicStream(), png);
    EXPECT_EQ(phraseIn(here, "p2")->StoredRichText(), QStringLiteral("{\\rtf1 two}"));
}

// An earlier merge gave plain phrases their plain text as formatted text
// (not RTF): such a phrase is read as the plain phrase it is, shown as text
// to edit, and saved without it.
TEST_F(Merge, APhraseWhoseFormattedTextIsItsPlainTextIsReadAsPlain)
{
    {
        Instance damaged(path);
        static_cast<Phrase*>(Instance::find(damaged.folder("F"), "p1"))
            ->SetDataStream(QStringLiteral("one"), QStringLiteral("one"), QString(), nullptr, nullptr, QString(), QString(), QString());
        auto* real = static_cast<Phrase*>(Instance::find(damaged.folder("F"), "p2"));
        real->SetDataStream(QStringLiteral("two"), QStringLiteral("{\\rtf1 two}"), QString(), nullptr, nullptr, QString(), QString(), QString());
        ASSERT_TRUE(damaged.save());
    }
    Instance a(path);
    auto* p1 = static_cast<Phrase*>(Instance::find(a.folder("F"), "p1"));
    EXPECT_TRUE(p1->StoredRichText().isEmpty());
    EXPECT_EQ(p1->ViewMode(), 0);
    EXPECT_FALSE(p1->IsRichPhrase());
    EXPECT_EQ(p1->GetPlainText(false), QStringLiteral("one"));
    // A real formatted text stays.
    EXPECT_EQ(static_cast<Phrase*>(Instance::find(a.folder("F"), "p2"))->StoredRichText(), QStringLiteral("{\\rtf1 two}"));
    Instance::setText(a.folder("F"), "p3", "edited");
    ASSERT_TRUE(a.save());
    Instance reader(path);
    auto* read = static_cast<Phrase*>(Instance::find(reader.folder("F"), "p1"));
    EXPECT_FALSE(read->GenXMLNode(true).contains(QLatin1String("<rtf>")));
    EXPECT_EQ(read->ViewMode(), 0);
}

// A stored item the merge cannot add anywhere here (its folder and the top
// locked here) is named, with the backup copy of the version that holds it,
// and is not taken for one this copy deleted: once there is room, the next
// merge adds it.
TEST_F(Merge, AStoredItemTheMergeCouldNotAddIsNamedAndAddedLater)
{
    const BackupsOn backups(tmp.path("backups"));
    Instance here(path), there(path);
    Instance::add(there.folder("F"), nullptr, "x", "new there");
    ASSERT_TRUE(there.save());
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();

    here.folder("F")->SetForceReadOnly(true);
    here.file->SetForceReadOnly(true);
    int action = -1;
    here.file->MergeStoredVersion(bytes, 0, &action);
    ASSERT_EQ(action, 0);
    EXPECT_EQ(dump(here.file), "F{p1=one p2=two p3=three} t1=top");
    const QString note = here.file->LastMergeNote();
    EXPECT_TRUE(note.contains(QLatin1String("\"x\""))) << note.toStdString();
    EXPECT_TRUE(aNamedBackupHolds(here.file, note, "x=new there")) << note.toStdString();

    here.folder("F")->SetForceReadOnly(false);
    here.file->SetForceReadOnly(false);
    here.file->MergeStoredVersion(bytes, 0, &action);
    EXPECT_EQ(dump(here.file), "F{x=new there p1=one p2=two p3=three} t1=top");
}

// Another member makes a folder and its sub-folder private ("Only me") and
// stores; this member changed something in one of them meanwhile. The
// stored lists stand on disk and here, the change is not written where it
// may no longer be made but kept in the backup copy and named, and the
// items there no longer answer this member's autotexts.
TEST_F(Merge, ListsTheOtherMemberGaveAFolderAreKeptAndItsOwnChangesThereAreNot)
{
    const BackupsOn backups(tmp.path("backups"));
    {
        Instance base(path);
        auto* g = static_cast<ContainerNode*>(base.folder("F")->Add(NodeType::Folder, QStringLiteral("G"), QString(), true));
        Instance::add(g, nullptr, "g1", "in g");
        static_cast<Phrase*>(Instance::find(g, "g1"))->SetAutotext(QStringLiteral("gg"));
        static_cast<Phrase*>(Instance::find(base.folder("F"), "p1"))->SetAutotext(QStringLiteral("pp"));
        ASSERT_TRUE(base.save());
    }
    QFile baseFile(path);
    ASSERT_TRUE(baseFile.open(QIODevice::ReadOnly));
    const QByteArray base = baseFile.readAll();
    baseFile.close();
    const auto sub = [](Instance& i) { return static_cast<ContainerNode*>(Instance::find(i.folder("F"), "G")); };
    const struct {
        const char* name;
        std::function<void(Instance&)> change;
        const char* named;
        const char* backupHas;
        bool later = false; // made after the other member stored the lists
    } rows[] = {
        {"a phrase changed in the folder",
         [](Instance& i) { Instance::setText(i.folder("F"), "p1", "bob's"); }, "\"p1\"", "p1=bob's"},
        {"a phrase changed in the sub-folder",
         [&](Instance& i) { Instance::setText(sub(i), "g1", "bob's"); }, "\"g1\"", "g1=bob's"},
        {"a phrase added in the sub-folder",
         [&](Instance& i) { Instance::add(sub(i), nullptr, "new", "bob's"); }, "\"new\"", "new=bob's"},
        {"the folder renamed",
         [](Instance& i) { i.folder("F")->SetDescription(QStringLiteral("F by bob")); }, "\"F by bob\"", "F by bob{"},
        {"the folder renamed later than the lists",
         [](Instance& i) { i.folder("F")->SetDescription(QStringLiteral("F by bob")); }, "\"F by bob\"", "F by bob{", true},
        {"the sub-folder renamed later than the lists",
         [&](Instance& i) { sub(i)->SetDescription(QStringLiteral("G by bob")); }, "\"G by bob\"", "G by bob{", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path);
        ASSERT_TRUE(tmp.write(QStringLiteral("team.wqx"), base));
        Instance bob(path, QStringLiteral("bob")), ann(path, QStringLiteral("ann"));
        if (!row.later) row.change(bob);
        ContainerNode* f = ann.folder("F");
        ASSERT_EQ(f->SetPermissions("ann", "", "", "", "", "", "", "ann", "ann"), ruOK);
        ASSERT_EQ(sub(ann)->Permissions()->ReadUsers(), QStringLiteral("ann"));
        ASSERT_TRUE(ann.save());
        if (row.later) row.change(bob);
        const QString annStored = stored();
        touchLater(path, 2);
        ASSERT_TRUE(bob.save());

        Instance reader(path, QStringLiteral("ann"));
        EXPECT_EQ(reader.folder("F")->Permissions()->WriteUsers(), QStringLiteral("ann"));
        EXPECT_EQ(sub(reader)->Permissions()->WriteUsers(), QStringLiteral("ann"));
        EXPECT_EQ(sub(bob)->Permissions()->ReadUsers(), QStringLiteral("ann"));
        EXPECT_EQ(dump(reader.file), annStored);
        EXPECT_EQ(dump(bob.file), annStored);
        const QString note = bob.file->LastMergeNote();
        EXPECT_TRUE(note.contains(QString::fromUtf8(row.named))) << note.toStdString();
        EXPECT_TRUE(aNamedBackupHolds(bob.file, note, row.backupHas)) << note.toStdString();
        // What bob may no longer read answers none of his autotexts.
        QList<TriggerNode*> found;
        for (const char* autotext : {"gg", "pp"}) {
            bob.main->FindAutotext(QString::fromLatin1(autotext), &found, true);
            EXPECT_TRUE(found.isEmpty()) << autotext;
        }
    }
}
