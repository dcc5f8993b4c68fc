/*
 * Adapts the engine's hook link to the program. It owns a message queue that delivers the hook's
 * messages to receiveMessage, and a link built on that queue. It forwards start, stop and disable
 * requests to the link, and turns the link's callbacks into calls to the window, tray, log and key
 * sinks.
 */
#include "app/HookControl.h"

#include "engine/HotkeyEngine.h"
#include "foundation/Logger.h"
#include "hook/HookMessages.h"
#include "mainwindow/Texts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

HookControl::HookControl(platform::KeyboardHook* library, ITrayIcon* tray) : library_(library), tray_(tray)
{
    // The queue is made first because the link is constructed with it; link_ is declared after
    // queue_, so it is also destroyed before it.
    queue_ = std::make_unique<platform::MessageQueue>(this);
    link_ = std::make_unique<HookLink>(library_, this, queue_.get());
}

HookControl::~HookControl()
{
    // The hook is stopped only while its thread runs (thread id not 0); closing the queue
    // afterwards ends the delivery of messages.
    if (link_ && link_->HookThreadId() != 0)
        link_->StopKeyboardHook();
    if (queue_)
        queue_->close();
}

void HookControl::SetWindow(QWidget* window, std::function<bool()> programDisabled)
{
    window_ = window;
    programDisabled_ = std::move(programDisabled);
}

void HookControl::Start()
{
    // Reset so that OnReady fires again on this start's first WM_HOOKREADY.
    readySignalled_ = false;
    link_->StartKeyboardHook();
}

void HookControl::Stop()
{
    link_->StopKeyboardHook();
}

bool HookControl::IsRunning() const
{
    return link_->HookThreadId() != 0;
}

void HookControl::SetTempDisabled(bool disabled)
{
    link_->SetTempDisabled(!disabled);
}

bool HookControl::IsProgramDisabled() const
{
    return programDisabled_ ? programDisabled_() : false;
}

void HookControl::SetHotkeyRegistryEnabled(bool enabled)
{
    HotkeyEngine::Global().SetEnabled(enabled);
}

void HookControl::HookFailed(const QString& text)
{
    AppLogger().Add(QStringLiteral("Keyboard hook failed: ") + text, true, Logger::lcExceptions);
    QMessageBox m(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok);
    m.setWindowFlag(Qt::WindowStaysOnTopHint);
    // exec blocks in its own event loop until the user closes the box; only after that does the
    // program go on or leave with exit code 1.
    m.exec();
    if (OnFailedAndTold)
        OnFailedAndTold();
    else
        QCoreApplication::exit(1);
}

void HookControl::ShowBalloonText(int textId, int kind, int timeoutMs)
{
    ShowBalloon(MwText(textId), kind, timeoutMs);
}

void HookControl::ShowBalloon(const QString& text, int kind, int timeoutMs)
{
    if (tray_)
        tray_->ShowBalloonOfKind(ApplicationTitle(), text, kind, timeoutMs);
}

void HookControl::HookChar(quintptr ch, qintptr lParam)
{
    if (onChar_)
        onChar_(ch, lParam);
}

void HookControl::HookKey(quint16 key, bool down, bool injected, bool inOwnWindow, bool heldByBlock)
{
    if (onKey_)
        onKey_(key, down, injected, inOwnWindow, heldByBlock);
}

void HookControl::ApplyTempDisabled(bool tmpDisabled, bool processMessages)
{
    if (window_)
        window_->setEnabled(!tmpDisabled);
    if (processMessages)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void HookControl::receiveMessage(const platform::Message& m)
{
    // The link sees every message first, and only those it does not handle reach onOther_; a ready
    // message is checked whether or not the link handled it.
    if (!link_->HandleMessage(m) && onOther_)
        onOther_(m);
    if (m.msg == hookmsg::WM_HOOKREADY && !readySignalled_) {
        readySignalled_ = true;
        if (OnReady)
            OnReady();
    }
}
