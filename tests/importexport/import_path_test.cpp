// The whole import path with a recording user interface: where an import
// lands, what a refusal or an empty import leaves behind, merging, the
// tidy step and the phrases held back until the user confirms them.
#include "ImportTestTree.h"
#include "tests/support/TempDir.h"

#include "importexport/Importer.h"
#include "store/NodeUtils.h"
#include "store/PhraseRoot.h"
#include "store/StoreContext.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace importtest;
using importformats::ImportRequest;
using importformats::ImportResult;

namespace {

struct RecordingUI : importformats::IImportUI {
    // Each password prompt takes the next answer from the front; once the list is empty
    // AskPassword returns false.
    QStringList answers; // passwords; empty cancels
    // This is returned by ConfirmRiskyPhrases. When it is false, the phrases offered for
    // confirmation land in an inactive held-back folder, as
    // UnconfirmedMacrosStayInactiveAcrossSaveAndLoad shows.
    bool confirmRisky = false;
    QStringList calls;
    // These are the descriptions of every phrase offered for confirmation. No test clears this
    // list, so within one test it collects the offers of all runs.
    QStringList risky;
    // The first ask records "password" and a retry records "password again". With answers
    // {"wrong"}, the first ask hands over "wrong" and the retry finds the list empty and returns
    // false, so the import stops there.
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
    // This always declines, so no import in these tests removes duplicates.
    bool AskRemoveDuplicates() override
    {
        calls << QStringLiteral("duplicates?");
        return false;
    }
    bool ConfirmRiskyPhrases(const QList<Phrase*>& phrases) override
    {
        for (Phrase* p : phrases) risky << p->Description();
        calls << QStringLiteral("confirm risky");
        return confirmRisky;
    }
    void NothingImported(const QString&, int) override { calls << QStringLiteral("nothing imported"); }
    // This records "imported <folder>", with " silently" appended for a silent import. The tests
    // compare it against the folder's own name, for example "imported letters".
    void ShowImported(ContainerNode* f, bool silent) override
    {
        calls << QStringLiteral("imported %1%2").arg(f->Description(), silent ? QStringLiteral(" silently") : QString());
    }
    QStringList logged;
    // Each entry is the message type, a space and the text. OwnFilesLogTheirImportTime expects
    // type 7 for the timing line and type 8 for an error.
    void Log(const QString& text, int type) override { logged << QStringLiteral("%1 %2").arg(type).arg(text); }
};

// Each test gets a fresh temporary directory, an empty target phrase file and a new recording UI,
// so calls and counts start from zero.
struct ImportPath : ::testing::Test {
    testsupport::TempDir dir;
    Target target;
    RecordingUI ui;

