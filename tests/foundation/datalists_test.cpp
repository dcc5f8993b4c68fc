#include "foundation/DataLists.h"
#include "foundation/Logger.h"
#include "tests/support/TempDir.h"
#include "foundation/PcreRegex.h"
#include "foundation/Errors.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {
int A, B, C, D; // distinct Data pointers
void* pa = &A; void* pb = &B; void* pc = &C; void* pd = &D;

QStringList keys(const DataStringList& l)
{
    QStringList r;
    for (int i = 0; i < l.Count(); ++i)
        r << l.Item(i)->Value;
    return r;
}
} // namespace

TEST(DataStringList, EmptyList)
{
    DataStringList l;
    bool e = true;
    EXPECT_EQ(l.Find("x"), nullptr);
    EXPECT_EQ(l.IndexOfValue("x"), -1);
    EXPECT_EQ(l.IndexOfValue("x", e), 0);
    EXPECT_FALSE(e);
    EXPECT_EQ(l.Insert("x", pa), 0);
    EXPECT_THROW(l.Delete(5), EListError);
    EXPECT_THROW(l.InsertAtIndex(3, "y", pa), EListError);
}

TEST(DataStringList, SortedInsertAndCaseInsensitiveKeys)
{
    DataStringList l;
    for (const char* k : {"delta", "Bravo", "alpha", "charlie", "ALPHA"})
        l.Insert(k, pa);
    ASSERT_EQ(l.Count(), 5);
    for (int i = 1; i < l.Count(); ++i)
        EXPECT_LE(l.Item(i - 1)->Value.toLower(), l.Item(i)->Value.toLower());

    QList<StringData*> recs;
    l.FindWithValue("Alpha", recs);
    EXPECT_EQ(recs.size(), 2);

    // Insert of an existing key lands directly before the equal entry reached.
    DataStringList m;
    m.Insert("k", pa);
    EXPECT_EQ(m.Insert("K", pb), 0);
    EXPECT_EQ(m.Item(0)->Data, pb);
}

TEST(DataStringList, FindWalksWholeRunOfEqualKeys)
{
    // Entries x/A, x/A, x/B, hit in the middle: every Data of the run is found,
    // also past a Data already present.
    DataStringList l;
    l.Add("x", pa); l.Add("x", pa); l.Add("x", pb);
    QList<void*> dest;
    l.Find("x", dest);
    EXPECT_EQ(dest.size(), 2);
    EXPECT_TRUE(dest.contains(pa));
    EXPECT_TRUE(dest.contains(pb));

    // B before and after a duplicate A in a longer run.
    DataStringList m;
    for (void* p : {pb, pa, pa, pa, pc, pd, pa})
        m.Add("k", p);
    m.Add("a", pd); m.Add("z", pd);
    m.Sort();
    QList<void*> got;
    m.Find("K", got);
    EXPECT_EQ(got.size(), 4);
}

TEST(DataStringList, CaseSensitiveListWalksCaseSensitively)
{
    DataStringList l;
    l.SetCaseSensitive(true);
    l.Insert("abc", pa);
    l.Insert("Abc", pb);
    l.Insert("abc", pc);
    QList<void*> dest;
    l.Find("abc", dest);
    EXPECT_EQ(dest.size(), 2);
    EXPECT_FALSE(dest.contains(pb));
    QList<StringData*> recs;
    l.FindWithValue("Abc", recs);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0]->Data, pb);
    l.Delete("abc", pb); // key differs in case: nothing removed
    EXPECT_EQ(l.Count(), 3);
}

TEST(DataStringList, DeleteByValueAndData)
{
    DataStringList l;
    for (void* p : {pa, pb, pc})
        l.Add("k", p);
    l.Add("j", pd);
    l.Sort();
    l.Delete("k", pc);
    l.Delete("k", pa);
    l.Delete("k", pd); // not under this key
    ASSERT_EQ(l.Count(), 2);
    QList<void*> dest;
    l.Find("k", dest);
    EXPECT_EQ(dest, QList<void*>{pb});
    EXPECT_EQ(l.DeleteOne("j"), pd);
    EXPECT_EQ(l.DeleteOne("j"), nullptr);
}

TEST(DataStringList, DeleteSlowRemovesFromTheEnd)
{
    DataStringList l;
    l.Add("a", pd); l.Add("b", pa); l.Add("c", pd);
    l.DeleteSlow(pd, false);
    EXPECT_EQ(keys(l), (QStringList{"a", "b"}));
    l.Add("c", pd);
    l.DeleteSlow(pd, true);
    EXPECT_EQ(keys(l), QStringList{"b"});
}

TEST(DataStringList, FindWithValuePart)
{
    DataStringList l;
    for (const char* k : {"ab", "abc", "abcd", "b"})
        l.Add(k, pa);
    l.Sort();
    QList<StringData*> r;
    l.FindWithValuePart("ab", r, 2);
    QStringList got;
    for (auto* d : r) got << d->Value;
    EXPECT_EQ(got, (QStringList{"ab", "abcd"}));

    DataStringList m;
    m.Add("abx", pa); m.Add("aby", pb); m.Add("b", pc);
    m.Sort();
    QList<StringData*> r2;
    m.FindWithValuePart("ab", r2, 0);
    EXPECT_EQ(r2.size(), 2);

    QList<StringData*> r3;
    m.FindWithValuePart("zzz", r3, 0); // beyond the end
    EXPECT_TRUE(r3.isEmpty());
}

