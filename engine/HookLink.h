#pragma once
// The program's side of the keyboard hook: starting and stopping it, the
// messages it posts to the main window and the thread messages the program
// posts to it (numbers in hook/HookMessages.h), the nested temporary
// switch-off.
//
// The main window owns one HookLink, implements HookLinkHost, and hands every
// posted message to HookLink::HandleMessage first.
#include "platform/KeyboardHook.h"
#include "platform/Messages.h"
#include <QPoint>
#include <QString>
#include <atomic>
#include <functional>

// What the hook link needs of the main window.
class HookLinkHost {
public:
    virtual ~HookLinkHost() = default;
    // fIsDisabled: the user switched the whole program off.
    virtual bool IsProgramDisabled() const = 0;
    // HotkeyEngine.Enabled := value (the registry posts 1030/1034 itself).
    virtual void SetHotkeyRegistryEnabled(bool enabled) = 0;
    // "Unable to set keyboard hook." in a system-modal error box with the
    // application title, then the application ends.
    virtual void HookFailed(const QString& text) = 0;
    // A tray balloon with translated text number textId.
    virtual void ShowBalloonText(int textId, int kind, int timeoutMs) = 0;
    // A tray balloon with a given text.
    virtual void ShowBalloon(const QString& text, int kind, int timeoutMs) = 0;
    // Key events (handlers of the keystroke dispatch): 1025, 1026/1036, 1060.
    virtual void HookChar(quintptr ch, qintptr lParam) = 0;
    // inOwnWindow: the key went to a window of the program's own;
    // heldByBlock: the insertion's keyboard block kept it from every window.
    virtual void HookKey(quint16 key, bool down, bool injected, bool inOwnWindow, bool heldByBlock) = 0;
    virtual void HookPaste(quintptr window) {}
    // The main window's part of a temporary switch-off: status bar, its own
    // Enabled := !tmpDisabled, tray popups and tray menu, tray hint, and (when
    // processMessages) pending messages processed once.
    virtual void ApplyTempDisabled(bool tmpDisabled, bool processMessages) = 0;
};

class HookLink {
public:
    HookLink(platform::KeyboardHook* library, HookLinkHost* host, platform::MessageQueue* mainWindow);
    ~HookLink();
    HookLink(const HookLink&) = delete;
    HookLink& operator=(const HookLink&) = delete;

    // The link of the running program (the last one created), for the
    // hotkey registry and others that post to the hook.
    static HookLink* Instance();

    static constexpr quint32 RequiredFileVersion = 2006001;
    bool LibraryVersionOk() const;

    void StartKeyboardHook();
    void StopKeyboardHook();
    void SetTempDisabled(bool enable, bool showBalloon = false, const QString& text = {},
                         bool processMessages = false);
    // 1031: keep the user's keyboard away while the program types.
    void SetKeyboardBlocked(bool block);
    // 1031 for a passive menu: every keyboard goes to the hook alone until
    // the menu releases it; independent of the insertion's block.
    void SetMenuKeyboardBlocked(bool block);
    // A mouse button went down anywhere on the screen (WM_MOUSEHOOK).
    std::function<void()> OnMouseDown;
    // Waits until the hook acknowledged State or 1000 ms passed, processing events.
    void WaitForHookState(quint8 state, int timeoutMs = 1000);
    void SetdoIgnoreCaps(bool value);
    void SendPing();

    // Posts a thread message to the hook; false when none runs.
    bool PostToHook(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);

    // Handles a message posted to the main window; false when it is not one
    // of the hook's.
    bool HandleMessage(const platform::Message& m);

    // State
    bool doHook = true;
    bool doIgnoreCaps = false;
    quint32 HookThreadId() const { return hookThreadId_; }
    quint8 HookBlockState() const { return hookBlockState_; }
    quint8 HookModifierState() const { return hookModifierState_; }
    int DisabledCount() const { return disabledCount_; }
    bool IsTmpDisabled() const { return disabledCount_ > 0; }
    QPoint LastMousePos() const { return lastMousePos_; }

    // Handlers (public for tests and benchmarks).
    void onHookReady();
    void onHookModifier(quintptr wParam, qintptr lParam);
    void onHookDiagnostics(quintptr wParam, qintptr lParam);
    // The log text of a diagnostics event; empty when it writes nothing.
    static QString DiagnosticsText(quint32 event, qintptr value);

private:
    platform::KeyboardHook* library_;
    HookLinkHost* host_;
    platform::MessageQueue* mainWindow_;
    // Read by the start-up loader thread when it registers hotkeys (PostToHook).
    std::atomic<quint32> hookThreadId_ = 0;
    quint8 hookBlockState_ = 0;
    quint8 hookModifierState_ = 0;
    int disabledCount_ = 0;
    QPoint lastMousePos_;
};

// The real library, libwqxkey.so.
class WqxHookLibrary : public platform::KeyboardHook {
public:
    WqxHookLibrary();   // installs the injected-event recorder of the input module
    quint32 fileVersion() const override;
    quint32 setHook(platform::MessageQueue* receiver) override;
    bool postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam, qintptr lParam) override;
    bool waitForEnd(quint32 threadId, int timeoutMs) override;
};
