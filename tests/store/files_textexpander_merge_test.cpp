// A TextExpander file another program wrote while it was open here: the
// stored changes are merged in by UUID, the snippet dates deciding what is
// new and which change is the later one.
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/store/files_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Dates of the fixture files, against the file date of the loaded version
// (2020-01-01): long before it, after it, and after any edit made here.
constexpr const char* kOld = "2019-01-01T00:00:00Z";
constexpr const char* kAfterLoad = "2020-06-01T00:00:00Z";
constexpr const char* kLater = "2030-01-01T00:00:00Z";

struct Snip {
    const char* uuid;
    const char* label;
    const char* text;
    const char* created = kOld;
    const char* modified = kOld;
};

QByteArray group(const char* uuid, const char* name, std::initializer_list<const char*> snippets)
{
    QByteArray g = QByteArray("<dict><key>name</key><string>") + name + "</string><key>uuidString</key><string>" +
                   uuid + "</string><key>snippetUUIDs</key><array>";
    for (const char* s : snippets) g += QByteArray("<string>") + s + "</string>";
    return g + "</array></dict>\n";
}

QByteArray mergeTeFile(const QByteArray& groups, std::initializer_list<Snip> snippets)
{
    QByteArray s;
    for (const Snip& n : snippets)
        s += QByteArray("<dict><key>uuidString</key><string>") + n.uuid + "</string><key>label</key><string>" +
             n.label + "</string><key>abbreviation</key><string></string><key>plainText</key><string>" + n.text +
             "</string><key>creationDate</key><date>" + n.created + "</date><key>modificationDate</key><date>" +
             n.modified + "</date></dict>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
           "<key>groupsTE2</key><array>\n" +
           groups + "</array>\n<key>snippetsTE2</key><array>\n" + s + "</array></dict></plist>\n";
}

// Mail{one two}, as both sides had it at the load.
QByteArray baseFile()
{
    return mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}), {{"S-1", "one", "1"}, {"S-2", "two", "2"}});
}

void write(const QString& path, const QByteArray& bytes, int year)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    // Dated after the write, which would set the time again.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
}

QString mergeDump(ContainerNode* folder)
{
    QStringList out;
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer())
            out << c->Description() + '{' + mergeDump(static_cast<ContainerNode*>(c)) + '}';
        else
            out << c->Description() + '=' + static_cast<Snippet*>(c)->PlainText();
    }
    return out.join(' ');
}

struct MergeFixture : DiskFixture {
    QString path = tmp.path("Settings.textexpander");
    // Another running copy of the program, with the same file open.
    std::unique_ptr<PhraseRoot> otherMain = std::make_unique<PhraseRoot>("other", "", "");
    ~MergeFixture()
    {
        for (PhraseRoot* m : {main.get(), otherMain.get()})
            for (FileNode* f : m->Files()) f->SetModified(false);
    }
    PhraseFile* open(PhraseRoot* in = nullptr)
    {
        auto* f = static_cast<PhraseFile*>((in ? in : main.get())->Add(NodeType::File, "te", QString(), false));
        f->SetLocationText(0, path);
        f->Open(nullptr);
        return f;
    }
};

Snippet* mergeSnippet(PhraseFile* f, const char* uuid) { return static_cast<Snippet*>(f->FindByUID(uuid)); }

void addSnippet(PhraseFile* f, const char* groupUUID, const char* label, const char* text)
{
    auto* g = static_cast<ContainerNode*>(f->FindByUID(groupUUID));
    auto* s = static_cast<Snippet*>(g->Add(NodeType::TEData, label, QString(), true));
    s->SetData(text, QString());
}

} // namespace