TEST(DataStringList, InsertIfNotExistsAndGetStrings)
{
    DataStringList l;
    bool e = true;
    EXPECT_EQ(l.InsertIfNotExists("b", pa, e), 0);
    EXPECT_FALSE(e);
    l.InsertIfNotExists("a", pa, e);
    EXPECT_EQ(l.InsertIfNotExists("B", pb, e), 1);
    EXPECT_TRUE(e);
    EXPECT_EQ(l.Count(), 2);

    DataStringList g;
    g.Add("a", pa); g.Add("a", pb); g.Add("A", pc); g.Add("b", pd);
    QStringList out;
    g.GetStrings(&out);
    EXPECT_EQ(out, (QStringList{"a", "A", "b"}));
    QStringList filtered;
    g.GetStringsEx(&filtered, [](void* d) { return d != pa; });
    EXPECT_EQ(filtered, (QStringList{"a", "A", "b"}));
    g.GetStrings(nullptr);
}

TEST(DataStringList, BatchAddThenSortFindsEverything)
{
    DataStringList l;
    std::vector<int> data(2000);
    for (int i = 0; i < 2000; ++i)
        l.Add(QStringLiteral("Key%1").arg((i * 7919) % 2000), &data[size_t(i)]);
    l.Sort();
    for (int i = 0; i < 2000; i += 37)
        EXPECT_NE(l.Find(QStringLiteral("key%1").arg(i)), nullptr) << i;
}

TEST(DataNumberLists, IntegerAndFloat)
{
    DataIntegerList il;
    il.Insert(5, pa); il.Insert(-3, pb); il.Insert(5, pc); il.Insert(100, pd);
    EXPECT_EQ(il.Item(0)->Value, -3);
    EXPECT_EQ(il.Find(100), pd);
    EXPECT_EQ(il.Find(7), nullptr);
    QList<void*> d;
    il.Find(5, d);
    EXPECT_EQ(d.size(), 2);
    il.Delete(5, pa);
    il.DeleteOne(100);
    EXPECT_EQ(il.Count(), 2);

    DataFloatList fl;
    fl.Add(2.5L, pa); fl.Add(1.25L, pb); fl.Add(2.5L, pc);
    fl.Sort();
    EXPECT_EQ(fl.Item(0)->Data, pb);
    QList<void*> f;
    fl.Find(2.5L, f);
    EXPECT_EQ(f.size(), 2);
    EXPECT_EQ(fl.Find(2.5000001L), nullptr);
    fl.Delete(2.5L, pc);
    EXPECT_EQ(fl.Count(), 2);
}

TEST(RegExList, MatchesSharedPatternsAndSurvivesBadOnes)
{
    RegExIndex l;
    l.Add("b+c", pa);
    l.Add("^line2$", pb); // multi-line: anchors at line breaks
    l.Add("b+c", pc);     // same pattern: reuses the match of the entry before
    l.Add("(unclosed", pd);
    l.Add("B+C", pd);     // case-sensitive
    l.Sort();
    QList<StringData> out;
    l.FindRegExValue("abbbc\nline2", out);
    ASSERT_EQ(out.size(), 3);
    QSet<void*> seen;
    for (const StringData& r : out) {
        seen.insert(r.Data);
        if (r.Data != pb) {
            EXPECT_EQ(r.Value, "bbbc");
        } else {
            EXPECT_EQ(r.Value, "line2");
        }
    }
    EXPECT_TRUE(seen.contains(pa) && seen.contains(pb) && seen.contains(pc));

    // Deleting keeps every remaining entry's expression with its key.
    l.Delete("^line2$", pb);
    out.clear();
    l.FindRegExValue("line2", out);
    EXPECT_TRUE(out.isEmpty());
}

TEST(RegExList, RunawayExpressionCountsAsNoMatch)
{
    testsupport::TempDir tmp;
    AppLogger().SetFileName(tmp.path("log.txt"));
    RegExIndex l;
    l.Add("(a+)+$", pa);
    l.Add("a", pb);
    QList<StringData> out;
    const QString subject = QString(64, QLatin1Char('a')) + QLatin1Char('!');
    l.FindRegExValue(subject, out);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].Data, pb);

    out.clear();
    l.FindRegExValue(subject, out); // again: logged only once
    EXPECT_EQ(out.size(), 1);
    AppLogger().SetFileName(QString());
    QFile log(tmp.path("log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("(a+)+$"), 1) << text.toStdString();
    EXPECT_FALSE(text.contains("aaaa")); // the typed text is never logged

    PcreRegex re("(a+)+$");
    qsizetype s = 0, n = 0;
    EXPECT_EQ(re.Search(subject, s, n), PcreRegex::Result::LimitExceeded);
}
