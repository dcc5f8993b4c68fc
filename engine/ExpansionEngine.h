#pragma once
// The expansion engine: key events from the hook to hotkeys and typed
// autotexts, and the insertion of a phrase into the target application by
// clipboard paste or simulated typing.
//
// The main window owns one ExpansionEngine, hands it the hook's key
// messages and its own posted messages (HandleMessage), and implements
// IExpansionHost. The phrase store is reached through IPhraseItems, the
// macro driver through IMacroRunner; tests replace all three.
#include "engine/AutotextRecognizer.h"
#include "engine/EngineInterfaces.h"
#include "engine/HeldKeys.h"
#include "engine/HotkeyEngine.h"
#include "engine/KeyCommand.h"
#include "engine/TargetWindow.h"
#include "engine/macro/MacroSink.h"
#include "platform/Messages.h"
#include "platform/WindowSystem.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QObject>
#include <QString>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HookLink;
class QMimeData;

// Delivers the text as it stands (no macros): the stand-in until a driver
// is installed.
class LiteralMacroRunner : public IMacroRunner {
public:
    void Run(const QString& text, int level, int mode, bool capitalizeFirst, bool allUpperCase,
             const QString& suffix, const QString& prefix, macro::MacroSink& sink) override;
};

// What the engine needs of the main window.
class IExpansionHost {
public:
    virtual ~IExpansionHost() = default;
    // Hotkeys and autotexts pause only while a window of the program has
    // the keyboard (a hotkey then goes to the window), a phrase file is
    // loaded or saved, or the user switched the program off; an open main
    // window behind another program is no reason.
    virtual bool IsOwnProcessForeground() = 0;
    virtual bool IsFileBusy() { return false; }
    virtual bool IsProgramDisabled() { return false; }
    virtual bool HasMainFile() { return true; }
    // The cursor popup's key handling; true when the key was not used.
    virtual bool ProcessPopupKey(quint16 key, bool isChar, quint8 modState, bool& handled) { return true; }
    virtual void ProcessPopupKeyUp(quint16 key) {}
    // A typed character (key: its virtual key) while a menu at the caret may
    // be open; true when the menu took it, and nothing else sees it.
    virtual bool ProcessPopupChar(QChar ch, quint16 key, quint8 modState) { return false; }
    // The program's own hotkeys (new phrase, editor, on/off, tray popup):
    // true when the word was one of them and was handled.
    virtual bool HandleProgramHotkey(quint16 word) { return false; }
    virtual void PassHotkeyToFrame(quint16 word) {}
    // Several phrases for one key or autotext: offer them (the cursor
    // popup). The choice comes back through onChosen.
    virtual void ChoosePhrase(const std::vector<ItemHandle>& items, const QString& appExe, const QString& title,
                              bool atMouse, std::function<void(ItemHandle)> onChosen);
    // A typed autotext whose phrase goes in only when the user confirms it:
    // the phrase alone, offered at the caret. onConfirmed follows only when
    // the user takes it (Enter or a click); after Esc, a click elsewhere or
    // further typing nothing follows and the typed text stays. Unless the
    // host has a form of its own: the chooser with just this phrase.
    virtual void ConfirmPhrase(ItemHandle item, const QString& appExe, const QString& title,
                               std::function<void(ItemHandle)> onConfirmed)
    {
        ChoosePhrase({item}, appExe, title, false, std::move(onConfirmed));
    }
    // A folder's items offered in the cursor popup.
    virtual void ShowFolderPopup(ItemHandle folder, const QString& appExe, const QString& title, bool atMouse) {}
    virtual void ClosePopups() {}
    virtual void ResetCursorPopupInfo() {}
    // The next clipboard change is the program's own (no history entry).
    virtual void SkipNextClipboardChange() {}
    virtual void RememberFirstEditorItem(ItemHandle item) {}
    virtual void ShowMacroBalloon(const QString& options) {}
    // An insertion stopped before its paste key: the clipboard no longer
    // held its paste (the user copied something meanwhile), so nothing was
    // pasted that the program did not put there.
    virtual void PasteNotSent() {}
    // An insertion stopped because the target did not fetch a paste within
    // its bound (seconds): the user's clipboard is back, and nothing after
    // that paste went in.
    virtual void PasteNotTaken(int seconds) { Q_UNUSED(seconds) }
    // The target read a paste with a picture only in formats it lacks (a
    // field that takes text alone): the phrase went on without the picture.
    virtual void PastePictureRefused() {}
    // The sound of a program event (0: a phrase goes in).
    virtual void PlayEventSound(int index) {}

