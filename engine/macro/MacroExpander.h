#pragma once
// The macro expansion driver: walks a phrase text from left to right, runs
// each "{#keyword options}" command through the command table or handles it
// itself, and delivers the text between the commands through a MacroSink
// (or collects everything into a string when it runs nested). Also the
// reduced expanders for rich text, HTML and plain formats, the popup-hint
// preview and the commands that change variables and phrases.
#include "engine/macro/MacroHost.h"
#include "engine/macro/MacroSink.h"
#include "engine/macro/Macros.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace macro {

class MacroExpander {
public:
    enum Mode : quint8 { ModeClipboard = 0, ModeKeys = 1, ModeCollect = 255 };
    // Deepest nesting level that still produces text (the outermost is 0).
    static constexpr int kMaxLevel = 20;

    MacroExpander(MacroUnit& unit, MacroHost& host, MacroSink& sink);

    // Expands Text and delivers it (modes 0, 1) or collects it into Output
    // (mode 255). Sim is the record of an enclosing key command or null.
    void ExecuteMacroText(int Level, const QString& Text, quint8 Mode, SimRec* Sim, const QString& OuterKeyword,
                          bool CapitalizeFirst, bool AllUpperCase, const QString& Suffix, const QString& Prefix,
                          bool IsHtml, QString& Output);
    // Collect-mode shorthand.
    QString expandToText(const QString& text, int level = 0);

    // Insertion state. m_keyDelay -1: the insertion's own delay between keys;
    // {#pasteoptions -pastespeed} sets it for the rest of a level.
    int m_keyDelay = -1;
    bool doKeyExtraInfo = true;
    // Cancelled by a command (a window the user closed) or by the user (Esc,
    // as the sink reports it).
    bool pasteCanceled() const { return m_pasteCanceled || m_sink.canceled(); }
    void SetPasteCanceled(bool canceled) { m_pasteCanceled = canceled; }

    // Commands that change variables and phrases.
    static QStringList SplitSetVarParams(const QString& options);
    // [folder, description, content, autotext]; hasDescription tells whether
    // "-description" was written at all.
    static QStringList SplitSetPhraseParams(const QString& options, bool* hasDescription = nullptr);
    static void SplitExplodeParams(const QString& options, QStringList& pieces, QString& folder);
    void ApplySetVar(const QStringList& params);
    void ApplySetPhrase(const QStringList& params, bool hasDescription = true);
    void ApplyExplode(const QStringList& pieces, const QString& folder);

    // Value commands replaced inside a phrase's other formats (no delivery,
    // no forms; other commands are dropped). Level: the nesting level the
    // text starts at; nothing is expanded deeper than kMaxLevel.
    QString ExpandMacrosInRtf(const QString& rtf, int level = 0);
    QByteArray ExpandMacrosInHtml(const QByteArray& htmlUtf8, int level = 0);
    QString ExpandMacrosInText(const QString& text, int level = 0);

    // The popup-hint rendering of a text: side-effect-free local commands
    // show their current result, others their keyword in square brackets.
    QString RenderPreviewText(const QString& text, MacroNode* item);
    static bool IsPreviewCommand(const QString& keyword);

private:
    // The walk over a text: its loop, and one method per kind of command
    // (false: the insertion was cancelled and stops).
    struct Walk;
    struct Command;
    bool expand(int level, QString text, quint8 mode, SimRec* sim, QString outerKeyword, bool capitalizeFirst,
                bool allUpperCase, const QString& suffix, const QString& prefix, bool isHtml, QString& output);
    bool expandOptions(const Walk& w, const QString& opts, const QString& keyword, QString& out, SimRec* optSim);
    void putResult(Walk& w, const Command& cmd, const QString& result, bool fromData);
    void runLoop(Walk& w, const Command& cmd);
    void runLiteral(Walk& w, const Command& cmd);
    bool runValue(Walk& w, Command& cmd);
    bool runInsert(Walk& w, const Command& cmd);
    bool runAction(Walk& w, const Command& cmd);
    bool stopWithMessage();
    void refuseChange();
    void runKey(Walk& w, const Command& cmd, std::unique_ptr<SimRec> keyRec);
    void runDriver(Walk& w, const Command& cmd);
    void deliver(const QString& text, quint8 mode, bool allUpperCase);
    bool prepareFormElements(int level, QString& text);
    bool runFormValue(Walk& w, const Command& cmd);
    QString expandFormOptions(const QString& options);
    enum class Format { Rtf, Html, Text };
    // top: the text itself, not an option text or an inserted phrase.
    QString expandFormat(const QString& text, Format format, int level, bool top);
    QString renderPreview(const QString& text, MacroNode* item, int depth);

    MacroUnit& m_unit;
    MacroHost& m_host;
    MacroSink& m_sink;
    bool m_pasteCanceled = false;
    // Values of the form shown for the text being expanded, and which of
    // them are masked.
    QStringList m_formValues;
    QList<bool> m_formHidden;
    // A masked value went into collected text not yet delivered.
    bool m_maskedCollected = false;
};

// Helpers of the driver, usable on their own.
QString NormalizeLineEnds(const QString& text, quint8 mode);
// Caret steps of a delivered text (CR LF is one).
int CaretLength(const QString& text);
QString RemoveMacroComments(const QString& text);
QString ExtractHtmlBodyText(const QString& html);

} // namespace macro
