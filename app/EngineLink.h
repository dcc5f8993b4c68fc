#pragma once
// The expansion engine as the program runs it: the main window's side of
// the engine (IExpansionHost), the insertion requests of the command line
// and of a second instance (IInserter), and the keystrokes of the hook.
#include "engine/ExpansionEngine.h"
#include "app/OthersClipboard.h"
#include "app/StoreMacroHost.h"
#include "mainwindow/ProgramParts.h"

#include <functional>
#include <memory>

class DataNode;
class PhraseRoot;
class ProgramMacroDesktop;
class ProgramMacroServices;
namespace macrodialogs {
class MacroWindows;
class MacroCommandDialogs;
}

class EngineLink : public IInserter, public IExpansionHost {
public:
    // items: the phrase items the engine inserts from; none until the phrase
    // store is connected.
    explicit EngineLink(IPhraseItems* items = nullptr);
    ~EngineLink() override;

    // Whether the user switched the program off.
    void SetProgramDisabledSource(std::function<bool()> programDisabled);
    // The program's title with its version as the main window shows it
    // ({#quvversion}).
    void SetProgramTitle(const QString& titleWithVersion);
    // The phrase store the macros of inserted phrases reach (nullptr while
    // none is loaded; set to nullptr before it goes away).
    void SetPhraseStore(PhraseRoot* main);
    // The macro driver used for texts the user gave (command line, own
    // phrases); the program's own driver unless replaced.
    void SetMacroRunner(IMacroRunner* runner);
    StoreMacroHost& MacroHost() { return *macroHost_; }
    // Mail, web services, directory and page waits of the macros.
    ProgramMacroServices& MacroServices() { return *macroServices_; }
    ExpansionEngine& Engine() { return *engine_; }
    // A phrase's popup hint: its text with the local, side-effect-free
    // macros shown as they would come out now, the others as [keyword].
    QString PreviewHint(DataNode* data, const QString& text);

    // IInserter: a restricted text is delivered as it stands, its macros not run.
    void InsertText(const QString& text, bool restricted) override;
    void ExecuteAutotext(const QString& autotext) override;
    bool HasTarget(NoTarget* why = nullptr) override;
    bool Inserting() const override { return engine_->IsPasting(); }

    // IExpansionHost
    bool IsOwnProcessForeground() override;
    bool IsProgramDisabled() override;
    void ChoosePhrase(const std::vector<ItemHandle>& items, const QString& appExe, const QString& title, bool atMouse,
                      std::function<void(ItemHandle)> onChosen) override;
    void ConfirmPhrase(ItemHandle item, const QString& appExe, const QString& title,
                       std::function<void(ItemHandle)> onConfirmed) override;
    bool ProcessPopupKey(quint16 key, bool isChar, quint8 modState, bool& handled) override;
    void ProcessPopupKeyUp(quint16 key) override;
    bool ProcessPopupChar(QChar ch, quint16 key, quint8 modState) override
    {
        return OnPopupChar && OnPopupChar(ch, key, modState);
    }
    bool HandleProgramHotkey(quint16 word) override { return OnProgramHotkey && OnProgramHotkey(word); }
    // The program's own hotkeys (the main window's); true when handled.
    std::function<bool(quint16 word)> OnProgramHotkey;
    void PassHotkeyToFrame(quint16 word) override
    {
        if (OnPassHotkeyToFrame) OnPassHotkeyToFrame(word);
    }
    // A hotkey pressed while the program had the keyboard (the main window's page).
    std::function<void(quint16 word)> OnPassHotkeyToFrame;

