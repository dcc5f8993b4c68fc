// Duplicate phrases: the quick search among siblings and the optimisation of
// a folder over phrases equal at several levels, autotexts carried over and
// counted once, rights, special files and which folders go.
#include "tools_fixture.h"

#include "store/NodeUtils.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/tools/Duplicates.h"

#include <gtest/gtest.h>
#include <memory>

using namespace batchtools;

namespace {

class Duplicates : public ToolsFixture {
protected:
    // The tree below a folder as "desc" and "folder[...]" entries.
    static QString shape(ContainerNode* f)
    {
        QStringList r;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData())
            r << (c->IsContainer() ? c->Description() + QLatin1Char('[') +
                                         shape(static_cast<ContainerNode*>(c)) + QLatin1Char(']')
                                   : c->Description());
        return r.join(QLatin1Char(' '));
    }
    // The phrases the lookup list gives for an autotext.
    QList<TriggerNode*> found(const QString& autotext) const
    {
        QList<TriggerNode*> hits;
        main->FindAutotext(autotext, &hits, true);
        return hits;
    }
};

// Notes the most lookup entries held while a job runs.
struct EntryWatch : IBatchProgress {
    explicit EntryWatch(PhraseRoot* m) : main(m) {}
    bool Step(int, int) override
    {
        most = std::max(most, main->AutotextCount());
        return true;
    }
    PhraseRoot* main;
    int most = 0;
};

} // namespace

TEST_F(Duplicates, EqualityTakesContentHotkeyAndOptionsButNotDescriptionOrAutotext)
{
    Folder* f = folder(file, QStringLiteral("f"));
    Phrase* a = phrase(f, QStringLiteral("a"), QStringLiteral("text"), QStringLiteral("x"));
    Phrase* b = phrase(f, QStringLiteral("other name"), QStringLiteral("text"), QStringLiteral("y"));
    EXPECT_TRUE(SamePhrase(a, b));
    EXPECT_EQ(PhraseKey(a), PhraseKey(b));
    struct Change {
        const char* name;
        std::function<void(Phrase*)> apply;
    };
    const Change changes[] = {
        {"text case", [](Phrase* p) { p->SetData("Text", {}, {}, nullptr, nullptr, {}, {}, {}); }},
        {"rich text", [](Phrase* p) { p->SetData("text", "{\\rtf1 text}", {}, nullptr, nullptr, {}, {}, {}); }},
        {"html", [](Phrase* p) { p->SetData("text", {}, "<b>text</b>", nullptr, nullptr, {}, {}, {}); }},
        {"hotkey", [](Phrase* p) { p->SetHotkey(0x0241); }},
        {"case-sensitive autotext", [](Phrase* p) { p->SetCaseSensitive(true); }},
        {"applications", [](Phrase* p) { p->SetAllowedApps(QStringLiteral("editor")); }},
    };
    for (const Change& c : changes) {
        Phrase* p = phrase(f, QStringLiteral("p"), QStringLiteral("text"));
        ASSERT_TRUE(SamePhrase(a, p)) << c.name;
        c.apply(p);
        EXPECT_FALSE(SamePhrase(a, p)) << c.name;
        p->Delete(false);
    }
    EXPECT_EQ(MergePipeList(QStringLiteral("a|b"), QStringLiteral("b|c|a|d")), QStringLiteral("a|b|c|d"));
    EXPECT_EQ(MergePipeList(QString(), QStringLiteral("x")), QStringLiteral("x"));
}

TEST_F(Duplicates, QuickSearchAmongSiblings)
{
    Folder* top = folder(file, QStringLiteral("top"));
    Phrase* keep = phrase(top, QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("a"));
    phrase(top, QStringLiteral("b1"), QStringLiteral("B"), QStringLiteral("x|y|x"));
    phrase(top, QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("b"));
    phrase(top, QStringLiteral("a3"), QStringLiteral("A"), QStringLiteral("a|b"));
    Phrase* hot = phrase(top, QStringLiteral("a-hotkey"), QStringLiteral("A"));
    hot->SetHotkey(0x0241);
    Folder* sub = folder(top, QStringLiteral("sub"));
    phrase(sub, QStringLiteral("a4"), QStringLiteral("A"));
    phrase(sub, QStringLiteral("a5"), QStringLiteral("A"), QStringLiteral("c"));

    // Without sub-folders the copy in "sub" stays; siblings only.
    Report r = MakeFindDuplicatesJob(top, false)->Run();
    EXPECT_EQ(shape(top), QStringLiteral("a1 b1 a-hotkey sub[a4 a5]"));
    EXPECT_EQ(r.deleted, 2);
    EXPECT_EQ(keep->Autotext(), QStringLiteral("a|b"));
    // "b" carried over once; b1 has no copy and keeps its list as it is.
    EXPECT_EQ(r.mergedAutotexts, 1);
    EXPECT_EQ(static_cast<Phrase*>(keep->NextData())->Autotext(), QStringLiteral("x|y|x"));

    r = MakeFindDuplicatesJob(top, true)->Run();
    EXPECT_EQ(shape(top), QStringLiteral("a1 b1 a-hotkey sub[a4]"));
    EXPECT_EQ(static_cast<Phrase*>(sub->FirstChild())->Autotext(), QStringLiteral("c"));
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.mergedAutotexts, 1);
}

