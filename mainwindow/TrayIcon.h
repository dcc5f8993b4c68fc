#pragma once
// The tray icon of the program on QSystemTrayIcon, with its right-button
// menu ("Edit phrases", exit).
#include "mainwindow/ProgramParts.h"

#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

class TTrayIcon : public QObject, public ITrayIcon {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;
    bool SetVisible(bool visible) override;
    bool IsVisible() const override;
    void SetHint(const QString& hint) override;
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs) override;
    void ClearBalloon() override;

private:
    QSystemTrayIcon* icon_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    bool balloonShown_ = false;
};
