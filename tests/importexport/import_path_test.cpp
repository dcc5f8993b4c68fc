// The whole import path with a recording user interface: where an import
// lands, what a refusal or an empty import leaves behind, merging, the
// tidy step and the phrases held back until the user confirms them.
#include "ImportTestTree.h"
#include "tests/support/TempDir.h"

#include "importexport/Importer.h"

#include <gtest/gtest.h>

using namespace importtest;
using importformats::ImportRequest;
using importformats::ImportResult;

namespace {

struct RecordingUI : importformats::IImportUI {
    QStringList answers; // passwords; empty cancels
    bool confirmRisky = false;
    QStringList calls;
    QStringList risky;
    bool AskPassword(const QString&, bool retry, QString& password) override
    {
        calls << (retry ? QStringLiteral("password again") : QStringLiteral("password"));
        if (answers.isEmpty()) return false;
        password = answers.takeFirst();
        return true;
    }
    void ShowImportError(const QString& text) override { calls << QStringLiteral("error: ") + text; }
    void ShowNewerVersion(const QString& v) override { calls << QStringLiteral("newer: ") + v; }
    void ShowAlreadyOpen(const QString&) override { calls << QStringLiteral("already open"); }
    bool AskRemoveDuplicates() override
    {
        calls << QStringLiteral("duplicates?");
        return false;
    }
    bool ConfirmRiskyPhrases(const QList<TQuvPhrase*>& phrases) override
    {
        for (TQuvPhrase* p : phrases) risky << p->Description();
        calls << QStringLiteral("confirm risky");
        return confirmRisky;
    }
    void NothingImported() override { calls << QStringLiteral("nothing imported"); }
    void ShowImported(TCustomQuvFolder* f, bool silent) override
    {
        calls << QStringLiteral("imported %1%2").arg(f->Description(), silent ? QStringLiteral(" silently") : QString());
    }
};

struct ImportPath : ::testing::Test {
    testsupport::TempDir dir;
    Target target;
    RecordingUI ui;

    QString file(const char* name, const QByteArray& bytes)
    {
        EXPECT_TRUE(dir.write(QString::fromUtf8(name), bytes));
        return dir.path(QString::fromUtf8(name));
    }
    ImportResult run(const QString& path, ImportRequest r = {}, const importformats::ImportTidy& tidy = {})
    {
        r.fileName = path;
        if (!r.folder) r.folder = target.file.get();
        return importformats::ImportByExtension(r, ui, tidy, testTexts());
    }
    QStringList topLevel() const
    {
        QStringList out;
        for (TCustomQuvData* c = target.file->FirstChild(); c; c = c->NextData()) out << c->Description();
        return out;
    }
};

} // namespace

TEST_F(ImportPath, EachFormatLandsInAFolderNamedAfterItsFile)
{
    // The formats other tests take apart show their first line here; the
    // rest their whole tree.
    const struct { const char* fixture; const char* folder; QStringList tree; } cases[] = {
        {"hotstrings.ahk", "hotstrings", {"+T1010"}},
        {"letters.gtx", "letters", {"+Letters"}},
        {"groups.da", "groups", {"+Mail"}},
        {"notes.dat", "notes", {"+Notes"}},
        {"phrases.texter", "phrases", {"hdr = hdr"}},
        {"glossary.glo", "glossary", {"Best regards [sig|Best r] = Best regards"}},
        {"shorthand.spf", "shorthand", {"Address [adr] = Main Street 1/Town", "Help [f1] = {#F5}"}},
        {"letter.dotx", "letter", {"+T1009", "  Closing = Kind regards"}},
        {"acor_en-GB.dat", "acor_en-GB", {"+T1008", "  the [teh] = the", "  and [adn] = and"}},
        {"replies.xml", "replies", {"+Replies", "  Thanks [thx] = Thank you & goodbye"}},
    };
    for (const auto& c : cases) {
        ui.calls.clear();
        const ImportResult r = run(fixture(c.fixture), {}, {});
        ASSERT_NE(r.created, nullptr) << c.fixture << ": " << ui.calls.join(", ").toStdString();
        EXPECT_EQ(r.created, target.file->LastChild()) << c.fixture;
        EXPECT_EQ(r.created->Description(), c.folder);
        const QStringList got = dump(r.created);
        EXPECT_EQ(lines(got.mid(0, c.tree.size())), lines(c.tree)) << c.fixture;
        if (c.tree.size() > 1) EXPECT_EQ(got.size(), c.tree.size()) << c.fixture;
        EXPECT_EQ(ui.calls.last(), QStringLiteral("imported %1").arg(c.folder)) << c.fixture;
    }
    EXPECT_EQ(target.file->Count(), int(std::size(cases)));
}

TEST_F(ImportPath, NewFolderGoesAfterTheGivenChild)
{
    TCustomQuvData* first = target.file->Add(QuvDataType::Folder, QStringLiteral("first"), QString(), true);
    target.file->Add(QuvDataType::Folder, QStringLiteral("last"), QString(), true);
    ImportRequest r;
    r.after = first;
    run(file("mine.wqx", package(phraseXml({"Alpha"}))), r);
    EXPECT_EQ(topLevel(), (QStringList{"first", "mine", "last"}));
}

