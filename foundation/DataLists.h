#pragma once
// Small keyed lists mapping a key (string, 32-bit integer, float) to an
// untyped Data pointer, kept sorted by key so lookups are binary searches.
// Several entries may share a key. The lists own their entry records, never
// what Data points to. Indices are 0-based.
//
// Filling: a single registration calls Insert; a batch calls Add for each
// entry and Sort once at the end. After Add without Sort lookups may miss.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class PcreRegex;

struct StringData {
    void* Data = nullptr;
    QString Value;
};

struct IntegerData {
    void* Data = nullptr;
    int32_t Value = 0;
};

struct FloatData {
    void* Data = nullptr;
    long double Value = 0;
};

using DataListFilterProc = std::function<bool(void* AData)>;

// Base: an array of pointers to entry records with a comparison used by Sort.
class DataList {
public:
    using CompareFunction = int (*)(const void* A, const void* B);

    DataList() = default;
    virtual ~DataList();
    DataList(const DataList&) = delete;
    DataList& operator=(const DataList&) = delete;

    int Count() const { return static_cast<int>(fList.size()); }
    // The entry record at Index (throws EListError when out of range).
    void* GetItem(int Index) const;

    virtual void DeleteItem(int Index); // throws EListError when out of range
    virtual void Sort();                // unstable sort by CompareDataProc
    virtual void Clear();

protected:
    void CheckIndex(int Index) const;
    std::vector<void*> fList;
    CompareFunction CompareDataProc = nullptr;
};

class DataStringList : public DataList {
public:
    DataStringList();
    ~DataStringList() override;

    // Case-insensitive keys by default. Changing it changes the sort order:
    // the owner re-sorts.
    bool CaseSensitive() const { return fCaseSensitive; }
    void SetCaseSensitive(bool Value);

    StringData* Item(int Index) const { return static_cast<StringData*>(GetItem(Index)); }

    void DeleteItem(int Index) override;
    void Clear() override;
    void Sort() override;
    virtual void InsertItem(int Index, const QString& Value, void* Data);

    void Add(const QString& Value, void* Data);           // appends; order not kept
    int Insert(const QString& Value, void* Data);         // sorted insert; returns index
    void InsertAtIndex(int Index, const QString& Value, void* Data);
    void Delete(const QString& Value, void* Data);        // one entry with key and Data
    void Delete(int Index);
    void* DeleteOne(const QString& Value);                // removes one entry with key
    void DeleteSlow(void* Data, bool FindAll);            // linear, from the end
    // Inserts unless an equal key exists (E := true); returns the index of
    // the new entry or of the existing equal entry.
    int InsertIfNotExists(const QString& Value, void* Data, bool& E);
    int IndexOfValue(const QString& Value, bool& E) const; // insertion position
    int IndexOfValue(const QString& Value) const;          // -1 when none
    void* FindOne(const QString& Value) const;
    // Adds the Data of every entry with that key (each Data once).
    void Find(const QString& Value, QList<void*>& DestList) const;
    // Adds the records of every entry with that key.
    void FindWithValue(const QString& Value, QList<StringData*>& DestList) const;
    // Adds the records whose key equals Value or, in the sorted run that
    // follows, contains it; keys 1..PartDif-1 characters longer than Value
    // are passed over.
    void FindWithValuePart(const QString& Value, QList<StringData*>& DestList,
                           int PartDif) const;
    void* Find(const QString& Value) const;
    void GetStrings(QStringList* AList) const;
    void GetStringsEx(QStringList* AList, const DataListFilterProc& FilterProc) const;

protected:
    // Record type used by InsertItem; RegExIndex makes records that also
    // hold their compiled expression.
    virtual StringData* NewRecord(const QString& Value, void* Data) const;
    virtual void FreeRecord(StringData* Rec) const;
    int CompareKeys(const StringData* Rec, const QString& Value, const QString& Folded) const;
    bool KeysEqual(const StringData* A, const StringData* B) const;
    int ExactSearch(const QString& Value) const;
    int InsertionSearch(const QString& Value, bool& E) const;

private:
    bool fCaseSensitive = false;
};

class DataIntegerList : public DataList {
public:
    DataIntegerList();
    ~DataIntegerList() override;

    IntegerData* Item(int Index) const { return static_cast<IntegerData*>(GetItem(Index)); }

    void DeleteItem(int Index) override;
    void Clear() override;

    void Add(int32_t Value, void* Data);
    void Insert(int32_t Value, void* Data);
    void Delete(int32_t Value, void* Data);
    void DeleteOne(int32_t Value);
    void Find(int32_t Value, QList<void*>& DestList) const;
    void* Find(int32_t Value) const;
    int IndexOfValue(int32_t Value) const; // -1 when none

private:
    int ExactSearch(int32_t Value) const;
};

class DataFloatList : public DataList {
public:
    DataFloatList();
    ~DataFloatList() override;

    FloatData* Item(int Index) const { return static_cast<FloatData*>(GetItem(Index)); }

    void DeleteItem(int Index) override;
    void Clear() override;

    void Add(long double Value, void* Data);
    void Insert(long double Value, void* Data);
    void Delete(long double Value, void* Data);
    void Find(long double Value, QList<void*>& DestList) const;
    void* Find(long double Value) const;

private:
    int ExactSearch(long double Value) const;
};

// String list whose keys are regular expressions (PCRE2, UTF-16, multi-line,
// case-sensitive, with match and depth limits). Each entry keeps its compiled
// expression; a key that does not compile never matches.
class RegExIndex : public DataStringList {
public:
    RegExIndex();
    ~RegExIndex() override;

    // For each entry in list order: when its key is identical to the last
    // matching key, reuses that match; otherwise matches Value against it.
    // Appends one new record per match (Data of the entry, Value = the whole
    // matched text). An expression that fails or runs away counts as no match.
    void FindRegExValue(const QString& Value, QList<StringData>& DestList) const;

protected:
    StringData* NewRecord(const QString& Value, void* Data) const override;
    void FreeRecord(StringData* Rec) const override;
};