    // Another program's clipboard, which Qt would read by asking its owner
    // and waiting for each answer on the main thread (five seconds a
    // format with an owner that answers late or never). The host reads it
    // as a paste does: on a connection of its own, within the paste's
    // deadline and bounds, the program answering meanwhile. Each answers
    // nothing (null, nullopt, false) while the clipboard is the program's
    // own, which the engine reads itself.
    //
    // All of it that the program can put back (text, HTML, RTF, a picture,
    // the program's own formats), within one deadline: what the engine's
    // paste replaces and gives back after it. `notKept` names what did not
    // come (not handed over in time, or beyond the bounds); the data holds
    // what did.
    virtual std::unique_ptr<QMimeData> ReadOthersClipboard(QString* notKept) { return nullptr; }
    // Its text, read while the caller waits (the event loop going on).
    virtual std::optional<QString> OthersClipboardText() { return std::nullopt; }
    // Its text handed to `done` on the main thread once read on another
    // thread; not at all when it did not come in time or is beyond the
    // bound. True when it is being read.
    virtual bool ReadOthersClipboardTextLater(std::function<void(const QString& text)> done) { return false; }
};

class ExpansionEngine : public QObject, public macro::MacroSink {
    Q_OBJECT
public:
    ExpansionEngine(IExpansionHost* host, IPhraseItems* items, QObject* parent = nullptr);
    ~ExpansionEngine() override;

    // Wiring (all optional).
    // The running hook: keyboard blocks and acknowledgements go through it,
    // the registry posts its blocked words to it (unless it already has a
    // poster), the X11 input and window services are installed when the
    // program installed none, and the target window is followed from now on.
    void SetHookLink(HookLink* link);
    void SetMainQueue(platform::MessageQueue* queue) { m_mainQueue = queue; }
    void SetMacroRunner(IMacroRunner* runner) { m_runner = runner ? runner : &m_literal; }
    void SetHotkeyRegistry(HotkeyEngine* hk) { m_hk = hk; }
    void SetAutotextCatalog(IAutotextCatalog* catalog) { m_recognizer.SetCatalog(catalog); }
    // When no hook link is wired: the modifier state and the hook's posts.
    void SetModifierStateSource(std::function<quint8()> f) { m_modSource = std::move(f); }
    void SetHookPoster(std::function<void(quint32, quintptr, qintptr)> f) { m_hookPoster = std::move(f); }
    // Runs an action after ms milliseconds (a phrase's timing); a QTimer
    // unless tests put their virtual clock here.
    void SetRunLater(std::function<void(int ms, std::function<void()>)> f) { m_runLater = std::move(f); }

    TargetWindow& Target() { return m_target; }
    AutotextRecognizer& Recognizer() { return m_recognizer; }

    // Messages posted to the main window that the engine handles:
    // WM_HOTKEY, 1054 (WM_EXECPHRASE, lParam the item), 1060, 1074.
    bool HandleMessage(const platform::Message& m);

    // Key events of the hook (1025, 1026, 1036).
    void onHookCharacter(quintptr ch, qintptr lParam);
    // InOwnWindow: the key went to a window of the program's own, where a
    // hotkey is no hotkey (the hook's grabs stood aside for it). HeldByBlock:
    // the insertion's keyboard block held it from the target; it goes there
    // after the insertion (unless it was a hotkey or Esc).
    bool processKey(quint16 Key, bool IsChar, bool IsDown, bool IsInjected, bool InOwnWindow = false,
                    bool HeldByBlock = false);
    bool CheckHotkey(quint8 Key, quint8 ModState, bool& Handled, bool InOwnWindow = false);
    // inOwnWindow: the hotkey's key was typed into a window of the program's
    // own, so it only goes to the shown page, whatever window is in front now.
    // A hotkey the grabs took while an insertion runs (or waits for its
    // key's release) is held and fires once that has ended, in order.
    void onHotkey(quint16 word, bool inOwnWindow = false);
    void CountUserAction();
    int UserActionsCount() const { return fUserActionsCount; }

