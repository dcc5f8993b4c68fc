// What the file commands' reading thread does with a document, a workbook
// or a formatted file (RTF, HTML) whose markup is as large as they take
// (macro::kMaxPackagePartBytes, macro::kMaxFormattedFileBytes) and smaller:
// unpacking, parsing and converting to the clipboard's formats, the text
// bounded by the phrase limit. The limits keep this to a second or two; the
// main thread waits for it in the desktop's steps, answering Esc and an end
// meanwhile. The markup is that of a word processor, which formats every
// word on its own: the most work a megabyte of it can ask for. Beside them
// the documents that are small on the disk and large in the reading (a
// paragraph of line breaks, empty paragraphs, one long string in many
// cells), which the text's bound ends early.
#include "engine/macro/MacroUser.h"
#include "engine/macro/WordDocument.h"
#include "engine/macro/Workbook.h"
#include "foundation/RtfDocument.h"
#include "foundation/TextLimits.h"
#include "tests/support/FormattedOffers.h"
#include "tests/support/LargePackages.h"

#include <QTextDocument>

#include "bench/OffscreenBenchMain.h"

namespace {

PackageBounds commandBounds()
{
    PackageBounds bounds;
    bounds.maxPartBytes = macro::kMaxPackagePartBytes;
    bounds.maxTextChars = kPromptTextChars;
    return bounds;
}

// The markup's size: the range's quarters of the limit, less room for the
// last element the fixture adds past the size asked for.
qint64 quarters(const benchmark::State& state, qint64 limit)
{
    return limit * state.range(0) / 4 - 4096;
}

// A document read as {#wordfile} reads it, to the three forms it gives.
void readDocument(benchmark::State& state, const QByteArray& docx, WordRead expected)
{
    qint64 chars = 0;
    for (auto _ : state) {
        QTextDocument doc;
        if (ReadWordDocument(docx, doc, nullptr, commandBounds()) != expected) {
            state.SkipWithError("the document did not read as expected");
            return;
        }
        if (expected != WordRead::Ok)
            continue;
        const QString text = DocumentPlainText(doc);
        const QString rtf = DocumentToRtf(doc);
        const QString html = doc.toHtml();
        chars = text.size();
        benchmark::DoNotOptimize(rtf);
        benchmark::DoNotOptimize(html);
    }
    state.counters["text_chars"] = double(chars);
}

} // namespace

// Arg: the part's size in quarters of the limit.
static void BM_DocumentToClipboardFormats(benchmark::State& state)
{
    const qint64 part = quarters(state, macro::kMaxPackagePartBytes);
    readDocument(state, testsupport::FormattedWordDocumentOf(part), WordRead::Ok);
    state.counters["part_MB"] = double(part) / (1 << 20);
}
BENCHMARK(BM_DocumentToClipboardFormats)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arg: thousands of line breaks in one paragraph; 520 is past the text's
// bound and refused.
static void BM_DocumentOfOneParagraph(benchmark::State& state)
{
    const qint64 breaks = state.range(0) * 1000;
    readDocument(state, testsupport::WordDocumentRepeating("<w:br/>", breaks, true),
                 breaks > kPromptTextChars ? WordRead::TextTooLong : WordRead::Ok);
}
BENCHMARK(BM_DocumentOfOneParagraph)->Arg(450)->Arg(520)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arg: thousands of empty paragraphs; 690 is past the text's bound.
static void BM_DocumentOfEmptyParagraphs(benchmark::State& state)
{
    const qint64 paragraphs = state.range(0) * 1000;
    readDocument(state, testsupport::WordDocumentRepeating("<w:p/>", paragraphs, false),
                 paragraphs > kPromptTextChars ? WordRead::TextTooLong : WordRead::Ok);
}
BENCHMARK(BM_DocumentOfEmptyParagraphs)->Arg(450)->Arg(690)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_WorkbookToClipboardFormats(benchmark::State& state)
{
    const qint64 part = quarters(state, macro::kMaxPackagePartBytes);
    const QByteArray xlsx = testsupport::WorkbookOf("sheet", part);
    PackageBounds bounds = commandBounds();
    bounds.maxTextChars = -1; // the markup's work, whatever its text
    for (auto _ : state) {
        SheetRange range;
        if (ReadFirstSheet(xlsx, range, nullptr, {}, bounds) != SheetRead::Ok) {
            state.SkipWithError("the workbook did not read");
            return;
        }
        benchmark::DoNotOptimize(SheetText(range));
        benchmark::DoNotOptimize(SheetHtml(range));
    }
    state.counters["part_MB"] = double(part) / (1 << 20);
}
BENCHMARK(BM_WorkbookToClipboardFormats)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

