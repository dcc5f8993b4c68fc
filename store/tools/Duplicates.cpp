#include "store/tools/Duplicates.h"

#include "foundation/Logger.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <vector>

namespace batchtools {

namespace {

bool InSpecialFile(const DataNode* d)
{
    if (d->DataType() == NodeType::Extended) return true;
    const FileNode* f = d->ParentFile();
    return f && f->DataType() == NodeType::Extended;
}

Phrase* AsPhrase(DataNode* d)
{
    return CanBeDuplicate(d) ? static_cast<Phrase*>(d) : nullptr;
}

ContainerNode* AsFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

void LogTime(const char* what, const QElapsedTimer& t)
{
    AppLogger().Add(QStringLiteral("%1 finished in %2 ms").arg(QLatin1String(what)).arg(t.elapsed()), false,
                    Logger::lcData);
}

// What the user may not read is neither compared nor counted: a phrase the
// lists hide, and everything inside a folder they hide (a phrase file whose
// own lists hide it still shows what its items' lists let the user read).
bool Seen(DataNode* d)
{
    return d->CheckCanRead();
}

bool WalkInto(ContainerNode* f)
{
    return f->IsFile() || f->CheckCanRead();
}

// The autotexts of deleted copies on their way to the phrase that stays. A
// deleted phrase hands its entries to its copy; when that copy goes too, they
// go on with it. At the end of each slice (Flush) every list reaches the
// phrase that holds it then, in one change of its autotext, so the work and
// the lookup entries grow with the entries carried, not with their square,
// and between slices no entry is in the job alone.
class AutotextCarrier {
public:
    // `from` is about to be deleted in favour of `to`; false when `to` may
    // not take what `from` hands on (then `from` stays).
    bool Carry(Phrase* from, Phrase* to, int order)
    {
        const bool hasEntries = !from->Autotext().isEmpty() || m_targets.contains(from);
        if (hasEntries && !MayChange(to)) return false;
        m_next.insert(from, to);
        m_targets.insert(to);
        // Entries that reached `from` from earlier deletions were counted then.
        const QSet<QString> counted = m_received.take(from);
        if (from->Autotext().isEmpty()) return true;
        Parcel parcel{order, to, {}, {}};
        for (const QString& e : SetPipeList(from->Autotext()))
            (counted.contains(e) ? parcel.passed : parcel.own) << e;
        m_parcels.push_back(std::move(parcel));
        return true;
    }

