// Formatted text: RTF read and write at 256 KB and 1 MB (time should grow
// linearly with the size), and the phrase page switching between two
// phrases of 100 KB formatted text each (load, lay out and paint).
#include "foundation/RtfDocument.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <benchmark/benchmark.h>
#include <memory>

#include "bench/OffscreenBenchMain.h"

namespace {

// A document of formatted paragraphs (bold, italic, colours, fonts, lists,
// non-Latin text) whose RTF is about rtfBytes long.
QString FormattedRtf(qsizetype rtfBytes)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat normal, bold, italic, coloured, font;
    bold.setFontWeight(QFont::Bold);
    italic.setFontItalic(true);
    coloured.setForeground(QColor(20, 90, 160));
    font.setFontFamilies({QStringLiteral("DejaVu Serif")});
    font.setFontPointSize(13);
    auto chunk = [&](int i) {
        for (int k = 0; k < 50; ++k) {
            c.insertText(QStringLiteral("Paragraph %1 with ").arg(i * 50 + k), normal);
            c.insertText(QStringLiteral("bold words"), bold);
            c.insertText(QStringLiteral(", "), normal);
            c.insertText(QStringLiteral("italic text"), italic);
            c.insertText(QStringLiteral(", Grüße and Ωmega and 日本語, "), normal);
            c.insertText(QStringLiteral("a coloured part"), coloured);
            c.insertText(QStringLiteral(" and another font."), font);
            QTextBlockFormat b;
            if (k % 10 == 9) b.setAlignment(Qt::AlignHCenter);
            c.insertBlock(b, normal);
            if (k % 10 == 0) c.createList(QTextListFormat::ListDisc);
        }
    };
    chunk(0);
    const qsizetype perChunk = DocumentToRtf(doc).size();
    for (int i = 1; i < rtfBytes / perChunk; ++i) chunk(i);
    QString rtf = DocumentToRtf(doc);
    return rtf;
}

void BM_RtfRead(benchmark::State& state)
{
    const QString rtf = FormattedRtf(state.range(0));
    for (auto _ : state) {
        QTextDocument doc;
        benchmark::DoNotOptimize(RtfToDocument(rtf, doc));
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
    state.counters["rtf_bytes"] = double(rtf.size());
}
BENCHMARK(BM_RtfRead)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_RtfWrite(benchmark::State& state)
{
    QTextDocument doc;
    RtfToDocument(FormattedRtf(state.range(0)), doc);
    qsizetype size = 0;
    for (auto _ : state) {
        const QString rtf = DocumentToRtf(doc);
        size = rtf.size();
        benchmark::DoNotOptimize(rtf);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["rtf_bytes"] = double(size);
}
BENCHMARK(BM_RtfWrite)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Selecting the other phrase: the page stores nothing (no edit), reads the
// RTF into the editor and paints.
void BM_PhrasePageSwitch(benchmark::State& state)
{
    PhraseRoot main(QStringLiteral("bench"), QString(), QString());
    auto* file = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("f"), QString(), false));
    const QString rtf = FormattedRtf(100 << 10);
    QTextDocument plain;
    RtfToDocument(rtf, plain);
    Phrase* p[2];
    for (int i = 0; i < 2; ++i) {
        p[i] = static_cast<Phrase*>(file->Add(NodeType::Phrase, QStringLiteral("p%1").arg(i), QString(), false));
        p[i]->SetData(DocumentPlainText(plain), rtf, QString(), nullptr, nullptr, QString(), QString(), QString());
    }
    PhraseFrame page;
    page.resize(800, 600);
    page.show();
    int n = 0;
    for (auto _ : state) {
        page.SaveData();
        page.LoadData(p[++n % 2]);
        page.RichMemo()->viewport()->repaint();
    }
    state.counters["rtf_bytes"] = double(rtf.size());
    page.ClearCurrent();
    file->SetModified(false);
}
BENCHMARK(BM_PhrasePageSwitch)->Unit(benchmark::kMillisecond);

} // namespace
