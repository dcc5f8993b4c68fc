#pragma once
// The macro driver as the insertion engine runs it: one command unit for
// the program's life, one expansion per delivered text, the cancel state
// kept over the nested insertions of one phrase.
#include "engine/ExpansionEngine.h"
#include "engine/macro/MacroExpander.h"
#include "engine/macro/MacroHost.h"
#include "engine/macro/Macros.h"

namespace macro {

class MacroRunner : public IMacroRunner {
public:
    explicit MacroRunner(MacroHost& host);

    void Run(const QString& text, int level, int mode, bool capitalizeFirst, bool allUpperCase,
             const QString& suffix, const QString& prefix, MacroSink& sink) override;
    // The reduced expanders of the rich-text, HTML and plain formats, below
    // the same depth limit as the driver.
    QString ExpandForCopy(const QString& text, CopyFormat format, int level) override;
    void BeginMacroExpansion() override;
    void EndMacroExpansion() override;
    // The popup-hint preview of a text (MacroExpander::RenderPreviewText) on
    // a command unit of its own, so a running insertion keeps its results.
    QString PreviewText(const QString& text, MacroNode* item);

    MacroUnit& unit() { return m_unit; }
    bool pasteCanceled() const override { return m_canceled; }

private:
    MacroHost& m_host;
    MacroUnit m_unit;
    bool m_canceled = false;
};

} // namespace macro
