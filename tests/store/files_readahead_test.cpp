// The start-up's read-ahead of the default phrase file: a load takes its work
// only for the very file that was read, and a file it could not take loads,
// and fails, exactly as it would without it.
#include "store/PhraseFileReadAhead.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"
#include "tests/store/files_fixture.h"

#include "store/StoreContext.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace {

PhraseFile* fileAt(DiskFixture& fx, const QString& name, const QString& location)
{
    auto* f = static_cast<PhraseFile*>(fx.main->Add(NodeType::File, name, QString(), false));
    f->SetLocationText(0, location);
    return f;
}

void writePhrases(DiskFixture& fx, const QString& location, int count)
{
    PhraseFile* f = fileAt(fx, "writer", location);
    for (int i = 0; i < count; ++i)
        static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("p%1").arg(i), QString(), true))
            ->SetData(QStringLiteral("text %1").arg(i), {}, {}, nullptr, nullptr, {}, {}, {});
    ASSERT_TRUE(DiskFixture::save(f));
    f->Delete(true);
}

PhraseFileReadAhead* readAheadOf(const QString& location)
{
    return new PhraseFileReadAhead([location] { return location; });
}

} // namespace

TEST(FilesReadAhead, TakenOnlyForTheFileAsItWasRead)
{
    DiskFixture fx;
    const QString path = fx.tmp.path("Kestrova.wqx");
    const QString other = fx.tmp.path("other.wqx");
    writePhrases(fx, path, 3);
    writePhrases(fx, other, 1);

    {
        std::unique_ptr<PhraseFileReadAhead> ahead(readAheadOf(path));
        PhraseFile* f = fileAt(fx, "taken", path);
        f->LoadByLocation();
        EXPECT_EQ(f->BlockReason(), 0);
        EXPECT_EQ(f->Count(), 3);
        EXPECT_TRUE(PhraseFileReadAhead::Finish().endsWith("taken by the load"));
        // Used once: a reload reads the file again.
        writePhrases(fx, path, 4);
        f->LoadByLocation();
        EXPECT_EQ(f->Count(), 4);
    }
    {
        // Another file loads on its own (after the read-ahead has ended);
        // the file read ahead is then replaced before its load, which reads
        // the new one.
        std::unique_ptr<PhraseFileReadAhead> ahead(readAheadOf(path));
        PhraseFile* o = fileAt(fx, "other", other);
        o->LoadByLocation();
        EXPECT_EQ(o->Count(), 1);
        writePhrases(fx, path, 5);
        PhraseFile* f = fileAt(fx, "replaced", path);
        f->LoadByLocation();
        EXPECT_EQ(f->Count(), 5);
        EXPECT_TRUE(PhraseFileReadAhead::Finish().contains("not used")) << "the stale read was taken";
    }
    // Nothing left to take once finished, and nothing without a read-ahead.
    PhraseFile* later = fileAt(fx, "later", path);
    later->LoadByLocation();
    EXPECT_EQ(later->Count(), 5);
    EXPECT_TRUE(PhraseFileReadAhead::Finish().isEmpty());
}

TEST(FilesReadAhead, FileThatDoesNotLoadFailsAsWithout)
{
    DiskFixture fx;
    const QString decl = QString(QChar(kXMLByteOrderMark)) + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    QByteArray tooDeep;
    XMLAppendUtf16(tooDeep, decl + "<phrases>\r\n" + QString("<folder>").repeated(kXMLMaxDepth + 10) +
                                QString("</folder>").repeated(kXMLMaxDepth + 10) + "</phrases>\r\n");
    struct Case {
        const char* name;
        QByteArray data; // empty: a FIFO, which nothing may wait on
    };
    const Case cases[] = {
        {"text", "Dear friend,\nthis is a letter, not a phrase file.\n"},
        // Its error text is translated: made on the read-ahead's thread it
        // would be empty.
        {"too deep", tooDeep},
        {"fifo", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = fx.tmp.path(QString::fromLatin1(c.name).replace(' ', '_') + ".wqx");
        if (c.data.isEmpty())
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(fx.tmp.write(QFileInfo(path).fileName(), c.data));
        struct Outcome {
            int block;
            QString error;
            QStringList boxes;
        };
        Outcome seen[2];
        for (int withReadAhead = 0; withReadAhead < 2; ++withReadAhead) {
            std::unique_ptr<PhraseFileReadAhead> ahead(withReadAhead ? readAheadOf(path) : nullptr);
            fx.errors.clear();
            PhraseFile* f = fileAt(fx, QStringLiteral("f%1").arg(withReadAhead), path);
            f->LoadByLocation();
            seen[withReadAhead] = {f->BlockReason(), f->LastLoadError(), fx.errors};
            PhraseFileReadAhead::Finish();
        }
        EXPECT_NE(seen[1].block, 0);
        EXPECT_EQ(seen[1].block, seen[0].block);
        EXPECT_EQ(seen[1].error.toStdString(), seen[0].error.toStdString());
        EXPECT_EQ(seen[1].boxes.join("\n").toStdString(), seen[0].boxes.join("\n").toStdString());
    }
    EXPECT_FALSE(XMLDepthErrorText().isEmpty());
}

// The program installs its store context on the main thread while the
// read-ahead reads: the read-ahead works with the values it was started
// with and never reads the installed context (a data race, and a read with
// whatever that context holds: here another container password). Once the
// context is installed before the read begins; once at once, with nothing
// in between that orders the two threads (what ThreadSanitizer reports).
TEST(FilesReadAhead, ReadsWithTheValuesItStartedWith)
{
    DiskFixture fx;
    const QString path = fx.tmp.path("Kestrova.wqx");
    writePhrases(fx, path, 3);
    for (const bool handOver : {true, false}) {
        SCOPED_TRACE(handOver ? "installed before the read" : "installed at once");
        std::mutex lock;
        std::condition_variable changed;
        bool installed = !handOver;
        PhraseFileReadAhead ahead([&] {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return installed; });
            return path;
        });
        store::StoreContext program;
        program.formatKeys.ContainerPassword = QStringLiteral("another container password");
        const store::ScopedStoreContext use(&program);
        if (handOver) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                installed = true;
            }
            changed.notify_all();
        }
        const QString outcome = PhraseFileReadAhead::Finish();
        EXPECT_TRUE(outcome.endsWith("not used (another file, or the file changed since)")) << qPrintable(outcome);
    }
}
