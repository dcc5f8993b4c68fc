// Wraps PCRE2's 16-bit API so that QString text, whose UTF-16 units PCRE2 reads directly, can be
// searched and rewritten. The constructor compiles the pattern once, tries JIT, and allocates
// match data sized to the pattern. Search and Replace then run that code with a match context
// taken per thread from context(). Match and depth limits for the whole process live in two
// atomics: SetLimits changes them, and each context copies them into itself when it is next used.
// Failed runs go through failure(), which logs the first one per object and tells limit overruns
// apart from other errors.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "foundation/PcreRegex.h"

#include "foundation/FoundationLog.h"

#include <pcre2.h>
#include <atomic>

namespace {

// PCRE2 wants a pointer even for an empty subject, which a QStringView may
// not have.
PCRE2_SPTR pcreText(QStringView text)
{
    // Used when the view is empty, because an empty QStringView may carry a null pointer; the
    // length passed with it is 0, so its zero unit is never read.
    static const char16_t kEmpty[1] = {0};
    return reinterpret_cast<PCRE2_SPTR>(text.isEmpty() ? kEmpty : reinterpret_cast<const char16_t*>(text.utf16()));
}

// Read on every match through Context::get, so a SetLimits call takes effect on each thread's next
// match.
std::atomic<unsigned> gMatchLimit{200000};
std::atomic<unsigned> gDepthLimit{2000};

// One match context and JIT stack for the whole program (main thread).
struct Context {
    pcre2_match_context* ctx = nullptr;
    pcre2_jit_stack* jit = nullptr;
    unsigned match = 0, depth = 0;
    Context()
    {
        ctx = pcre2_match_context_create(nullptr);
        // The JIT stack starts at 32 KiB and may grow to 512 KiB; it is assigned only when both
        // allocations succeeded.
        jit = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
        if (ctx && jit)
            pcre2_jit_stack_assign(ctx, nullptr, jit);
    }
    ~Context()
    {
        if (jit) pcre2_jit_stack_free(jit);
        if (ctx) pcre2_match_context_free(ctx);
    }
    // Pushes the global limits into the context only when they differ from the ones last set;
    // match and depth start at 0, so with the default limits the first call applies them.
    pcre2_match_context* get()
    {
        const unsigned m = gMatchLimit.load(), d = gDepthLimit.load();
        if (m != match || d != depth) {
            pcre2_set_match_limit(ctx, m);
            pcre2_set_depth_limit(ctx, d);
            match = m;
            depth = d;
        }
        return ctx;
    }
};

Context& context()
{
    // thread_local gives each thread that matches its own context and JIT stack, freed when that
    // thread ends.
    thread_local Context c;
    return c;
}

} // namespace

PcreRegex::PcreRegex(const QString& Pattern, bool MultiLine, bool CaseInsensitive)
    : fPattern(Pattern)
{
    // PCRE2_MATCH_INVALID_UTF lets a subject holding lone surrogates be searched instead of being
    // rejected as invalid UTF-16.
    uint32_t opts = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (MultiLine)
        opts |= PCRE2_MULTILINE;
    if (CaseInsensitive)
        opts |= PCRE2_CASELESS;
    int err = 0;
    PCRE2_SIZE errOff = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.utf16()),
                                     PCRE2_SIZE(Pattern.size()), opts, &err, &errOff, nullptr);
    // fCode stays null here, so IsValid is false and Search and Replace return Error; fError gets
    // PCRE2's message and the offset in the pattern in UTF-16 units.
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, 256);
        fError = QString::fromUtf16(reinterpret_cast<const char16_t*>(buf)) +
                 QStringLiteral(" at %1").arg(qulonglong(errOff));
        return;
    }
    // A failed JIT compile is no error: pcre2_match then uses the interpreter.
    fJit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    fCode = code;
    fMatchData = pcre2_match_data_create_from_pattern(code, nullptr);
}

PcreRegex::~PcreRegex()
{
    if (fMatchData)
        pcre2_match_data_free(static_cast<pcre2_match_data*>(fMatchData));
    if (fCode)
        pcre2_code_free(static_cast<pcre2_code*>(fCode));
}

