#pragma once
// The two ways a mail leaves the program: handed to the user's mail program
// to finish and send (xdg-email, every field an argument of its own), or
// sent at once by SMTP from one of the accounts the user set up. A send
// runs on a worker thread; its outcome comes back on the thread of the
// context object, where the caller shows it.
#include "remote/MailMessage.h"
#include "remote/SmtpClient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

struct MailSettings {
    QList<SmtpAccount> accounts; // the first is the default
    int timeoutMs = 60000;
    QString composeProgram = QStringLiteral("xdg-email");
};

// The account that sends for from: with an empty sender the default (first)
// account; otherwise the first account that lists the address (ignoring
// case). nullptr with *error when there is none: a mail never goes out
// under another sender's account.
const SmtpAccount* FindMailAccount(const QList<SmtpAccount>& accounts, const QString& from, QString* error);

// The arguments of xdg-email for the mail (recipients last). xdg-email
// takes neither a sender nor an HTML body: an HTML body is given as its
// plain text.
QStringList XdgEmailArguments(const MailContent& mail);
// Whether a mail program (a command or a desktop file id) is Thunderbird or
// one of its relatives, whose -compose takes a sender and an HTML body.
bool IsThunderbirdFamily(const QString& programOrDesktopId);
// The -compose arguments of a Thunderbird-family program; the body is read
// from bodyFile. Empty when an address holds a character the list cannot
// carry (the caller then uses xdg-email). A single quote in the subject
// is given as a typographic apostrophe, since the list has no escape.
QStringList ThunderbirdComposeArguments(const MailContent& mail, const QString& bodyFile);

// The secret name of an account's password.
QString SmtpSecretName(const SmtpAccount& account);

// Sends the mail in the background: looks up the account and its password
// (secret store), builds the message, talks SMTP. done(ok, error) is called
// once, on context's thread (not when context is gone). Setting *cancel
// stops the transfer.
void SendMailInBackground(const MailSettings& settings, const MailContent& mail, QObject* context,
                          std::function<void(bool ok, const QString& error)> done,
                          std::shared_ptr<std::atomic<bool>> cancel);

// Starts the mail program with the mail. done(ok, error) on context's
// thread when the program has taken the mail (exit code 0, or still running
// after two seconds) or failed. A sender or an HTML body goes to the
// desktop's mail program directly when it can take them (Thunderbird and
// its relatives); otherwise xdg-email gets the rest.
void ComposeMail(const MailSettings& settings, const MailContent& mail, QObject* context,
                 std::function<void(bool ok, const QString& error)> done);
