/*
 * Runs batch edits over chosen nodes of the phrase store: changing descriptions, plain texts or
 * autotexts, removing formatting, generating one field from another, setting folder text additions
 * and deleting phrases by length. Each Make*Job first collects its nodes into a list shared by its
 * callback, then returns a BatchJob that treats one list index per unit and counts the outcome in
 * a Report. RunSlice treats a bounded number of units inside one BeginUpdate/EndUpdate bracket,
 * reporting progress and stopping on cancel or when its time budget is spent. A SequenceJob chains
 * job makers, making each job only when its turn comes. Rights and busy files are checked for each
 * item at its own turn, so an item that became locked since the list was made is skipped and
 * counted.
 */
#include "store/tools/BatchTools.h"

#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <memory>

namespace batchtools {

namespace {

// The node itself when it is a file, otherwise the file it lies in; this may be null, which
// FileIdle treats as idle.
FileNode* FileOf(DataNode* d)
{
    return d->IsFile() ? static_cast<FileNode*>(d) : d->ParentFile();
}

// An item whose file is loading, saving or clearing must not be changed; an item without a file
// counts as idle.
bool FileIdle(DataNode* d)
{
    FileNode* f = FileOf(d);
    return !f || !(f->Loading() || f->IsSaving() || f->IsClearing());
}

// Word characters for the whole-word test of ReplaceText: letters, digits and the underscore.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

// A view mode of 0 or less counts as plain whatever is stored; null and non-phrase items are never
// plain.
bool IsPlainPhrase(DataNode* item)
{
    if (!item || item->DataType() != NodeType::Phrase) return false;
    auto* p = static_cast<Phrase*>(item);
    if (p->ViewMode() <= 0) return true;
    // A file may leave the view mode out, which reads as rich text.
    return p->StoredRichText().isEmpty() && p->StoredHTMLText().isEmpty() && !p->Metafile() &&
           p->OLEStream().isEmpty();
}

// The main file root is never changed. The item must be idle and pass its own change check, and
// its parent must pass one too, unless the parent is the root or there is none.
bool MayChange(DataNode* item)
{
    if (!item || item->DataType() == NodeType::MainFile) return false;
    if (!FileIdle(item) || !item->CheckCanChange(false, false)) return false;
    DataNode* parent = item->ParentData();
    return !parent || parent->DataType() == NodeType::MainFile || parent->CheckCanChange(false, false);
}

// Files are never deleted here; a folder must also not be marked undeletable and must pass its
// move check.
bool MayDelete(DataNode* item)
{
    if (!MayChange(item) || item->IsFile()) return false;
    if (item->IsContainer()) {
        auto* f = static_cast<ContainerNode*>(item);
        if (f->ForceNoDelete() || !f->CheckCanMove()) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

BatchJob::BatchJob(int units, Treat treat, PhraseRoot* main) : m_treat(std::move(treat)), m_main(main)
{
    // Only the total is fixed here; m_next and done start from zero and grow as units are treated.
    m_report.total = units;
}

namespace {

// One bulk change per slice: the lookup lists are sorted again at its end,
// so the program sees a consistent store between slices.
struct BulkChange {
    // Opens the store's bulk update for the slice; the destructor closes it even when a treat call
    // throws.
    explicit BulkChange(PhraseRoot* m) : main(m)
    {
        if (main) main->BeginUpdate();
    }
    ~BulkChange()
    {
        if (main) main->EndUpdate();
    }
    BulkChange(const BulkChange&) = delete;
    BulkChange& operator=(const BulkChange&) = delete;
    PhraseRoot* main;
};

} // namespace

// Progress Start is sent once, on the first slice. Each unit is treated, then done is set and Step
// reported, so progress always shows the units already finished. Returns true while units remain.
bool BatchJob::RunSlice(int count, IBatchProgress* progress, int budgetMs)
{
    if (Finished()) return false;
    if (!m_started) {
        m_started = true;
        if (progress) progress->Start(m_report.total);
    }
    QElapsedTimer clock;
    clock.start();
    BulkChange bulk(m_main);
    for (int n = 0; n < count && m_next < m_report.total; ++n) {
        m_treat(m_next++, m_report);
        m_report.done = m_next;
        if (progress && !progress->Step(m_report.done, m_report.total)) {
            // Only a stop with units left counts as cancelled: with total 5, a Step refusing at
            // done 5 leaves a complete job.
            if (m_next < m_report.total) m_report.cancelled = true;
            break;
        }
        // The budget is checked after a unit, so every slice treats at least one unit; a budget of
        // 0 or less means no time limit.
        if (budgetMs > 0 && clock.elapsed() >= budgetMs) break;
    }
    // SliceEnd runs while the bulk change is still open, before its EndUpdate, and also after a
    // cancelled slice.
    if (SliceEnd) SliceEnd(m_report);
    return !Finished();
}

const Report& BatchJob::Run(IBatchProgress* progress)
{
    // One slice per loop with an effectively unlimited count and no time budget; it ends when the
    // job finishes or is cancelled.
    while (RunSlice(1 << 30, progress)) {
    }
    return m_report;
}

namespace {

// Adds a finished job's counts to the sequence report; total, done and cancelled are left out
// because the sequence keeps those itself.
void AddUp(Report& to, const Report& one)
{
    to.changed += one.changed;
    to.deleted += one.deleted;
    to.deletedFolders += one.deletedFolders;
    to.skipped += one.skipped;
    to.formatted += one.formatted;
    to.replacements += one.replacements;
    to.mergedAutotexts += one.mergedAutotexts;
    to.withoutAutotext += one.withoutAutotext;
}

// The units of the jobs made so far are the sequence's: `total` grows as
// each job is made, `done` counts every unit treated.
class SequenceJob : public BatchJob {
public:
    // The base total starts at 0 and the treat callback is empty; this RunSlice replaces the base
    // one, so that callback is never called.
    SequenceJob(std::vector<JobMaker> makers, PhraseRoot* main)
        : BatchJob(0, {}, main), m_makers(std::move(makers))
    {
    }

    // The current job is made only when needed and its total added then. Each round runs it with
    // the units and time still left, and progress goes through Relay, so the caller sees each
    // inner job's own Start and Step numbers.
    bool RunSlice(int count, IBatchProgress* progress, int budgetMs) override
    {
        if (m_report.cancelled || m_job >= m_makers.size()) return false;
        QElapsedTimer clock;
        clock.start();
        BulkChange bulk(m_main);
        Relay relay{progress};
        while (count > 0 && m_job < m_makers.size()) {
            if (!m_current) {
                m_current = m_makers[m_job]();
                // A maker that returns null is passed over and adds no units.
                if (!m_current) {
                    ++m_job;
                    continue;
                }
                m_report.total += m_current->Result().total;
            }
            const int before = m_current->Result().done;
            // The time left for the inner job is at least 1 ms: passing 0 when the budget is spent
            // would make the inner slice unlimited.
            const int left = budgetMs > 0 ? std::max(1, budgetMs - int(clock.elapsed())) : 0;
            m_current->RunSlice(count, &relay, left);
            const int treated = m_current->Result().done - before;
            // Count falls by at least one per round, so the loop ends even when an inner job
            // treats nothing, such as one with zero units.
            count -= std::max(1, treated);
            m_report.done += treated;
            bool cut = false;
            if (m_current->Finished()) {
                // The inner job marks itself cancelled only when it stopped with units left.
                cut = m_current->Result().cancelled;
                AddUp(m_report, m_current->Result());
                m_current.reset();
                ++m_job;
            }
            if (relay.stop) {
                // A stop at the last unit of the last job is no cancellation; a stop with units
                // left in this job or with later makers is.
                if (cut || m_job < m_makers.size()) m_report.cancelled = true;
                break;
            }
            if (budgetMs > 0 && clock.elapsed() >= budgetMs) break;
        }
        return !Finished();
    }
    // Finished once cancelled or once every maker has been used.
    bool Finished() const override { return m_report.cancelled || m_job >= m_makers.size(); }

private:
    // Forwards progress to the caller and remembers a refusal in stop, so the sequence sees it
    // even when the inner job ended on that same step.
    struct Relay : IBatchProgress {
        explicit Relay(IBatchProgress* p) : to(p) {}
        void Start(int total) override
        {
            if (to) to->Start(total);
        }
        bool Step(int done, int total) override
        {
            if (to && !to->Step(done, total)) stop = true;
            return !stop;
        }
        IBatchProgress* to;
        bool stop = false;
    };

    std::vector<JobMaker> m_makers;
    size_t m_job = 0;
    std::unique_ptr<BatchJob> m_current;
};

} // namespace

std::unique_ptr<BatchJob> MakeSequenceJob(std::vector<JobMaker> makers, PhraseRoot* main)
{
    return std::make_unique<SequenceJob>(std::move(makers), main);
}

// ---------------------------------------------------------------------------

namespace {

// Walks the children of a folder when recursing, when that folder was chosen itself, or for the
// main file root. Without recursion a chosen folder therefore gives its direct children but not
// deeper levels. A folder comes after its contents, and only when folders are asked for and it is
// readable; the root is never listed. Seen keeps each node in the list once.
void Collect(DataNode* d, const QSet<DataNode*>& selected, bool recurse, bool withFolders,
             QSet<DataNode*>& seen, QList<DataNode*>& out)
{
    if (!d || d->DataType() == NodeType::Separator) return;
    // What the user may not read is not listed: an item its lists hide, and
    // a folder they hide with everything in it. A phrase file they hide is
    // still walked for the items whose own lists let the user read them.
    const bool readable = d->CheckCanRead();
    if (!readable && !d->IsFile()) return;
    if (d->IsContainer()) {
        if (recurse || selected.contains(d) || d->DataType() == NodeType::MainFile)
            for (DataNode* c = static_cast<ContainerNode*>(d)->FirstChild(); c; c = c->NextData())
                Collect(c, selected, recurse, withFolders, seen, out);
        if (!withFolders || d->DataType() == NodeType::MainFile || !readable) return;
    }
    if (!seen.contains(d)) {
        seen.insert(d);
        out.append(d);
    }
}

} // namespace

QList<DataNode*> CollectItems(const QList<DataNode*>& selection, bool recurse, bool withFolders)
{
    // Tells Collect which folders were chosen themselves, so their children are walked even
    // without recursion.
    QSet<DataNode*> selected(selection.begin(), selection.end());
    QSet<DataNode*> seen;
    QList<DataNode*> out;
    for (DataNode* d : selection) {
        // A node below another selected folder that is walked anyway comes in its turn.
        Collect(d, selected, recurse, withFolders, seen, out);
    }
    return out;
}

// ---------------------------------------------------------------------------

QString ReplaceText(const QString& value, const QString& find, const QString& by, bool caseSensitive,
                    bool wholeWord, int* count)
{
    if (count) *count = 0;
    // An empty search text or value is returned as it is, with a count of 0.
    if (find.isEmpty() || value.isEmpty()) return value;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QString out;
    qsizetype from = 0, at = 0;
    int n = 0;
    while ((at = value.indexOf(find, at, cs)) >= 0) {
        const qsizetype end = at + find.size();
        // A match inside a word is passed over by one character, so a later overlapping match can
        // still be found. Example: "cat catalog", find "cat", whole word, by "dog": the match at 0
        // is taken, the one at 4 fails on 'a', giving "dog catalog" and count 1.
        if (wholeWord && ((at > 0 && IsWordChar(value.at(at - 1))) ||
                          (end < value.size() && IsWordChar(value.at(end))))) {
            ++at;
            continue;
        }
        if (n == 0) out.reserve(value.size());
        out.append(QStringView(value).mid(from, at - from));
        out.append(by);
        // Matches do not overlap: the search goes on after the replaced text.
        from = at = end;
        ++n;
    }
    if (count) *count = n;
    // With no match the value itself is returned, not a rebuilt copy.
    if (n == 0) return value;
    out.append(QStringView(value).mid(from));
    return out;
}

// Only Replace sets the count of replacements. DeleteFirst past the end gives an empty text, while
// DeleteLast with a count above the length leaves the value as it was: "abc" with count 5 gives ""
// and "abc".
QString ApplyTextOp(const TextParams& p, const QString& value, int* replacements)
{
    if (replacements) *replacements = 0;
    switch (p.op) {
    case TextOp::Upper: return ChangeTextCase(value, true, false);
    case TextOp::Lower: return ChangeTextCase(value, false, false);
    case TextOp::FirstUpper: return ChangeTextCase(value, true, true);
    case TextOp::FirstLower: return ChangeTextCase(value, false, true);
    case TextOp::TrimLeft: return TrimByMode(value, 1);
    case TextOp::TrimRight: return TrimByMode(value, 2);
    case TextOp::InsertBefore: return p.text + value;
    case TextOp::InsertAfter: return value + p.text;
    case TextOp::DeleteFirst: return p.count > 0 ? value.mid(p.count) : value;
    case TextOp::DeleteLast:
        return p.count > 0 && p.count <= value.size() ? value.left(value.size() - p.count) : value;
    case TextOp::Clear: return QString();
    case TextOp::Replace: return ReplaceText(value, p.find, p.text, p.caseSensitive, p.wholeWord, replacements);
    }
    return value;
}

namespace {

// For these ops folders are not listed by the text job, and TreatText returns early on any folder.
bool LeavesFoldersAlone(TextOp op)
{
    return op == TextOp::Clear || op == TextOp::DeleteFirst || op == TextOp::DeleteLast;
}

// The new autotext of an item: each entry changed, empty entries dropped.
QString NewAutotext(const TextParams& p, const QString& autotext, int* replacements)
{
    // Clear empties the whole autotext; an empty autotext stays empty whatever the op.
    if (autotext.isEmpty() || p.op == TextOp::Clear) return QString();
    QStringList entries = SetPipeList(autotext);
    QStringList out;
    int total = 0;
    for (const QString& e : entries) {
        int n = 0;
        const QString v = ApplyTextOp(p, e, &n);
        total += n;
        // Entries an op empties are dropped: "ab|c" with DeleteFirst 1 gives "b", because "c"
        // becomes empty.
        if (!v.isEmpty()) out << v;
    }
    if (replacements) *replacements = total;
    return out.join(QLatin1Char('|'));
}

// A formatted phrase left alone counts both as skipped and as formatted.
void SkipFormatted(Report& r)
{
    ++r.skipped;
    ++r.formatted;
}

// The new value is worked out first: an item the op would not change counts as nothing. Only then
// are formatting and rights checked, so skipped counts only items that would have changed.
void TreatText(DataNode* d, const TextParams& p, Report& r)
{
    if (d->IsContainer() && LeavesFoldersAlone(p.op)) return;
    int replaced = 0;
    switch (p.field) {
    case Field::Description: {
        const QString v = ApplyTextOp(p, d->Description(), &replaced);
        if (v == d->Description()) return;
        if (!MayChange(d)) {
            ++r.skipped;
            return;
        }
        d->SetDescription(v);
        break;
    }
    case Field::Text: {
        if (d->DataType() != NodeType::Phrase) return;
        auto* ph = static_cast<Phrase*>(d);
        const QString old = ph->PlainText();
        const QString v = ApplyTextOp(p, old, &replaced);
        if (v == old) return;
        if (!IsPlainPhrase(d)) {
            SkipFormatted(r);
            return;
        }
        if (!MayChange(d)) {
            ++r.skipped;
            return;
        }
        // Passing plain text alone clears any rich text, HTML, metafile and OLE data the phrase
        // held.
        ph->SetData(v, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        break;
    }
    case Field::Autotext: {
        if (!d->IsTriggerNode()) return;
        auto* q = static_cast<TriggerNode*>(d);
        // Inserting changes the autotexts there are: an item without one is
        // left (giving them all one shared autotext would make it type any of them).
        if (q->Autotext().isEmpty() && (p.op == TextOp::InsertBefore || p.op == TextOp::InsertAfter)) {
            ++r.withoutAutotext;
            return;
        }
        const QString v = NewAutotext(p, q->Autotext(), &replaced);
        if (v == q->Autotext()) return;
        if (!MayChange(d)) {
            ++r.skipped;
            return;
        }
        q->SetAutotext(v);
        break;
    }
    }
    // Replacements are added only for items that were really changed.
    ++r.changed;
    r.replacements += replaced;
}

// The root is taken from the first chosen node; an empty selection gives null, and the bulk change
// then does nothing.
PhraseRoot* MainOf(const QList<DataNode*>& items)
{
    return items.isEmpty() ? nullptr : items.first()->ParentMainFile();
}

} // namespace

std::unique_ptr<BatchJob> MakeTextJob(const QList<DataNode*>& selection, bool recurse,
                                      const TextParams& params)
{
    // With the plain text the folders are walked but never treated themselves.
    const bool withFolders = params.field != Field::Text && !LeavesFoldersAlone(params.op);
    // The list is made once and shared by every copy of the callback; unit i treats entry i.
    auto items = std::make_shared<QList<DataNode*>>(CollectItems(selection, recurse, withFolders));
    return std::make_unique<BatchJob>(
        static_cast<int>(items->size()),
        [items, params](int i, Report& r) { TreatText(items->at(i), params, r); }, MainOf(selection));
}

// Lists phrases only, and with folders left out of the walk.
std::unique_ptr<BatchJob> MakeRemoveFormattingJob(const QList<DataNode*>& selection, bool recurse)
{
    auto items = std::make_shared<QList<DataNode*>>();
    for (DataNode* d : CollectItems(selection, recurse, false))
        if (d->DataType() == NodeType::Phrase) items->append(d);
    return std::make_unique<BatchJob>(
        static_cast<int>(items->size()),
        [items](int i, Report& r) {
            auto* ph = static_cast<Phrase*>(items->at(i));
            const bool formatted = !ph->StoredRichText().isEmpty() || !ph->StoredHTMLText().isEmpty() ||
                                   ph->Metafile() || !ph->OLEStream().isEmpty();
            // A phrase already plain and shown as plain needs nothing.
            if (!formatted && ph->ViewMode() <= 0) return;
            if (!MayChange(ph)) {
                // Only a phrase that would lose formatting is said to be left.
                if (formatted) ++r.skipped;
                return;
            }
            // A phrase that already held plain text alone is only shown as
            // plain from now on: nothing of it changed, so it is not counted.
            if (formatted)
                ph->SetData(ph->PlainText(), QString(), QString(), nullptr, nullptr, QString(), QString(),
                            QString());
            ph->SetViewMode(0);
            if (formatted) ++r.changed;
        },
        MainOf(selection));
}

// ---------------------------------------------------------------------------

bool GenerateParamsValid(const GenerateParams& p)
{
    // Source and target must differ, and at least one of first and last must be above zero.
    return p.source != p.target && (p.first > 0 || p.last > 0);
}

QString GenerateFieldValue(const GenerateParams& p, const QString& source, const QString& current)
{
    // An empty source or invalid parameters leave the current value as it is; negative first and
    // last are passed as 0.
    if (source.isEmpty() || !GenerateParamsValid(p)) return current;
    QString out;
    GenerateAutotext(source, current, qMax(0, p.first), qMax(0, p.last), p.eachWord ? 0 : 1, p.append,
                     p.target == Field::Autotext, out);
    return out;
}

namespace {

// A field the node does not have reads as empty.
QString FieldValue(DataNode* d, Field f)
{
    switch (f) {
    case Field::Description: return d->Description();
    case Field::Text: return d->DataType() == NodeType::Phrase ? static_cast<Phrase*>(d)->PlainText() : QString();
    case Field::Autotext: return d->IsTriggerNode() ? static_cast<TriggerNode*>(d)->Autotext() : QString();
    }
    return QString();
}

// The same order as TreatText: unchanged values count nothing, then formatting, then rights.
void TreatGenerate(DataNode* d, const GenerateParams& p, Report& r)
{
    if (p.target == Field::Text && d->DataType() != NodeType::Phrase) return;
    if (p.target == Field::Autotext && !d->IsTriggerNode()) return;
    const QString old = FieldValue(d, p.target);
    const QString v = GenerateFieldValue(p, FieldValue(d, p.source), old);
    if (v == old) return;
    if (p.target == Field::Text && !IsPlainPhrase(d)) {
        SkipFormatted(r);
        return;
    }
    if (!MayChange(d)) {
        ++r.skipped;
        return;
    }
    switch (p.target) {
    case Field::Description: d->SetDescription(v); break;
    case Field::Text:
        static_cast<Phrase*>(d)->SetData(v, QString(), QString(), nullptr, nullptr, QString(), QString(),
                                             QString());
        break;
    case Field::Autotext: static_cast<TriggerNode*>(d)->SetAutotext(v); break;
    }
    ++r.changed;
}

} // namespace

std::unique_ptr<BatchJob> MakeGenerateJob(const QList<DataNode*>& selection, bool recurse,
                                          const GenerateParams& params)
{
    auto items = std::make_shared<QList<DataNode*>>(
        CollectItems(selection, recurse, params.target != Field::Text));
    return std::make_unique<BatchJob>(
        static_cast<int>(items->size()),
        [items, params](int i, Report& r) { TreatGenerate(items->at(i), params, r); }, MainOf(selection));
}

// Only folders chosen directly are treated, without recursion, and never the main file root; both
// texts are set together.
std::unique_ptr<BatchJob> MakeTextAdditionsJob(const QList<DataNode*>& selection, const QString& left,
                                               const QString& right)
{
    auto folders = std::make_shared<QList<ContainerNode*>>();
    for (DataNode* d : selection)
        if (d && d->IsContainer() && d->DataType() != NodeType::MainFile)
            folders->append(static_cast<ContainerNode*>(d));
    return std::make_unique<BatchJob>(
        static_cast<int>(folders->size()),
        [folders, left, right](int i, Report& r) {
            ContainerNode* f = folders->at(i);
            // Equal texts already count as nothing, not even skipped.
            if (f->LeftTextAdd() == left && f->RightTextAdd() == right) return;
            if (!MayChange(f)) {
                ++r.skipped;
                return;
            }
            f->SetLeftTextAdd(left);
            f->SetRightTextAdd(right);
            ++r.changed;
        },
        MainOf(selection));
}

// ---------------------------------------------------------------------------

namespace {

// Between is true inside the inclusive range: with min 2 and max 5, lengths 2 to 5 fail;
// ShorterThan and LongerThan are strict.
bool LengthFails(const LengthParams& p, qsizetype len)
{
    switch (p.test) {
    case LengthTest::ShorterThan: return len < p.min;
    case LengthTest::LongerThan: return len > p.max;
    case LengthTest::Between: return len >= p.min && len <= p.max;
    }
    return false;
}

} // namespace

// The text is tested only on plain phrases. An empty autotext fails ShorterThan, and Between when
// min is 0 or less, but never LongerThan. Otherwise one failing entry fails the phrase:
// "ab|abcdef" with LongerThan 4 fails.
bool PhraseFailsLength(DataNode* item, const LengthParams& p)
{
    if (!item || item->DataType() != NodeType::Phrase) return false;
    auto* ph = static_cast<Phrase*>(item);
    auto fails = [&p](qsizetype len) { return LengthFails(p, len); };
    switch (p.field) {
    case Field::Description: return fails(ph->Description().size());
    case Field::Text: return IsPlainPhrase(ph) && fails(ph->PlainText().size());
    case Field::Autotext: {
        if (ph->Autotext().isEmpty())
            return p.test == LengthTest::ShorterThan || (p.test == LengthTest::Between && p.min <= 0);
        for (const QString& e : SetPipeList(ph->Autotext()))
            if (fails(e.size())) return true;
        return false;
    }
    }
    return false;
}

std::unique_ptr<BatchJob> MakeDeleteByLengthJob(const QList<DataNode*>& selection, bool recurse,
                                                const LengthParams& params)
{
    // Only phrases are listed and only the listed phrase goes at its turn, so
    // the list stays valid while the job deletes.
    auto items = std::make_shared<QList<DataNode*>>();
    // Phrases only, walked without folders.
    for (DataNode* d : CollectItems(selection, recurse, false))
        if (d->DataType() == NodeType::Phrase) items->append(d);
    return std::make_unique<BatchJob>(
        static_cast<int>(items->size()),
        [items, params](int i, Report& r) {
            DataNode* d = items->at(i);
            if (!PhraseFailsLength(d, params)) {
                // A formatted phrase the test would name stays, and is said.
                if (params.field == Field::Text && !IsPlainPhrase(d) &&
                    LengthFails(params, static_cast<Phrase*>(d)->PlainText().size()))
                    SkipFormatted(r);
                return;
            }
            // Rights are checked only for phrases that fail the test.
            if (!MayDelete(d)) {
                ++r.skipped;
                return;
            }
            d->Delete(false);
            ++r.deleted;
        },
        MainOf(selection));
}

} // namespace batchtools
