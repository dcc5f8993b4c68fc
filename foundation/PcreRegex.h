#pragma once
// A compiled PCRE2 expression over UTF-16 text (QString), with match and
// depth limits and JIT where available. An expression that exceeds the
// limits counts as no match and is logged once per expression.
// Not thread-safe: each object keeps its own match data.
#include <QString>
#include <QStringView>

class PcreRegex {
public:
    // Options of the phrase store's expressions: multi-line (^ and $ also at
    // line breaks), case-sensitive.
    explicit PcreRegex(const QString& Pattern, bool MultiLine = true, bool CaseInsensitive = false);
    ~PcreRegex();
    PcreRegex(const PcreRegex&) = delete;
    PcreRegex& operator=(const PcreRegex&) = delete;

    bool IsValid() const { return fCode != nullptr; }
    const QString& Pattern() const { return fPattern; }
    const QString& ErrorText() const { return fError; }

    enum class Result { Match, NoMatch, Error, LimitExceeded };
    // Searches Subject for a match anywhere; on a match, Start/Length give
    // the whole match (0-based UTF-16 offsets).
    Result Search(QStringView Subject, qsizetype& Start, qsizetype& Length) const;
    bool Search(QStringView Subject, QString* Matched = nullptr) const;
    // Replaces every match in Subject by Replacement ($1, ${name} and $$ as
    // PCRE2 substitutes them) into Out; Match when at least one was replaced
    // (Out is then the new text), NoMatch with Out = Subject.
    Result Replace(QStringView Subject, QStringView Replacement, QString& Out) const;

    // Limits for every expression (defaults: 200000 steps, depth 2000).
    static void SetLimits(unsigned MatchLimit, unsigned DepthLimit);
    static unsigned MatchLimit();
    static unsigned DepthLimit();

private:
    Result failure(int rc) const;
    QString fPattern;
    QString fError;
    void* fCode = nullptr;       // pcre2_code_16*
    void* fMatchData = nullptr;  // pcre2_match_data_16*
    bool fJit = false;
    mutable bool fLogged = false;
};
