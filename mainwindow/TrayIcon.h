#pragma once
// The tray icon of the program (the shared tray component), with its
// right-button menu ("Edit phrases", exit). When the desktop has no tray,
// OnNoTray runs once so that the window can say so and stay reachable.
#include "mainwindow/ProgramParts.h"

#include <QObject>
#include <memory>

class QAction;
class QMenu;
#include "components/TrayIconEx.h"

// Where a click on a tray balloon leads, by the balloon's kind.
enum class BalloonAction {
    None,
    EditFirstAutocorrect, // 1: the autocorrect folder's first entry, for editing
    EditBalloonPhrase,    // 2: the phrase the balloon names, for editing
    InsertText,           // 4: the balloon's text into the target window
    CopyText,             // 4 with Ctrl: the balloon's text to the clipboard
    OpenWindow,           // 7, 9
    EditWithBubble,       // 11: for editing, with the node's bubble
    NewPhraseWizard,      // 12
    EditAutotextHint,     // 15: the phrase of the last autotext hint
    EditFlagged,          // 17
    OpenLastSelected,     // 18: the window on the last selected node
};
BalloonAction BalloonClickAction(int kind, bool ctrl);

class TrayIcon : public QObject, public ITrayIcon {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr, std::unique_ptr<ITrayBackend> backend = nullptr);
    ~TrayIcon() override;
    bool SetVisible(bool visible) override;
    bool IsVisible() const override;
    void SetHint(const QString& hint) override;
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs) override;
    void ShowBalloonOfKind(const QString& title, const QString& text, int kind, int timeoutMs) override;
    int LastBalloonKind() const { return balloonKind_; }
    // A click on a balloon, after it was cleared: its kind and text, Ctrl held.
    std::function<void(int kind, const QString& text, bool ctrl)> OnBalloonClick;
    void ClearBalloon() override;
    void SetProgramOff(bool off) override;
    void SetHintsShown(bool shown) override;
    QAction* HintsEntry() const { return hints_; }
    bool ProgramOff() const { return off_; }
    TrayIconEx* Icon() const { return icon_.get(); }
    // The program's icon, or the switched-off one (grey, with a pause sign).
    static QIcon ProgramIcon(bool off);
    QAction* OnOffEntry() const { return onOff_; }
    std::function<void()> OnNoTray;
    // The icon's own menu is about to open.
    std::function<void()> OnMenuOpening;

private:
    std::unique_ptr<TrayIconEx> icon_;
    std::unique_ptr<QMenu> menu_;
    QAction* onOff_ = nullptr;
    QAction* hints_ = nullptr;
    bool off_ = false;
    bool noTrayReported_ = false;
    int balloonKind_ = 0;
};