TEST_F(Duplicates, OptimizeKeepsTheFirstInTheTreeAndDeletesOnlyFoldersItEmptied)
{
    Folder* top = folder(file, QStringLiteral("top"));
    Folder* g = folder(top, QStringLiteral("g"));
    phrase(g, QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("a"));
    phrase(g, QStringLiteral("b1"), QStringLiteral("B"));
    phrase(top, QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("b"));
    Folder* h = folder(top, QStringLiteral("h"));
    Folder* hh = folder(h, QStringLiteral("hh"));
    phrase(hh, QStringLiteral("b2"), QStringLiteral("B"), QStringLiteral("q"));
    phrase(hh, QStringLiteral("a3"), QStringLiteral("A"), QStringLiteral("a"));
    folder(top, QStringLiteral("empty"));
    phrase(top, QStringLiteral("c1"), QStringLiteral("C"));
    phrase(top, QStringLiteral("c2"), QStringLiteral("C"));

    OptimizeOptions o;
    o.scope = top;
    const Report r = OptimizeFolder(top, o);
    EXPECT_EQ(shape(top), QStringLiteral("g[a1 b1] empty[] c1"));
    EXPECT_EQ(r.deleted, 4);
    EXPECT_EQ(r.deletedFolders, 2); // hh, then h, which it emptied in turn
    Phrase* a1 = static_cast<Phrase*>(g->FirstChild());
    EXPECT_EQ(a1->Autotext(), QStringLiteral("a|b"));
    EXPECT_EQ(static_cast<Phrase*>(a1->NextData())->Autotext(), QStringLiteral("q"));
    // Visited from the last: a3 goes into a2 and a2 into a1, which had "a"
    // already; b2 into b1. Counted: what the kept phrases gained, "b" and "q".
    EXPECT_EQ(r.mergedAutotexts, 2);
    EXPECT_EQ(r.skipped, 0);
    (void)h;
    (void)hh;
}

TEST_F(Duplicates, OptimizeLooksForCopiesInTheWholeScope)
{
    Folder* first = folder(file, QStringLiteral("first"));
    phrase(first, QStringLiteral("a1"), QStringLiteral("A"));
    Folder* imported = folder(file, QStringLiteral("imported"));
    phrase(imported, QStringLiteral("a2"), QStringLiteral("A"));
    phrase(imported, QStringLiteral("new"), QStringLiteral("N"));

    // Local: only the folder's own items count as earlier copies.
    OptimizeOptions local;
    local.local = true;
    EXPECT_EQ(OptimizeFolder(imported, local).deleted, 0);
    // Scope the main phrase file (none given): the copy in "first" wins.
    const Report r = OptimizeFolder(imported, OptimizeOptions{});
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(shape(imported), QStringLiteral("new"));
    EXPECT_EQ(shape(first), QStringLiteral("a1"));
}

TEST_F(Duplicates, RefusedDuplicatesStayAndAreCounted)
{
    Folder* top = folder(file, QStringLiteral("top"));
    phrase(top, QStringLiteral("a1"), QStringLiteral("A"));
    Folder* locked = folder(top, QStringLiteral("locked"));
    phrase(locked, QStringLiteral("a2"), QStringLiteral("A"));
    phrase(locked, QStringLiteral("a3"), QStringLiteral("A"));
    Folder* keep = folder(top, QStringLiteral("keep"));
    keep->SetForceNoDelete(true);
    phrase(keep, QStringLiteral("a4"), QStringLiteral("A"));
    lockForOthers(locked);

    EXPECT_EQ(MakeFindDuplicatesJob(locked, false)->Run().skipped, 1);
    OptimizeOptions o;
    o.scope = top;
    const Report r = OptimizeFolder(top, o);
    // a4 goes, but its folder must stay; a2 and a3 may not go.
    EXPECT_EQ(shape(top), QStringLiteral("a1 locked[a2 a3] keep[]"));
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.deletedFolders, 0);
    EXPECT_EQ(r.skipped, 3);
}

