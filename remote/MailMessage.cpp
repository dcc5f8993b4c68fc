/*
 * Builds an SMTP-ready message from a MailContent, as bytes with CR LF line ends. BuildMailMessage
 * writes the Date, address, Subject and Message-ID headers. It then writes either one base64 UTF-8
 * text part, or a multipart/mixed body with that part and each attachment read from disk as
 * base64. oneLine keeps every header value on one line, and headerText turns a non-ASCII subject
 * into encoded words.
 */
#include "remote/MailMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUuid>

namespace {

// Only printable ASCII passes: a tab or any other control character also sends the text down the
// encoded route.
bool isAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7E || c.unicode() < 0x20)
            return false;
    return true;
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// An unstructured header text: as it is when plain ASCII, otherwise UTF-8
// base64 encoded words short enough for the line limit.
QByteArray headerText(const QString& raw)
{
    const QString text = oneLine(raw);
    if (isAscii(text))
        return text.toLatin1();
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Each further word goes on a folded continuation line (CR LF, then a space). Decoders
        // drop the whitespace between adjacent encoded words, so no space is added to the subject.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // Whole characters per word, at most 45 bytes (60 base64 characters).
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken whole, so no UTF-8 character is split between two words. With
        // three-byte characters, 15 fill 45 bytes; the 16th would make 48, so it starts a new
        // word.
        int len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, len).toUtf8();
        if (chunk.size() + bytes.size() > 45)
            flush();
        chunk += bytes;
        i += len - 1;
    }
    flush();
    return out;
}

QByteArray addressList(const QStringList& addresses)
{
    QByteArray out;
    for (const QString& a : addresses) {
        if (!out.isEmpty())
            out += ", ";
        // Addresses are written as given in UTF-8, not encoded; only their line breaks are turned
        // into spaces.
        out += oneLine(a).toUtf8();
    }
    return out;
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    // Base64 is cut into lines of 76 characters, the MIME limit. Empty data gives no lines at all.
    for (int i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

QByteArray bodyPart(const MailContent& mail)
{
    QString body = mail.body;
    // Line ends are made uniform in three steps: CR LF and a lone CR first become LF, then each LF
    // becomes CR LF. No mix of line ends survives, and no CR is doubled.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return QByteArray("Content-Type: text/") + (mail.html ? "html" : "plain") + "; charset=UTF-8\r\n"
         + "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(body.toUtf8());
}

// A file name parameter: plain when ASCII without quotes, otherwise RFC 2231.
QByteArray fileNameParam(const QString& name)
{
    // A quote or a backslash would need escaping in the quoted form, so such names also take the
    // percent-encoded UTF-8 form.
    if (isAscii(name) && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\')))
        return "filename=\"" + name.toLatin1() + "\"";
    return "filename*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

} // namespace

QStringList SplitMailAddresses(const QString& text)
{
    QStringList out;
    // SkipEmptyParts still keeps pieces that hold only blanks, such as " ", so each piece is
    // checked again after trimming.
    for (const QString& piece : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        const QString a = piece.trimmed();
        if (!a.isEmpty())
            out << a;
    }
    return out;
}

bool BuildMailMessage(const MailContent& mail, const QDateTime& date, QByteArray* message, QString* error)
{
    QByteArray head;
    // The C locale keeps the day and month names in English, as the Date header requires, whatever
    // the user's locale.
    head += "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1();
    // The offset in minutes: UTC+5:30 gives 330, written +0530; UTC-3 gives -180, written -0300.
    const int offset = date.offsetFromUtc() / 60;
    head += QString::asprintf("%c%02d%02d\r\n", offset < 0 ? '-' : '+', qAbs(offset) / 60, qAbs(offset) % 60).toLatin1();
    head += "From: " + addressList({mail.from}) + "\r\n";
    if (!mail.to.isEmpty())
        head += "To: " + addressList(mail.to) + "\r\n";
    if (!mail.cc.isEmpty())
        head += "Cc: " + addressList(mail.cc) + "\r\n";
    head += "Subject: " + headerText(mail.subject) + "\r\n";
    // The domain is the text after the first @ in From, with > removed, so "Name <user@host>"
    // gives host. A sender without an @ gives localhost.
    const QString domain = mail.from.section(QLatin1Char('@'), 1).remove(QLatin1Char('>')).trimmed();
    head += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@"
          + (domain.isEmpty() ? QByteArray("localhost") : oneLine(domain).toUtf8()) + ">\r\n";
    head += "MIME-Version: 1.0\r\n";

    if (mail.attachments.isEmpty()) {
        *message = head + bodyPart(mail);
        return true;
    }
    // _ is not a base64 character, so the boundary can never occur inside the encoded parts.
    const QByteArray boundary = "=_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QByteArray out = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + bodyPart(mail);
    QMimeDatabase mimes;
    for (const QString& path : mail.attachments) {
        QFile file(path);
        // The first unreadable attachment fails the whole message, and *message is left untouched.
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("The attachment %1 could not be read: %2").arg(path, file.errorString());
            return false;
        }
        const QString name = QFileInfo(path).fileName();
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + mimes.mimeTypeForFile(path).name().toLatin1() + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " + fileNameParam(name) + "\r\n\r\n";
        out += base64Lines(file.readAll());
    }
    // The closing delimiter, with a trailing --, ends the multipart body.
    out += "--" + boundary + "--\r\n";
    *message = out;
    return true;
}