    // Every parcel onto the phrase that holds it now, in the order of the
    // phrases they came from; counts each entry new to it once.
    void Flush(Report& r)
    {
        QHash<Phrase*, std::vector<const Parcel*>> byHolder;
        std::vector<Phrase*> holders;
        for (const Parcel& p : m_parcels) {
            Phrase* h = holder(p.to);
            auto& list = byHolder[h];
            if (list.empty()) holders.push_back(h);
            list.push_back(&p);
        }
        for (Phrase* h : holders) {
            auto& list = byHolder[h];
            std::stable_sort(list.begin(), list.end(),
                             [](const Parcel* a, const Parcel* b) { return a->order < b->order; });
            // The kept phrase's list, each entry once, then what it takes over.
            QStringList entries;
            QSet<QString> have;
            if (!h->Autotext().isEmpty())
                for (const QString& e : SetPipeList(h->Autotext()))
                    if (!have.contains(e)) {
                        have.insert(e);
                        entries << e;
                    }
            QSet<QString>& received = m_received[h];
            bool gained = false;
            auto take = [&](const QStringList& from, bool count) {
                for (const QString& e : from) {
                    if (e.isEmpty() || have.contains(e)) continue;
                    have.insert(e);
                    received.insert(e);
                    entries << e;
                    gained = true;
                    if (count) ++r.mergedAutotexts;
                }
            };
            for (const Parcel* p : list) {
                take(p->own, true);
                take(p->passed, false);
            }
            // A phrase that took nothing over keeps its list as it was.
            if (gained) h->SetAutotext(entries.join(QLatin1Char('|')));
        }
        m_parcels.clear();
        m_next.clear();
        m_targets.clear();
    }

private:
    struct Parcel {
        int order;   // of the phrase it came from, in the tree
        Phrase* to;  // the copy it was handed to
        QStringList own;    // entries of that phrase's own
        QStringList passed; // entries that had reached it from others
    };
    // The phrase that holds what was handed to `p`: p itself unless it went too.
    Phrase* holder(Phrase* p)
    {
        Phrase* h = p;
        for (auto it = m_next.constFind(h); it != m_next.constEnd(); it = m_next.constFind(h)) h = *it;
        // Shorten the way for the next parcel.
        while (p != h) {
            auto it = m_next.find(p);
            p = *it;
            *it = h;
        }
        return h;
    }
    std::vector<Parcel> m_parcels;
    QHash<Phrase*, Phrase*> m_next;      // a deleted phrase -> its copy (until the flush)
    QSet<Phrase*> m_targets;             // phrases parcels were handed to (until the flush)
    QHash<Phrase*, QSet<QString>> m_received; // entries a phrase that stays got from deleted ones
};

} // namespace

bool CanBeDuplicate(DataNode* d)
{
    return d && d->DataType() == NodeType::Phrase && !InSpecialFile(d);
}

bool SamePhrase(Phrase* a, Phrase* b)
{
    if (!CanBeDuplicate(a) || !CanBeDuplicate(b)) return false;
    if (a->Metafile() || b->Metafile() || !a->OLEStream().isEmpty() || !b->OLEStream().isEmpty()) return false;
    return a->PlainText() == b->PlainText() && a->StoredRichText() == b->StoredRichText() &&
           a->StoredHTMLText() == b->StoredHTMLText() && a->Hotkey() == b->Hotkey() && a->SameOptions(b);
}

size_t PhraseKey(Phrase* p)
{
    size_t h = qHash(p->PlainText());
    h = qHashMulti(h, p->StoredRichText(), p->StoredHTMLText(), p->Hotkey(), p->LeftAutoCharsMode(),
                   p->RightAutoCharsMode(), p->AutoPaste(), p->CaseSensitive());
    return h;
}

QString MergePipeList(const QString& a, const QString& b, int* added)
{
    if (added) *added = 0;
    QStringList result = a.isEmpty() ? QStringList() : SetPipeList(a);
    QSet<QString> have(result.begin(), result.end());
    int n = 0;
    for (const QString& e : SetPipeList(b)) {
        if (e.isEmpty() || have.contains(e)) continue;
        have.insert(e);
        result << e;
        ++n;
    }
    if (added) *added = n;
    return n ? result.join(QLatin1Char('|')) : a;
}

int CleanAutotextList(TriggerNode* phrase)
{
    if (!phrase || !phrase->Autotext().contains(QLatin1Char('|'))) return 0;
    const QStringList entries = SetPipeList(phrase->Autotext());
    QStringList kept;
    QSet<QString> seen;
    for (const QString& e : entries) {
        if (seen.contains(e)) continue;
        seen.insert(e);
        kept << e;
    }
    const int removed = static_cast<int>(entries.size() - kept.size());
    if (removed == 0) return 0;
    if (!MayChange(phrase)) return -1;
    phrase->SetAutotext(kept.join(QLatin1Char('|')));
    return removed;
}

// ---------------------------------------------------------------------------
// The quick search

namespace {

void CollectFolders(ContainerNode* f, bool subs, QList<ContainerNode*>& out)
{
    if (InSpecialFile(f) || !WalkInto(f)) return;
    out << f;
    if (!subs) return;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData())
        if (ContainerNode* g = AsFolder(c)) CollectFolders(g, subs, out);
}

} // namespace

namespace {

// The quick search, one unit per phrase: a phrase equal to an earlier one of
// its folder goes, its autotexts to that one.
struct SiblingSearch {
    struct Unit {
        ContainerNode* folder;
        Phrase* phrase;
    };
    std::vector<Unit> units;
    ContainerNode* folder = nullptr;
    QHash<size_t, std::vector<Phrase*>> kept; // the folder's first phrases by key
    AutotextCarrier carrier;