TEST_F(Duplicates, PhrasesOfSpecialFilesAreNeverDuplicates)
{
    SpecialPhraseFile* clip = main->CreateSpecialFile(0);
    ASSERT_NE(clip, nullptr);
    auto* c1 = static_cast<Phrase*>(clip->Add(NodeType::Phrase, QStringLiteral("c1"), QString(), true));
    c1->SetData(QStringLiteral("A"), {}, {}, nullptr, nullptr, {}, {}, {});
    auto* c2 = static_cast<Phrase*>(clip->Add(NodeType::Phrase, QStringLiteral("c2"), QString(), true));
    c2->SetData(QStringLiteral("A"), {}, {}, nullptr, nullptr, {}, {}, {});
    Folder* f = folder(file, QStringLiteral("f"));
    phrase(f, QStringLiteral("a"), QStringLiteral("A"));

    EXPECT_EQ(MakeFindDuplicatesJob(clip, true)->Run().deleted, 0);
    EXPECT_EQ(OptimizeFolder(clip, OptimizeOptions{}).deleted, 0);
    // Nor does a phrase there count as the earlier copy of another.
    EXPECT_EQ(OptimizeFolder(f, OptimizeOptions{}).deleted, 0);
    EXPECT_EQ(clip->Count(), 2);
}

TEST_F(Duplicates, CancelAfterSomeItemsKeepsWhatWasDone)
{
    Folder* f = folder(file, QStringLiteral("f"));
    for (int i = 0; i < 6; ++i) phrase(f, QStringLiteral("p%1").arg(i), QStringLiteral("same"));
    struct StopAt : IBatchProgress {
        bool Step(int done, int) override { return done < 2; }
    } stop;
    OptimizeOptions o;
    o.scope = f;
    const Report r = OptimizeFolder(f, o, &stop);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.deleted, 2); // the last two, visited first
    EXPECT_EQ(shape(f), QStringLiteral("p0 p1 p2 p3"));
}

// Merging several copies into one phrase re-registers its autotexts once per
// merge inside one bulk change; deleting that phrase afterwards must leave no
// lookup entry pointing at it.
TEST_F(Duplicates, MergedAutotextsLeaveNoStaleLookupEntries)
{
    Folder* f = folder(file, QStringLiteral("f"));
    Phrase* keep = phrase(f, "k", "same", "a");
    phrase(f, "d1", "same", "b");
    phrase(f, "d2", "same", "c");
    phrase(f, "d3", "same", "d");
    MakeFindDuplicatesJob(f, false)->Run();
    EXPECT_EQ(keep->Autotext(), QStringLiteral("a|b|c|d"));
    QStringList all;
    main->GetAutotextList(&all);
    EXPECT_EQ(all.size(), 4) << all.join(',').toStdString();

    keep->Delete(false);
    for (const char* key : {"a", "b", "c", "d"}) {
        QList<TriggerNode*> hits;
        main->FindAutotext(QString::fromLatin1(key), &hits, true);
        EXPECT_TRUE(hits.isEmpty()) << key;
    }
    all.clear();
    main->GetAutotextList(&all);
    EXPECT_TRUE(all.isEmpty()) << all.join(',').toStdString();
}

