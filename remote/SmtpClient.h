#pragma once
// Sending one mail by SMTP through libcurl. Connections are TLS from the
// start ("tls") or upgraded before anything else is said ("starttls"),
// with the server's certificate and name checked; a plain connection
// ("none") is allowed only for an account without a user name, so a
// password never travels in clear.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

struct SmtpAccount {
    QString name;      // the account's name; its password is the secret "smtp/<name>"
    QString host;
    int port = 587;
    QString security = QStringLiteral("starttls"); // "starttls", "tls" or "none"
    QString user;      // empty: no log-in
    QStringList addresses; // sender addresses this account sends for
    QString caFile;    // extra certificate authorities (PEM) besides the system's
};

struct SmtpResult {
    bool ok = false;
    QString error; // what went wrong, for the user and the log; never a secret
};

// Blocking; run it on a worker thread. cancel (may be null) stops it at the
// next progress call.
SmtpResult SmtpSend(const SmtpAccount& account, const QString& password, const QString& from,
                     const QStringList& recipients, const QByteArray& message, int timeoutMs,
                     const std::atomic<bool>* cancel);