    // Insertion.
    void ExecPhraseInsert(ItemHandle Data, bool MouseHotkey);
    // An insertion started by a typed autotext: the typed text is deleted first.
    void ExecAutotextInsert(ItemHandle Data, const AutotextMatch& match);
    // Level: the nesting level of the phrase's own expansion (a phrase
    // inserted by a macro of another one continues below it); nothing is
    // inserted deeper than the macro language's depth limit.
    void InsertPhraseByFormat(ItemHandle Phrase, bool CapitalizeFirst, bool AllUpperCase, const QString& Suffix,
                              const QString& Prefix, int Level = 0);
    void PasteViaClipboard(const QString& Text, const QString& RTF, const QString& HTML, bool HasStream, int Rich,
                           const QString& Suffix, const QString& Prefix, bool AllUpperCase);
    void TypeText(const QString& Text, const QString& Suffix, const QString& Prefix, bool AllUpperCase);
    void InsertText(const QString& Text);
    void ExecuteAutotext(const QString& AText);
    // 1054: the item at once, or, honouring its timing, once its interval
    // has passed (type 0, unless the user acts first) or when the user acts
    // within it (type 1).
    void onExecutePhrase(bool honourTiming, ItemHandle item);
    // Whether a timed phrase waits for its interval or the user.
    bool TimedPhraseWaiting() const { return m_timed.has_value(); }
    // Items leave the phrase tree (gone tells which): an insertion that
    // still waits for one (a key's release, a timed phrase's interval) is
    // dropped, and a running insertion whose phrase (or a phrase its macros
    // insert) goes ends there: nothing more of it is typed, and the item is
    // not read again. gone only compares the handle, never reads the item.
    void ForgetItems(const std::function<bool(ItemHandle)>& gone);
    // While set, items go at the command of the running phrase's own macro
    // (a phrase may delete itself): the insertion goes on with the text it
    // already took, and only stops reading the item.
    void SetOwnRemoval(bool on) { m_ownRemoval = on; }

    void SetPasting(bool Value);
    void SetPasteCanceled(bool Value);
    bool IsPasting() const { return fisPasting; }
    bool PasteCanceled() const { return fPasteCanceled; }
    // Around every modal window an insertion opens: the user's keyboard is
    // free while it is open, and the target comes back afterwards.
    void BeforeModalWindow();
    void AfterModalWindow();
    // Waits (at most a second) until the hook has carried out everything
    // posted to it before the last keyboard block change.
    void WaitForHookKeyboard(bool blocked) { waitForHookState(blocked ? 1 : 0); }
    // Puts what a macro of the running insertion pastes (a file command's
    // content) on the clipboard as the engine's own paste, its paste key
    // the next key command: it is handed over as every paste of the engine
    // is. Takes the data; false without a clipboard.
    bool PutPasteOnClipboard(QMimeData* data);
    // The program ends: a paste the target has not taken yet gives the
    // user's clipboard back now.
    void GiveClipboardBack();

    // Delivery options (defaults as the program starts).
    int PopupPasteDelay = 150;
    int PasteDelay = 0;
    int ClbDelay = 0;
    int RichClbDelay = 0;
    int KeyDelay = 0;
    bool doRndDelay = false;
    int KeyMode = 0;
    bool doKeyExtraInfo = true;
    bool ForceFocus = false;
    int PasteThreshold = 750;
    // The user's clipboard comes back once the target took the paste, or
    // after kPasteFetchMs without it. Only where the backend cannot tell who
    // asks for the clipboard: how long the target gets after the paste key.
    int ClipboardSettleMs = 250;
    bool PasteWithoutFormat = false;
    quint8 lastPopup = 0;
    bool PopupOrigin = false;

    // The running insertion: the item (nullptr for a text) and the autotext
    // it was called by.
    ItemHandle InsertingItem() const { return m_insertingItem; }
    // The item of the last insertion that went in whole (nullptr before the
    // first one and once its item left the tree).
    ItemHandle LastInsertedItem() const { return m_lastInserted; }
    QString InsertingAutotext() const { return m_insertingAutotext; }
    // The user's clipboard text: what it held before this insertion put
    // its own text there.
    QString UserClipboardText() const;

    // Counters of the running insertion.
    int TypedCharCount = 0;
    int InsertedCharCount = 0;
    int CursorMarkerCount = -1;