PcreRegex::Result PcreRegex::Search(QStringView Subject, qsizetype& Start, qsizetype& Length) const
{
    Start = Length = 0;
    if (!fCode || !fMatchData)
        return Result::Error;
    auto* code = static_cast<pcre2_code*>(fCode);
    auto* md = static_cast<pcre2_match_data*>(fMatchData);
    const int rc = pcre2_match(code, pcreText(Subject), PCRE2_SIZE(Subject.size()), 0, 0, md, context().get());
    if (rc >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        Start = qsizetype(ov[0]);
        // ov[1] can lie before ov[0] when \K in a lookahead moves the start past the end; Length
        // is then 0. Example: pattern "b" on "abc" gives ov 1,2, so Start 1 and Length 1.
        Length = ov[1] >= ov[0] ? qsizetype(ov[1] - ov[0]) : 0;
        return Result::Match;
    }
    if (rc == PCRE2_ERROR_NOMATCH)
        return Result::NoMatch;
    return failure(rc);
}

PcreRegex::Result PcreRegex::failure(int rc) const
{
    // Only limit codes become LimitExceeded; fLogged is mutable so that a const call can log this
    // object's first failure and stay quiet afterwards.
    const bool limit = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                       rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT;
    if (!fLogged) {
        fLogged = true;
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(rc, buf, 256);
        FoundationLog(QStringLiteral("Regular expression stopped (%1): %2")
                          .arg(QString::fromUtf16(reinterpret_cast<const char16_t*>(buf)), fPattern));
    }
    return limit ? Result::LimitExceeded : Result::Error;
}

PcreRegex::Result PcreRegex::Replace(QStringView Subject, QStringView Replacement, QString& Out) const
{
    // Set first, so every early return leaves Out equal to Subject.
    Out = Subject.toString();
    if (!fCode || !fMatchData)
        return Result::Error;
    auto* code = static_cast<pcre2_code*>(fCode);
    auto* md = static_cast<pcre2_match_data*>(fMatchData);
    // A first guess at the output size. With OVERFLOW_LENGTH a short buffer reports the size it
    // needs. Example: ten "a" with pattern "a" and a 20-unit replacement of "$0" ten times need
    // 100 units plus the terminator; the buffer of 10+20+16 = 46 is short, outLength comes back as
    // 101, and the second attempt fits.
    QString buffer(Subject.size() + Replacement.size() + 16, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE outLength = PCRE2_SIZE(buffer.size());
        const int rc = pcre2_substitute(code, pcreText(Subject), PCRE2_SIZE(Subject.size()), 0,
                                        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, md,
                                        context().get(), pcreText(Replacement),
                                        PCRE2_SIZE(Replacement.size()),
                                        reinterpret_cast<PCRE2_UCHAR*>(buffer.data()), &outLength);
        if (rc == PCRE2_ERROR_NOMEMORY && attempt == 0) {
            // outLength is the length needed (with the terminating zero).
            buffer.resize(qsizetype(outLength));
            continue;
        }
        if (rc < 0)
            return failure(rc);
        // rc is the number of replacements made.
        if (rc == 0)
            return Result::NoMatch;
        // On success outLength excludes the terminating zero.
        buffer.truncate(qsizetype(outLength));
        Out = buffer;
        return Result::Match;
    }
    // Reached only when the second attempt also reports NOMEMORY.
    return Result::Error;
}

bool PcreRegex::Search(QStringView Subject, QString* Matched) const
{
    qsizetype s = 0, l = 0;
    // Limit overruns and errors count as no match here.
    if (Search(Subject, s, l) != Result::Match)
        return false;
    if (Matched)
        *Matched = Subject.mid(s, l).toString();
    return true;
}

void PcreRegex::SetLimits(unsigned MatchLimit, unsigned DepthLimit)
{
    gMatchLimit = MatchLimit;
    gDepthLimit = DepthLimit;
}

unsigned PcreRegex::MatchLimit() { return gMatchLimit.load(); }
unsigned PcreRegex::DepthLimit() { return gDepthLimit.load(); }