    void treat(int i, Report& r)
    {
        const Unit& u = units[size_t(i)];
        if (u.folder != folder) {
            folder = u.folder;
            kept.clear();
        }
        Phrase* p = u.phrase;
        std::vector<Phrase*>& same = kept[PhraseKey(p)];
        Phrase* first = nullptr;
        for (Phrase* k : same)
            if (SamePhrase(k, p)) {
                first = k;
                break;
            }
        if (!first) {
            same.push_back(p);
        } else if (!MayDelete(p) || !carrier.Carry(p, first, i)) {
            ++r.skipped;
        } else {
            p->Delete(false);
            ++r.deleted;
        }
    }
};

} // namespace

std::unique_ptr<BatchJob> MakeFindDuplicatesJob(ContainerNode* folder, bool includeSubfolders)
{
    auto search = std::make_shared<SiblingSearch>();
    QList<ContainerNode*> folders;
    if (folder) CollectFolders(folder, includeSubfolders, folders);
    for (ContainerNode* f : std::as_const(folders))
        for (DataNode* c = f->FirstChild(); c; c = c->NextData())
            if (Phrase* p = AsPhrase(c); p && Seen(p)) search->units.push_back({f, p});
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    auto job = std::make_unique<BatchJob>(
        static_cast<int>(search->units.size()), [search](int i, Report& r) { search->treat(i, r); },
        folder ? folder->ParentMainFile() : nullptr);
    job->SliceEnd = [search, timer, j = job.get()](Report& r) {
        search->carrier.Flush(r);
        if (j->Finished()) LogTime("Duplicates search", *timer);
    };
    return job;
}

// ---------------------------------------------------------------------------
// The optimisation

namespace {

// Every phrase of the scope by its key, in tree order, so that the search
// for an earlier copy looks at the few phrases with the same key.
class CopyIndex {
public:
    CopyIndex(ContainerNode* base, const OptimizeOptions& o) : m_local(o.local), m_exclude(o.exclude)
    {
        if (!base || base->DataType() == NodeType::Extended) return;
        m_base = base;
        m_range.insert(base, {m_counter++, 0});
        Number(base, 0);
        m_range[base].second = m_counter;
    }

    // The copy that stays for `p`, or nullptr: a phrase equal to it that the
    // backward search from the base meets first. In p's own folder only the
    // items before p are searched; every other folder of the scope whole.
    Phrase* EarlierCopy(Phrase* p) const
    {
        if (!m_base) return nullptr;
        const auto group = m_groups.constFind(PhraseKey(p));
        if (group == m_groups.constEnd()) return nullptr;
        const int self = m_pre.value(p, -1);
        const auto parent = m_range.constFind(p->ParentData());
        const bool parentKnown = parent != m_range.constEnd();
        for (auto it = group->rbegin(); it != group->rend(); ++it) {
            const Entry& e = m_entries[*it];
            if (!e.alive || e.pre == self) continue;
            if (parentKnown && e.pre > self && e.pre >= parent->first && e.pre < parent->second) continue;
            if (SamePhrase(e.phrase, p)) return e.phrase;
        }
        return nullptr;
    }
    // Before `p` is deleted. The phrases go from the last, so the dead
    // entries at a group's end are dropped and a search does not walk them.
    void Deleted(Phrase* p)
    {
        const auto it = m_entryOf.constFind(p);
        if (it == m_entryOf.constEnd()) return;
        Entry& e = m_entries[*it];
        e.alive = false;
        m_pre.remove(p);
        m_entryOf.remove(p);
        std::vector<int>& group = m_groups[e.key];
        while (!group.empty() && !m_entries[group.back()].alive) group.pop_back();
    }
    // Where the phrase stands in the scope, in tree order.
    int Order(Phrase* p) const { return m_pre.value(p, -1); }

private:
    struct Entry {
        Phrase* phrase;
        int pre;
        size_t key;
        bool alive;
    };
    void Number(ContainerNode* f, int depth)
    {
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
            if (c == m_exclude) continue;
            const int pre = m_counter++;
            if (Phrase* p = AsPhrase(c); p && Seen(p)) {
                m_pre.insert(p, pre);
                m_entryOf.insert(p, static_cast<int>(m_entries.size()));
                const size_t key = PhraseKey(p);
                m_groups[key].push_back(static_cast<int>(m_entries.size()));
                m_entries.push_back({p, pre, key, true});
            } else if (ContainerNode* g = AsFolder(c); g && !m_local && WalkInto(g)) {
                m_range.insert(g, {pre, 0});
                Number(g, depth + 1);
                m_range[g].second = m_counter;
            }
        }
    }