    // MacroSink
    void pasteViaClipboard(const QString& text, bool allUpperCase) override;
    void typeText(const QString& text, bool allUpperCase, bool keyExtraInfo, int keyDelay) override;
    void sleep(int ms) override;
    void waitDelivered(int maxMs) override;
    void releaseKeyboard(bool release) override;
    void keyCommand(SimRec& rec) override;
    void insertPhraseByFormat(macro::MacroNode* item, bool allUpperCase, int level) override;
    void showMacroBalloon(const QString& options) override;
    bool canceled() const override { return fPasteCanceled; }

private:
    void postHook(quint32 msg, quintptr w, qintptr l);
    // Asked before each delivery of an insertion: a window of the program's
    // own took the focus (the user went to the main window during a pause),
    // so what is left would be typed there; the insertion stops as Esc
    // stops it. True when it is stopped.
    bool stopIfOwnWindowInFront();
    // Whether a window of the program's own is in front, by a look at the
    // server that serves the next deliveries until events are let in.
    bool ownWindowInFront();
    void waitForHookState(quint8 state);
    quint8 modifierState() const;
    void onAutotext(const AutotextMatch& m);
    // A phrase with timing on: it waits on a timer for its interval, and
    // the user's action (counted, or a key or button pressed) ends the wait.
    void startTimed(ItemHandle item, const AutotextMatch* match);
    void timedUserAction(quint16 key);
    void timedDecide(bool insert, const char* why);
    void timedKeyDown(quint16 key);
    void runInsertion(ItemHandle Data, const AutotextMatch* match);
    bool ClipboardHoldsOwnPaste() const;
    void saveReplacedClipboard();
    // The end of an insertion: the clipboard comes back as the rule of the
    // engine's pastes says (at once, or once the target took the paste).
    void restoreClipboard();
    void filterForTarget(std::vector<ItemHandle>& list, AutoWordRec& rec, const QString& title);
    // What a hotkey does once nothing runs before it.
    void fireHotkey(quint16 word, bool inOwnWindow);
    void holdHotkey(quint16 word);
    // The first held hotkey fires, soon, unless an insertion still runs or
    // waits (its end asks again).
    void fireHeldHotkeysLater();
    void fireHeldHotkey();
    QString windowTitle(platform::WindowId w) const;
    void log(const QString& text, int category);

    IExpansionHost* m_host;
    IPhraseItems* fItems;
    HookLink* m_hook = nullptr;
    platform::MessageQueue* m_mainQueue = nullptr;
    LiteralMacroRunner m_literal;
    IMacroRunner* m_runner = &m_literal;
    HotkeyEngine* m_hk = nullptr;
    std::function<quint8()> m_modSource;
    std::function<void(quint32, quintptr, qintptr)> m_hookPoster;

