#pragma once
// Where the expansion driver delivers: text by clipboard paste or typing,
// pauses, the keyboard release around action commands, key and mouse
// commands, whole phrases and balloons. The insertion engine implements it;
// tests record the stream of calls.
#include <QString>

struct SimRec;

namespace macro {

class MacroNode;

class MacroSink {
public:
    virtual ~MacroSink() = default;
    // Mode 0: the text goes to the target by the clipboard and Ctrl+V.
    virtual void pasteViaClipboard(const QString& text, bool allUpperCase) = 0;
    // Mode 1: the text is typed key by key, keyDelay ms between keys (-1:
    // the insertion's own setting).
    virtual void typeText(const QString& text, bool allUpperCase, bool keyExtraInfo, int keyDelay) = 0;
    // A pause of the insertion (the engine waits, pumping messages).
    virtual void sleep(int ms) = 0;
    // After the last delivery of a text: waits until the target has taken
    // what was sent, at most maxMs (the engine pumps messages meanwhile).
    virtual void waitDelivered(int maxMs) = 0;
    // Releases (true) or blocks again (false) the user's keyboard while an
    // action command runs.
    virtual void releaseKeyboard(bool release) = 0;
    // A key or mouse-button command, its options expanded and its nested
    // key commands linked as children: sent at once.
    virtual void keyCommand(SimRec& rec) = 0;
    // An {#insert}ed item delivered directly (modes 0 and 1); level is the
    // nesting level its own expansion must start at.
    virtual void insertPhraseByFormat(MacroNode* item, bool allUpperCase, int level) = 0;
    // {#balloon}: the balloon with the command's options text.
    virtual void showMacroBalloon(const QString& options) = 0;
    // The user stopped the insertion (Esc): from then on nothing more is
    // delivered and no command runs, at every level.
    virtual bool canceled() const { return false; }
};

} // namespace macro