    // This writes the bytes under the temporary directory and returns the path. A failed write
    // marks the test as failed but still returns the path.
    QString file(const char* name, const QByteArray& bytes)
    {
        EXPECT_TRUE(dir.write(QString::fromUtf8(name), bytes));
        return dir.path(QString::fromUtf8(name));
    }
    // The request is taken by value, so the caller's request keeps its own fields between runs.
    // Without a folder, the import lands at the top level of the target file.
    ImportResult run(const QString& path, ImportRequest r = {}, const importformats::ImportTidy& tidy = {})
    {
        r.fileName = path;
        if (!r.folder) r.folder = target.file.get();
        return importformats::ImportByExtension(r, ui, tidy, testTexts());
    }
    // These are the descriptions of the target file's direct children, in tree order.
    QStringList topLevel() const
    {
        QStringList out;
        for (DataNode* c = target.file->FirstChild(); c; c = c->NextData()) out << c->Description();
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
        // A Texter bundle's own name names its folder.
        {"phrases.texter", "Everyday", {"by the way [btw] = by the way"}},
        {"glossary.glo", "glossary", {"Best regards [sig|Best r] = Best regards"}},
        // A plain key the phrase presses is no shortcut to hold back.
        {"shorthand.spf", "shorthand", {"Address [adr] = Main Street 1/Town", "Help [f1] = {#F5}"}},
        // Two entries of one category, each named by its own name.
        {"letter.dotx", "letter", {"+T1009", "  Closing = Kind regards", "  Office hours = Mon to Fri, 9 to 5"}},
        {"acor_en-GB.dat", "acor_en-GB", {"+T1008", "  the [teh] = the", "  and [adn] = and"}},
        {"replies.xml", "replies", {"+Replies", "  Thanks [thx] = Thank you & goodbye"}},
    };
    // Every case imports into the same target file, so the folders pile up and each new one must
    // be the last child.
    for (const auto& c : cases) {
        ui.calls.clear();
        // Passing no request means the default one: no merge, not silent, and the folder is filled
        // in by run.
        const ImportResult r = run(fixture(c.fixture), {}, {});
        // On failure this prints every UI call, so a refusal or error prompt is visible.
        ASSERT_NE(r.created, nullptr) << c.fixture << ": " << ui.calls.join(", ").toStdString();
        EXPECT_EQ(r.created, target.file->LastChild()) << c.fixture;
        EXPECT_EQ(r.created->Description(), c.folder);
        const QStringList got = dump(r.created);
        // Only the first c.tree.size() dumped lines are compared. Single-line cases check just the
        // folder's first entry, while multi-line ones also pin the total size just below.
        EXPECT_EQ(lines(got.mid(0, c.tree.size())), lines(c.tree)) << c.fixture;
        if (c.tree.size() > 1) {
            EXPECT_EQ(got.size(), c.tree.size()) << c.fixture;
        }
        // The last prompt names the folder, for example "imported Everyday" for the Texter bundle
        // rather than its file name.
        EXPECT_EQ(ui.calls.last(), QStringLiteral("imported %1").arg(c.folder)) << c.fixture;
    }
    // Ten cases each add one top-level folder, so the count is ten.
    EXPECT_EQ(target.file->Count(), int(std::size(cases)));
}

TEST_F(ImportPath, NewFolderGoesAfterTheGivenChild)
{
    DataNode* first = target.file->Add(NodeType::Folder, QStringLiteral("first"), QString(), true);
    target.file->Add(NodeType::Folder, QStringLiteral("last"), QString(), true);
    ImportRequest r;
    // The new folder goes directly after "first", which pushes "last" to the end.
    r.after = first;
    run(file("mine.wqx", package(phraseXml({"Alpha"}))), r);
    EXPECT_EQ(topLevel(), (QStringList{"first", "mine", "last"}));
}

TEST_F(ImportPath, RefusalsAndEmptyImportsLeaveTheTreeAsItWas)
{
    // This file holds only an empty folder, so its XML parses but yields no phrase to import.
    PhraseFile empty(nullptr, nullptr, nullptr, QStringLiteral("e"), QString());
    empty.Add(NodeType::Folder, QStringLiteral("nothing"), QString(), true);
    // The package is locked with the password "right". The case below answers "wrong" once and
    // then has no answer left.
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
    // The answers and the calls are reset for each case. The target file is never reset, because
    // nothing may be added to it.
    for (const auto& c : cases) {
        ui.calls.clear();
        ui.answers = c.answers;
        ImportRequest r;
        r.silent = c.silent;
        const ImportResult res = run(c.path, r);
        EXPECT_FALSE(res.imported) << c.path.toStdString();
        // Only the first line of the last call is compared, since error texts can continue on
        // further lines. QStringList::value returns an empty string for index -1, so the silent
        // case, which makes no call, expects "".
        EXPECT_EQ(ui.calls.value(ui.calls.size() - 1).section(QLatin1Char('\n'), 0, 0), c.call) << c.path.toStdString();
        // Every refused, cancelled or empty import must leave the target file without children.
        EXPECT_EQ(target.file->Count(), 0) << c.path.toStdString();
    }
    // A missing file does nothing at all.
    ui.calls.clear();
    // The missing file is never written, and the import makes no call to the UI at all.
    run(dir.path("missing.ahk"));
    EXPECT_TRUE(ui.calls.isEmpty());
}

TEST_F(ImportPath, MergeGoesIntoTheNamedFolderAndTidiesWithinIt)
{
    auto* existing = static_cast<ContainerNode*>(target.file->Add(NodeType::Folder, QStringLiteral("Team"), QString(), true));
    auto* old = static_cast<Phrase*>(existing->Add(NodeType::Phrase, QStringLiteral("Old"), QString(), true));
    // The existing phrase contains a macro. Only what the import brings is offered for
    // confirmation, so "Old" must not appear in ui.risky.
    old->SetData(QStringLiteral("old {#run x}"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    QStringList tidied;
    // This records each tidied folder and whether the tidy stayed within it or ran against all
    // phrases.
    const auto tidy = [&](ContainerNode* f, bool within) {
        tidied << f->Description() + (within ? QStringLiteral(" within") : QStringLiteral(" against all"));
    };
    ImportRequest r;
    r.doMerge = true;
    r.description = QStringLiteral("Team");
    ui.confirmRisky = true;
    // The description names the folder to merge into, and doMerge makes the import look it up
    // instead of creating a folder.
    const ImportResult merged = run(file("pkg.wqx", package(phraseXml({"New {#url x}"}))), r, tidy);
    EXPECT_TRUE(merged.imported);
    // A merge creates nothing new: the result points at the existing folder as its target.
    EXPECT_EQ(merged.created, nullptr);
    EXPECT_EQ(merged.target, existing);
    EXPECT_EQ(topLevel(), QStringList{"Team"});
    // The existing phrase stays first, and the import's "Shared" folder with its phrase is added
    // after it.
    EXPECT_EQ(dump(existing), (QStringList{"Old = old {#run x}", "+Shared", "  New {#url x} [New] = New {#url x}"}));
    EXPECT_EQ(tidied, QStringList{"Team within"});
    // Only what the import brought is shown for confirmation.
    EXPECT_EQ(ui.risky, QStringList{"New {#url x}"});

    // No folder of that name: a new folder, and the optimisation asked for runs against all phrases.
    tidied.clear();
    // No top-level folder is named "Nobody", so the merge falls back to a new folder named after
    // the file, here "other".
    r.description = QStringLiteral("Nobody");
    r.optimize = true;
    const ImportResult fresh = run(file("other.wqx", package(phraseXml({"Beta"}))), r, tidy);
    ASSERT_NE(fresh.created, nullptr);
    EXPECT_EQ(topLevel(), (QStringList{"Team", "other"}));
    // With optimize set, the new folder is tidied against all phrases rather than within itself.
    EXPECT_EQ(tidied, QStringList{"other against all"});

    // Merged again, a file with a separator adds its phrases but not its
    // separators; a plain import keeps them.
    QByteArray withSeparator;
    {
        // This builds a phrase file of one phrase followed by one separator, and the bytes of its
        // XML are reused by three imports below.
        PhraseFile f(nullptr, nullptr, nullptr, QStringLiteral("src"), QString());
        auto* p = static_cast<Phrase*>(f.Add(NodeType::Phrase, QStringLiteral("Sep"), QString(), true));
        p->SetData(QStringLiteral("sep"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        f.Add(NodeType::Separator, QString(), QString(), true);
        withSeparator = f.BuildPhraseXML();
    }
    // This counts only the direct children of type Separator.
    const auto separators = [](ContainerNode* f) {
        int n = 0;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) n += c->DataType() == NodeType::Separator;
        return n;
    };
    // The request still has doMerge set from above, so both runs merge into Team again.
    r.description = QStringLiteral("Team");
    r.optimize = false;
    run(file("sep1.wqx", package(withSeparator)), r, tidy);
    run(file("sep2.wqx", package(withSeparator)), r, tidy);
    // Two merges each bring a separator, yet Team has none afterwards.
    EXPECT_EQ(separators(existing), 0);
    // The store setting for skipping separators is off, so dropping them comes from the merge
    // itself.
    EXPECT_FALSE(CurrentStoreSettings().ImportSkipSeparators);
    // A default request does not merge, and the new folder keeps the separator.
    const ImportResult plain = run(file("sep3.wqx", package(withSeparator)));
    ASSERT_NE(plain.created, nullptr);
    EXPECT_EQ(separators(plain.created), 1);
}

// The sender of a file names the folder a merge goes into: it must be one
// the importing user may read and change. Another user's locked or
// read-only folder refuses the import, naming the folder, and a private one
// is not found by its name (the import lands as a new folder).
TEST_F(ImportPath, MergeGoesOnlyIntoAFolderTheUserMayChange)
{
    struct Case {
        const char* target;
        const char* call; // the last thing the user was told
        bool merged;
    };
    // Each case names the folder to merge into, the first two words of the last prompt, and
    // whether that folder should grow.
    const Case cases[] = {
        {"Open", "imported Open", true},
        {"Locked", "error: T8640", false},
        {"Private", "imported pkg", false},
        {"ReadOnly", "error: T8640", false},
        // Their sub-folders without lists of their own follow them.
        {"Locked sub", "error: T8640", false},
        {"Private sub", "imported pkg", false},
    };
    // Each case builds a fresh root and tree, so one case's merge cannot change the next case's
    // folders.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        PhraseRoot main(QStringLiteral("bob"), QString(), QString());
        auto* shared = static_cast<ContainerNode*>(main.Add(NodeType::File, QStringLiteral("shared"), QString(), false));
        QHash<QString, ContainerNode*> folders;
        for (const char* name : {"Open", "Locked", "Private", "ReadOnly"}) {
            auto* f = static_cast<ContainerNode*>(shared->Add(NodeType::Folder, QString::fromUtf8(name), QString(), true));
            // Each folder starts with one phrase, so its dump size is known before the import.
            f->Add(NodeType::Phrase, QStringLiteral("Kept"), QString(), true);
            folders.insert(QString::fromUtf8(name), f);
        }
        // Another user's rights, as his copy of the program wrote them.
        folders["Locked"]->Permissions()->SetOwner(QStringLiteral("anna"));
        // Locked and Private get the same owner and the same calls. The only difference is one
        // argument, "*" here and an empty string for Private.
        ASSERT_EQ(folders["Locked"]->Permissions()->SetPermissions(QStringLiteral("anna"), {}, {}, {}, {}, {}, {},
                                                                   QStringLiteral("*"), QStringLiteral("anna")),
                  ruOK);
        folders["Private"]->Permissions()->SetOwner(QStringLiteral("anna"));
        ASSERT_EQ(folders["Private"]->Permissions()->SetPermissions(QStringLiteral("anna"), {}, {}, {}, {}, {}, {},
                                                                    QString(), QStringLiteral("anna")),
                  ruOK);
        // ReadOnly keeps its rights but is forced read-only.
        folders["ReadOnly"]->SetForceReadOnly(true);
        for (const char* name : {"Locked", "Private"}) {
            const QString sub = QString::fromUtf8(name) + QStringLiteral(" sub");
            auto* f = static_cast<ContainerNode*>(folders[QString::fromUtf8(name)]->Add(NodeType::Folder, sub, QString(), true));
            // The sub-folders' lists are cleared, so their rights come from their parents.
            f->Permissions()->Clear();
            f->Add(NodeType::Phrase, QStringLiteral("Kept"), QString(), true);
            folders.insert(sub, f);
        }
        QHash<QString, qsizetype> sizeBefore;
        // The dump size of every folder is recorded, so the loop below can show that only the
        // target changed.
        for (auto it = folders.cbegin(); it != folders.cend(); ++it) sizeBefore.insert(it.key(), dump(it.value()).size());

        ui.calls.clear();
        ImportRequest r;
        r.folder = shared;
        r.doMerge = true;
        r.description = QString::fromUtf8(c.target);
        ui.confirmRisky = true;
        const ImportResult res = run(file("pkg.wqx", package(phraseXml({"Brought"}))), r);
        // Only the first two space-separated words are compared, such as "imported Open" or
        // "error: T8640". This is because an error continues with the folder's name.
        EXPECT_EQ(ui.calls.value(ui.calls.size() - 1).section(QLatin1Char(' '), 0, 1).toStdString(), c.call);
        // Only the merged target grows, by two dump lines: "+Shared" and the phrase "Brought".
        // Every other folder keeps its size.
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            EXPECT_EQ(dump(it.value()).size(), sizeBefore[it.key()] + (c.merged && it.key() == c.target ? 2 : 0))
                << it.key().toStdString();
        if (c.merged) {
            EXPECT_EQ(res.target, folders[c.target]);
        } else if (res.imported) {
            EXPECT_NE(res.created, nullptr); // a new folder of its own
        }
        // A refusal says which folder.
        if (!c.merged && std::string(c.call).rfind("error", 0) == 0) {
            // Every case whose prompt starts with "error" must end that prompt with the name of
            // the folder it refused.
            EXPECT_TRUE(ui.calls.last().endsWith(QString::fromUtf8(c.target))) << ui.calls.last().toStdString();
        }
    }
}

TEST_F(ImportPath, CancelledImportsLeaveTheTreeAsItWas)
{
    auto* team = static_cast<ContainerNode*>(target.file->Add(NodeType::Folder, QStringLiteral("Team"), QString(), true));
    team->Add(NodeType::Phrase, QStringLiteral("Old"), QString(), true);
    const QString pkg = file("pkg.wqx", package(phraseXml({"Alpha", "Beta"})));
    struct Case {
        bool merge;
        bool duringReading;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const Case& c : cases) {
        ImportRequest r;
        r.doMerge = c.merge;
        r.description = QStringLiteral("Team");
        bool read = false;
        // The job runs inline. Returning false reports the reading itself as stopped, while
        // returning true lets the import go on to the cancel check below.
        r.runReading = [&](const std::function<void()>& job) {
            job();
            read = true;
            return !c.duringReading;
        };
        // The cancel check always reports cancelled, so even a reading that completes must not
        // change the tree.
        r.cancelled = [] { return true; };
        const ImportResult result = run(pkg, r);
        EXPECT_TRUE(read);
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.imported);
        EXPECT_EQ(topLevel(), QStringList{"Team"}) << c.merge << c.duringReading;
        // The existing phrase has no text, so it dumps as "Old = " and must be the folder's only
        // entry.
        EXPECT_EQ(dump(team), QStringList{"Old = "}) << c.merge << c.duringReading;
    }
    // No case showed anything to the user: a cancellation is silent.
    EXPECT_TRUE(ui.calls.isEmpty()) << lines(ui.calls);
}

// The reading runs on a worker while the main thread paints the tree, which
// asks the store's settings whether a node may change. What the reading sets
// (that it imports) stays in the worker's own store context: a read-only
// file's phrase never looks changeable on the main thread meanwhile.
TEST_F(ImportPath, TheReadingOnAWorkerLeavesTheMainThreadsStoreSettingsAlone)
{
    // Each item the reading makes takes its date from the clock: the first
    // one made on the worker while it reads as an import holds it there until
    // the main thread has looked.
    struct Gate : store::IStoreClock {
        // The thread that constructs the gate is the test's main thread.
        std::thread::id mainThread = std::this_thread::get_id();
        mutable std::mutex lock;
        mutable std::condition_variable changed;
        mutable bool parsing = false;
        mutable bool looked = false;
        // The first call on another thread while importing marks parsing, wakes the main thread
        // and waits up to twenty seconds for it to look. Later calls, and all calls on the main
        // thread, return at once with a fixed time.
        double nowUtc() const override
        {
            if (std::this_thread::get_id() != mainThread && CurrentStoreSettings().IsImporting) {
                std::unique_lock<std::mutex> hold(lock);
                if (!parsing) {
                    parsing = true;
                    changed.notify_all();
                    changed.wait_for(hold, std::chrono::seconds(20), [this] { return looked; });
                }
            }
            return 46000.0;
        }
    } gate;
    // The gate is installed in a copy of the current store context for the rest of this test.
    store::StoreContext withGate = store::context();
    withGate.services.clock = &gate;
    const store::ScopedStoreContext installed(&withGate);

    PhraseFile fixed(nullptr, nullptr, nullptr, QStringLiteral("fixed"), QString());
    DataNode* kept = fixed.Add(NodeType::Phrase, QStringLiteral("kept"), QString(), true);
    fixed.SetReadOnly(true);
    // This is the precondition: on the main thread the read-only file's phrase may not change.
    ASSERT_FALSE(kept->CheckCanChange(false, false));

    bool parsing = false, importingHere = true, changeable = true;
    ImportRequest r;
    // The worker is held inside the clock while this thread reads its own settings and asks the
    // phrase whether it may change. Only then is the worker released and joined.
    r.runReading = [&](const std::function<void()>& job) {
        std::thread worker(job);
        {
            std::unique_lock<std::mutex> hold(gate.lock);
            // The wait is bounded. If the worker never reaches the clock while importing, parsing
            // stays false and the first expectation fails instead of hanging.
            gate.changed.wait_for(hold, std::chrono::seconds(20), [&] { return gate.parsing; });
            parsing = gate.parsing;
            importingHere = CurrentStoreSettings().IsImporting;
            changeable = kept->CheckCanChange(false, false);
            gate.looked = true;
        }
        gate.changed.notify_all();
        worker.join();
        return true;
    };
    const ImportResult result = run(file("pkg.wqx", package(phraseXml({"Alpha", "Beta"}))), r);
    EXPECT_TRUE(parsing) << "the worker read the file as an import, in its own context";
    EXPECT_FALSE(importingHere) << "the main thread's settings were left alone";
    EXPECT_FALSE(changeable) << "the read-only file's phrase stayed unchangeable";
    // After the import the main thread still does not report importing.
    EXPECT_FALSE(CurrentStoreSettings().IsImporting);
    ASSERT_TRUE(result.imported);
    EXPECT_EQ(dump(result.created), (QStringList{"+Shared", "  Alpha [Alp] = Alpha", "  Beta [Bet] = Beta"}));
}

TEST_F(ImportPath, UnconfirmedMacrosStayInactiveAcrossSaveAndLoad)
{
    // Two of the three phrases use run and mail macros, and the third uses only a date macro.
    const QString path = file("mixed.wqx", package(phraseXml({"{#run notepad}", "plain {#date}", "{#mail -to a@b}"})));
    ui.confirmRisky = false;
    const ImportResult r = run(path);
    ASSERT_TRUE(r.imported);
    // Only the run and mail phrases are offered. The date phrase is not offered for confirmation.
    EXPECT_EQ(ui.risky, (QStringList{"{#run notepad}", "{#mail -to a@b}"}));
    ASSERT_NE(r.heldBack, nullptr);
    EXPECT_FALSE(r.heldBack->Active());
    // The held-back phrases move to a folder T6510 after "Shared", while the plain phrase stays in
    // "Shared".
    EXPECT_EQ(dump(r.created), (QStringList{"+Shared", "  plain {#date} [pla] = plain {#date}", "+T6510",
                                            "  {#run notepad} [{#r] = {#run notepad}", "  {#mail -to a@b} [{#m] = {#mail -to a@b}"}));

    // The switch is the folder's own saved option.
    PhraseFile reloaded(nullptr, nullptr, nullptr, QStringLiteral("again"), QString());
    // Reading the target file's saved XML into a new file shows whether the inactive state was
    // written out.
    reloaded.ReadFromBytes(target.file->BuildPhraseXML());
    auto* mine = static_cast<ContainerNode*>(reloaded.FirstChild());
    // The held-back folder is the imported folder's last child, as in the dump above.
    auto* held = static_cast<ContainerNode*>(mine->LastChild());
    EXPECT_EQ(held->Description(), "T6510");
    EXPECT_FALSE(held->Active());
    EXPECT_TRUE(static_cast<ContainerNode*>(mine->FirstChild())->Active());

    // Confirmed: nothing is held back.
    ui.confirmRisky = true;
    // The same file is imported again, now with confirmation, into a second top-level folder.
    const ImportResult ok = run(path);
    EXPECT_EQ(ok.heldBack, nullptr);
    // Nothing is held back: "+Shared" and its three phrases make four lines.
    EXPECT_EQ(dump(ok.created).size(), 4);
}

TEST_F(ImportPath, PicturesDocumentsAndHtmlImagesComeWithTheirPhrases)
{
    const QString savedTemp = CurrentStoreSettings().TempFolder;
    // Temporary copies of HTML images go under the test directory. The destructor below restores
    // the old folder even when an ASSERT leaves early.
    CurrentStoreSettings().TempFolder = dir.path("temp") + QLatin1Char('/');
    struct Restore {
        QString was;
        ~Restore() { CurrentStoreSettings().TempFolder = was; }
    } restore{savedTemp};

    // sizeof counts the terminating zero, so subtracting one keeps the literal's bytes without it.
    const auto raw = [](const auto& literal) { return QByteArray(literal, sizeof(literal) - 1); };
    const QByteArray jpg = raw("\xFF\xD8\xFF\xE0 picture bytes");
    const QByteArray ole = raw("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 document");
    const QByteArray png = raw("\x89PNG html image");
    // The HTML phrase's image tag points at this file, so its bytes must exist before the phrase
    // is set.
    ASSERT_TRUE(dir.write("shot.png", png));
    PhraseFile source(nullptr, nullptr, nullptr, QStringLiteral("src"), QString());
    auto* pic = static_cast<Phrase*>(source.Add(NodeType::Phrase, QStringLiteral("Pic"), QString(), true));
    pic->SetDataStream(QStringLiteral("pic"), QString(), QString(), &jpg, nullptr, QStringLiteral("jpg"), QString(), QString());
    auto* doc = static_cast<Phrase*>(source.Add(NodeType::Phrase, QStringLiteral("Doc"), QString(), true));
    doc->SetDataStream(QStringLiteral("doc"), QString(), QString(), nullptr, &ole, QString(), QString(), QString());
    auto* web = static_cast<Phrase*>(source.Add(NodeType::Phrase, QStringLiteral("Web"), QString(), true));
    web->SetDataStream(QStringLiteral("web"), QString(),
                       QStringLiteral("<p><img src=\"%1\"></p>").arg(dir.path("shot.png")), nullptr, nullptr, QString(),
                       QString(), QString());
    // Setting the HTML takes in its one image under a name of its own.
    ASSERT_EQ(web->HTMLFiles.size(), 1);
    const QString htmlName = web->HTMLFiles.first();
    QByteArray saved;
    ASSERT_TRUE(source.WriteContainer(saved));

    // The same members in an export package.
    const auto savedZip = ZipContainer::Open(saved, FormatKeys().ContainerPassword);
    auto pkg = ZipContainer::Create(FormatKeys().PackagePassword);
    pkg->SetComment(savedZip->Comment());
    for (const QString& name : savedZip->MemberNames()) pkg->AddMember(name, savedZip->Extract(name));
    const QByteArray package = pkg->Finish();

    // The same three phrases are imported once from a saved phrase file and once from an export
    // package.
    for (const auto& [name, bytes] : {std::pair{"saved.wqx", saved}, std::pair{"package.wqx", package}}) {
        SCOPED_TRACE(name);
        // Another session: the temporary copies of HTML images are gone.
        QDir(CurrentStoreSettings().TempFolder).removeRecursively();
        const ImportResult r = run(file(name, bytes));
        ASSERT_NE(r.created, nullptr) << ui.calls.join(", ").toStdString();
        QHash<QString, Phrase*> landed;
        for (DataNode* c = r.created->FirstChild(); c; c = c->NextData())
            landed.insert(c->Description(), static_cast<Phrase*>(c));
        ASSERT_EQ(landed.size(), 3);
        EXPECT_EQ(landed["Pic"]->GraphicStream(), jpg);
        EXPECT_EQ(landed["Pic"]->GraphicExt(), "jpg");
        EXPECT_EQ(landed["Doc"]->OLEStream(), ole);
        // The landed phrase refers to the image by the same name it had when it was saved.
        EXPECT_EQ(landed["Web"]->HTMLFiles, QStringList{htmlName});

        // Saving the phrase file they landed in keeps all three.
        QByteArray again;
        ASSERT_TRUE(target.file->WriteContainer(again));
        const auto zip = ZipContainer::Open(again, FormatKeys().ContainerPassword);
        EXPECT_EQ(zip->Extract(landed["Pic"]->GraphicFile()), jpg);
        EXPECT_EQ(zip->Extract(landed["Doc"]->OLEFile()), ole);
        // HTML images are stored in the container under "html_images\\" followed by their name.
        EXPECT_EQ(zip->Extract(QStringLiteral("html_images\\") + htmlName), png);
        // The folder is deleted so that the next form lands alone and is checked on its own.
        r.created->Delete(false);
    }
}

TEST_F(ImportPath, OwnFilesLogTheirImportTimeAndTheirErrors)
{
    // One of the program's own packages logs exactly one type 7 line giving the time in
    // milliseconds.
    run(file("fine.wqx", package(phraseXml({"Alpha"}))));
    ASSERT_EQ(ui.logged.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^7 Import time: \\d+ ms$")).match(ui.logged.first()).hasMatch())
        << ui.logged.first().toStdString();

    ui.logged.clear();
    // A damaged own container logs one type 8 entry whose text ends with its error code.
    run(file("damaged.wqx", container(QStringLiteral("other"), phraseXml({"x"}), "2.6.0")));
    ASSERT_EQ(ui.logged.size(), 1);
    EXPECT_TRUE(ui.logged.first().startsWith(QStringLiteral("8 ")));
    EXPECT_TRUE(ui.logged.first().endsWith(QStringLiteral("\r\nErrorCode: #45")));

    // Other programs' files are not timed.
    ui.logged.clear();
    // An AutoHotkey script is read without any log entry.
    run(fixture("hotstrings.ahk"));
    EXPECT_TRUE(ui.logged.isEmpty());
}
