#pragma once
// Libraries that only a few features need (FTP and mail, the directory, event
// sounds, the caret of other programs) are opened when a feature first needs
// them, not at every start: each user keeps a small table of the functions it
// calls, filled here from the library's SONAME (platform/LibrarySonames.h,
// written when the build is configured, so it names the library the headers
// came from). The headers still give the types and constants.
//
//   struct Api { decltype(&foo_open) open; decltype(&foo_close) close; };
//   platform::LibraryTable<Api> lib("libfoo", KESTROVA_SONAME_FOO,
//       [](Api& a) { return platform::Symbols{{"foo_open", a.open}, {"foo_close", a.close}}; });
//   QString why;
//   if (const Api* foo = lib.get(&why)) foo->open(...);
//   else report(why); // "libfoo could not be loaded: <the loader's reason>"
//   const Api& foo = lib.require<SomeException>(); // or throws that, with why
#include <QString>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace platform {

// One function to look up: its exported name and the table field it goes to.
struct Symbol {
    template <typename Fn>
    Symbol(const char* n, Fn*& field) : name(n), slot(reinterpret_cast<void**>(&field))
    {
    }
    const char* name;
    void** slot;
};
using Symbols = std::vector<Symbol>;

// Opens the library soname (its symbols made global, as a linked library's
// are) and fills every slot. False with *error ("<name> could not be loaded:
// <reason>", the reason naming the file or the missing function) when the
// library or one of the functions is missing; a library once opened stays
// for the rest of the run.
bool OpenLibrary(const QString& name, const char* soname, const Symbols& symbols, QString* error);

// A function table loaded at its first use, from any thread; a failure is
// answered to every later caller without trying again.
template <typename Table>
class LibraryTable {
public:
    LibraryTable(QString name, const char* soname, std::function<Symbols(Table&)> bind)
        : m_name(std::move(name)), m_soname(soname), m_bind(std::move(bind))
    {
    }
    // The table, or nullptr with *error saying why the library cannot be used.
    const Table* get(QString* error = nullptr)
    {
        std::call_once(m_once, [this] { m_ok = OpenLibrary(m_name, m_soname, m_bind(m_table), &m_error); });
        if (!m_ok && error)
            *error = m_error;
        return m_ok ? &m_table : nullptr;
    }
    // The table, or throws Error(why) for callers that report failures as
    // exceptions of their own kind.
    template <typename Error>
    const Table& require()
    {
        QString why;
        if (const Table* table = get(&why))
            return *table;
        throw Error(why);
    }

private:
    QString m_name;
    const char* m_soname;
    std::function<Symbols(Table&)> m_bind;
    std::once_flag m_once;
    Table m_table{};
    bool m_ok = false;
    QString m_error;
};

} // namespace platform