    // The cursor popup of the main window (the stand-in chooser while unset).
    std::function<void(const std::vector<ItemHandle>& items, const QString& appExe, const QString& title, bool atMouse,
                       std::function<void(ItemHandle)> onChosen)>
        OnChoosePhrase;
    // The cursor popup asking to confirm one phrase (else the chooser).
    std::function<void(ItemHandle item, const QString& appExe, const QString& title,
                       std::function<void(ItemHandle)> onConfirmed)>
        OnConfirmPhrase;
    // A folder's own menu at the caret (its hotkey or autotext).
    void ShowFolderPopup(ItemHandle folder, const QString& appExe, const QString& title, bool atMouse) override
    {
        if (OnShowFolderPopup) OnShowFolderPopup(folder, appExe, title, atMouse);
    }
    std::function<void(ItemHandle folder, const QString& appExe, const QString& title, bool atMouse)>
        OnShowFolderPopup;
    // The next clipboard change is the program's own (the history skips it).
    void SkipNextClipboardChange() override
    {
        if (OnSkipNextClipboardChange) OnSkipNextClipboardChange();
    }
    std::function<void()> OnSkipNextClipboardChange;
    // The item the phrase editor shows first when it next opens.
    void RememberFirstEditorItem(ItemHandle item) override
    {
        if (OnRememberFirstEditorItem) OnRememberFirstEditorItem(item);
    }
    std::function<void(ItemHandle item)> OnRememberFirstEditorItem;
    // The tray balloon of {#balloon} (its options as the macro gave them).
    void ShowMacroBalloon(const QString& options) override
    {
        if (OnShowMacroBalloon) OnShowMacroBalloon(options);
    }
    std::function<void(const QString& options)> OnShowMacroBalloon;
    // An insertion stopped before its paste: the user copied meanwhile.
    void PasteNotSent() override
    {
        if (OnPasteNotSent) OnPasteNotSent();
    }
    std::function<void()> OnPasteNotSent;
    // An insertion stopped because the target did not fetch its paste in time.
    void PasteNotTaken(int seconds) override
    {
        if (OnPasteNotTaken) OnPasteNotTaken(seconds);
    }
    std::function<void(int seconds)> OnPasteNotTaken;
    // The target took nothing of a paste with a picture: it reads text only.
    void PastePictureRefused() override
    {
        if (OnPastePictureRefused) OnPastePictureRefused();
    }
    std::function<void()> OnPastePictureRefused;
    void PlayEventSound(int index) override
    {
        if (OnPlayEventSound) OnPlayEventSound(index);
    }
    std::function<void(int index)> OnPlayEventSound;
    // Another program's clipboard as a paste reads it (app/OthersClipboard.h).
    std::unique_ptr<QMimeData> ReadOthersClipboard(QString* notKept) override
    {
        return ReadOthersClipboardWhole(notKept);
    }
    std::optional<QString> OthersClipboardText() override { return ReadOthersClipboardText(); }
    bool ReadOthersClipboardTextLater(std::function<void(const QString& text)> done) override
    {
        return othersText_.ask(std::move(done));
    }
    std::function<bool(quint16 key, quint8 modState, bool& handled)> OnPopupKey;
    std::function<void(quint16 key)> OnPopupKeyUp;
    std::function<bool(QChar ch, quint16 key, quint8 modState)> OnPopupChar;

private:
    class NoPhraseItems;
    void initMacroWindows();
    // Unless another program's window has the keyboard, the window the user
    // was in before comes back, as for a toolbar's phrase
    // (app/PopupChoices.h); true once a window that takes text has it.
    bool bringTargetBack(NoTarget* why = nullptr);
    // The window that has the keyboard is another program's, one to type into.
    bool otherProgramHasKeyboard();
    // A window of another program that is there to come back.
    static bool targetShown(platform::WindowId target);
    static bool isOwnWindow(platform::WindowId window);
    std::unique_ptr<NoPhraseItems> none_;
    std::unique_ptr<ExpansionEngine> engine_;
    std::unique_ptr<StoreMacroHost> macroHost_;
    std::unique_ptr<StoreMacroRunner> macroRunner_;
    std::unique_ptr<macrodialogs::MacroWindows> macroWindows_;
    std::unique_ptr<macrodialogs::MacroCommandDialogs> macroEditor_; // the phrase editor's macro dialogs
    std::unique_ptr<ProgramMacroDesktop> macroDesktop_;
    std::unique_ptr<ProgramMacroServices> macroServices_;
    LiteralMacroRunner literal_;
    IMacroRunner* runner_ = nullptr;
    std::function<bool()> programDisabled_;
    ClipboardTextReader othersText_; // first to go: its end waits for a read under way
};
