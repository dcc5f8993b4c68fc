/*
 * Sends mail either directly over SMTP or by handing it to a desktop mail program.
 * SendMailInBackground picks the account for the sender, then, on a worker thread, reads the
 * password, builds the message and calls SmtpSend. Each outcome reaches done on context's thread
 * through a queued call. ComposeMail instead starts an external program with xdg-email style
 * arguments, or with a -compose field list when HTML or a sender must be carried. When the
 * configured program is xdg-email, it first asks xdg-mime for the default mailto handler.
 */
#include "remote/MailService.h"

#include "foundation/SecretStore.h"
#include "store/NodeUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

// An empty sender picks the first account. Otherwise it picks the first account that lists the
// address, compared trimmed and case-insensitively. The result points into accounts, so it is only
// valid while that list lives unchanged.
const SmtpAccount* FindMailAccount(const QList<SmtpAccount>& accounts, const QString& from, QString* error)
{
    if (accounts.isEmpty()) {
        if (error)
            *error = QStringLiteral("No mail account is set up for sending.");
        return nullptr;
    }
    if (from.trimmed().isEmpty())
        return &accounts.first();
    for (const SmtpAccount& a : accounts)
        for (const QString& address : a.addresses)
            if (address.trimmed().compare(from.trimmed(), Qt::CaseInsensitive) == 0)
                return &a;
    if (error)
        *error = QStringLiteral("No mail account sends for the address %1.").arg(from.trimmed());
    return nullptr;
}

// The key under which the account's SMTP password is kept in the secret store.
QString SmtpSecretName(const SmtpAccount& account) { return QStringLiteral("smtp/") + account.name; }

QStringList XdgEmailArguments(const MailContent& mail)
{
    // --utf8 comes first and the To recipients come last as plain arguments, after all options. An
    // HTML body is passed as its plain text.
    QStringList args{QStringLiteral("--utf8")};
    for (const QString& a : mail.cc)
        args << QStringLiteral("--cc") << a;
    for (const QString& a : mail.bcc)
        args << QStringLiteral("--bcc") << a;
    if (!mail.subject.isEmpty())
        args << QStringLiteral("--subject") << mail.subject;
    const QString body = mail.html ? QTextDocumentFragment::fromHtml(mail.body).toPlainText() : mail.body;
    if (!body.isEmpty())
        args << QStringLiteral("--body") << body;
    for (const QString& a : mail.attachments)
        args << QStringLiteral("--attach") << a;
    args << mail.to;
    return args;
}

bool IsThunderbirdFamily(const QString& programOrDesktopId)
{
    QString name = QFileInfo(programOrDesktopId.trimmed()).fileName().toLower();
    // chop(8) removes ".desktop"; only the last dot-separated part is compared, so a path, a
    // desktop file name and a reverse-DNS id all reduce to the bare program name.
    if (name.endsWith(QLatin1String(".desktop"))) name.chop(8);
    // Desktop ids may be reverse-DNS names ("org.mozilla.Thunderbird").
    name = name.section(QLatin1Char('.'), -1);
    for (const char* known : {"thunderbird", "icedove", "betterbird"})
        if (name == QLatin1String(known) || name.startsWith(QLatin1String(known) + QLatin1Char('-')))
            return true;
    return false;
}

QStringList ThunderbirdComposeArguments(const MailContent& mail, const QString& bodyFile)
{
    // key='value' pairs split at commas outside quotes: an address may hold
    // neither a quote nor a comma.
    const auto addresses = [](const QStringList& list, QString* out) {
        for (const QString& a : list)
            if (a.contains(QLatin1Char('\'')) || a.contains(QLatin1Char(',')))
                return false;
        *out = list.join(QLatin1Char(','));
        return true;
    };
    QString to, cc, bcc, from;
    // Any address holding a quote or a comma makes the whole call return an empty list, which the
    // caller takes as "cannot be expressed".
    if (!addresses(mail.to, &to) || !addresses(mail.cc, &cc) || !addresses(mail.bcc, &bcc) ||
        !addresses(mail.from.trimmed().isEmpty() ? QStringList{} : QStringList{mail.from.trimmed()}, &from))
        return {};
    QStringList fields;
    const auto add = [&fields](const char* key, const QString& value) {
        if (!value.isEmpty()) fields << QStringLiteral("%1='%2'").arg(QLatin1String(key), value);
    };
    add("to", to);
    add("cc", cc);
    add("bcc", bcc);
    add("from", from);
    QString subject = mail.subject;
    // The subject is never rejected: its straight quotes become typographic apostrophes, so they
    // cannot end the quoted value.
    subject.replace(QLatin1Char('\''), QChar(0x2019));
    add("subject", subject);
    QStringList files;
    for (const QString& path : mail.attachments) {
        QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        // Commas and quotes in the file URLs are percent-encoded, so they neither split fields nor
        // close the value.
        url.replace(QLatin1Char(','), QLatin1String("%2C")).replace(QLatin1Char('\''), QLatin1String("%27"));
        files << url;
    }
    add("attachment", files.join(QLatin1Char(',')));
    if (!bodyFile.isEmpty()) {
        // The body file goes in as a plain local path that cannot be escaped, so a quote or comma
        // in it gives up instead.
        QString url = QUrl::fromLocalFile(bodyFile).toLocalFile();
        if (url.contains(QLatin1Char('\'')) || url.contains(QLatin1Char(','))) return {};
        add("message", url);
    }
    // format tells the program whether the message file holds HTML or plain text.
    fields << (mail.html ? QStringLiteral("format=html") : QStringLiteral("format=text"));
    return {QStringLiteral("-compose"), fields.join(QLatin1Char(','))};
}

