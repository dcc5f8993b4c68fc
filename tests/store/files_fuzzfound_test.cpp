// Inputs kept by the phrase-file fuzz target (tests/fuzz): the seeds our
// writer made and the reproducers of faults it found, replayed through the
// same reader, plus the node-model faults it showed.
#include "tests/fuzz/PhraseFileInput.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(FilesFuzzFound, CorpusLoadsSoundly)
{
    const QByteArray src = qgetenv("KESTROVA_SOURCE_DIR");
    const QDir dir((src.isEmpty() ? QStringLiteral(KESTROVA_SOURCE_DIR) : QString::fromLocal8Bit(src)) +
                   QStringLiteral("/tests/fuzz/corpus-phrasefile"));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
    phrasefileinput::Reader reader;
    for (const QString& name : names) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(reader.Run(f.readAll()).toStdString(), "") << name.toStdString();
    }
}

// A file is its own parent file from construction on, and a main file goes
// away with loaded files and registered shortcuts in it.
TEST(FilesFuzzFound, FilesOwnTheirItemsThroughLoadAndDestruction)
{
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("tester"), QString(), QString());
    EXPECT_EQ(main->ParentFile(), main.get());
    auto* file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    EXPECT_EQ(file->ParentFile(), file);
    auto* p = static_cast<Phrase*>(file->Add(NodeType::Phrase, QStringLiteral("P"), QString(), true));
    p->SetAutotext(QStringLiteral("ab"));
    p->SetHotkey(0x200 | 'K');
    QByteArray bytes;
    ASSERT_TRUE(file->WriteContainer(bytes));

    auto* copy = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("g"), QString(), false));
    copy->ReadFromBytes(bytes);
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_EQ(copy->ParentFile(), copy);
    EXPECT_EQ(copy->FindPhrase(QStringLiteral("P"))->ParentFile(), copy);
    main.reset();
}

namespace {
QByteArray phraseXml(const QString& body)
{
    return phrasefileinput::utf16(
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<phrases>\r\n") + body +
         QStringLiteral("</phrases>\r\n"))
            .toUtf8());
}
QString b64(const QString& s) { return XMLEncodeBase64String(s); }
} // namespace

// A phrase with a "phrase" element inside it meets its own end twice: the
// first end enters it in the autotext list, so an autotext read after that
// has to move the entry, or the list keeps the old one after the phrase is
// gone.
TEST(FilesFuzzFound, KeyReadAfterAnInnerEndLeavesNoStaleLookupEntry)
{
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("tester"), QString(), QString());
    auto* file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    file->ReadFromBytes(phraseXml(QStringLiteral("<phrase><autotext>%1</autotext><description>%2</description>"
                                                 "<phrase></phrase><autotext>%3</autotext></phrase>\r\n")
                                      .arg(b64("ab"), b64("P"), b64("cd"))));
    Phrase* p = file->FindPhrase(QStringLiteral("P"));
    ASSERT_NE(p, nullptr);
    QList<TriggerNode*> hits;
    main->FindAutotext(QStringLiteral("ab"), &hits, true);
    EXPECT_TRUE(hits.isEmpty());
    main->FindAutotext(QStringLiteral("cd"), &hits, true);
    EXPECT_EQ(hits, QList<TriggerNode*>{p});

    file->Delete(true);
    for (const char* key : {"ab", "cd"}) {
        main->FindAutotext(QString::fromLatin1(key), &hits, true);
        EXPECT_TRUE(hits.isEmpty()) << key;
    }
}

// A file entry inside a phrase file (here naming the very file it sits in)
// is skipped: only the main file's own list names phrase files, so a file's
// text cannot choose paths the program reads or writes, nor load itself
// again without end. The file on disk is left as it was.
TEST(FilesFuzzFound, FileEntryInsideAPhraseFileIsSkipped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("self.xml"));
    const QString entry = QStringLiteral("<file><location>%1</location></file>\r\n").arg(b64(path));
    const QByteArray stored =
        phraseXml(QStringLiteral("<description>%1</description>\r\n<phrase><description>%2</description></phrase>\r\n")
                      .arg(b64("Self"), b64("S")) +
                  entry);
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(stored);
    }
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("tester"), QString(), QString());
    auto* file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    file->ReadFromBytes(phraseXml(entry + QStringLiteral("<phrase><description>%1</description></phrase>\r\n").arg(b64("T"))));

    ASSERT_EQ(file->Count(), 1);
    EXPECT_FALSE(file->FirstChild()->IsFile());
    EXPECT_NE(file->FindPhrase(QStringLiteral("T")), nullptr);
    EXPECT_EQ(file->FindPhrase(QStringLiteral("S")), nullptr);
    main.reset();
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), stored);
}

// "<!...>" never opens an element, also where the declaration may stand: the
// check before a load must refuse what the reader refuses, so the file is
// not cleared for content that then fails half way.
TEST(FilesFuzzFound, ValidatorTreatsBangTagsInTheDeclarationPlaceLikeTheReader)
{
    const QByteArray bad = phrasefileinput::utf16(QByteArray("<phrases></phrases><!?xml></xml>"));
    QString parseError, validateError;
    try { XMLParseStream(bad, nullptr, nullptr); } catch (const XmlException& e) { parseError = e.Message(); }
    try { XMLValidateStream(bad); } catch (const XmlException& e) { validateError = e.Message(); }
    EXPECT_FALSE(parseError.isEmpty());
    EXPECT_EQ(validateError, parseError);
}

// A file stored without a name loads as the same available, writable file
// whether it is the first file of the main file or not, and written back it
// reads the same again.
TEST(FilesFuzzFound, FileStoredWithoutNameLoadsTheSameWhereverItStands)
{
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("tester"), QString(), QString());
    auto add = [&](const char* name) {
        return static_cast<PhraseFile*>(main->Add(NodeType::File, QString::fromLatin1(name), QString(), false));
    };
    PhraseFile* first = add("first");
    first->ReadFromBytes(phraseXml(QStringLiteral("<description></description>\r\n"
                                                  "<phrase><description>%1</description></phrase>\r\n")
                                       .arg(b64("P"))));
    QByteArray saved;
    ASSERT_TRUE(first->WriteContainer(saved));
    PhraseFile* second = add("second");
    second->ReadFromBytes(saved);
    for (PhraseFile* file : {first, second}) {
        SCOPED_TRACE(file == first ? "first" : "second");
        EXPECT_EQ(file->BlockReason(), 0);
        EXPECT_FALSE(file->IsReadOnly());
        EXPECT_FALSE(file->Description().isEmpty());
        EXPECT_NE(file->FindPhrase(QStringLiteral("P")), nullptr);
    }
    EXPECT_EQ(phrasefileinput::withoutSaveState(first->BuildPhraseXML()).toStdString(),
              phrasefileinput::withoutSaveState(second->BuildPhraseXML()).toStdString());
}
