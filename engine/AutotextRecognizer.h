#pragma once
// Recognition of typed autotexts.
//
// The recogniser keeps the characters the user typed since the last reset
// (focus change, mouse click, navigation key) in a fixed buffer. After each
// character it looks for autotexts that end the buffer in a reversed,
// case-folded trie (work proportional to the longest autotext, independent
// of how many exist, and no allocation), then checks each candidate's case
// rule and its left and right conditions. Autotexts whose right condition
// needs no character (regular-expression mode) expand on their last
// character; the others on the character that closes them. Regular
// expressions are tried on the buffer and must match up to its end; an
// expression is only run when the typed text holds the characters that PCRE2
// says every match of it contains.
#include "engine/EngineInterfaces.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

struct pcre2_real_code_16;
struct pcre2_real_match_data_16;
struct pcre2_real_match_context_16;

// A recognised autotext: what to delete and what to insert.
struct AutotextMatch {
    ItemHandle Item = nullptr;          // the first item
    std::vector<ItemHandle> Items;      // every item registered under the text
    // Those of Items that go in only when the user confirms them ("Paste
    // automatically" off).
    std::vector<ItemHandle> ConfirmItems;
    QString TypedText;      // the autotext (or matched text) as typed
    int Backspaces = 0;     // characters to delete in the target
    QString Suffix;         // closing character to type after the phrase
    bool CapitalizeFirst = false;
    bool AllUpperCase = false;
    bool IsRegEx = false;
};

class AutotextRecognizer {
public:
    static constexpr int BufferSize = 128;

    explicit AutotextRecognizer(IAutotextCatalog* catalog = nullptr);
    ~AutotextRecognizer();

    void SetCatalog(IAutotextCatalog* catalog);
    void SetOnMatch(std::function<void(const AutotextMatch&)> fn) { m_onMatch = std::move(fn); }
    // Match-limit for regular expressions (PCRE2 match and depth limit).
    void SetRegExLimits(quint32 matchLimit, quint32 depthLimit);

    // One typed character (message 1025). Returns true when an autotext
    // was recognised (and reported through OnMatch).
    bool TypeChar(QChar ch);
    // Navigation, click, focus change: the typed text no longer continues.
    void Reset() { m_len = 0; }
    // Backspace typed by the user.
    void Backspace();
    // Builds the index now (otherwise it is rebuilt on the first key after
    // the catalog's generation changed).
    void Rebuild();

    QStringView Buffer() const { return QStringView(m_buf.data(), m_len); }
    int AutotextCount() const { return int(m_entries.size()); }
    int RegExCount() const { return int(m_regExes.size()); }

private:
    struct Entry {
        QString Key;
        ItemHandle Item;
        int Next; // next entry ending at the same trie node, -1 = none
    };
    struct RegEx {
        pcre2_real_code_16* Code = nullptr;
        ItemHandle Item = nullptr;
        // Case-folded characters every match holds (the expression's fixed
        // first and required last character, where it has them; 0 = none).
        char16_t NeedFirst = 0;
        char16_t NeedLast = 0;
    };

    void ensureIndex();
    void clearRegExes();
    int child(int node, QChar folded) const;
    bool tryAutotexts(bool closing, QChar closingChar);
    bool tryRegExes();
    bool passes(const Entry& e, int start, int end, bool closing, QChar closingChar);

    IAutotextCatalog* m_catalog = nullptr;
    quint64 m_generation = ~quint64(0);
    bool m_built = false;

    std::array<QChar, BufferSize> m_buf{};
    int m_len = 0;

    // Reversed trie: node 0 is the root; edges in one hash map keyed by
    // (node << 16) | folded character.
    std::unordered_map<quint64, int> m_edges;
    std::vector<int> m_nodeFirstEntry; // first entry ending at the node, -1 none
    std::vector<Entry> m_entries;
    int m_maxLen = 0;

    std::vector<RegEx> m_regExes;
    // Case-folded characters of the typed text, one bit each, for the
    // expressions' required characters.
    std::array<quint64, 65536 / 64> m_typedChars{};
    pcre2_real_match_data_16* m_matchData = nullptr;
    pcre2_real_match_context_16* m_matchContext = nullptr;
    quint32 m_matchLimit = 100000;
    quint32 m_depthLimit = 1000;

    std::function<void(const AutotextMatch&)> m_onMatch;
};
