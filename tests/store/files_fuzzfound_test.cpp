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
    auto main = std::make_unique<TQuvMainFile>(nullptr, QStringLiteral("tester"), QString(), QString());
    EXPECT_EQ(main->ParentFile(), main.get());
    auto* file = static_cast<TQuvFile*>(main->Add(QuvDataType::File, QStringLiteral("f"), QString(), false));
    EXPECT_EQ(file->ParentFile(), file);
    auto* p = static_cast<TQuvPhrase*>(file->Add(QuvDataType::Phrase, QStringLiteral("P"), QString(), true));
    p->SetAutotext(QStringLiteral("ab"));
    p->SetHotkey(0x200 | 'K');
    QByteArray bytes;
    ASSERT_TRUE(file->WriteContainer(bytes));

    auto* copy = static_cast<TQuvFile*>(main->Add(QuvDataType::File, QStringLiteral("g"), QString(), false));
    copy->ReadFromBytes(bytes);
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_EQ(copy->ParentFile(), copy);
    EXPECT_EQ(copy->FindPhrase(QStringLiteral("P"))->ParentFile(), copy);
    main.reset();
}
