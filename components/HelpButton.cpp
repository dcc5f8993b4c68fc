#include "components/HelpButton.h"

#include "foundation/SystemHelpers.h"
#include "foundation/Translator.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <signal.h>

namespace {
// "The manual was not found ..." and "No program opened the manual ...".
constexpr int txtNoManual = 7555, txtManualNotOpened = 7556;

QString text(int id)
{
    const QString t = AppTranslator().IsLoaded() ? AppTranslator().TranslateStr(id) : QString();
    return t.isEmpty() ? DefaultLanguageText(id) : t;
}

// The runtime folder is the user's alone (Qt makes and checks it 0700); a
// run keeps its topic pages in "kestrova-<process id>-help" there.
QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString helpPagesFolder(qint64 pid)
{
    return runtimeFolder() + QStringLiteral("/kestrova-%1-help").arg(pid);
}
} // namespace

HelpButton::HelpButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    // Connected first, so the help opens before the click handlers of the dialog run.
    connect(this, &QPushButton::clicked, this, [this] { ShowHelp(fHelpKeyword, window()); });
}

std::function<void(const QString&)>& HelpButton::HelpHandler()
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

std::function<bool(const QUrl&)>& HelpBrowser()
{
    static std::function<bool(const QUrl&)> browser;
    return browser;
}

QString TopicPage(const QUrl& topic)
{
    if (!topic.hasFragment())
        return topic.toLocalFile();
    if (runtimeFolder().isEmpty())
        return QString();
    const QString folder = helpPagesFolder(QCoreApplication::applicationPid());
    if (!MakeFolders(folder, 0700))
        return QString();
    const QString target = topic.toString(QUrl::FullyEncoded);
    const QString escaped = target.toHtmlEscaped();
    QSaveFile page(folder + QStringLiteral("/") + topic.fragment(QUrl::FullyEncoded) + QStringLiteral(".html"));
    if (!page.open(QIODevice::WriteOnly))
        return QString();
    // The address holds no quote or backslash once encoded, so it stands
    // in the script's string as it is.
    page.write(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                              "<meta http-equiv=\"refresh\" content=\"0; url=%1\">"
                              "<script>location.replace(\"%2\");</script><title>%3</title></head>\n"
                              "<body><p><a href=\"%1\">%3</a></p></body></html>\n")
                   .arg(escaped, target, QGuiApplication::applicationDisplayName().toHtmlEscaped())
                   .toUtf8());
    return page.commit() ? page.fileName() : QString();
}

void RemoveHelpPages()
{
    if (!runtimeFolder().isEmpty())
        RemovePrivateTempFolder(helpPagesFolder(QCoreApplication::applicationPid()));
}

void RemoveHelpPagesOfEndedRuns()
{
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return;
    const QStringList found = QDir(runtime).entryList({QStringLiteral("kestrova-*-help")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : found) {
        bool ok = false;
        const qint64 pid = name.mid(9, name.size() - 14).toLongLong(&ok);
        // A run that still exists keeps its pages (kill with no signal only asks).
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        RemovePrivateTempFolder(runtime + QLatin1Char('/') + name);
    }
}

bool OpenWithDesktop(const QUrl& url, const std::function<void()>& notOpened)
{
    // The desktop's opener says by its exit status whether a program took
    // the file; handed over without waiting, it would fail unseen (its
    // complaint only on the terminal). Without it, Qt looks for another.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (QDesktopServices::openUrl(url))
            return true;
        notOpened();
        return false;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // An opener still running when the program ends is stopped with the
    // application: nothing is said then (no window can be shown any more).
    QObject::connect(process, &QProcess::finished, process, [process, notOpened](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if ((status != QProcess::NormalExit || code != 0) && !QCoreApplication::closingDown())
            notOpened();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, notOpened](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || QCoreApplication::closingDown())
            return;
        process->deleteLater();
        notOpened();
    });
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
    return true;
}

bool OpenHelpTopic(const QString& keyword, QWidget* parent)
{
    const QUrl url = HelpTopicUrl(keyword);
    if (url.isEmpty()) {
        QMessageBox::warning(parent, QGuiApplication::applicationDisplayName(), text(txtNoManual));
        return false;
    }
    QPointer<QWidget> owner(parent);
    const auto notOpened = [owner] {
        QMessageBox::warning(owner, QGuiApplication::applicationDisplayName(),
                             text(txtManualNotOpened).arg(QDir::toNativeSeparators(ManualFile())));
    };
    if (HelpBrowser()) {
        if (HelpBrowser()(url))
            return true;
        notOpened();
        return false;
    }
    // Openers drop the topic of a file address on the way to some browsers:
    // the browser gets a page of its own that leads on to the topic.
    const QString page = TopicPage(url);
    return OpenWithDesktop(page.isEmpty() ? url : QUrl::fromLocalFile(page), notOpened);
}

void ShowHelp(const QString& keyword, QWidget* parent)
{
    if (HelpButton::HelpHandler())
        HelpButton::HelpHandler()(keyword);
    else
        OpenHelpTopic(keyword, parent);
}
