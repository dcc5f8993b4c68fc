// Duplicate phrases: the quick search among siblings and the optimisation of
// a folder over phrases equal at several levels, autotexts carried over and
// counted once, rights, special files and which folders go.
#include "tools_fixture.h"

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
    // "b" carried over once; the repeated "x" in b1 folded once.
    EXPECT_EQ(r.mergedAutotexts, 2);
    EXPECT_EQ(static_cast<Phrase*>(keep->NextData())->Autotext(), QStringLiteral("x|y"));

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
    // Visited from the last: a3 goes into a2 ("a" carried), b2 into b1 ("q"),
    // a2 into a1 ("b"; "a" is there already): each carried entry counts once.
    EXPECT_EQ(r.mergedAutotexts, 3);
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
