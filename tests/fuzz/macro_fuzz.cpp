// libFuzzer entry of the macro language. The first byte picks the part that
// reads the rest of the input: the expansion driver (collect, paste, typed),
// the arithmetic evaluator, {#calc}, the rich-text, HTML and plain
// expanders, the popup-hint preview.
#include "tests/support/MacroFakes.h"
#include "engine/macro/MathExpression.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

using namespace macro;
using namespace macrotest;

namespace {

struct World {
    Rig rig;
    World()
    {
        rig.unit.m_maxLoopResult = 1 << 20;
        rig.host.add(NodePhrase, QStringLiteral("a"), QStringLiteral("x{#insert a}"));
        rig.host.add(NodePhrase, QStringLiteral("b"), QStringLiteral("{#uppercase y}{#insert b -inherit}"));
        rig.host.add(NodeVariable, QStringLiteral("v"));
        rig.host.add(NodeFolder, QStringLiteral("f"));
        rig.host.env.insert(QStringLiteral("HOME"), QStringLiteral("/home/{#env %HOME%}"));
        rig.host.clipboard = QStringLiteral("{#insertclipboard}");
        rig.host.formValues = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "macro_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 1)
        return 0;
    const char which = char(data[0]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    // Loops inside loops multiply their work without bound by design; one
    // loop per input keeps every run short.
    if (text.count(QLatin1String("loop"), Qt::CaseInsensitive) > 1)
        return 0;
    World w;
    Rig& r = w.rig;
    QString out;
    switch (which % 8) {
    case 0:
        r.collect(text);
        break;
    case 1:
        r.run(text, MacroExpander::ModeClipboard, QStringLiteral("\r"));
        break;
    case 2:
        r.run(text, MacroExpander::ModeKeys);
        break;
    case 3:
        EvaluateExpression(text, out, (which & 8) ? QLatin1Char(',') : QLatin1Char('.'));
        break;
    case 4:
        r.unit.ExecuteMacroCommand(QStringLiteral("calc ") + text);
        break;
    case 5:
        r.exp.ExpandMacrosInRtf(text);
        r.exp.ExpandMacrosInText(text);
        break;
    case 6:
        r.exp.ExpandMacrosInHtml(QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1)));
        break;
    default:
        r.exp.RenderPreviewText(text, nullptr);
        break;
    }
    return 0;
}
