#pragma once
// The keyboard hook of the program: the hook link of the engine on the real
// library, with the main window as its host and a message queue that hands
// the hook's messages to the link.
#include "engine/HookLink.h"
#include "mainwindow/ProgramParts.h"
#include "platform/Messages.h"

#include <functional>
#include <memory>

class QWidget;

class HookControl : public IKeyboardHookControl, public HookLinkHost, public platform::MessageReceiver {
public:
    HookControl(platform::KeyboardHook* library, ITrayIcon* tray);
    ~HookControl() override;
    // The window disabled while the program is switched off.
    void SetWindow(QWidget* window, std::function<bool()> programDisabled);

    // IKeyboardHookControl
    bool LibraryVersionOk() const override { return link_->LibraryVersionOk(); }
    void Start() override;
    void Stop() override;
    bool IsRunning() const override;
    void SetTempDisabled(bool disabled) override;

    // HookLinkHost
    bool IsProgramDisabled() const override;
    void SetHotkeyRegistryEnabled(bool enabled) override;
    void HookFailed(const QString& text) override;
    void ShowBalloonText(int textId, int kind, int timeoutMs) override;
    void ShowBalloon(const QString& text, int kind, int timeoutMs) override;
    void HookChar(quintptr ch, qintptr lParam) override;
    void HookKey(quint16 key, bool down, bool injected, bool inOwnWindow, bool heldByBlock) override;
    void ApplyTempDisabled(bool tmpDisabled, bool processMessages) override;

    // platform::MessageReceiver
    void receiveMessage(const platform::Message& m) override;

    HookLink* Link() const { return link_.get(); }
    // After the user has read that the hook failed: the program ends
    // (without it, the application's event loop is left with exit code 1).
    std::function<void()> OnFailedAndTold;
    platform::MessageQueue* Queue() const { return queue_.get(); }
    // Where keystrokes and the other posted messages go (the expansion engine).
    void SetKeySinks(std::function<void(quintptr, qintptr)> onChar, std::function<void(quint16, bool, bool, bool, bool)> onKey,
                     std::function<void(const platform::Message&)> onOther)
    {
        onChar_ = std::move(onChar);
        onKey_ = std::move(onKey);
        onOther_ = std::move(onOther);
    }

private:
    platform::KeyboardHook* library_;
    ITrayIcon* tray_;
    QWidget* window_ = nullptr;
    std::function<bool()> programDisabled_;
    std::unique_ptr<platform::MessageQueue> queue_;
    std::unique_ptr<HookLink> link_;
    bool readySignalled_ = false;
    std::function<void(quintptr, qintptr)> onChar_;
    std::function<void(quint16, bool, bool, bool, bool)> onKey_;
    std::function<void(const platform::Message&)> onOther_;
};
