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
class TRichHintWnd;
class TCtrlHintWnd;
}
class QAbstractButton;
class QLabel;
class THintTextView;

// When a popup's hint goes on its own. A hint the mouse asked for is looked
// at every kHideCheckMs: it goes once the mouse is neither over its menu nor
// over the hint, unless the hint is controllable (then it stays until the
// selection changes, a key is pressed or the menu closes, as a hint asked
// for by the keys always does). While the mouse rests on the hint, its
// entry stays selected even when the way there crossed other entries.
namespace hinttiming {
inline constexpr int kHideCheckMs = 500;
enum TMousePlace { mpMenu, mpHint, mpElsewhere };
// At a check: true when the hint goes.
bool HideAtCheck(bool controllable, TMousePlace place);
// When the submenu delay ends after the mouse selected another entry: true
// when the hint's entry is selected again instead.
bool KeepHintEntry(bool hintShown, TMousePlace place);
} // namespace hinttiming

// The popup entry a hint belongs to (handed back on a text click).
using THintEntry = const void*;

class TRichHintWnd : public QWidget {
    Q_OBJECT
public:
    TRichHintWnd();
    ~TRichHintWnd() override;
    THintEntry Entry = nullptr;
    std::function<void(TRichHintWnd* sender, THintEntry entry)> OnTextClick;
    // Only http and https links of the footer and the content reach it.
    std::function<void(TRichHintWnd* sender, const QUrl& link)> OnLinkClick;

    QLabel* TitleLbl() const;
    QAbstractButton* CloseBtn() const;
    QLabel* BottomLbl() const;
    THintTextView* RichMemo() const;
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
    std::unique_ptr<Ui::TRichHintWnd> ui;
    int fPpi = 96;
};

// A sized, hidden rich hint. richHtml is the phrase's formatted content,
// plainText its plain content (one of them, or neither).
TRichHintWnd* NewRichHintWnd(THintEntry entry, const QString& title, const QString& footerHtml,
                             std::function<void(TRichHintWnd*, THintEntry)> onTextClick,
                             std::function<void(TRichHintWnd*, const QUrl&)> onLinkClick, const QString& richHtml,
                             const QString& plainText, const QHash<QString, QImage>& images = {});

class TCtrlHintWnd : public QWidget {
    Q_OBJECT
public:
    TCtrlHintWnd();
    // The lent control goes back to the parent it had.
    ~TCtrlHintWnd() override;
    THintEntry Entry = nullptr;
    void SetTitle(const QString& title);
    // Lends a control to the hint and sizes the hint around it.
    void SetControl(QWidget* ctrl);
    QWidget* CtrlPanel() const;
    QWidget* TopPanel() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::unique_ptr<Ui::TCtrlHintWnd> ui;
    QPointer<QWidget> Ctrl;
    QPointer<QWidget> oldParent;
    QRect oldGeometry;
    int fPpi = 96;
};

TCtrlHintWnd* NewCtrlHintWnd(const QString& title, THintEntry entry, QWidget* ctrl);
