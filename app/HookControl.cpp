#include "app/HookControl.h"

#include "engine/HKEngine.h"
#include "hook/HookMessages.h"
#include "mainwindow/Texts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

THookControl::THookControl(platform::KeyboardHook* library, ITrayIcon* tray) : library_(library), tray_(tray)
{
    queue_ = std::make_unique<platform::MessageQueue>(this);
    link_ = std::make_unique<HookLink>(library_, this, queue_.get());
}

THookControl::~THookControl()
{
    if (link_ && link_->HookThreadId() != 0)
        link_->StopKeyboardHook();
    if (queue_)
        queue_->close();
}

void THookControl::SetWindow(QWidget* window, std::function<bool()> programDisabled)
{
    window_ = window;
    programDisabled_ = std::move(programDisabled);
}

void THookControl::Start()
{
    readySignalled_ = false;
    link_->StartKeyboardHook();
}

void THookControl::Stop()
{
    link_->StopKeyboardHook();
}

bool THookControl::IsRunning() const
{
    return link_->HookThreadId() != 0;
}

void THookControl::SetTempDisabled(bool disabled)
{
    link_->SetTempDisabled(!disabled);
}

bool THookControl::IsProgramDisabled() const
{
    return programDisabled_ ? programDisabled_() : false;
}

void THookControl::SetHotkeyRegistryEnabled(bool enabled)
{
    THKEngine::Global().SetEnabled(enabled);
}

void THookControl::HookFailed(const QString& text)
{
    QMessageBox m(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok);
    m.setWindowFlag(Qt::WindowStaysOnTopHint);
    m.exec();
    QCoreApplication::exit(1);
}

void THookControl::ShowBalloonText(int textId, int kind, int timeoutMs)
{
    ShowBalloon(MwText(textId), kind, timeoutMs);
}

void THookControl::ShowBalloon(const QString& text, int kind, int timeoutMs)
{
    if (tray_)
        tray_->ShowBalloonOfKind(ApplicationTitle(), text, kind, timeoutMs);
}

void THookControl::HookChar(quintptr ch, qintptr lParam)
{
    if (onChar_)
        onChar_(ch, lParam);
}

void THookControl::HookKey(quint16 key, bool down, bool injected)
{
    if (onKey_)
        onKey_(key, down, injected);
}

void THookControl::ApplyTempDisabled(bool tmpDisabled, bool processMessages)
{
    if (window_)
        window_->setEnabled(!tmpDisabled);
    if (processMessages)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void THookControl::receiveMessage(const platform::Message& m)
{
    if (!link_->HandleMessage(m) && onOther_)
        onOther_(m);
    if (m.msg == hookmsg::WM_HOOKREADY && !readySignalled_) {
        readySignalled_ = true;
        if (OnReady)
            OnReady();
    }
}
