// The program's phrase files on the store: the default file created on the
// first start, changes saved on close, a damaged file reported (and kept).
#include "app/ClipboardHistory.h"
#include "app/PhraseFilesAdapter.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
struct LoadResult {
    bool finished = false, ok = false;
    QString error;
};

bool loadDefault(TPhraseFilesAdapter& a, const QString& file, LoadResult& r)
{
    a.LoadDefault(file, [&r](bool ok, const QString& e) {
        r.finished = true;
        r.ok = ok;
        r.error = e;
    });
    return testsupport::waitFor([&] { return r.finished; });
}

TQuvPhrase* addPhrase(TPhraseFilesAdapter& a, const QString& text)
{
    TCustomQuvFile* f = a.MainFile()->Files().first();
    auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, text, QString(), true));
    p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
    f->SetModified(true);
    return p;
}
} // namespace

TEST(PhraseFiles, DefaultFileCreatedAndChangesSavedOnClose)
{
    testsupport::TempDir dir;
    const QString file = dir.path("data/Kestrova.wqx");
    {
        TPhraseFilesAdapter a;
        LoadResult r;
        ASSERT_TRUE(loadDefault(a, file, r));
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_TRUE(QFile::exists(file));
        addPhrase(a, "kept phrase");
        EXPECT_TRUE(a.Modified());
        QString error;
        EXPECT_TRUE(a.Close(&error)) << qPrintable(error);
    }
    TPhraseFilesAdapter b;
    LoadResult r;
    ASSERT_TRUE(loadDefault(b, file, r));
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(b.PhraseCount(), 1);
    EXPECT_FALSE(b.Modified());
}

TEST(PhraseFiles, OpenAddsAFileOnceAndImportIsRefusedClearly)
{
    testsupport::TempDir dir;
    TPhraseFilesAdapter a;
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
    TCustomQuvFile* te = a.MainFile()->Files().last();
    EXPECT_TRUE(te->IsTE());
    ASSERT_NE(te->FirstChild(), nullptr);
    EXPECT_EQ(te->FirstChild()->DataType(), QuvDataType::TEData);
    ASSERT_TRUE(dir.write("list.csv", "a,b\n"));
    EXPECT_FALSE(a.OpenOrImportFile(dir.path("list.csv"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PhraseFiles, DamagedFileIsReportedAndNotOverwritten)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(dir.write("Kestrova.wqx", "PK this is no phrase file"));
    TPhraseFilesAdapter a;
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

// The clipboard history: the newest copy on top, the oldest dropped beyond
// the maximum, nothing for empty text or a repeat of the newest entry; the
// formats go with "plain only" and with trimming.
TEST(ClipboardHistory, NewestOnTopWithinTheMaximum)
{
    TQuvMainFile main("tester", "", "");
    testsupport::TempDir dir;
    main.PhraseFolder = dir.path();
    main.SetClipboardCacheActive(true);
    TExtendedFile* history = main.ClipboardCache();
    ASSERT_NE(history, nullptr);
    history->SetMaxItemsCount(3);

    EXPECT_FALSE(AddToClipboardHistory(history, {"   ", {}, {}}, false, true, "tester"));
    for (const char* text : {"one", "two", "three", "four"})
        EXPECT_TRUE(AddToClipboardHistory(history, {text, "{\\rtf1 x}", {}}, false, false, "tester"));
    EXPECT_FALSE(AddToClipboardHistory(history, {"four", {}, {}}, false, false, "tester")) << "a repeat";
    QStringList texts;
    for (TCustomQuvData* c = history->FirstChild(); c; c = c->NextData())
        texts << static_cast<TQuvPhrase*>(c)->GetPlainText(false);
    EXPECT_EQ(texts, QStringList({"four", "three", "two"}));
    auto* newest = static_cast<TQuvPhrase*>(history->FirstChild());
    EXPECT_FALSE(newest->StoredRichText().isEmpty());

    ASSERT_TRUE(AddToClipboardHistory(history, {"  padded\n", "{\\rtf1 y}", "<b>y</b>"}, false, true, "tester"));
    newest = static_cast<TQuvPhrase*>(history->FirstChild());
    EXPECT_EQ(newest->GetPlainText(false), "padded");
    EXPECT_TRUE(newest->StoredRichText().isEmpty()) << "trimmed text keeps no formats";
}
