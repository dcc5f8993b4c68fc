/*
 * Implements sorted keyed lists whose entries are heap records held as untyped pointers in
 * DataList's vector; each subclass allocates its record kind when inserting and frees it on
 * delete, clear and destruction. Lookups are binary searches that rely on the vector already being
 * in the order Sort produces, so after Add a Sort must run before searching. Entries with equal
 * keys sit in a contiguous run, which the delete and find methods scan outward from whichever
 * index the search hit. String records also carry a folded key computed once at creation, and in
 * RegExIndex a compiled expression that the string list's FreeRecord deletes.
 */
#include "foundation/DataLists.h"

#include "foundation/PcreRegex.h"
#include "foundation/Errors.h"
#include "foundation/StringParsing.h"

#include <algorithm>

namespace {

// Entry record of the string lists: the public part plus the folded key
// (for case-insensitive order) and, in a RegExIndex, the compiled expression.
struct StringRecord : StringData {
    // Case-insensitive key: FoldTextInvariant of Value, computed once in NewRecord so sorting and
    // searching compare it ordinally instead of folding on each comparison.
    QString Folded;
    // Stays null for plain string lists; deleting a null pointer in FreeRecord is a no-op, so one
    // FreeRecord serves both record kinds.
    PcreRegex* RE = nullptr;
};

// Casts a vector entry to the full record; valid because every string list entry is made by
// NewRecord as a StringRecord.
inline const StringRecord* rec(const void* p) { return static_cast<const StringRecord*>(p); }

// Order of the number lists' records (IntegerData, FloatData).
template <class Rec>
int cmpNumber(const void* a, const void* b)
{
    // Returns -1, 0 or 1 instead of subtracting: an int32 difference can overflow, and a long
    // double difference converted to int would truncate, for example 0.5 to 0.
    const auto x = static_cast<const Rec*>(a)->Value;
    const auto y = static_cast<const Rec*>(b)->Value;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int cmpStrNoCase(const void* a, const void* b)
{
    // The folded texts are compared ordinally, so the case-insensitive order is the order of the
    // folded keys.
    return rec(a)->Folded.compare(rec(b)->Folded, Qt::CaseSensitive);
}

int cmpStrCase(const void* a, const void* b)
{
    return rec(a)->Value.compare(rec(b)->Value, Qt::CaseSensitive);
}

// QString::compare may return any magnitude; callers test only the sign, and this keeps
// CompareKeys within -1, 0 and 1.
inline int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

// ---------------------------------------------------------------- DataList

DataList::~DataList() = default;

void DataList::CheckIndex(int Index) const
{
    // Shared bounds check; callers run it before touching a record so an out-of-range index throws
    // before anything is freed.
    if (Index < 0 || Index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

void* DataList::GetItem(int Index) const
{
    CheckIndex(Index);
    return fList[size_t(Index)];
}

void DataList::DeleteItem(int Index)
{
    CheckIndex(Index);
    fList.erase(fList.begin() + Index);
}

void DataList::Sort()
{
    // Without a comparison function the list is left in its current order.
    if (!CompareDataProc)
        return;
    const CompareFunction cmp = CompareDataProc;
    // std::sort needs a strict less-than, so the three-way result is turned into "less than zero".
    // Equal keys may come out in any order.
    std::sort(fList.begin(), fList.end(), [cmp](const void* a, const void* b) { return cmp(a, b) < 0; });
}

void DataList::Clear()
{
    fList.clear();
}

// ---------------------------------------------------------- DataStringList

DataStringList::DataStringList()
{
    // Case-insensitive by default, matching fCaseSensitive's initial false.
    CompareDataProc = cmpStrNoCase;
}

DataStringList::~DataStringList()
{
    // Clear is virtual: call the records' owner explicitly.
    for (void* p : fList)
        DataStringList::FreeRecord(static_cast<StringData*>(p));
    fList.clear();
}

void DataStringList::SetCaseSensitive(bool Value)
{
    fCaseSensitive = Value;
    // Only the comparison changes; existing entries keep their old order until Sort runs.
    CompareDataProc = Value ? cmpStrCase : cmpStrNoCase;
}

StringData* DataStringList::NewRecord(const QString& Value, void* Data) const
{
    auto* r = new StringRecord;
    r->Data = Data;
    r->Value = Value;
    r->Folded = FoldTextInvariant(Value);
    return r;
}

void DataStringList::FreeRecord(StringData* Rec) const
{
    auto* r = static_cast<StringRecord*>(Rec);
    delete r->RE;
    delete r;
}

void DataStringList::DeleteItem(int Index)
{
    CheckIndex(Index);
    // The pointer is taken before the base erases it from the vector, and freed only after the
    // erase, so no freed record stays in the list.
    StringData* r = static_cast<StringData*>(fList[size_t(Index)]);
    DataList::DeleteItem(Index);
    FreeRecord(r);
}

void DataStringList::Clear()
{
    for (void* p : fList)
        FreeRecord(static_cast<StringData*>(p));
    DataList::Clear();
}

void DataStringList::Sort()
{
    if (fCaseSensitive)
        std::sort(fList.begin(), fList.end(), [](const void* a, const void* b) {
            // Same order as cmpStrCase and cmpStrNoCase, done inline rather than through the
            // function pointer.
            return rec(a)->Value.compare(rec(b)->Value, Qt::CaseSensitive) < 0;
        });
    else
        std::sort(fList.begin(), fList.end(), [](const void* a, const void* b) {
            return rec(a)->Folded.compare(rec(b)->Folded, Qt::CaseSensitive) < 0;
        });
}

void DataStringList::InsertItem(int Index, const QString& Value, void* Data)
{
    // Index may equal Count, which appends. The check runs before NewRecord, so a bad index
    // allocates nothing.
    if (Index < 0 || Index > Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    StringData* r = NewRecord(Value, Data);
    fList.insert(fList.begin() + Index, r);
}

int DataStringList::CompareKeys(const StringData* Rec, const QString& Value, const QString& Folded) const
{
    const StringRecord* r = static_cast<const StringRecord*>(Rec);
    if (fCaseSensitive)
        return sign(r->Value.compare(Value, Qt::CaseSensitive));
    // Callers in this file pass a null string, so in case-insensitive mode the comparison always
    // takes the CompareTextInvariant branch below.
    if (!Folded.isNull())
        return sign(r->Folded.compare(Folded, Qt::CaseSensitive));
    // Lower-casing is idempotent: comparing the folded key with the raw value
    // ignoring case gives the order of the folded texts, without a copy.
    return CompareTextInvariant(r->Folded, Value);
}

bool DataStringList::KeysEqual(const StringData* A, const StringData* B) const
{
    if (fCaseSensitive)
        return A->Value == B->Value;
    // Equal folded keys count as equal in case-insensitive mode, so "Abc" and "abc" share a run.
    return static_cast<const StringRecord*>(A)->Folded == static_cast<const StringRecord*>(B)->Folded;
}

int DataStringList::ExactSearch(const QString& Value) const
{
    // Default-constructed and therefore null, which makes CompareKeys compare against the raw
    // Value.
    const QString folded; // compared on the fly: lookups allocate nothing
    int low = 0, high = Count() - 1;
    while (low <= high && low >= 0) {
        const int mid = (low + high) / 2;
        if (mid >= Count())
            return -1;
        // A positive result means the record's key sorts after Value, so the search continues in
        // the lower half.
        const int c = CompareKeys(static_cast<const StringData*>(fList[size_t(mid)]), Value, folded);
        if (c > 0)
            high = mid - 1;
        else if (c < 0)
            low = mid + 1;
        else
            return mid;
    }
    return -1;
}

// Gives the index of an equal key (E true) or where Value belongs. Example: keys b, d and Value c:
// mid 0 gives b before c, so low becomes 1; mid 1 gives d after c, so high becomes 0; the result
// is 1 with E false.
int DataStringList::InsertionSearch(const QString& Value, bool& E) const
{
    E = false;
    const QString folded;
    int low = 0, high = Count() - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = CompareKeys(static_cast<const StringData*>(fList[size_t(mid)]), Value, folded);
        if (c > 0)
            high = mid - 1;
        else if (c < 0)
            low = mid + 1;
        else {
            E = true;
            return mid;
        }
    }
    return (low >= 0 && low <= Count()) ? low : 0;
}

void DataStringList::Add(const QString& Value, void* Data)
{
    InsertItem(Count(), Value, Data);
}

int DataStringList::Insert(const QString& Value, void* Data)
{
    bool e = false;
    // With duplicate keys the new entry goes at the index of whichever equal entry the search hit,
    // ahead of that entry.
    const int pos = InsertionSearch(Value, e);
    if (pos >= 0 && pos <= Count())
        InsertItem(pos, Value, Data);
    return pos;
}

void DataStringList::InsertAtIndex(int Index, const QString& Value, void* Data)
{
    InsertItem(Index, Value, Data);
}

void DataStringList::Delete(const QString& Value, void* Data)
{
    const int hit = ExactSearch(Value);
    if (hit < 0)
        return;
    const auto* h = static_cast<const StringData*>(fList[size_t(hit)]);
    // The hit is only some member of the run, so the entries below and then above are checked
    // while their keys stay equal. Only the first entry with matching Data is removed.
    if (h->Data == Data) {
        DeleteItem(hit);
        return;
    }
    for (int i = hit - 1; i >= 0 && KeysEqual(Item(i), h); --i)
        if (Item(i)->Data == Data) {
            DeleteItem(i);
            return;
        }
    for (int i = hit + 1; i < Count() && KeysEqual(Item(i), h); ++i)
        if (Item(i)->Data == Data) {
            DeleteItem(i);
            return;
        }
}

void DataStringList::Delete(int Index)
{
    DeleteItem(Index);
}

void* DataStringList::DeleteOne(const QString& Value)
{
    const int hit = ExactSearch(Value);
    if (hit < 0)
        return nullptr;
    void* d = Item(hit)->Data;
    DeleteItem(hit);
    return d;
}

void DataStringList::DeleteSlow(void* Data, bool FindAll)
{
    // Walking from the end means a deletion shifts only entries already visited.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Item(i)->Data == Data) {
            DeleteItem(i);
            if (!FindAll)
                return;
        }
    }
}

int DataStringList::InsertIfNotExists(const QString& Value, void* Data, bool& E)
{
    E = false;
    const int pos = InsertionSearch(Value, E);
    // When E is set, pos is the index of the existing equal entry and nothing is inserted.
    if (!E && pos >= 0 && pos <= Count())
        InsertItem(pos, Value, Data);
    return pos;
}

int DataStringList::IndexOfValue(const QString& Value, bool& E) const
{
    return InsertionSearch(Value, E);
}

int DataStringList::IndexOfValue(const QString& Value) const
{
    return ExactSearch(Value);
}

void* DataStringList::FindOne(const QString& Value) const
{
    const int hit = ExactSearch(Value);
    return hit < 0 ? nullptr : Item(hit)->Data;
}

void* DataStringList::Find(const QString& Value) const
{
    return FindOne(Value);
}

void DataStringList::Find(const QString& Value, QList<void*>& DestList) const
{
    const int hit = ExactSearch(Value);
    if (hit < 0)
        return;
    const StringData* h = Item(hit);
    // The whole run of equal keys: a Data already present is skipped, never
    // the end of the walk.
    int first = hit, last = hit;
    // Finds the bounds of the equal-key run before collecting, so the order is: the hit, then
    // downward, then upward.
    while (first > 0 && KeysEqual(Item(first - 1), h))
        --first;
    while (last + 1 < Count() && KeysEqual(Item(last + 1), h))
        ++last;
    if (!DestList.contains(h->Data))
        DestList.append(h->Data);
    for (int i = hit - 1; i >= first; --i)
        if (!DestList.contains(Item(i)->Data))
            DestList.append(Item(i)->Data);
    for (int i = hit + 1; i <= last; ++i)
        if (!DestList.contains(Item(i)->Data))
            DestList.append(Item(i)->Data);
}

void DataStringList::FindWithValue(const QString& Value, QList<StringData*>& DestList) const
{
    const int hit = ExactSearch(Value);
    if (hit < 0)
        return;
    StringData* h = Item(hit);
    if (!DestList.contains(h))
        DestList.append(h);
    // Unlike the hit, neighbours are appended without a contains check.
    for (int i = hit - 1; i >= 0 && KeysEqual(Item(i), h); --i)
        DestList.append(Item(i));
    for (int i = hit + 1; i < Count() && KeysEqual(Item(i), h); ++i)
        DestList.append(Item(i));
}

void DataStringList::FindWithValuePart(const QString& Value, QList<StringData*>& DestList,
                                        int PartDif) const
{
    // L and K are lengths of the unfolded texts, while containment below is tested on folded text.
    const int L = int(Value.size());
    bool e = false;
    const int pos = InsertionSearch(Value, e);
    // Value sorts after every key, so no key can follow it.
    if (pos >= Count())
        return;
    const QString lower = FoldTextInvariant(Value);
    int i = pos;
    if (e) {
        StringData* h = Item(pos);
        if (!DestList.contains(h))
            DestList.append(h);
        for (int j = pos - 1; j >= 0 && KeysEqual(Item(j), h); --j)
            if (!DestList.contains(Item(j)))
                DestList.append(Item(j));
        // Equal entries above the hit have K equal to L and are picked up by the loop below.
        i = pos + 1;
    }
    // Starts at the first key sorting at or after Value and stops at the first key whose folded
    // text lacks Value. Example: Value "ab", PartDif 3, keys ab, abc, abcde, b: ab is found
    // exactly; abc is one character longer, less than 3, and is passed over; abcde is 3 longer and
    // is added; b stops the walk.
    for (; i < Count(); ++i) {
        const auto* r = static_cast<const StringRecord*>(fList[size_t(i)]);
        if (!r->Folded.contains(lower))
            break;
        const int K = int(r->Value.size());
        if (K - L >= PartDif || K <= L) {
            StringData* d = Item(i);
            if (!DestList.contains(d))
                DestList.append(d);
        }
    }
}

void DataStringList::GetStrings(QStringList* AList) const
{
    GetStringsEx(AList, DataListFilterProc());
}

void DataStringList::GetStringsEx(QStringList* AList, const DataListFilterProc& FilterProc) const
{
    if (!AList)
        return;
    QString lastAdded;
    bool any = false;
    for (void* p : fList) {
        const auto* r = static_cast<const StringData*>(p);
        if (FilterProc && !FilterProc(r->Data))
            continue;
        // Only consecutive identical Values are dropped, compared case-sensitively; "A" and "a"
        // next to each other are both kept.
        if (any && r->Value == lastAdded)
            continue;
        AList->append(r->Value);
        lastAdded = r->Value;
        any = true;
    }
}

// ------------------------------------------- DataIntegerList, DataFloatList

namespace {

// The two number lists differ only in the key type of their records
// (IntegerData, FloatData); their sorted-run logic is shared here.

template <class Rec>
void freeNumberRecords(std::vector<void*>& list)
{
    for (void* p : list)
        delete static_cast<Rec*>(p);
}

// Index of an entry with that key, or -1.
template <class Rec, class V>
int numberExactSearch(const std::vector<void*>& list, V value)
{
    int low = 0, high = int(list.size()) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const V k = static_cast<const Rec*>(list[size_t(mid)])->Value;
        if (k > value) high = mid - 1;
        else if (k < value) low = mid + 1;
        else return mid;
    }
    return -1;
}

// Inserts at an entry with the same key, else where the key belongs.
template <class Rec, class V>
void numberInsert(std::vector<void*>& list, V value, void* data)
{
    // Any equal key found stops the search, and the new record goes at that index. Otherwise low
    // is where the key belongs.
    int low = 0, high = int(list.size()) - 1, pos = -1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const V k = static_cast<const Rec*>(list[size_t(mid)])->Value;
        if (k > value) high = mid - 1;
        else if (k < value) low = mid + 1;
        else { pos = mid; break; }
    }
    if (pos < 0)
        pos = low;
    // The brace order of the aggregate follows the struct fields: Data first, then Value.
    list.insert(list.begin() + pos, new Rec{data, value});
}

// Deletes the entry with that key and Data; hit is any index in the key's run.
template <class List, class V>
void numberDelete(List& list, int hit, V value, void* data)
{
    if (hit < 0)
        return;
    // Same walk over the run as in DataStringList::Delete, with the key compared by ==.
    if (list.Item(hit)->Data == data) {
        list.DeleteItem(hit);
        return;
    }
    for (int i = hit - 1; i >= 0 && list.Item(i)->Value == value; --i)
        if (list.Item(i)->Data == data) { list.DeleteItem(i); return; }
    for (int i = hit + 1; i < list.Count() && list.Item(i)->Value == value; ++i)
        if (list.Item(i)->Data == data) { list.DeleteItem(i); return; }
}

// Adds the Data of the key's run: the hit first, then below it, then above.
template <class List, class V>
void numberFind(const List& list, int hit, V value, QList<void*>& dest)
{
    if (hit < 0)
        return;
    // No duplicate check, unlike the string list's Find: every entry in the run is appended.
    dest.append(list.Item(hit)->Data);
    for (int i = hit - 1; i >= 0 && list.Item(i)->Value == value; --i)
        dest.append(list.Item(i)->Data);
    for (int i = hit + 1; i < list.Count() && list.Item(i)->Value == value; ++i)
        dest.append(list.Item(i)->Data);
}

} // namespace

