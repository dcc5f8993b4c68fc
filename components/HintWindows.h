#pragma once
// The hints of the phrase popup: a rich hint (optional bold title with a
// close button, the phrase's content read-only, an optional HTML footer
// whose links the popup handles) and a control hint (an optional title
// above a control lent to the hint while it shows). Hints never take the
// focus; the popup places, shows and frees them.
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class RichHintWindow;
class ControlHintWindow;
}
class QAbstractButton;
class QLabel;
class HintTextView;

// When a popup's hint goes on its own. A hint the mouse asked for is looked
// at every kHideCheckMs: it goes once the mouse is neither over its menu nor
// over the hint, unless the hint is controllable (then it stays until the
// selection changes, a key is pressed or the menu closes, as a hint asked
// for by the keys always does). While the mouse rests on the hint, its
// entry stays selected even when the way there crossed other entries.
namespace hinttiming {
inline constexpr int kHideCheckMs = 500;
enum PointerPlace { mpMenu, mpHint, mpElsewhere };
// At a check: true when the hint goes.
bool HideAtCheck(bool controllable, PointerPlace place);
// When the submenu delay ends after the mouse selected another entry: true
// when the hint's entry is selected again instead.
bool KeepHintEntry(bool hintShown, PointerPlace place);
} // namespace hinttiming

// The popup entry a hint belongs to (handed back on a text click).
using HintEntry = const void*;

class RichHintWindow : public QWidget {
    Q_OBJECT
public:
    RichHintWindow();
    ~RichHintWindow() override;
    HintEntry Entry = nullptr;
    std::function<void(RichHintWindow* sender, HintEntry entry)> OnTextClick;
    // Only http and https links of the footer and the content reach it.
    std::function<void(RichHintWindow* sender, const QUrl& link)> OnLinkClick;

    QLabel* TitleLbl() const;
    QAbstractButton* CloseBtn() const;
    QLabel* BottomLbl() const;
    HintTextView* RichMemo() const;
    QWidget* RightBevel() const;
    int PixelsPerInch() const { return fPpi; }
    int S(int x) const;

    // Builds the window's parts and sizes it (called by NewRichHintWnd).
    void Build(const QString& title, const QString& footerHtml, const QString& richHtml,
               const QHash<QString, QImage>& images, const QString& plainText);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    std::unique_ptr<Ui::RichHintWindow> ui;
    int fPpi = 96;
};

// A sized, hidden rich hint. richHtml is the phrase's formatted content,
// plainText its plain content (one of them, or neither).
RichHintWindow* NewRichHintWnd(HintEntry entry, const QString& title, const QString& footerHtml,
                             std::function<void(RichHintWindow*, HintEntry)> onTextClick,
                             std::function<void(RichHintWindow*, const QUrl&)> onLinkClick, const QString& richHtml,
                             const QString& plainText, const QHash<QString, QImage>& images = {});

class ControlHintWindow : public QWidget {
    Q_OBJECT
public:
    ControlHintWindow();
    // The lent control goes back to the parent it had.
    ~ControlHintWindow() override;
    HintEntry Entry = nullptr;
    void SetTitle(const QString& title);
    // Lends a control to the hint and sizes the hint around it.
    void SetControl(QWidget* ctrl);
    QWidget* CtrlPanel() const;
    QWidget* TopPanel() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::unique_ptr<Ui::ControlHintWindow> ui;
    QPointer<QWidget> Ctrl;
    QPointer<QWidget> oldParent;
    QRect oldGeometry;
    int fPpi = 96;
};

ControlHintWindow* NewCtrlHintWnd(const QString& title, HintEntry entry, QWidget* ctrl);
