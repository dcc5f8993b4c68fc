// Every export and every copy holds what its user may read, at every depth:
// the owner of a private folder or file gets all of it, another member none
// of its texts nor its names, and is told that items were left out.
#include "importexport/export/PhraseExports.h"
#include "importexport/export/TextExpanderExport.h"
#include "mainwindow/Texts.h"
#include "mainwindow/export/ExportCommandGroup.h"
#include "mainwindow/tree/NodePackage.h"
#include "store/FileFormatKeys.h"
#include "store/Phrase.h"
#include "store/ZipContainer.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/store/model_fakes.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QStringDecoder>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const QString kOwner = QStringLiteral("boss");
const QString kMember = QStringLiteral("ann");

enum class Shape { FileWithPrivateFolder, PrivateFile, FolderWithPrivateSubFolder };

// Private texts are "PV…" in folders named "Priv…"; "Open…" is everyone's.
// `direct` lists the private texts that lie directly in the exported folder
// (all that the one-level formats can hold).
struct Fixture {
    FakeServices services;
    // The tree starts out owned and read by kOwner; each test run then sets the user name on this
    // root to choose whose view an export gets. Because `services` is declared first, it is built
    // before this root and destroyed after it.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(kOwner, QString(), QString());
    PhraseFile* file = treefixture::addFile(main.get(), "f");
    ContainerNode* target = nullptr;
    // Filled only for PrivateFile, because only there does a private text sit directly in the
    // target. For the other shapes it stays empty, so a one-level format is expected to hold none
    // of the private texts even for the owner.
    QStringList direct;

    explicit Fixture(Shape shape)
    {
        // The permissions name only kOwner. ASSERT_EQ needs a function returning void, hence the
        // lambda. On failure it returns from the lambda alone, and the constructor goes on
        // building the tree.
        auto makePrivate = [](ContainerNode* f) {
            ASSERT_EQ(f->SetPermissions(kOwner, QString(), QString(), QString(), QString(), QString(), QString(),
                                        kOwner, kOwner),
                      ruOK);
        };
        switch (shape) {
        case Shape::FileWithPrivateFolder: {
            target = file;
            phrase(file, "Open1", "OPENTEXT1");
            Folder* priv = treefixture::addFolder(file, "PrivFolder");
            phrase(priv, "PV1", "PVTEXT1");
            // Two more levels under the private folder, so the deep formats must carry "PVTEXT2"
            // for the owner and must drop it for a member at every depth.
            phrase(treefixture::addFolder(treefixture::addFolder(priv, "PrivDeeper"), "PrivDeepest"), "PV2", "PVTEXT2");
            makePrivate(priv);
            break;
        }
        case Shape::PrivateFile: {
            target = file;
            phrase(file, "PV1", "PVTEXT1");
            phrase(treefixture::addFolder(treefixture::addFolder(file, "PrivSub"), "PrivSubSub"), "PV2", "PVTEXT2");
            makePrivate(file);
            direct << QStringLiteral("PVTEXT1");
            break;
        }
        case Shape::FolderWithPrivateSubFolder: {
            // Here the exported node is a folder inside the file rather than the file itself, so
            // the Package road carries that folder whole instead of its items.
            target = treefixture::addFolder(file, "Shared");
            phrase(target, "Open1", "OPENTEXT1");
            Folder* priv = treefixture::addFolder(target, "PrivSub");
            phrase(priv, "PV1", "PVTEXT1");
            phrase(treefixture::addFolder(priv, "PrivDeeper"), "PV2", "PVTEXT2");
            makePrivate(priv);
            break;
        }
        }
    }
    ~Fixture() { treefixture::release(main); }

    static void phrase(ContainerNode* in, const char* desc, const char* text)
    {
        // Add's result is cast straight to Phrase because NodeType::Phrase was asked for. The
        // autotext is the lowered description, e.g. "PV1" gives "pv1".
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
        p->SetAutotext(QString::fromUtf8(desc).toLower());
        p->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    }
};

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields empty bytes, so the later text checks see an empty
    // export rather than stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every description and plain text of a tree, one line each.
