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

// Carries the autotexts of `from` over to `to`; false when `to` may not take them.
bool CarryAutotexts(Phrase* to, Phrase* from, Report& r)
{
    if (from->Autotext().isEmpty() || from->Autotext() == to->Autotext()) return true;
    if (!MayChange(to)) return false;
    int added = 0;
    to->SetAutotext(MergePipeList(to->Autotext(), from->Autotext(), &added));
    r.mergedAutotexts += added;
    return true;
}

void Clean(Phrase* p, Report& r)
{
    const int n = CleanAutotextList(p);
    if (n > 0) r.mergedAutotexts += n;
}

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

void DedupeSiblings(ContainerNode* f, Report& r)
{
    QHash<size_t, std::vector<Phrase*>> kept;
    std::vector<Phrase*> order;
    DataNode* next = nullptr;
    for (DataNode* c = f->FirstChild(); c; c = next) {
        next = c->NextData();
        Phrase* p = AsPhrase(c);
        if (!p) continue;
        std::vector<Phrase*>& same = kept[PhraseKey(p)];
        Phrase* first = nullptr;
        for (Phrase* k : same)
            if (SamePhrase(k, p)) {
                first = k;
                break;
            }
        if (!first) {
            same.push_back(p);
            order.push_back(p);
            continue;
        }
        if (!MayDelete(p) || !CarryAutotexts(first, p, r)) {
            ++r.skipped;
            continue;
        }
        p->Delete(false);
        ++r.deleted;
    }
    for (Phrase* p : order) Clean(p, r);
}

void CollectFolders(ContainerNode* f, bool subs, QList<ContainerNode*>& out)
{
    if (InSpecialFile(f)) return;
    out << f;
    if (!subs) return;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData())
        if (ContainerNode* g = AsFolder(c)) CollectFolders(g, subs, out);
}

} // namespace

std::unique_ptr<BatchJob> MakeFindDuplicatesJob(ContainerNode* folder, bool includeSubfolders)
{
    auto folders = std::make_shared<QList<ContainerNode*>>();
    if (folder) CollectFolders(folder, includeSubfolders, *folders);
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return std::make_unique<BatchJob>(
        static_cast<int>(folders->size()),
        [folders, timer](int i, Report& r) {
            DedupeSiblings(folders->at(i), r);
            if (i + 1 == folders->size()) LogTime("Duplicates search", *timer);
        },
        folder ? folder->ParentMainFile() : nullptr);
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
    void Deleted(Phrase* p)
    {
        const auto it = m_entryOf.constFind(p);
        if (it != m_entryOf.constEnd()) m_entries[*it].alive = false;
    }

private:
    struct Entry {
        Phrase* phrase;
        int pre;
        bool alive;
    };
    void Number(ContainerNode* f, int depth)
    {
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
            if (c == m_exclude) continue;
            const int pre = m_counter++;
            if (Phrase* p = AsPhrase(c)) {
                m_pre.insert(p, pre);
                m_entryOf.insert(p, static_cast<int>(m_entries.size()));
                m_groups[PhraseKey(p)].push_back(static_cast<int>(m_entries.size()));
                m_entries.push_back({p, pre, true});
            } else if (ContainerNode* g = AsFolder(c); g && !m_local) {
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
            out.push_back({c, false, false});
        } else if (ContainerNode* g = AsFolder(c); g && recursive && !InSpecialFile(g)) {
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
    return std::make_unique<BatchJob>(
        static_cast<int>(units->size()),
        [units, index, timer, merge, o](int i, Report& r) {
            const OptimizeUnit& u = units->at(i);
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
            } else {
                auto* p = static_cast<Phrase*>(u.node);
                Phrase* copy = index->EarlierCopy(p);
                if (!copy) {
                    if (o.mergeAutotexts) Clean(p, r);
                } else if (!MayDelete(p) || (merge && !CarryAutotexts(copy, p, r))) {
                    ++r.skipped;
                } else {
                    if (merge) Clean(copy, r);
                    index->Deleted(p);
                    p->Delete(false);
                    ++r.deleted;
                }
            }
            if (i + 1 == static_cast<int>(units->size())) LogTime("Optimizing", *timer);
        },
        main);
}

Report OptimizeFolder(ContainerNode* folder, const OptimizeOptions& options, IBatchProgress* progress)
{
    return MakeOptimizeJob(folder, options)->Run(progress);
}

} // namespace batchtools
