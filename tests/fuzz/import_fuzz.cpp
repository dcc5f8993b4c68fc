// libFuzzer entries of the import readers of other programs' files. One
// source, built once per reader (IMPORT_READER picks it): the tag reader,
// GhostTyper, Direct Access, AutoHotkey, ShortHand, Texter, InstantText, the
// word-processor AutoText and AutoCorrect readers (zip packages), TextExpander
// property lists and the office suite's AutoText groups (zip packages), and
// the spreadsheet reader of the insertfile command. Every input must end in a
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

using namespace importformats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "import_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    ReadResult r;
#if IMPORT_READER == 0
    XmlTagHandler h;
    qsizetype open = 0;
    h.onStart = [&open](const QString&) { ++open; };
    h.onEnd = [&open](const QString&, const QString& text) { --open; (void)DecodeXmlEntities(text); };
    ParseXmlTags(in, h);
    if (open < 0) __builtin_trap(); // an end reported without its start
    return 0;
#elif IMPORT_READER == 1
    r = ReadGhostTyper(in);
#elif IMPORT_READER == 2
    r = ReadDirectAccess(in, size % 2 == 0);
#elif IMPORT_READER == 3
    r = ReadAutoHotkey(in, [](int n) { return QString::number(n); });
#elif IMPORT_READER == 4
    r = ReadShortHand(in);
#elif IMPORT_READER == 5
    r = ReadTexter(in);
#elif IMPORT_READER == 6
    r = ReadInstantText(in);
#elif IMPORT_READER == 7
    r = ReadWordAutoText(in, [](int n) { return QString::number(n); });
#elif IMPORT_READER == 8
    r = ReadAutoCorrectList(in, [](int n) { return QString::number(n); });
#elif IMPORT_READER == 9
    r = ReadTextExpander(in, [](int n) { return QString::number(n); });
#elif IMPORT_READER == 10
    r = ReadOfficeAutoText(in, [](int n) { return QString::number(n); });
#else
    SheetRange range;
    if (ReadFirstSheet(in, range) == SheetRead::Ok) {
        (void)SheetText(range);
        (void)SheetHtml(range);
    }
    return 0;
#endif
    (void)BuildPhraseXml(r.nodes, r.rootOptions);
    return 0;
}