void dump(ContainerNode* f, QStringList& out)
{
    // The walk is depth-first: each child's description, then its plain text if it is a phrase,
    // then everything beneath it. A deep text such as "PVTEXT2" therefore shows up only if the
    // package kept every level.
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
        out << c->Description();
        if (c->DataType() == NodeType::Phrase) out << static_cast<Phrase*>(c)->GetPlainText(false);
        if (c->IsContainer()) dump(static_cast<ContainerNode*>(c), out);
    }
}

// A package read back into a tree of its own.
QString packageText(const QByteArray& bytes)
{
    // The bytes are inserted into a fresh tree of their own, with user "reader", so only what the
    // package holds can appear. That tree is released before returning, which leaves just the
    // joined string.
    FakeServices services;
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("reader"), QString(), QString());
    PhraseFile* into = treefixture::addFile(main.get(), "into");
    nodepackage::Insert(nodepackage::Read(bytes), into, nullptr);
    QStringList out;
    dump(into, out);
    treefixture::release(main);
    return out.join(QLatin1Char('\n'));
}

enum class Road { Xml, Csv, Html, Docx, TextExpander, PhraseFile, Package, Copy };

struct Written {
    QString text;
    QStringList notWritten;
};

Written write(Road road, ContainerNode* target, const QString& dir)
{
    // Every road writes to the same path under the shared temp dir, so each run overwrites the
    // previous run's output.
    const QString path = dir + QStringLiteral("/out");
    QString error;
    Written w;
    switch (road) {
    case Road::Xml:
        EXPECT_TRUE(ExportFolderXml(target, path, &error)) << error.toStdString();
        // The XML export is decoded as UTF-16 little-endian. The other file exports are read as
        // UTF-8.
        w.text = QStringDecoder(QStringDecoder::Utf16LE)(readBytes(path));
        break;
    case Road::Csv:
        EXPECT_TRUE(ExportFolderCsv(target, path, &error, {}, &w.notWritten)) << error.toStdString();
        w.text = QString::fromUtf8(readBytes(path));
        break;
    case Road::Html:
        EXPECT_TRUE(ExportFolderHtml(target, path, &error)) << error.toStdString();
        w.text = QString::fromUtf8(readBytes(path));
        break;
    case Road::Docx: {
        EXPECT_TRUE(ExportFolderDocx(target, path, &error)) << error.toStdString();
        // The document is a zip, and only its body part, word/document.xml, is searched for texts.
        auto zip = ZipContainer::Open(readBytes(path), QString());
        w.text = QString::fromUtf8(zip->Extract(QStringLiteral("word/document.xml")));
        break;
    }
    case Road::TextExpander:
        // TextExpander, like CSV, reports the items it left out through notWritten, and the test
        // checks those names too.
        EXPECT_TRUE(ExportTextExpanderFile(target, path, &error, nullptr, {}, &w.notWritten)) << error.toStdString();
        w.text = QString::fromUtf8(readBytes(path));
        break;
    case Road::PhraseFile:
        // The phrase-file road builds the export of the target itself and reads it back into a
        // tree.
        w.text = packageText(nodepackage::BuildExport(target));
        break;
    case Road::Package:
    case Road::Copy: {
        // The package a drag or a duplicate carries (a folder itself; a
        // phrase file is never copied whole, so its items), and what a copy
        // puts on the clipboard: its items' package and their plain text.
        QList<DataNode*> items;
        // For a phrase file, Package takes its children, and Copy always takes the children. Only
        // a folder is packed as itself.
        if (road == Road::Package && !target->IsFile())
            items << target;
        else
            for (DataNode* c = target->FirstChild(); c; c = c->NextData()) items << c;
        w.text = packageText(nodepackage::Build(items, nodepackage::NewToken()));
        if (road == Road::Copy) w.text += QLatin1Char('\n') + nodepackage::PlainText(items);
        break;
    }
    }
    return w;
}

} // namespace

