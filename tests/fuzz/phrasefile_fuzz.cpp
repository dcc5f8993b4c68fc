// libFuzzer entry of the phrase-file reader: the zip container, the password
// member and the phrase XML. tests/fuzz/PhraseFileInput.h says how an input
// is read; a fault it reports ends the run like a crash.
#include "tests/fuzz/PhraseFileInput.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "phrasefile_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Never destroyed: the store's own statics may be gone at exit.
    static phrasefileinput::Reader& reader = *new phrasefileinput::Reader;
    const QString fault = reader.Run(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
