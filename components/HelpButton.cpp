#include "components/HelpButton.h"

#include "foundation/FTLanguage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

namespace {
// "The manual was not found ..." and "No program opened the manual ...".
constexpr int txtNoManual = 7555, txtManualNotOpened = 7556;

QString text(int id)
{
    const QString t = FTLanguage().IsLoaded() ? FTLanguage().TranslateStr(id) : QString();
    return t.isEmpty() ? DefaultLanguageText(id) : t;
}
} // namespace

THelpButton::THelpButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    // Connected first, so the help opens before the click handlers of the dialog run.
    connect(this, &QPushButton::clicked, this, [this] { ShowHelp(fHelpKeyword, window()); });
}

std::function<void(const QString&)>& THelpButton::HelpHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

QString ManualFile()
{
    const QString name = QStringLiteral("/index.html");
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kestrova/manual");
    // The language files sit in share/kestrova/lang when installed and in
    // lang/ of the source tree, the manual in share/kestrova/manual and docs/manual.
    const QString lang = DefaultLanguageFile();
    if (!lang.isEmpty()) {
        const QString top = QFileInfo(lang).absolutePath() + QStringLiteral("/..");
        candidates << top + QStringLiteral("/manual") << top + QStringLiteral("/docs/manual");
    }
    for (const QString& c : candidates)
        if (QFileInfo::exists(c + name))
            return QFileInfo(c + name).canonicalFilePath();
    return QString();
}

QUrl HelpTopicUrl(const QString& keyword)
{
    const QString file = ManualFile();
    if (file.isEmpty())
        return QUrl();
    QUrl url = QUrl::fromLocalFile(file);
    if (!keyword.isEmpty())
        url.setFragment(keyword.toLower());
    return url;
}

bool OpenHelpTopic(const QString& keyword, QWidget* parent)
{
    const QUrl url = HelpTopicUrl(keyword);
    if (url.isEmpty()) {
        QMessageBox::warning(parent, QGuiApplication::applicationDisplayName(), text(txtNoManual));
        return false;
    }
    if (QDesktopServices::openUrl(url))
        return true;
    QMessageBox::warning(parent, QGuiApplication::applicationDisplayName(),
                         text(txtManualNotOpened).arg(QDir::toNativeSeparators(ManualFile())));
    return false;
}

void ShowHelp(const QString& keyword, QWidget* parent)
{
    if (THelpButton::HelpHandler())
        THelpButton::HelpHandler()(keyword);
    else
        OpenHelpTopic(keyword, parent);
}