// Equal phrases each with an autotext of its own: the kept phrase ends with
// every entry, in tree order, and the lookup list never holds much more than
// the entries that live, also when the run goes in slices (where a phrase
// that took entries in one slice goes in the next).
TEST_F(Duplicates, AFolderOfEqualPhrasesEndsInOneHoldingEveryAutotext)
{
    constexpr int n = 2000;
    const struct {
        const char* name;
        bool thorough;
        int slice;
    } cases[] = {
        {"quick search", false, 1 << 30},
        {"quick search in slices", false, 100},
        {"thorough search", true, 1 << 30},
        {"thorough search in slices", true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder* f = folder(file, QStringLiteral("f"));
        for (int i = 0; i < n; ++i)
            phrase(f, QStringLiteral("p%1").arg(i), QStringLiteral("same text"), QStringLiteral("t%1").arg(i));
        ASSERT_EQ(main->AutotextCount(), n);
        OptimizeOptions o;
        o.scope = f;
        auto job = c.thorough ? MakeOptimizeJob(f, o) : MakeFindDuplicatesJob(f, false);
        EntryWatch watch(main.get());
        while (job->RunSlice(c.slice, &watch)) {
        }
        const Report& r = job->Result();
        EXPECT_EQ(r.deleted, n - 1);
        EXPECT_EQ(r.mergedAutotexts, n - 1);
        ASSERT_EQ(shape(f), QStringLiteral("p0"));
        auto* kept = static_cast<Phrase*>(f->FirstChild());
        const QStringList entries = SetPipeList(kept->Autotext());
        ASSERT_EQ(entries.size(), n);
        EXPECT_EQ(entries.first(), QStringLiteral("t0"));
        EXPECT_EQ(entries.at(1), QStringLiteral("t1"));
        EXPECT_EQ(entries.last(), QStringLiteral("t1999"));
        EXPECT_EQ(main->AutotextCount(), n);
        for (const char* key : {"t0", "t1", "t1000", "t1999"})
            EXPECT_EQ(found(QString::fromLatin1(key)), QList<TriggerNode*>{kept}) << key;
        EXPECT_LE(watch.most, 3 * n);
        f->Delete(false);
    }
}

// Three groups of 20 copies: one group in one folder, one spread over two
// sub-folders, one whose copies repeat ten autotexts between them.
TEST_F(Duplicates, AThoroughSearchCountsWhatItDid)
{
    Folder* top = folder(file, QStringLiteral("top"));
    Folder* a = folder(top, QStringLiteral("a"));
    Folder* b = folder(top, QStringLiteral("b"));
    for (int i = 0; i < 20; ++i) {
        phrase(top, QStringLiteral("x%1").arg(i), QStringLiteral("X"), QStringLiteral("x%1").arg(i));
        phrase(i < 10 ? a : b, QStringLiteral("y%1").arg(i), QStringLiteral("Y"), QStringLiteral("y%1").arg(i));
        phrase(top, QStringLiteral("z%1").arg(i), QStringLiteral("Z"), QStringLiteral("z%1").arg(i % 10));
    }
    OptimizeOptions o;
    o.scope = top;
    const Report r = OptimizeFolder(top, o);
    EXPECT_EQ(r.deleted, 57);
    EXPECT_EQ(r.deletedFolders, 1); // b, which only held copies
    EXPECT_EQ(r.mergedAutotexts, 19 + 19 + 9);
    EXPECT_EQ(shape(top), QStringLiteral("a[y0] x0 z0"));
    // y0, then x0 and z0 beside the folder.
    EXPECT_EQ(SetPipeList(static_cast<Phrase*>(a->FirstChild())->Autotext()).size(), 20);
    EXPECT_EQ(SetPipeList(static_cast<Phrase*>(a->NextData())->Autotext()).size(), 20);
    EXPECT_EQ(static_cast<Phrase*>(a->NextData()->NextData())->Autotext(),
              QStringLiteral("z0|z1|z2|z3|z4|z5|z6|z7|z8|z9"));
}

// Several folders run as one job stop between two phrases at a cancel, and
// what the deleted ones carried is on the phrase kept.
TEST_F(Duplicates, ARunOverSeveralFoldersStopsBetweenPhrases)
{
    QList<Folder*> folders;
    for (int k = 0; k < 2; ++k) {
        folders << folder(file, QStringLiteral("f%1").arg(k));
        for (int i = 0; i < 10; ++i)
            phrase(folders.last(), QStringLiteral("p%1").arg(i), QStringLiteral("same"),
                   QStringLiteral("a%1_%2").arg(k).arg(i));
    }
    std::vector<JobMaker> makers;
    for (Folder* f : folders) makers.push_back([f] { return MakeFindDuplicatesJob(f, false); });
    struct StopAt : IBatchProgress {
        QList<int> starts;
        void Start(int total) override { starts << total; }
        bool Step(int done, int) override { return done < 4; }
    } stop;
    auto job = MakeSequenceJob(std::move(makers), main.get());
    while (job->RunSlice(3, &stop)) {
    }
    const Report& r = job->Result();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.deleted, 3);
    EXPECT_EQ(r.done, 4);
    EXPECT_EQ(stop.starts, QList<int>{10});
    EXPECT_EQ(shape(folders[0]), QStringLiteral("p0 p4 p5 p6 p7 p8 p9"));
    EXPECT_EQ(static_cast<Phrase*>(folders[0]->FirstChild())->Autotext(), QStringLiteral("a0_0|a0_1|a0_2|a0_3"));
    EXPECT_EQ(folders[1]->Count(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(found(QStringLiteral("a0_%1").arg(i)).size(), 1) << i;
    EXPECT_FALSE(main->Updating());

    // Not cancelled, it goes through both, each told to the progress.
    std::vector<JobMaker> again;
    for (Folder* f : folders) again.push_back([f] { return MakeFindDuplicatesJob(f, false); });
    struct Count : IBatchProgress {
        QList<int> starts;
        void Start(int total) override { starts << total; }
        bool Step(int, int) override { return true; }
    } all;
    auto sequence = MakeSequenceJob(std::move(again), main.get());
    const Report& whole = sequence->Run(&all);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.deleted, 6 + 9);
    EXPECT_EQ(all.starts, (QList<int>{7, 10}));
}

// Only phrases with a copy change: one without keeps its autotext list as it
// is, repeats included, and the count is the entries the kept phrases took.
TEST_F(Duplicates, PhrasesWithoutACopyAreLeftAndTheCountIsWhatWasTakenOver)
{
    for (const bool thorough : {false, true}) {
        SCOPED_TRACE(thorough ? "thorough" : "quick");
        Folder* f = folder(file, QStringLiteral("f"));
        Phrase* lone = phrase(f, QStringLiteral("lone"), QStringLiteral("L"), QStringLiteral("la|lb|la"));
        Phrase* keep = phrase(f, QStringLiteral("k1"), QStringLiteral("K"), QStringLiteral("ka|kb"));
        phrase(f, QStringLiteral("k2"), QStringLiteral("K"), QStringLiteral("kb|kc"));
        Phrase* other = phrase(f, QStringLiteral("o1"), QStringLiteral("O"), QStringLiteral("oa"));
        phrase(f, QStringLiteral("o2"), QStringLiteral("O"), QStringLiteral("oa"));
        OptimizeOptions o;
        o.scope = f;
        const Report r = thorough ? OptimizeFolder(f, o) : MakeFindDuplicatesJob(f, false)->Run();
        EXPECT_EQ(shape(f), QStringLiteral("lone k1 o1"));
        EXPECT_EQ(r.deleted, 2);
        EXPECT_EQ(r.mergedAutotexts, 1); // "kc"; o2's "oa" was there already
        EXPECT_EQ(lone->Autotext(), QStringLiteral("la|lb|la"));
        EXPECT_EQ(keep->Autotext(), QStringLiteral("ka|kb|kc"));
        EXPECT_EQ(other->Autotext(), QStringLiteral("oa"));
        f->Delete(false);
    }
}

// A phrase the user may not read is neither a copy nor one to delete: the
// user's phrase equal to one in a folder hidden three levels down stays, and
// so does the hidden one, and neither is counted.
TEST_F(Duplicates, WhatTheUserMayNotReadIsNeitherComparedNorCounted)
{
    Folder* top = folder(file, QStringLiteral("top"));
    Folder* hidden = folder(top, QStringLiteral("hidden"));
    Folder* deep = folder(folder(hidden, QStringLiteral("l2")), QStringLiteral("l3"));
    phrase(deep, QStringLiteral("secret"), QStringLiteral("guess"), QStringLiteral("s1"));
    phrase(deep, QStringLiteral("secret copy"), QStringLiteral("guess"));
    Phrase* privateFirst = phrase(hidden, QStringLiteral("private first"), QStringLiteral("mine"));
    phrase(top, QStringLiteral("own guess"), QStringLiteral("guess"), QStringLiteral("g1"));
    phrase(top, QStringLiteral("own mine"), QStringLiteral("mine"));
    hideFromOthers(hidden);
    ASSERT_FALSE(privateFirst->CheckCanRead());

    struct Run {
        const char* name;
        std::function<Report()> run;
    };
    const Run runs[] = {
        {"quick with sub-folders", [&] { return MakeFindDuplicatesJob(top, true)->Run(); }},
        {"thorough in the folder", [&] {
             OptimizeOptions o;
             o.scope = top;
             return OptimizeFolder(top, o);
         }},
        {"thorough over every file", [&] { return OptimizeFolder(top, OptimizeOptions{}); }},
    };
    for (const Run& run : runs) {
        const Report r = run.run();
        EXPECT_EQ(r.deleted, 0) << run.name;
        EXPECT_EQ(r.skipped, 0) << run.name;
        EXPECT_EQ(r.mergedAutotexts, 0) << run.name;
        EXPECT_EQ(r.deletedFolders, 0) << run.name;
        EXPECT_EQ(shape(top), QStringLiteral("hidden[l2[l3[secret secret copy]] private first] own guess own mine"))
            << run.name;
    }
    // The owner's run treats them all.
    main->SetUserName(QStringLiteral("ann"));
    OptimizeOptions o;
    o.scope = top;
    EXPECT_EQ(OptimizeFolder(top, o).deleted, 3);
    EXPECT_EQ(shape(top), QStringLiteral("hidden[l2[l3[secret]] private first]"));
}
