/*
 * Builds the popup's two frameless, non-activating hint windows and the timing predicates the
 * popup consults. NewRichHintWnd stores the entry and callbacks, then Build lays out title, footer
 * and content and fixes the size. Content links reach OnLinkClick only after the http/https check,
 * and plain text clicks come back through a posted event to OnTextClick with Entry. A
 * ControlHintWindow reparents a caller's control into its panel and restores it on destruction.
 * Sizes scale with the screen density read at construction.
 */
#include "components/HintWindows.h"
#include "ui_ControlHintWindow.h"
#include "ui_RichHintWindow.h"

#include "components/DPIAwareIcons.h"
#include "components/HtmlView.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

constexpr int kTextClickEvent = QEvent::User + 1030;
constexpr Qt::WindowFlags kHintFlags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;

// Copies the tooltip colours into the window and text roles; auto-fill makes the widget paint that
// background itself.
void HintPalette(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
    p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The widest formatted line of a document.
int WidestLine(const QTextDocument* doc)
{
    qreal widest = 0;
    // Only laid-out lines count, and a block without a layout adds nothing; rounding up avoids
    // clipping, e.g. 120.3 becomes 121.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* l = b.layout();
        for (int i = 0; l && i < l->lineCount(); ++i)
            widest = std::max(widest, l->lineAt(i).naturalTextWidth());
    }
    return int(std::ceil(widest));
}

} // namespace

RichHintWindow::RichHintWindow() : QWidget(nullptr, kHintFlags), ui(std::make_unique<Ui::RichHintWindow>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Read once, so every S() size follows the screen the window was created on.
    fPpi = ScreenDpi(screen());
    HintPalette(this);
    QFont bold = ui->TitleLbl->font();
    bold.setBold(true);
    ui->TitleLbl->setFont(bold);
    HintTextView* v = ui->RichMemo;
    v->setFrameShape(QFrame::NoFrame);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setFocusPolicy(Qt::NoFocus);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    v->setContentsMargins(0, S(4), 0, S(4));

    v->document()->setDocumentMargin(S(8));
    HintPalette(v);
    ui->BottomLbl->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    ui->BottomLbl->setOpenExternalLinks(false);
    // The footer label opens nothing itself and its links never pass through the view, so the same
    // IsOpenableLink rule is applied here.
    connect(ui->BottomLbl, &QLabel::linkActivated, this, [this](const QString& link) {
        const QUrl url(link);
        if (OnLinkClick && HintTextView::IsOpenableLink(url))
            OnLinkClick(this, url);
    });
    connect(v, &HintTextView::safeLinkClicked, this, [this](const QUrl& url) {
        if (OnLinkClick)
            OnLinkClick(this, url);
    });
    // The click is acted on once the view has finished handling it.
    connect(v, &HintTextView::textClicked, this,
            [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kTextClickEvent))); });
}

RichHintWindow::~RichHintWindow() = default;
QLabel* RichHintWindow::TitleLbl() const { return ui->TitleLbl; }
QAbstractButton* RichHintWindow::CloseBtn() const { return ui->CloseBtn; }
QLabel* RichHintWindow::BottomLbl() const { return ui->BottomLbl; }
HintTextView* RichHintWindow::RichMemo() const { return ui->RichMemo; }
QWidget* RichHintWindow::RightBevel() const { return ui->RightBevel; }

// Scales a 96-ppi size to fPpi; at 96 ppi S(x) is x, which the examples below assume.
int RichHintWindow::S(int x) const
{
    return MulDiv(x, fPpi, 96);
}

bool RichHintWindow::event(QEvent* e)
{
    if (e->type() == kTextClickEvent) {
        if (OnTextClick)
            OnTextClick(this, Entry);
        return true;
    }
    return QWidget::event(e);
}

void RichHintWindow::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    if (!ui->TopBevel->isHidden())
        p.drawLine(0, ui->TopBevel->geometry().bottom(), width(), ui->TopBevel->geometry().bottom());
    if (!ui->BottomBevel->isHidden())
        p.drawLine(0, ui->BottomBevel->y(), width(), ui->BottomBevel->y());
    // The -1 keeps the frame's right and bottom edges inside the widget; the band rules use the
    // Mid colour.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void RichHintWindow::Build(const QString& title, const QString& footerHtml, const QString& richHtml,
                         const QHash<QString, QImage>& images, const QString& plainText)
{
    const int closeW = S(23);
    ui->CloseBtn->setFixedSize(closeW, S(22));
    ui->TopBevel->setFixedHeight(S(32));
    ui->BottomBevel->setFixedHeight(S(30));
    ui->RightBevel->setFixedWidth(closeW);
    const bool hasTitle = !title.isEmpty();
    // At 96 ppi the title may be at most 400 - 23 - 16 = 361 wide.
    ui->TitleLbl->setMaximumWidth(S(400) - closeW - 2 * S(8));
    ui->TitleLbl->setText(title);
    ui->TitleLbl->adjustSize();
    ui->TitleLbl->move(S(8), S(8));
    ui->TopBevel->setHidden(!hasTitle);
    const bool hasFooter = !footerHtml.isEmpty();
    ui->BottomLbl->setText(footerHtml);
    ui->BottomLbl->adjustSize();
    ui->BottomLbl->move(S(8), S(30) - S(8) - ui->BottomLbl->height());
    ui->BottomBevel->setHidden(!hasFooter);

    HintTextView* v = ui->RichMemo;
    v->clear();
    v->SetEmbeddedImages(images);
    // Without a title the right column, shown whenever the title band is hidden, takes 23 of the
    // 400, leaving 377 for text.
    const int maxTextWidth = hasTitle ? S(400) : S(400) - closeW;
    const bool hasContent = !richHtml.isEmpty() || !plainText.isEmpty();
    if (!richHtml.isEmpty())
        v->setHtml(richHtml);
    else if (!plainText.isEmpty())
        v->setPlainText(plainText);
    v->setHidden(!hasContent);
    if (!hasContent)
        ui->TopBevel->setHidden(true);

    int w = 0, h = 0;
    // The title band gives 23 + 16 + title width by 32; the footer adds 30 and widens to its label
    // plus 16.
    if (!ui->TopBevel->isHidden()) {
        w = closeW + S(16) + ui->TitleLbl->width();
        h = ui->TopBevel->height();
    }
    if (hasFooter) {
        h += ui->BottomBevel->height();
        w = std::max(w, ui->BottomLbl->sizeHint().width() + S(16));
    }
    ui->RightBevel->setVisible(ui->TopBevel->isHidden());
    if (hasContent) {
        // Measured on a copy: the view re-wraps its own document to its current width.
        std::unique_ptr<QTextDocument> doc(v->document()->clone());
        doc->setDocumentMargin(S(8));
        doc->setTextWidth(maxTextWidth);
        // Content adds at most 350 plus 8: with title, footer and a 500-high document, h = 32 + 30
        // + 350 + 8 = 420, and the scrollbar may appear.
        const int docH = int(std::ceil(doc->size().height()));
        h += std::min(docH, S(350)) + S(8);
        w = std::max(w, WidestLine(doc.get()) + S(16));
        if (docH > S(350))
            v->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        v->verticalScrollBar()->setValue(0);
    }
    if (!ui->RightBevel->isHidden())
        w += ui->RightBevel->width();
    // Width is capped at 400 after the right column is added.
    setFixedSize(std::min(w, S(400)), h);
}