DataIntegerList::DataIntegerList()
{
    CompareDataProc = cmpNumber<IntegerData>;
}

DataIntegerList::~DataIntegerList()
{
    freeNumberRecords<IntegerData>(fList);
    fList.clear();
}

void DataIntegerList::DeleteItem(int Index)
{
    CheckIndex(Index);
    // The record is freed before the base erases the pointer; the base only erases and does not
    // read the record.
    delete static_cast<IntegerData*>(fList[size_t(Index)]);
    DataList::DeleteItem(Index);
}

void DataIntegerList::Clear()
{
    freeNumberRecords<IntegerData>(fList);
    DataList::Clear();
}

void DataIntegerList::Add(int32_t Value, void* Data)
{
    // Appends without keeping order; Sort must run before the binary searches are used.
    fList.push_back(new IntegerData{Data, Value});
}

void DataIntegerList::Insert(int32_t Value, void* Data)
{
    numberInsert<IntegerData>(fList, Value, Data);
}

int DataIntegerList::ExactSearch(int32_t Value) const
{
    return numberExactSearch<IntegerData>(fList, Value);
}

int DataIntegerList::IndexOfValue(int32_t Value) const
{
    return ExactSearch(Value);
}

void DataIntegerList::Delete(int32_t Value, void* Data)
{
    numberDelete(*this, ExactSearch(Value), Value, Data);
}

