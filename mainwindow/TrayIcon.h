#pragma once
// The tray icon of the program (the shared tray component), with its
// right-button menu ("Edit phrases", exit). When the desktop has no tray,
// OnNoTray runs once so that the window can say so and stay reachable.
#include "mainwindow/ProgramParts.h"

#include <QObject>
#include <memory>

class QMenu;
#include "components/TrayIconEx.h"

class TTrayIcon : public QObject, public ITrayIcon {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr, std::unique_ptr<ITrayBackend> backend = nullptr);
    ~TTrayIcon() override;
    bool SetVisible(bool visible) override;
    bool IsVisible() const override;
    void SetHint(const QString& hint) override;
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs) override;
    void ClearBalloon() override;
    TTrayIconEx* Icon() const { return icon_.get(); }
    std::function<void()> OnNoTray;

private:
    std::unique_ptr<TTrayIconEx> icon_;
    std::unique_ptr<QMenu> menu_;
    bool noTrayReported_ = false;
};