RichHintWindow* NewRichHintWnd(HintEntry entry, const QString& title, const QString& footerHtml,
                             std::function<void(RichHintWindow*, HintEntry)> onTextClick,
                             std::function<void(RichHintWindow*, const QUrl&)> onLinkClick, const QString& richHtml,
                             const QString& plainText, const QHash<QString, QImage>& images)
{
    // Entry and callbacks are set before Build; the window comes back unparented and unshown.
    auto* w = new RichHintWindow;
    w->Entry = entry;
    w->OnTextClick = std::move(onTextClick);
    w->OnLinkClick = std::move(onLinkClick);
    w->Build(title, footerHtml, richHtml, images, plainText);
    return w;
}

// ---- control hint ----

ControlHintWindow::ControlHintWindow() : QWidget(nullptr, kHintFlags), ui(std::make_unique<Ui::ControlHintWindow>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    fPpi = ScreenDpi(screen());
    HintPalette(ui->TopPanel);
    QFont bold = ui->TitleLbl->font();
    bold.setBold(true);
    ui->TitleLbl->setFont(bold);
}

ControlHintWindow::~ControlHintWindow()
{
    // Ctrl is a QPointer, so a control deleted meanwhile is skipped. Hiding it before reparenting,
    // and showing it only when it had a parent, keeps a control that was top-level from
    // reappearing as its own window.
    if (Ctrl) {
        Ctrl->hide();
        Ctrl->setParent(oldParent);
        Ctrl->setGeometry(oldGeometry);
        if (oldParent)
            Ctrl->show();
    }
}

QWidget* ControlHintWindow::CtrlPanel() const { return ui->CtrlPanel; }
QWidget* ControlHintWindow::TopPanel() const { return ui->TopPanel; }

void ControlHintWindow::SetTitle(const QString& title)
{
    // An empty title hides the panel; SetControl reads that visibility, so this must be called
    // first.
    ui->TitleLbl->setText(title);
    ui->TitleLbl->adjustSize();
    ui->TopPanel->setHidden(title.isEmpty());
}

void ControlHintWindow::SetControl(QWidget* ctrl)
{
    // A null control leaves the window unsized.
    if (!ctrl)
        return;
    Ctrl = ctrl;
    oldParent = ctrl->parentWidget();
    oldGeometry = ctrl->geometry();
    const int one = MulDiv(1, fPpi, 96), two = MulDiv(2, fPpi, 96);
    const int topH = MulDiv(29, fPpi, 96);
    // isHidden, not isVisible: the window is not shown yet, so every child would count as
    // invisible.
    const bool title = !ui->TopPanel->isHidden();
    const int top = title ? one + topH : one;
    ui->TopPanel->setGeometry(one, one, ctrl->width(), topH);
    ui->CtrlPanel->setGeometry(one, top, ctrl->width(), ctrl->height());
    // At 96 ppi with a title and a 200x100 control, the panel starts at y 30 and the window is
    // 202x131, leaving one pixel on each side for the border paintEvent draws.
    setFixedSize(ctrl->width() + two, ctrl->height() + two + (title ? topH : 0));
    ctrl->setParent(ui->CtrlPanel);
    ctrl->move(0, 0);
    ctrl->show();
}

void ControlHintWindow::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

ControlHintWindow* NewCtrlHintWnd(const QString& title, HintEntry entry, QWidget* ctrl)
{
    auto* w = new ControlHintWindow;
    w->SetTitle(title);
    w->Entry = entry;
    w->SetControl(ctrl);
    return w;
}

namespace hinttiming {

bool HideAtCheck(bool controllable, PointerPlace place)
{
    // A controllable hint never goes at a check; any other goes only with the pointer elsewhere.
    return !controllable && place == mpElsewhere;
}

bool KeepHintEntry(bool hintShown, PointerPlace place)
{
    return hintShown && place == mpHint;
}

} // namespace hinttiming