namespace {

void deliver(QObject* context, std::function<void(bool, const QString&)> done, bool ok, const QString& error)
{
    // Queued on context's thread, so done always runs there and never inside the caller, even for
    // an immediate failure. If context is destroyed first, the call is dropped.
    QMetaObject::invokeMethod(context, [done = std::move(done), ok, error] { done(ok, error); }, Qt::QueuedConnection);
}

} // namespace

void SendMailInBackground(const MailSettings& settings, const MailContent& mail, QObject* context,
                          std::function<void(bool ok, const QString& error)> done,
                          std::shared_ptr<std::atomic<bool>> cancel)
{
    QString error;
    const SmtpAccount* found = FindMailAccount(settings.accounts, mail.from, &error);
    if (!found) {
        deliver(context, std::move(done), false, error);
        return;
    }
    // Copies are taken so the worker no longer depends on settings, mail or the found pointer once
    // this function returns.
    SmtpAccount account = *found;
    MailContent content = mail;
    if (content.from.trimmed().isEmpty())
        content.from = account.addresses.value(0, account.user);
    const int timeoutMs = settings.timeoutMs;
    // The thread runs the lambda once and deletes itself when finished; done and cancel are shared
    // with it by copy.
    QThread* worker = QThread::create([account, content, timeoutMs, context, done, cancel]() mutable {
        QString password;
        // An account without a user name sends without reading any password.
        if (!account.user.isEmpty()) {
            ISecretStore* store = SecretStore();
            QString why;
            // A missing store and a failed read both give the same message, with the store's
            // reason appended when it gave one.
            const std::optional<QString> secret = store ? store->ReadSecret(SmtpSecretName(account), &why) : std::nullopt;
            if (!secret) {
                deliver(context, std::move(done), false,
                        QStringLiteral("The password of the mail account \"%1\" could not be read%2.")
                            .arg(account.name, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
                return;
            }
            password = *secret;
        }
        QByteArray message;
        QString why;
        if (!BuildMailMessage(content, QDateTime::currentDateTime(), &message, &why)) {
            deliver(context, std::move(done), false, why);
            return;
        }
        // Bcc addresses appear only among the envelope recipients, since BuildMailMessage leaves
        // them out of the headers.
        const QStringList recipients = content.to + content.cc + content.bcc;
        const SmtpResult r = SmtpSend(account, password, content.from, recipients, message, timeoutMs, cancel.get());
        // The password copy is overwritten once SmtpSend returns.
        password.fill(QLatin1Char('\0'));
        deliver(context, std::move(done), r.ok, r.error);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

namespace {

// Starts program with args; the answer as ComposeMail describes.
void startMailProgram(const QString& program, const QStringList& args, QObject* context,
                      std::function<void(bool ok, const QString& error)> done,
                      std::shared_ptr<QTemporaryFile> bodyFile = nullptr)
{
    // The mail program may keep running while the user writes (when it was
    // not running before): a start that has not failed within two seconds
    // counts as handed over, and the process lives on until it ends.
    auto* process = new QProcess(context);
    // Guards done: the two-second timer, the finish and a start failure may each fire, and only
    // the first of them reaches done.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done](bool ok, const QString& error) {
        if (!*answered) {
            *answered = true;
            done(ok, error);
        }
    };
    process->setProgram(program);
    process->setArguments(args);
    // The program's output goes straight to this process's own output and error channels.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The body file stays until the program has read it (it has, once it
    // answered or ended).
    QObject::connect(process, &QProcess::started, process, [process, answer, bodyFile, context] {
        // Still running after two seconds counts as success. The timer belongs to process, so it
        // dies with the process if it ends sooner.
        QTimer::singleShot(2000, process, [answer] { answer(true, QString()); });
        // A running instance may read it after the starter has ended.
        if (bodyFile) QTimer::singleShot(60000, context, [bodyFile] {});
    });
    // A normal exit with code 0 succeeds; a crash or a non-zero code fails with that code, unless
    // the two-second answer already went out.
    QObject::connect(process, &QProcess::finished, context, [process, answer](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            answer(true, QString());
        else
            answer(false, QStringLiteral("The mail program %1 failed (exit code %2).").arg(process->program()).arg(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, answer](QProcess::ProcessError e) {
        // Only a start failure is handled here; other errors are left to the finished handler.
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        answer(false, QStringLiteral("The mail program %1 could not be started: %2").arg(process->program(), process->errorString()));
    });
    process->start();
}

// Hands the mail to a Thunderbird-family program with its sender and
// format; false (nothing started) when it cannot be expressed.
bool composeWithThunderbird(const QString& program, const MailContent& mail, QObject* context,
                            const std::function<void(bool ok, const QString& error)>& done)
{
    // The body is the user's text: a file for the owner only, in the
    // program's own temporary folder when it has one.
    QString folder = CurrentStoreSettings().TempFolder;
    // Falls back to the system temporary folder when the setting is empty or the folder does not
    // exist.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    auto bodyFile = std::make_shared<QTemporaryFile>(folder + QStringLiteral("/mail-XXXXXX") +
                                                     (mail.html ? QStringLiteral(".html") : QStringLiteral(".txt")));
    // Each failure here returns false before any process starts, so the caller can still take the
    // xdg-email route.
    if (!bodyFile->open()) return false;
    bodyFile->write(mail.body.toUtf8());
    bodyFile->flush();
    const QStringList args = ThunderbirdComposeArguments(mail, bodyFile->fileName());
    if (args.isEmpty()) return false;
    startMailProgram(program, args, context, done, bodyFile);
    return true;
}

} // namespace

void ComposeMail(const MailSettings& settings, const MailContent& mail, QObject* context,
                 std::function<void(bool ok, const QString& error)> done)
{
    // Only HTML or an explicit sender needs the -compose route; any other mail always goes through
    // xdg-email style arguments.
    const bool needsMore = mail.html || !mail.from.trimmed().isEmpty();
    if (needsMore && IsThunderbirdFamily(settings.composeProgram) &&
        composeWithThunderbird(settings.composeProgram, mail, context, done))
        return;
    // Reached when the -compose route was not taken. Without needsMore, or with a program not
    // named xdg-email, the configured program gets xdg-email style arguments.
    if (!needsMore || QFileInfo(settings.composeProgram).fileName() != QLatin1String("xdg-email")) {
        startMailProgram(settings.composeProgram, XdgEmailArguments(mail), context, std::move(done));
        return;
    }
    // xdg-email passes neither on: the desktop's mail program is asked
    // directly when it is one that takes them.
    auto* query = new QProcess(context);
    // The handler's desktop id is cut to its last dot-separated part and lower-cased. That name
    // must be found on PATH before the -compose route is tried with it.
    QObject::connect(query, &QProcess::finished, context, [query, settings, mail, context, done](int, QProcess::ExitStatus) {
        query->deleteLater();
        const QString handler = QString::fromUtf8(query->readAllStandardOutput()).trimmed();
        if (IsThunderbirdFamily(handler)) {
            QString program = QFileInfo(handler).fileName();
            program.chop(program.endsWith(QLatin1String(".desktop")) ? 8 : 0);
            program = program.section(QLatin1Char('.'), -1).toLower();
            if (!QStandardPaths::findExecutable(program).isEmpty() && composeWithThunderbird(program, mail, context, done))
                return;
        }
        startMailProgram(settings.composeProgram, XdgEmailArguments(mail), context, done);
    });
    // If xdg-mime cannot be started, the mail still goes to the configured program with xdg-email
    // style arguments.
    QObject::connect(query, &QProcess::errorOccurred, context, [query, settings, mail, context, done](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        query->deleteLater();
        startMailProgram(settings.composeProgram, XdgEmailArguments(mail), context, done);
    });
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("x-scheme-handler/mailto")});
}
