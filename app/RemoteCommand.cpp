/*
 * Decodes, classifies and runs the command strings of wqx links. DecodeRemoteText gathers "%XX"
 * bytes into a buffer and decodes it whenever a plain character comes, so a run of escapes is read
 * as one piece of UTF-8. ClassifyRemoteCommand and RunRemoteCommand both split at the first colon
 * and compare the same names: the first only judges a string, the second calls the matching
 * IRemoteCommandTarget method.
 */
#include "app/RemoteCommand.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Returns -1 for anything that is not a hexadecimal digit, so the caller drops the whole sequence.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Appends decoded bytes: valid UTF-8 as such, other bytes as Latin-1.
void flushBytes(QByteArray& bytes, QString& out)
{
    if (bytes.isEmpty())
        return;
    // If any byte of the run is not valid UTF-8, the whole run falls back to Latin-1: "%FF"
    // becomes "ÿ".
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = dec.decode(bytes);
    if (dec.hasError())
        out += QString::fromLatin1(bytes);
    else
        out += s;
    bytes.clear();
}

} // namespace

QString DecodeRemoteText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            // Two characters must follow the "%": in "a%4" the "%4" stays as it is.
            if (i + 2 < text.size()) {
                const int hi = hexValue(text[i + 1]);
                const int lo = hexValue(text[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    const int code = hi * 16 + lo;
                    if (code != 0)
                        bytes.append(char(code));
                }
                i += 2; // the three characters are consumed either way
                continue;
            }
            // a "%" with fewer than two characters after it stays as it is
        }
        // A plain character ends the byte run, so escapes on either side of it are decoded as
        // separate runs.
        flushBytes(bytes, out);
        out += text[i];
    }
    flushBytes(bytes, out);
    return out;
}

QString ConvertBreaks(const QString& text)
{
    static const QRegularExpression br(QStringLiteral("<br/?>"), QRegularExpression::CaseInsensitiveOption);
    QString r = text;
    r.replace(br, QStringLiteral("\r\n"));
    return r;
}

QString RemoteCommandText(const QString& received)
{
    QString text = received;
    // Only one slash is removed, so "x//" becomes "x/".
    if (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

RemoteCommandKind ClassifyRemoteCommand(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    // Without a colon, only "enable" changes anything; any other text is just shown.
    if (colon < 0)
        return text == QLatin1String("enable") ? RemoteCommandKind::Changes : RemoteCommandKind::Shows;
    const QString name = text.left(colon);
    if (name == QLatin1String("execctrl"))
        return RemoteCommandKind::Control;
    if (name == QLatin1String("execphrase") || name == QLatin1String("exectext") || name == QLatin1String("setsetting"))
        return RemoteCommandKind::Changes;
    // Any other name before a colon also does nothing in RunRemoteCommand.
    return RemoteCommandKind::Nothing;
}

void RunRemoteCommand(const QString& text, IRemoteCommandTarget& target)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        const QString name = text.left(colon);
        const QString arg = text.mid(colon + 1);
        if (name == QLatin1String("execphrase")) {
            target.ExecuteAutotext(arg);
        } else if (name == QLatin1String("exectext")) {
            // Decoding comes first, so an escaped "%3Cbr%3E" also becomes CR LF.
            target.InsertText(ConvertBreaks(DecodeRemoteText(arg)), true);
        } else if (name == QLatin1String("setsetting")) {
            // The value is split before it is decoded: a literal comma ends it, but "%2C" keeps a
            // comma in the value.
            const QStringList parts = arg.split(u',');
            if (parts.size() >= 2)
                target.SetSetting(parts.at(0).trimmed(), DecodeRemoteText(parts.at(1)).trimmed());
        } else if (name == QLatin1String("execctrl")) {
            target.ExecuteControlCommand(arg);
        }
        return;
    }
    if (text == QLatin1String("enable"))
        target.SetProgramDisabled(false);
    else
        target.ShowInformation(DecodeRemoteText(text));
}