    TargetWindow m_target;
    AutotextRecognizer m_recognizer;
    bool fisPasting = false;
    QImage m_pastePicture; // the picture of the rich phrase being pasted
    bool fPasteCanceled = false;
    // The insertion's last look at the window in front (ownWindowInFront).
    bool m_ownLookValid = false;
    quint64 m_ownLookPasses = 0;
    bool m_ownInFront = false;
    int fUserActionsCount = 0;
    // What the engine's pastes replaced on the clipboard, and the engine's
    // last paste while the clipboard still holds it.
    std::unique_ptr<QMimeData> m_savedClipboard;
    bool m_clipboardSaved = false;
    QPointer<QMimeData> m_ownPaste;
    // The engine's paste on its way to the target. On the clipboard it waits
    // for its key, which goes once the clipboard has settled (a clipboard
    // manager fetches each new owner's data as the owner changes, before the
    // key). From the key on, every read of the clipboard that answers the
    // key is the target's, whoever makes it (a program may read through a
    // process of its own), and the target has the paste once it read it and
    // then asked nothing more for a moment: longer where a read named no
    // time, which a later look for the same key could not be told from.
    struct PasteHandover {
        bool keyDue = false;         // its key not sent yet (sendPasteKey settles)
        std::function<void()> keys;  // the key, while it is due
        int settleMs = 0;            // the target's time after the key where nothing tells
        QElapsedTimer sincePut;      // since the paste went on the clipboard
        bool keySent = false;
        int mark = -1;               // clipboardRequests() at the key
        platform::ClipboardReads reads; // the reads seen since the key
        QElapsedTimer sinceKey;
        QElapsedTimer sinceRead;
    };
    PasteHandover m_paste;
    // The paste went on the clipboard: its hand-over starts.
    void startPasteHandover();
    // A file command's paste is on the clipboard: the next key command is
    // its paste key.
    bool m_macroPasteKeyDue = false;
    // Sends the paste key for the engine's paste (keys sends it) once the
    // clipboard has settled, unless the clipboard no longer holds that paste
    // (the user copied meanwhile): then no key goes, the user is told and
    // the insertion stops. Where the backend cannot tell who asks for the
    // clipboard, the target gets settleMs after the key instead. True when
    // the key went.
    bool sendPasteKey(const std::function<void()>& keys, int settleMs);
    // The due paste key, by whoever waits for the paste first: the insertion
    // that put it there, or one that came in during its settling.
    bool sendDuePasteKey();
    // Whether the target took the last paste (true when no paste key waits).
    bool pasteTaken();
    // Before a delivery that follows a paste key: until the target took the
    // paste, so that what follows a paste (a later paste above all, which
    // would replace it on the clipboard) reaches a target that reads late in
    // order. A paste not taken within its bound (kPasteFetchMs after its key),
    // or one the clipboard lost before the target read it (the user copied),
    // stops the insertion: false, and nothing more goes.
    bool awaitPasteTaken();
    // The paste's bound passed without the target's fetch: the clipboard
    // comes back, the running insertion stops and the user is told.
    void pasteMissed();
    // Something else was copied while the paste waited for the target: the
    // copy stays, the running insertion stops and the user is told.
    void pasteLost();
    // A paste went unfetched at its bound, or was lost, while this insertion
    // ran.
    bool m_pasteStopped = false;
    // The clipboard the engine's pastes replaced comes back now (while the
    // clipboard still holds the engine's own paste).
    void giveClipboardBack();
    // A paste the target had not taken when the insertion ended: the
    // clipboard comes back once it has, or kPasteFetchMs after the key,
    // looked at by a timer; the user's keyboard is free meanwhile.
    void restoreAfterFetch();
    QTimer* m_restoreTimer = nullptr;
    ItemHandle m_insertingItem = nullptr;
    ItemHandle m_lastInserted = nullptr;
    QString m_insertingAutotext;
    // The items the running insertion reads, outermost first (its phrase,
    // then phrases its macros insert); ForgetItems marks those that go.
    struct RunningItem {
        ItemHandle item;
        bool gone = false;
    };
    std::vector<RunningItem> m_running;
    // Keeps an item in m_running for the life of one step of the insertion.
    class RunningScope;
    bool m_ownRemoval = false;
    bool m_postsForRegistry = false;
    bool m_setCharCallback = false;
    // When the typing loops last let the hook's messages in; an insertion
    // starts it again, having just taken them.
    std::shared_ptr<QElapsedTimer> m_typingPump;
    // An insertion waits for the release of the key that triggered it, so
    // that the user's key is not held while the program types.
    void deferUntilKeyUp(quint16 key, ItemHandle item, std::function<void()> action);
    void runDeferred();
    // The waiting insertion taken out (its timer stopped), not run.
    std::function<void()> takeDeferred();
    quint16 m_pendingKey = 0;
    ItemHandle m_pendingItem = nullptr;
    std::function<void()> m_pendingAction;
    QTimer* m_pendingTimer = nullptr;
    quint16 m_lastCharKey = 0;
    // Hotkeys taken while an insertion ran, oldest first (a ring: no
    // allocation per key). A few more than a user presses ahead.
    static constexpr int kHeldHotkeys = 8;
    std::array<quint16, kHeldHotkeys> m_heldHotkeys{};
    int m_heldFirst = 0;
    int m_heldCount = 0;
    struct TimedPhrase {
        ItemHandle item = nullptr;
        bool typed = false;       // started by a typed autotext: match holds it
        AutotextMatch match;
        int type = 0;             // 0 goes in unless the user acts, 1 only when the user acts
        quint16 closingKey = 0;   // the key that ended the typed autotext
        quint64 id = 0;
        bool acted = false;       // type 1: the user acted, decided at the key's release
        quint16 actKey = 0;
        QString typedSince;       // characters the user typed after the autotext
        bool typedTextLost = false; // the caret may no longer follow the typed autotext
    };
    std::optional<TimedPhrase> m_timed;
    quint64 m_timedIds = 0;
    std::function<void(int, std::function<void()>)> m_runLater;
    std::bitset<256> m_keysDown; // as the hook reported them (the user's keys)
    // The user's keys the running insertion's block held: they go to the
    // target after the whole phrase, once it took its last paste, or at
    // once when the insertion stops.
    HeldKeys m_userKeys;
    void sendUserKeys();
    // Before a paste key: until no key is down.
    void waitForKeysUp();
};