TEST_F(ImportPath, RefusalsAndEmptyImportsLeaveTheTreeAsItWas)
{
    TQuvFile empty(nullptr, nullptr, nullptr, QStringLiteral("e"), QString());
    empty.Add(QuvDataType::Folder, QStringLiteral("nothing"), QString(), true);
    const QString wrongPwd = file("locked.wqx", package(phraseXml({"Secret"}), "2.6.0\r\n2.6.0", withPassword("right")));
    const struct { QString path; QStringList answers; bool silent; QString call; } cases[] = {
        {file("newer.wqx", package(phraseXml({"x"}), "9.1.0\r\n9.1.2\r\n0\r\n0\r\n0\r\n0")), {}, false, "newer: 9.1.2"},
        {file("damaged.wqx", container(QStringLiteral("other"), phraseXml({"x"}), "2.6.0")), {}, false, "error: T2854"},
        {file("bad.xml", utf16(QStringLiteral("<phrases><folder><description>x</folder>"))), {}, false, "error: T2854"},
        {wrongPwd, {"wrong"}, false, "password again"}, // then cancelled
        {file("hollow.wqx", package(empty.BuildPhraseXML())), {}, false, "nothing imported"},
        {file("notes.txt", "some text"), {}, false, "nothing imported"},
        {file("quiet.txt", "some text"), {}, true, ""},
        {file("old.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), {}, false, "error: T6500"},
    };
    for (const auto& c : cases) {
        ui.calls.clear();
        ui.answers = c.answers;
        ImportRequest r;
        r.silent = c.silent;
        const ImportResult res = run(c.path, r);
        EXPECT_FALSE(res.imported) << c.path.toStdString();
        EXPECT_EQ(ui.calls.value(ui.calls.size() - 1).section(QLatin1Char('\n'), 0, 0), c.call) << c.path.toStdString();
        EXPECT_EQ(target.file->Count(), 0) << c.path.toStdString();
    }
    // A missing file does nothing at all.
    ui.calls.clear();
    run(dir.path("missing.ahk"));
    EXPECT_TRUE(ui.calls.isEmpty());
}

TEST_F(ImportPath, MergeGoesIntoTheNamedFolderAndTidiesWithinIt)
{
    auto* existing = static_cast<TCustomQuvFolder*>(target.file->Add(QuvDataType::Folder, QStringLiteral("Team"), QString(), true));
    auto* old = static_cast<TQuvPhrase*>(existing->Add(QuvDataType::Phrase, QStringLiteral("Old"), QString(), true));
    old->SetData(QStringLiteral("old {#run x}"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    QStringList tidied;
    const auto tidy = [&](TCustomQuvFolder* f, bool within) {
        tidied << f->Description() + (within ? QStringLiteral(" within") : QStringLiteral(" against all"));
    };
    ImportRequest r;
    r.doMerge = true;
    r.description = QStringLiteral("team");
    ui.confirmRisky = true;
    const ImportResult merged = run(file("pkg.wqx", package(phraseXml({"New {#url x}"}))), r, tidy);
    EXPECT_TRUE(merged.imported);
    EXPECT_EQ(merged.created, nullptr);
    EXPECT_EQ(merged.target, existing);
    EXPECT_EQ(topLevel(), QStringList{"Team"});
    EXPECT_EQ(dump(existing), (QStringList{"Old = old {#run x}", "+Shared", "  New {#url x} [New] = New {#url x}"}));
    EXPECT_EQ(tidied, QStringList{"Team within"});
    // Only what the import brought is shown for confirmation.
    EXPECT_EQ(ui.risky, QStringList{"New {#url x}"});

    // No folder of that name: a new folder, and the optimisation asked for runs against all phrases.
    tidied.clear();
    r.description = QStringLiteral("Nobody");
    r.optimize = true;
    const ImportResult fresh = run(file("other.wqx", package(phraseXml({"Beta"}))), r, tidy);
    ASSERT_NE(fresh.created, nullptr);
    EXPECT_EQ(topLevel(), (QStringList{"Team", "other"}));
    EXPECT_EQ(tidied, QStringList{"other against all"});
}

TEST_F(ImportPath, UnconfirmedMacrosStayInactiveAcrossSaveAndLoad)
{
    const QString path = file("mixed.wqx", package(phraseXml({"{#run notepad}", "plain {#date}", "{#mail -to a@b}"})));
    ui.confirmRisky = false;
    const ImportResult r = run(path);
    ASSERT_TRUE(r.imported);
    EXPECT_EQ(ui.risky, (QStringList{"{#run notepad}", "{#mail -to a@b}"}));
    ASSERT_NE(r.heldBack, nullptr);
    EXPECT_FALSE(r.heldBack->Active());
    EXPECT_EQ(dump(r.created), (QStringList{"+Shared", "  plain {#date} [pla] = plain {#date}", "+T6510",
                                            "  {#run notepad} [{#r] = {#run notepad}", "  {#mail -to a@b} [{#m] = {#mail -to a@b}"}));

    // The switch is the folder's own saved option.
    TQuvFile reloaded(nullptr, nullptr, nullptr, QStringLiteral("again"), QString());
    reloaded.ReadFromBytes(target.file->BuildPhraseXML());
    auto* mine = static_cast<TCustomQuvFolder*>(reloaded.FirstChild());
    auto* held = static_cast<TCustomQuvFolder*>(mine->LastChild());
    EXPECT_EQ(held->Description(), "T6510");
    EXPECT_FALSE(held->Active());
    EXPECT_TRUE(static_cast<TCustomQuvFolder*>(mine->FirstChild())->Active());

    // Confirmed: nothing is held back.
    ui.confirmRisky = true;
    const ImportResult ok = run(path);
    EXPECT_EQ(ok.heldBack, nullptr);
    EXPECT_EQ(dump(ok.created).size(), 4);
}
