// What the file commands' reading thread does with a document or a workbook
// whose part is as large as they take (macro::kMaxPackagePartBytes) and
// smaller: unpacking, parsing and converting to the clipboard's formats.
// The limit keeps this to a second or two; the main thread waits for it in
// the desktop's steps, answering Esc and an end meanwhile.
#include "engine/macro/MacroUser.h"
#include "engine/macro/WordDocument.h"
#include "engine/macro/Workbook.h"
#include "foundation/RtfDocument.h"
#include "tests/support/LargePackages.h"

#include <QTextDocument>

#include "bench/OffscreenBenchMain.h"

// The part's size: the range's quarters of the limit, less room for the
// last element the fixture adds past the size asked for.
static qint64 partBytes(const benchmark::State& state)
{
    return macro::kMaxPackagePartBytes * state.range(0) / 4 - 4096;
}

// Arg: the part's size in quarters of the limit.
static void BM_DocumentToClipboardFormats(benchmark::State& state)
{
    const QByteArray docx = testsupport::WordDocumentOf(partBytes(state));
    qint64 chars = 0;
    for (auto _ : state) {
        QTextDocument doc;
        if (ReadWordDocument(docx, doc, nullptr, macro::kMaxPackagePartBytes) != WordRead::Ok) {
            state.SkipWithError("the document did not read");
            return;
        }
        const QString text = DocumentPlainText(doc);
        const QString rtf = DocumentToRtf(doc);
        const QString html = doc.toHtml();
        chars = text.size();
        benchmark::DoNotOptimize(rtf);
        benchmark::DoNotOptimize(html);
    }
    state.counters["part_MB"] = double(partBytes(state)) / (1 << 20);
    state.counters["text_chars"] = double(chars);
}
BENCHMARK(BM_DocumentToClipboardFormats)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_WorkbookToClipboardFormats(benchmark::State& state)
{
    const QByteArray xlsx = testsupport::WorkbookOf("sheet", partBytes(state));
    for (auto _ : state) {
        SheetRange range;
        if (ReadFirstSheet(xlsx, range, nullptr, {}, macro::kMaxPackagePartBytes) != SheetRead::Ok) {
            state.SkipWithError("the workbook did not read");
            return;
        }
        benchmark::DoNotOptimize(SheetText(range));
        benchmark::DoNotOptimize(SheetHtml(range));
    }
    state.counters["part_MB"] = double(partBytes(state)) / (1 << 20);
}
BENCHMARK(BM_WorkbookToClipboardFormats)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
