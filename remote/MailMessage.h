#pragma once
// One mail as it goes over SMTP: the addresses split out of the texts the
// user wrote, and the message itself (RFC 5322 headers, UTF-8 subject as an
// encoded word, UTF-8 body, attachments as base64 parts).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

struct MailContent {
    QString from;
    QStringList to, cc, bcc;
    QString subject;
    QString body;
    bool html = false;
    QStringList attachments; // full paths
};

// The addresses of a recipient text: split at "," and ";", blanks around
// each trimmed, empty pieces dropped, in written order.
QStringList SplitMailAddresses(const QString& text);

// The message text, CR LF line ends. Bcc recipients are not written into
// it. A header text never carries a line break into the header. False with
// *error when an attachment cannot be read.
bool BuildMailMessage(const MailContent& mail, const QDateTime& date, QByteArray* message, QString* error);