void DataIntegerList::DeleteOne(int32_t Value)
{
    const int hit = ExactSearch(Value);
    if (hit >= 0)
        DeleteItem(hit);
}

void DataIntegerList::Find(int32_t Value, QList<void*>& DestList) const
{
    numberFind(*this, ExactSearch(Value), Value, DestList);
}

void* DataIntegerList::Find(int32_t Value) const
{
    const int hit = ExactSearch(Value);
    return hit < 0 ? nullptr : Item(hit)->Data;
}

// ----------------------------------------------------------- DataFloatList

DataFloatList::DataFloatList()
{
    CompareDataProc = cmpNumber<FloatData>;
}

DataFloatList::~DataFloatList()
{
    freeNumberRecords<FloatData>(fList);
    fList.clear();
}

void DataFloatList::DeleteItem(int Index)
{
    CheckIndex(Index);
    delete static_cast<FloatData*>(fList[size_t(Index)]);
    DataList::DeleteItem(Index);
}

void DataFloatList::Clear()
{
    freeNumberRecords<FloatData>(fList);
    DataList::Clear();
}

void DataFloatList::Add(long double Value, void* Data)
{
    fList.push_back(new FloatData{Data, Value});
}

void DataFloatList::Insert(long double Value, void* Data)
{
    numberInsert<FloatData>(fList, Value, Data);
}

