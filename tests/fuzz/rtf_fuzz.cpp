// libFuzzer entry of the RTF reader: every input ends in a document or a
// refusal, and what the writer makes of that document reads back to the
// same text.
#include "foundation/RtfDocument.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "rtf_fuzz";
    static char* argv[] = {name, nullptr};
    static bool env = (setenv("QT_QPA_PLATFORM", "offscreen", 1), true);
    static QGuiApplication app(argc, argv);
    (void)env;
    const QString rtf = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    QTextDocument doc;
    RtfToDocument(rtf, doc);
    const QString written = DocumentToRtf(doc);
    QTextDocument back;
    if (!RtfToDocument(written, back) || DocumentPlainText(back) != DocumentPlainText(doc)) {
        if (getenv("RTF_FUZZ_SHOW"))
            fprintf(stderr, "IN  %s\nOUT %s\nRTF %s\n", qPrintable(DocumentPlainText(doc).toUtf8().toHex(' ')), qPrintable(DocumentPlainText(back).toUtf8().toHex(' ')), qPrintable(written));
        abort();
    }
    return 0;
}