// One string of a million characters in 60 cells: refused at its first.
static void BM_WorkbookOfOneLongString(benchmark::State& state)
{
    const QByteArray xlsx = testsupport::WorkbookOfOneString(1000000, 60);
    for (auto _ : state) {
        SheetRange range;
        if (ReadFirstSheet(xlsx, range, nullptr, {}, commandBounds()) != SheetRead::TextTooLong) {
            state.SkipWithError("the workbook was not refused");
            return;
        }
    }
}
BENCHMARK(BM_WorkbookOfOneLongString)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arg: the file's size in quarters of the limit. {#rtffile}: the document
// and its plain text (the file's bytes are its rich form).
static void BM_RtfFileToText(benchmark::State& state)
{
    const qint64 size = quarters(state, macro::kMaxFormattedFileBytes);
    const QString rtf = QString::fromLatin1(testsupport::FormattedRtfOf(size));
    qint64 chars = 0;
    for (auto _ : state) {
        QTextDocument doc;
        RtfToDocument(rtf, doc);
        chars = DocumentPlainText(doc).size();
    }
    state.counters["file_MB"] = double(size) / (1 << 20);
    state.counters["text_chars"] = double(chars);
}
BENCHMARK(BM_RtfFileToText)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

// {#insertfile} of an RTF table as large as it takes (some 150,000 rows of
// two cells, 1.8 million characters of text): its reading stops as soon as
// the text passes the phrase limit, refused.
static void BM_RtfTableBeyondThePhraseLimit(benchmark::State& state)
{
    const int rows = int(macro::kMaxFormattedFileBytes / 52);
    const QString rtf = QString::fromLatin1(testsupport::rtfTable(rows));
    RtfReadBounds bounds;
    bounds.maxChars = kPromptTextChars;
    for (auto _ : state) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        if (RtfToDocumentWithin(rtf, doc, bounds) != RtfRead::TooManyChars) {
            state.SkipWithError("the table was not refused for its text");
            return;
        }
    }
    state.counters["file_MB"] = double(rtf.size()) / (1 << 20);
}
BENCHMARK(BM_RtfTableBeyondThePhraseLimit)->Unit(benchmark::kMillisecond)->Iterations(2);

// {#insertfile} of an RTF table as large as it takes of one-letter cells
// (eight a row): its reading stops at the cells' bound, refused, long
// before its text would pass the phrase limit.
static void BM_RtfTableOfLetterCells(benchmark::State& state)
{
    const QByteArray row = "\\trowd\\cellx500\\cellx1000\\cellx1500\\cellx2000\\cellx2500\\cellx3000\\cellx3500"
                           "\\cellx4000\\intbl a\\cell b\\cell c\\cell d\\cell e\\cell f\\cell g\\cell h\\cell\\row ";
    const QString rtf = QString::fromLatin1("{\\rtf1\\ansi " + row.repeated(int(macro::kMaxFormattedFileBytes / row.size()) - 1) + "}");
    RtfReadBounds bounds;
    bounds.maxChars = kPromptTextChars;
    bounds.maxCells = macro::kMaxFormattedFileCells;
    for (auto _ : state) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        if (RtfToDocumentWithin(rtf, doc, bounds) != RtfRead::TooManyCells) {
            state.SkipWithError("the table was not refused for its cells");
            return;
        }
    }
    state.counters["file_MB"] = double(rtf.size()) / (1 << 20);
}
BENCHMARK(BM_RtfTableOfLetterCells)->Unit(benchmark::kMillisecond)->Iterations(2);

// {#htmlfile}: the document and its plain text.
static void BM_HtmlFileToText(benchmark::State& state)
{
    const qint64 size = quarters(state, macro::kMaxFormattedFileBytes);
    const QString html = QString::fromUtf8(testsupport::FormattedHtmlOf(size));
    qint64 chars = 0;
    for (auto _ : state) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        doc.setHtml(html);
        chars = DocumentPlainText(doc).size();
    }
    state.counters["file_MB"] = double(size) / (1 << 20);
    state.counters["text_chars"] = double(chars);
}
BENCHMARK(BM_HtmlFileToText)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
