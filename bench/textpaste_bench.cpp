// A paste of formatted text into the phrase editor, and of formatted text
// only into a plain field, on the whole road a paste takes (read, convert,
// measure, insert, lay out), for each kind of markup at 1 MB and at the
// most a field reads (kPasteMarkupLimit): the slowest kind at the limit
// must stay within a second or two, which is what the limit is sized by.
// Kinds: running words; a format change every character; a paragraph every
// character; a table of two cells a row; one photo (hex in RTF); the same
// as HTML and Markdown where they have it; a table of two cells a row just
// within kPastePiecesLimit, which is taken (RTF and HTML). A kind whose text
// is beyond kPasteCharsLimit is refused once converted (its time is the
// conversion); RTF beyond kPastePiecesLimit as soon as its reading passes it.
#include "components/TextPaste.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "tests/support/FormattedOffers.h"

#include <QClipboard>
#include <QMimeData>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <cmath>

#include "bench/OffscreenBenchMain.h"

namespace {

enum Kind { RtfWords, RtfRuns, RtfParagraphs, RtfTable, RtfPhoto, HtmlWords, HtmlRuns, HtmlParagraphs, HtmlTable,
            MarkdownRuns, MarkdownList, RtfTableAtPieces, HtmlTableAtPieces };
const char* const kKindNames[] = {"RtfWords",   "RtfRuns",      "RtfParagraphs", "RtfTable",        "RtfPhoto",
                                  "HtmlWords",  "HtmlRuns",     "HtmlParagraphs", "HtmlTable",      "MarkdownRuns",
                                  "MarkdownList", "RtfTableAtPieces", "HtmlTableAtPieces"};

// The rows of two cells of a table just within kPastePiecesLimit: each
// cell a paragraph and a run beside its own count.
constexpr int kRowsAtPieces = int(kPastePiecesLimit / (2 * (kPasteCellPieces + 2))) - 2;

// `unit` repeated to about `bytes` between `head` and `tail`.
QByteArray Repeated(const QByteArray& head, const QByteArray& unit, const QByteArray& tail, qsizetype bytes)
{
    return head + unit.repeated(std::max<qsizetype>(1, (bytes - head.size() - tail.size()) / unit.size())) + tail;
}

// The offer of `kind` with about `bytes` of markup.
QMimeData* OfferOf(int kind, qsizetype bytes)
{
    auto* offer = new QMimeData;
    const QString rtf = QStringLiteral("text/rtf");
    switch (Kind(kind)) {
    case RtfWords: offer->setData(rtf, Repeated("{\\rtf1\\ansi ", "word ", "}", bytes)); break;
    case RtfRuns: offer->setData(rtf, Repeated("{\\rtf1\\ansi ", "{\\b x} {\\i y} ", "}", bytes)); break;
    case RtfParagraphs: offer->setData(rtf, Repeated("{\\rtf1\\ansi ", "x\\par ", "}", bytes)); break;
    case RtfTable:
        offer->setData(rtf, Repeated("{\\rtf1\\ansi ", "\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row ", "}", bytes));
        break;
    case RtfPhoto: offer->setData(rtf, testsupport::photoRtf(int(std::sqrt(double(bytes) / 12)))); break;
    case HtmlWords: offer->setHtml(QString::fromLatin1(Repeated("<p>", "word ", "</p>", bytes))); break;
    case HtmlRuns: offer->setHtml(QString::fromLatin1(Repeated("<p>", "<b>x</b> <i>y</i> ", "</p>", bytes))); break;
    case HtmlParagraphs: offer->setHtml(QString::fromLatin1(Repeated("", "<p>x</p>", "", bytes))); break;
    case HtmlTable:
        offer->setHtml(QString::fromLatin1(Repeated("<table>", "<tr><td>a</td><td>b</td></tr>", "</table>", bytes)));
        break;
    case MarkdownRuns: offer->setData(QStringLiteral("text/markdown"), Repeated("", "**x** _y_ ", "", bytes)); break;
    case MarkdownList: offer->setData(QStringLiteral("text/markdown"), Repeated("", "- x\n", "", bytes)); break;
    case RtfTableAtPieces:
        offer->setData(rtf, "{\\rtf1\\ansi " + QByteArray("\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row ").repeated(kRowsAtPieces) + "}");
        break;
    case HtmlTableAtPieces:
        offer->setHtml("<table>" + QStringLiteral("<tr><td>a</td><td>b</td></tr>").repeated(kRowsAtPieces) + "</table>");
        break;
    }
    return offer;
}

// Ctrl+V's road into `field`: paste() of the clipboard holding the offer,
// the field's text laid out and painted; the field emptied between rounds.
template <class Field>
void PasteInto(benchmark::State& state, Field& field)
{
    const int kind = int(state.range(0));
    const qsizetype bytes = state.range(1) ? state.range(1) : kPasteMarkupLimit;
    state.SetLabel(kKindNames[kind]);
    field.resize(800, 600);
    field.show();
    bool taken = false;
    for (auto _ : state) {
        state.PauseTiming();
        field.clear();
        QGuiApplication::clipboard()->setMimeData(OfferOf(kind, bytes));
        state.ResumeTiming();
        field.paste();
        field.viewport()->repaint();
        state.PauseTiming();
        taken = !field.document()->isEmpty();
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    state.counters["markup_bytes"] = double(bytes);
    state.counters["taken"] = taken;
}

void BM_PasteIntoThePhraseEditor(benchmark::State& state)
{
    RichTextEdit editor;
    PasteInto(state, editor);
}

void BM_FormattedOnlyIntoAPlainField(benchmark::State& state)
{
    PlainTextField field;
    PasteInto(state, field);
}

// Every kind at 16 KB, 256 KB, 1 MB and at the limit (0); the tables just
// within the pieces' bound, the costliest paste taken, once.
void Kinds(benchmark::internal::Benchmark* b)
{
    for (int kind = RtfWords; kind <= MarkdownList; ++kind)
        for (const int64_t bytes : {int64_t(16) << 10, int64_t(256) << 10, int64_t(1) << 20, int64_t(0)})
            b->Args({kind, bytes});
    b->Args({RtfTableAtPieces, 0});
    b->Args({HtmlTableAtPieces, 0});
}

BENCHMARK(BM_PasteIntoThePhraseEditor)->Apply(Kinds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormattedOnlyIntoAPlainField)->Apply(Kinds)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