// Each row: what this side did to Mail{one two} since the load, what the
// other program stored meanwhile, and the merged tree.
TEST(TextExpanderMerge, StoredChangesMergeByUUID)
{
    const std::function<void(PhraseFile*)> nothing = [](PhraseFile*) {};
    const struct {
        const char* name;
        std::function<void(PhraseFile*)> here;
        QByteArray stored;
        const char* merged;
        QByteArray loaded = baseFile();
    } rows[] = {
        {"added there, in its place", nothing,
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-3", "S-2"}),
                {{"S-1", "one", "1"}, {"S-2", "two", "2"}, {"S-3", "three", "3", kAfterLoad, kAfterLoad}}),
         "Mail{one=1 three=3 two=2}"},
        {"a group with its snippet added there",
         nothing,
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}) + group("G-2", "Work", {"S-4"}),
                {{"S-1", "one", "1"}, {"S-2", "two", "2"}, {"S-4", "four", "4", kAfterLoad, kAfterLoad}}),
         "Mail{one=1 two=2} Work{four=4}"},
        {"added here", [](PhraseFile* f) { addSnippet(f, "G-1", "mine", "m"); }, baseFile(),
         "Mail{one=1 two=2 mine=m}"},
        {"changed there", nothing,
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}), {{"S-1", "one", "1 there", kOld, kAfterLoad}, {"S-2", "two", "2"}}),
         "Mail{one=1 there two=2}"},
        {"changed here", [](PhraseFile* f) { mergeSnippet(f, "S-2")->SetData("2 here", QString()); }, baseFile(),
         "Mail{one=1 two=2 here}"},
        {"changed on both sides, the later there",
         [](PhraseFile* f) { mergeSnippet(f, "S-1")->SetData("1 here", QString()); },
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}), {{"S-1", "one", "1 there", kOld, kLater}, {"S-2", "two", "2"}}),
         "Mail{one=1 there two=2}"},
        {"changed on both sides, the later here",
         [](PhraseFile* f) { mergeSnippet(f, "S-1")->SetData("1 here", QString()); },
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}), {{"S-1", "one", "1 there", kOld, kAfterLoad}, {"S-2", "two", "2"}}),
         "Mail{one=1 here two=2}"},
        {"removed there", nothing, mergeTeFile(group("G-1", "Mail", {"S-1"}), {{"S-1", "one", "1"}}), "Mail{one=1}"},
        {"removed there, changed here", [](PhraseFile* f) { mergeSnippet(f, "S-2")->SetData("2 here", QString()); },
         mergeTeFile(group("G-1", "Mail", {"S-1"}), {{"S-1", "one", "1"}}), "Mail{one=1 two=2 here}"},
        {"removed here stays removed", [](PhraseFile* f) { mergeSnippet(f, "S-2")->Delete(false); },
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}), {{"S-1", "one", "1 there", kOld, kAfterLoad}, {"S-2", "two", "2"}}),
         "Mail{one=1 there}"},
        {"a group removed here stays removed",
         [](PhraseFile* f) { f->FindByUID("G-2")->Delete(false); },
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}) + group("G-2", "Old", {"S-5"}),
                {{"S-1", "one", "1"}, {"S-2", "two", "2"}, {"S-5", "five", "5"}}),
         "Mail{one=1 two=2}",
         mergeTeFile(group("G-1", "Mail", {"S-1", "S-2"}) + group("G-2", "Old", {"S-5"}),
                {{"S-1", "one", "1"}, {"S-2", "two", "2"}, {"S-5", "five", "5"}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MergeFixture fx;
        write(fx.path, row.loaded, 2020);
        PhraseFile* f = fx.open();
        ASSERT_EQ(f->BlockReason(), 0) << f->LastLoadError().toStdString();
        row.here(f);
        write(fx.path, row.stored, 2021);
        f->MergeChanges(0);
        EXPECT_EQ(mergeDump(f).toStdString(), row.merged);
        EXPECT_TRUE(f->Modified()) << "the merged tree is still to be saved";
        // Merged once, the same stored version merges nothing more.
        EXPECT_FALSE(f->MergeChanges(0));
    }
}

// Another program adds a snippet while the file is open here, and this side
// adds one too: the save keeps both, in the file and in the tree.
TEST(TextExpanderMerge, SaveAfterAnOutsideChangeKeepsBothSidesSnippets)
{
    MergeFixture fx;
    write(fx.path, baseFile(), 2020);
    PhraseFile* here = fx.open();
    PhraseFile* other = fx.open(fx.otherMain.get());
    ASSERT_EQ(here->BlockReason(), 0);
    addSnippet(other, "G-1", "theirs", "t");
    ASSERT_TRUE(MergeFixture::save(other));
    addSnippet(here, "G-1", "mine", "m");
    ASSERT_TRUE(MergeFixture::save(here));

    EXPECT_EQ(mergeDump(here).toStdString(), "Mail{one=1 two=2 theirs=t mine=m}");
    PhraseFile* reader = fx.open(fx.otherMain.get());
    EXPECT_EQ(mergeDump(reader).toStdString(), "Mail{one=1 two=2 theirs=t mine=m}");
}

// The stored file was written over by something that is no TextExpander
// file (another program's damage): the save writes nothing over it, the
// edit stays here, modified, and in a backup copy the error names.
TEST(TextExpanderMerge, AStoredVersionThatCannotBeReadIsNotWrittenOver)
{
    MergeFixture fx;
    FileStorageSettings().MaxBackupCount = 5;
    FileStorageSettings().BackupRoot = fx.tmp.path("backups");
    struct Reset {
        ~Reset()
        {
            FileStorageSettings().MaxBackupCount = FileStorageConfig::kDefaultBackupCount;
            FileStorageSettings().BackupRoot.clear();
        }
    } reset;
    write(fx.path, baseFile(), 2020);
    PhraseFile* here = fx.open();
    ASSERT_EQ(here->BlockReason(), 0);
    addSnippet(here, "G-1", "mine", "m");
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>groupsTE2</key><array><dict>";
    write(fx.path, damaged, 2021);

    EXPECT_FALSE(MergeFixture::save(here));
    EXPECT_EQ(readAll(fx.path), damaged);
    EXPECT_TRUE(here->Modified());
    EXPECT_EQ(mergeDump(here).toStdString(), "Mail{one=1 two=2 mine=m}");
    ASSERT_EQ(fx.errors.size(), 1);
    QString kept;
    for (const QString& name : here->ListBackups())
        if (fx.errors[0].contains(name)) kept = here->GetBackupPath() + '/' + name;
    ASSERT_FALSE(kept.isEmpty()) << fx.errors[0].toStdString();
    EXPECT_TRUE(readAll(kept).contains("<string>m</string>")) << "the backup copy is the file as this copy has it";
}
