#include "engine/macro/MacroRunner.h"

#include "engine/KeyCommand.h"

namespace macro {

MacroRunner::MacroRunner(MacroHost& host)
    : m_host(host)
    , m_unit(host)
{
}

void MacroRunner::Run(const QString& text, int level, int mode, bool capitalizeFirst, bool allUpperCase,
                       const QString& suffix, const QString& prefix, MacroSink& sink)
{
    if (m_canceled || sink.canceled())
        return;
    MacroExpander expander(m_unit, m_host, sink);
    QString output;
    expander.ExecuteMacroText(level, text, quint8(mode == 1 ? MacroExpander::ModeKeys : MacroExpander::ModeClipboard),
                              nullptr, QString(), capitalizeFirst, allUpperCase, suffix, prefix, false, output);
    if (expander.pasteCanceled())
        m_canceled = true;
    // {#cursor}: the caret goes back to where the command stood.
    if (level == 0 && !m_canceled && m_unit.m_cursorMarker > 0) {
        SimRec left;
        ParseKeyCommand(QStringLiteral("LEFT -count %1").arg(m_unit.m_cursorMarker), left);
        m_unit.m_cursorMarker = -1;
        sink.keyCommand(left);
    }
}

namespace {

// The format expanders deliver nothing: a sink that takes nothing.
class NoDelivery : public MacroSink {
public:
    void pasteViaClipboard(const QString&, bool) override {}
    void typeText(const QString&, bool, bool, int) override {}
    void sleep(int) override {}
    void waitDelivered(int) override {}
    void releaseKeyboard(bool) override {}
    void keyCommand(SimRec&) override {}
    void insertPhraseByFormat(MacroNode*, bool, int) override {}
    void showMacroBalloon(const QString&) override {}
};

} // namespace

QString MacroRunner::ExpandForCopy(const QString& text, CopyFormat format, int level)
{
    // A cancelled insertion delivers nothing more.
    if (m_canceled)
        return QString();
    // Without a command the text stays exactly as it is (the expanders
    // would still rewrite escaped braces and line ends).
    if (!text.contains(QLatin1String("{#")))
        return text;
    NoDelivery sink;
    MacroExpander expander(m_unit, m_host, sink);
    QString expanded;
    switch (format) {
    case CopyFormat::Rtf:
        expanded = expander.ExpandMacrosInRtf(text, level);
        break;
    case CopyFormat::Html:
        expanded = QString::fromUtf8(expander.ExpandMacrosInHtml(text.toUtf8(), level));
        break;
    case CopyFormat::Text:
        expanded = expander.ExpandMacrosInText(text, level);
        break;
    }
    // A command that failed with its message stopped the insertion: the
    // other formats are not expanded (their box would show again) and the
    // phrase is not pasted.
    if (expander.pasteCanceled()) {
        m_canceled = true;
        return QString();
    }
    return expanded;
}

QString MacroRunner::PreviewText(const QString& text, MacroNode* item)
{
    if (!text.contains(QLatin1String("{#")))
        return text;
    MacroUnit unit(m_host);
    NoDelivery sink;
    MacroExpander expander(unit, m_host, sink);
    return expander.RenderPreviewText(text, item);
}

void MacroRunner::BeginMacroExpansion()
{
    m_canceled = false;
    m_unit.BeginMacroExpansion();
}

void MacroRunner::EndMacroExpansion() { m_unit.EndMacroExpansion(); }

} // namespace macro
