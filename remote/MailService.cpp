#include "remote/MailService.h"

#include "foundation/SecretStore.h"

#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

const TSmtpAccount* FindMailAccount(const QList<TSmtpAccount>& accounts, const QString& from, QString* error)
{
    if (accounts.isEmpty()) {
        if (error)
            *error = QStringLiteral("No mail account is set up for sending.");
        return nullptr;
    }
    if (from.trimmed().isEmpty())
        return &accounts.first();
    for (const TSmtpAccount& a : accounts)
        for (const QString& address : a.addresses)
            if (address.trimmed().compare(from.trimmed(), Qt::CaseInsensitive) == 0)
                return &a;
    if (error)
        *error = QStringLiteral("No mail account sends for the address %1.").arg(from.trimmed());
    return nullptr;
}

QString SmtpSecretName(const TSmtpAccount& account) { return QStringLiteral("smtp/") + account.name; }

QStringList XdgEmailArguments(const TMailContent& mail)
{
    QStringList args{QStringLiteral("--utf8")};
    for (const QString& a : mail.cc)
        args << QStringLiteral("--cc") << a;
    for (const QString& a : mail.bcc)
        args << QStringLiteral("--bcc") << a;
    if (!mail.subject.isEmpty())
        args << QStringLiteral("--subject") << mail.subject;
    if (!mail.body.isEmpty())
        args << QStringLiteral("--body") << mail.body;
    for (const QString& a : mail.attachments)
        args << QStringLiteral("--attach") << a;
    args << mail.to;
    return args;
}

namespace {

void deliver(QObject* context, std::function<void(bool, const QString&)> done, bool ok, const QString& error)
{
    QMetaObject::invokeMethod(context, [done = std::move(done), ok, error] { done(ok, error); }, Qt::QueuedConnection);
}

} // namespace

void SendMailInBackground(const TMailSettings& settings, const TMailContent& mail, QObject* context,
                          std::function<void(bool ok, const QString& error)> done,
                          std::shared_ptr<std::atomic<bool>> cancel)
{
    QString error;
    const TSmtpAccount* found = FindMailAccount(settings.accounts, mail.from, &error);
    if (!found) {
        deliver(context, std::move(done), false, error);
        return;
    }
    TSmtpAccount account = *found;
    TMailContent content = mail;
    if (content.from.trimmed().isEmpty())
        content.from = account.addresses.value(0, account.user);
    const int timeoutMs = settings.timeoutMs;
    QThread* worker = QThread::create([account, content, timeoutMs, context, done, cancel]() mutable {
        QString password;
        if (!account.user.isEmpty()) {
            ISecretStore* store = SecretStore();
            QString why;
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
        const QStringList recipients = content.to + content.cc + content.bcc;
        const TSmtpResult r = SmtpSend(account, password, content.from, recipients, message, timeoutMs, cancel.get());
        password.fill(QLatin1Char('\0'));
        deliver(context, std::move(done), r.ok, r.error);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ComposeMail(const TMailSettings& settings, const TMailContent& mail, QObject* context,
                 std::function<void(bool ok, const QString& error)> done)
{
    // The mail program may keep running while the user writes (when it was
    // not running before): a start that has not failed within two seconds
    // counts as handed over, and the process lives on until it ends.
    auto* process = new QProcess(context);
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done](bool ok, const QString& error) {
        if (!*answered) {
            *answered = true;
            done(ok, error);
        }
    };
    process->setProgram(settings.composeProgram);
    process->setArguments(XdgEmailArguments(mail));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::started, process, [process, answer] {
        QTimer::singleShot(2000, process, [answer] { answer(true, QString()); });
    });
    QObject::connect(process, &QProcess::finished, context, [process, answer](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            answer(true, QString());
        else
            answer(false, QStringLiteral("The mail program %1 failed (exit code %2).").arg(process->program()).arg(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, answer](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        answer(false, QStringLiteral("The mail program %1 could not be started: %2").arg(process->program(), process->errorString()));
    });
    process->start();
}
