#pragma once
// The macro insert menu of the phrase editor: the macro commands as a menu
// built from the engine's menu layout. A chosen entry becomes the text of a
// complete command: at once for a command without options, else through the
// command's editor dialog (the installed IMacroCommandEditor).
#include "engine/macro/MacroMenu.h"

#include <QMenu>
#include <functional>

namespace macrodialogs {

// The command kinds the phrase editor offers (none, value and form commands).
constexpr macro::MacroTypes kPhraseEditorMacroKinds = 131;

// The phrase editor's menu: every command of its kinds that is complete by
// itself or has an editor dialog, in groups (date and time, clipboard, the
// input, the fill-in form, text, numbers, files, system, web services). The
// commands of other programs' data exchange are left out: this system has no
// such exchange, so they could only fail. The fields of the editor dialogs
// keep the engine's short menu (macro::kMacroMenuLayout).
extern const char* const kPhrasePageMacroLayout;

class MacroInsertMenu : public QMenu {
    Q_OBJECT
public:
    // translate gives the caption of a text number; dialogs open over parent.
    explicit MacroInsertMenu(std::function<QString(int)> translate, QWidget* parent = nullptr,
                              macro::MacroTypes kinds = kPhraseEditorMacroKinds,
                              const char* layout = macro::kMacroMenuLayout);
    // The phrase editor's full menu (kPhrasePageMacroLayout, its kinds).
    static MacroInsertMenu* ForPhraseEditor(std::function<QString(int)> translate, QWidget* parent);

    // Builds the entries again (the enabled state follows the installed
    // dialogs); a menu kept between uses calls it before it shows.
    void Refresh();

    // The command text for one entry of the menu; empty when the user
    // cancelled its dialog or there is nothing to insert.
    QString CommandFor(const macro::MacroMenuEntry& entry);

Q_SIGNALS:
    // An entry was chosen and gave this command text (never empty).
    void commandChosen(const QString& text);

private:
    void fill(QMenu* menu, const QList<macro::MacroMenuEntry>& entries);
    std::function<QString(int)> translate_;
    macro::MacroTypes kinds_;
    const char* layout_;
};

// The "{#...}" command of text that holds the 0-based position pos (the
// innermost one when commands are nested): its start and length.
bool MacroCommandAt(const QString& text, int pos, int& start, int& length);

} // namespace macrodialogs