    bool m_local = false;
    DataNode* m_exclude = nullptr;
    ContainerNode* m_base = nullptr;
    int m_counter = 0;
    std::vector<Entry> m_entries;
    QHash<size_t, std::vector<int>> m_groups;
    QHash<const DataNode*, int> m_pre;
    QHash<const DataNode*, int> m_entryOf;
    QHash<const DataNode*, std::pair<int, int>> m_range; // folder: [first, past its last) pre number
};

struct OptimizeUnit {
    DataNode* node;
    bool finish;      // the folder's own turn, after its items
    bool hadChildren; // the folder held items when the job began
};

// From the last item to the first; a sub-folder's items before its own turn.
void ListUnits(ContainerNode* f, bool recursive, std::vector<OptimizeUnit>& out)
{
    for (DataNode* c = f->LastChild(); c; c = c->PrevData()) {
        if (AsPhrase(c)) {
            if (Seen(c)) out.push_back({c, false, false});
        } else if (ContainerNode* g = AsFolder(c); g && recursive && !InSpecialFile(g) && WalkInto(g)) {
            ListUnits(g, recursive, out);
            out.push_back({g, true, g->Count() > 0});
        }
    }
}

} // namespace

std::unique_ptr<BatchJob> MakeOptimizeJob(ContainerNode* folder, const OptimizeOptions& o)
{
    auto units = std::make_shared<std::vector<OptimizeUnit>>();
    std::shared_ptr<CopyIndex> index;
    PhraseRoot* main = folder ? folder->ParentMainFile() : nullptr;
    if (folder && !InSpecialFile(folder)) {
        ContainerNode* scope = o.scope ? o.scope : static_cast<ContainerNode*>(main);
        if (!scope) scope = folder;
        index = std::make_shared<CopyIndex>(o.local ? folder : scope, o);
        ListUnits(folder, o.recursive, *units);
    }
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const bool merge = o.mergeAutotexts || o.local;
    auto carrier = std::make_shared<AutotextCarrier>();
    auto job = std::make_unique<BatchJob>(
        static_cast<int>(units->size()),
        [units, index, carrier, merge](int i, Report& r) {
            const OptimizeUnit& u = units->at(size_t(i));
            if (u.finish) {
                // Only a folder this run emptied goes; an empty one stays.
                auto* g = static_cast<ContainerNode*>(u.node);
                if (u.hadChildren && g->Count() == 0 && !g->IsFile()) {
                    if (MayDelete(g)) {
                        g->Delete(false);
                        ++r.deletedFolders;
                    } else {
                        ++r.skipped;
                    }
                }
                return;
            }
            auto* p = static_cast<Phrase*>(u.node);
            Phrase* copy = index->EarlierCopy(p);
            if (!copy) return; // a phrase without a copy is left as it is
            if (!MayDelete(p) || (merge && !carrier->Carry(p, copy, index->Order(p)))) {
                ++r.skipped;
            } else {
                index->Deleted(p);
                p->Delete(false);
                ++r.deleted;
            }
        },
        main);
    job->SliceEnd = [carrier, timer, j = job.get()](Report& r) {
        carrier->Flush(r);
        if (j->Finished()) LogTime("Optimizing", *timer);
    };
    return job;
}

Report OptimizeFolder(ContainerNode* folder, const OptimizeOptions& options, IBatchProgress* progress)
{
    return MakeOptimizeJob(folder, options)->Run(progress);
}

} // namespace batchtools
