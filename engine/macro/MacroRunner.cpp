#include "engine/macro/MacroRunner.h"

namespace macro {

TMacroRunner::TMacroRunner(MacroHost& host)
    : m_host(host)
    , m_unit(host)
{
}

void TMacroRunner::Run(const QString& text, int level, int mode, bool capitalizeFirst, bool allUpperCase,
                       const QString& suffix, const QString& prefix, MacroSink& sink)
{
    if (m_canceled)
        return;
    MacroExpander expander(m_unit, m_host, sink);
    QString output;
    expander.ExecuteMacroText(level, text, quint8(mode == 1 ? MacroExpander::ModeKeys : MacroExpander::ModeClipboard),
                              nullptr, QString(), capitalizeFirst, allUpperCase, suffix, prefix, false, output);
    if (expander.pasteCanceled())
        m_canceled = true;
}

void TMacroRunner::BeginMacroExpansion()
{
    m_canceled = false;
    m_unit.BeginMacroExpansion();
}

void TMacroRunner::EndMacroExpansion() { m_unit.EndMacroExpansion(); }

} // namespace macro
