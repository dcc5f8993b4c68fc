/*
 * Builds the about box and the helpers that check a text is a web address before it is opened. The
 * constructor loads and translates the form, fills the link label from the program's text table,
 * and styles the label as a link only when WebAddressOf accepts its text. An event filter on that
 * label turns a left-button release into HyperLabelClick, which opens the address through the
 * desktop.
 */
#include "mainwindow/dialogs/About.h"
#include "ui_About.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "mainwindow/Texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

QUrl WebAddressOf(const QString& text)
{
    // StrictMode rejects loosely written URLs, and the lowercased scheme lets "HTTPS" pass. Text
    // with no scheme, or with any scheme other than http or https, gives an empty QUrl.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return QUrl();
    return url;
}

bool OpenWebAddress(const QString& text)
{
    const QUrl url = WebAddressOf(text);
    // An invalid address never reaches the desktop; the result is also false when the desktop
    // cannot open the address.
    return url.isValid() && QDesktopServices::openUrl(url);
}

About::About(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::About>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    ui->HyperLabel->setText(MwText(601));
    const QIcon icon = QApplication::windowIcon();
    // With no window icon the logo area is hidden rather than left empty.
    if (!icon.isNull()) ui->LogoImg->setPixmap(icon.pixmap(64, 64));
    else ui->LogoImg->hide();
    // There is no update service to ask.
    ui->CheckBtn->hide();
    // Not an address: shown as text, not offered as a link.
    if (!WebAddressOf(ui->HyperLabel->text()).isValid()) {
        ui->HyperLabel->setCursor(Qt::ArrowCursor);
    } else {
        QFont font = ui->HyperLabel->font();
        font.setUnderline(true);
        ui->HyperLabel->setFont(font);
        QPalette pal = ui->HyperLabel->palette();
        // The text takes the palette's Link colour, so the label looks like a link under the
        // current style.
        pal.setColor(QPalette::WindowText, pal.color(QPalette::Link));
        ui->HyperLabel->setPalette(pal);
    }
    // The filter is installed in both cases, so a click on plain text still reaches
    // HyperLabelClick, where OpenWebAddress turns it down.
    ui->HyperLabel->installEventFilter(this);
    connect(ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

About::~About() = default;

void About::SetTitle(const QString& titleWithVersion) { ui->NameLabel->setText(titleWithVersion); }

void About::HyperLabelClick() { OpenWebAddress(ui->HyperLabel->text()); }

bool About::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->HyperLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        HyperLabelClick();
        // The release is consumed, so the label does not handle it any further.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