int DataFloatList::ExactSearch(long double Value) const
{
    return numberExactSearch<FloatData>(fList, Value);
}

void DataFloatList::Delete(long double Value, void* Data)
{
    numberDelete(*this, ExactSearch(Value), Value, Data);
}

void DataFloatList::Find(long double Value, QList<void*>& DestList) const
{
    numberFind(*this, ExactSearch(Value), Value, DestList);
}

void* DataFloatList::Find(long double Value) const
{
    const int hit = ExactSearch(Value);
    return hit < 0 ? nullptr : Item(hit)->Data;
}

// --------------------------------------------------------------- RegExIndex

RegExIndex::RegExIndex() = default;
RegExIndex::~RegExIndex() = default;

StringData* RegExIndex::NewRecord(const QString& Value, void* Data) const
{
    auto* r = static_cast<StringRecord*>(DataStringList::NewRecord(Value, Data));
    // The expression is compiled once when the entry is inserted, and FindRegExValue reuses it for
    // every search.
    r->RE = new PcreRegex(Value, true, false);
    return r;
}

void RegExIndex::FreeRecord(StringData* Rec) const
{
    // The base FreeRecord already deletes RE, so no extra cleanup is needed here.
    DataStringList::FreeRecord(Rec);
}

void RegExIndex::FindRegExValue(const QString& Value, QList<StringData>& DestList) const
{
    const QString* lastKey = nullptr;
    QString lastMatch;
    for (void* p : fList) {
        const auto* r = static_cast<const StringRecord*>(p);
        // Reuse applies only when the previous entry matched and has an identical key. Example:
        // keys x, x, y: the first x is searched; if it matched, the second x appends the same
        // matched text without a second search.
        if (lastKey && r->Value == *lastKey) {
            DestList.append(StringData{r->Data, lastMatch});
            continue;
        }
        qsizetype s = 0, l = 0;
        // A key that failed to compile has no RE and is treated as no match.
        if (r->RE && r->RE->Search(Value, s, l) == PcreRegex::Result::Match) {
            lastKey = &r->Value;
            lastMatch = Value.mid(s, l);
            DestList.append(StringData{r->Data, lastMatch});
        } else {
            // Clearing the key means the next identical key, if there is one, is searched again
            // rather than reusing a failed result.
            lastKey = nullptr;
        }
    }
}