TEST(ReadListsExport, EveryRoadHoldsWhatItsUserMayReadAtEveryDepth)
{
    const struct {
        Road road;
        const char* name;
        // Chooses the owner's expectation: both private texts for a deep road, only `direct` for a
        // one-level road.
        bool deep; // holds the sub-folders
    } roads[] = {
        {Road::Xml, "XML", true},          {Road::Csv, "CSV", false},
        {Road::Html, "HTML", true},        {Road::Docx, "document", true},
        {Road::TextExpander, "TextExpander", false}, {Road::PhraseFile, "phrase file", true},
        {Road::Package, "package", true},  {Road::Copy, "copy", true},
    };
    const struct {
        Shape shape;
        const char* name;
    } shapes[] = {
        {Shape::FileWithPrivateFolder, "a file holding a private folder"},
        {Shape::PrivateFile, "a private file"},
        {Shape::FolderWithPrivateSubFolder, "a folder holding a private sub-folder"},
    };
    testsupport::TempDir tmp;
    for (const auto& r : roads)
        for (const auto& s : shapes)
            for (const QString& user : {kOwner, kMember}) {
                // The trace reads e.g. "CSV, a private file, ann", naming the failing combination.
                SCOPED_TRACE(std::string(r.name) + ", " + s.name + ", " + user.toStdString());
                // A new fixture for each combination, so neither the user name nor written output
                // carries over.
                Fixture fx(s.shape);
                fx.main->SetUserName(user);
                const Written w = write(r.road, fx.target, tmp.path());
                // Joining the text with the not-written list makes sure a member is not shown
                // private names through that list either.
                const QString all = w.text + QLatin1Char('\n') + w.notWritten.join(QLatin1Char('\n'));
                if (user == kMember) {
                    // "PV" catches private descriptions and texts, and "Priv" catches private
                    // folder names. Both checks are case-sensitive.
                    EXPECT_FALSE(all.contains(QLatin1String("PV"))) << all.toStdString();
                    EXPECT_FALSE(all.contains(QLatin1String("Priv"))) << all.toStdString();
                    // Either the package helper or the target's own check must report that
                    // something unreadable was left out.
                    EXPECT_TRUE(nodepackage::LeavesOutUnreadable({fx.target}) ||
                                fx.target->LeavesOutUnreadable(false));
                } else {
                    const QStringList expected =
                        r.deep ? QStringList{QStringLiteral("PVTEXT1"), QStringLiteral("PVTEXT2")} : fx.direct;
                    for (const QString& t : expected) EXPECT_TRUE(w.text.contains(t)) << t.toStdString();
                    // For the owner nothing is unreadable, so nothing counts as left out.
                    EXPECT_FALSE(nodepackage::LeavesOutUnreadable({fx.target}));
                }
                // PrivateFile has no open text, so this check would fail there.
                if (s.shape != Shape::PrivateFile) {
                    EXPECT_TRUE(w.text.contains(QLatin1String("OPENTEXT1"))) << "what everyone reads stays";
                }
            }
}

// The window's export says that items were left out for their lists, and
// names none of them; the owner's export says nothing of the kind.
TEST(ReadListsExport, TheNoticeSaysItemsWereLeftOut)
{
    testsupport::TempDir tmp;
    QWidget window;
    for (const QString& user : {kOwner, kMember}) {
        SCOPED_TRACE(user.toStdString());
        Fixture fx(Shape::FolderWithPrivateSubFolder);
        fx.main->SetUserName(user);
        QStringList informed;
        ExportCommandGroup::Hooks h;
        // The hooks stand in for the window's interactions. The focused node is the target, the
        // save dialog always returns out.xml in the temp dir, and information messages are
        // collected rather than shown.
        h.focused = [&fx] { return fx.target; };
        h.chooseFile = [&tmp](const QString&, const QString&, const QString&, const QString&) {
            return tmp.path("out.xml");
        };
        h.showInformation = [&informed](const QString& t) { informed << t; };
        h.showNotice = [](int) {};
        ExportCommandGroup commands(&window, std::move(h));
        ASSERT_TRUE(commands.Run(QStringLiteral("ExportXMLAct")));
        if (user == kMember) {
            // Exactly one message reaches a member: it contains the text for 8957 and no private
            // name.
            ASSERT_EQ(informed.size(), 1);
            EXPECT_TRUE(informed[0].contains(MwText(8957)));
            EXPECT_FALSE(informed[0].contains(QLatin1String("Priv")));
        } else {
            // For the owner nothing was left out, so no message is shown.
            EXPECT_TRUE(informed.isEmpty());
        }
    }
}
