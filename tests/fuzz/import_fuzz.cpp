// libFuzzer entries of the import readers of other programs' files. One
// source, compiled once and linked into one fuzzer per reader (kImportReader,
// defined by each fuzzer's own small file, picks it): the tag reader,
// GhostTyper, Direct Access, AutoHotkey, ShortHand, Texter, InstantText, the
// word-processor AutoText and AutoCorrect readers (zip packages), TextExpander
// property lists and the office suite's AutoText groups (zip packages), and
// the spreadsheet reader of the insertfile command (.xlsx packages and the
// old binary form). Every input must end in a
// result or a refusal; what was read is also written as phrase XML.
#include "engine/macro/Workbook.h"
#include "importexport/formats/AutoHotkeyImport.h"
#include "importexport/formats/DirectAccessImport.h"
#include "importexport/formats/GhostTyperImport.h"
#include "importexport/formats/OfficeImports.h"
#include "importexport/formats/TextExpanderImport.h"
#include "importexport/formats/TextListImports.h"
#include "importexport/formats/XmlTagReader.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

using namespace importformats;

// The reader this fuzzer feeds (0 to 11, in the order above).
extern const int kImportReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "import_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The spreadsheet reader reads the old binary form in a child process,
    // because the library it uses has faults of its own (the sanitizer
    // reports them there). A fault ends that child alone: it reports nothing
    // and leaves no crash file of the fuzzer's, and the reader refuses the
    // input as damaged.
    static const bool quietChildren = pthread_atfork(nullptr, nullptr, [] {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            dup2(null, 2);
        __sanitizer_set_death_callback(nullptr);
    }) == 0;
    (void)quietChildren;
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    ReadResult r;
    switch (kImportReader) {
    case 0: {
        XmlTagHandler h;
        qsizetype open = 0;
        h.onStart = [&open](const QString&) { ++open; };
        h.onEnd = [&open](const QString&, const QString& text) { --open; (void)DecodeXmlEntities(text); };
        ParseXmlTags(in, h);
        if (open < 0) __builtin_trap(); // an end reported without its start
        return 0;
    }
    case 1: r = ReadGhostTyper(in); break;
    case 2: r = ReadDirectAccess(in, size % 2 == 0); break;
    case 3: r = ReadAutoHotkey(in, [](int n) { return QString::number(n); }); break;
    case 4: r = ReadShortHand(in); break;
    case 5: r = ReadTexter(in); break;
    case 6: r = ReadInstantText(in); break;
    case 7: r = ReadWordAutoText(in, [](int n) { return QString::number(n); }); break;
    case 8: r = ReadAutoCorrectList(in, [](int n) { return QString::number(n); }); break;
    case 9: r = ReadTextExpander(in, [](int n) { return QString::number(n); }); break;
    case 10: r = ReadOfficeAutoText(in, [](int n) { return QString::number(n); }); break;
    default: {
        SheetRange range;
        if (ReadFirstSheet(in, range) == SheetRead::Ok) {
            (void)SheetText(range);
            (void)SheetHtml(range);
        }
        return 0;
    }
    }
    (void)BuildPhraseXml(r.nodes, r.rootOptions);
    return 0;
}
