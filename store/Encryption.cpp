/*
 * Scrambles text with a repeating key for the phrase-file format: EncodeKeyedText and
 * DecodeKeyedText are inverses, XOR-ing the Base64 form character by character and recording its
 * length in a trailer, while the two old-field decoders XOR decoded Base64 bytes and differ only
 * in reading the result as Latin-1 or UTF-8.
 */
#include "store/Encryption.h"
#include "store/PhraseXml.h"

QString EncodeKeyedText(const QString& text, const QString& key)
{
    if (text.isEmpty() || key.isEmpty()) return {};
    const QString b64 = XMLEncodeBase64String(text);
    const qsizetype L = b64.size();
    // When the key is longer than the Base64 text, zero characters pad the output to the key's
    // length. For example, with L = 8 and an 18-character key, the output is 18 characters, then
    // "8", then the character with code 1.
    const qsizetype len = std::max(L, key.size());
    QString out;
    out.reserve(len + 12);
    for (qsizetype i = 0; i < len; ++i) {
        const char16_t c = i < L ? b64[i].unicode() : char16_t(0);
        out += QChar(static_cast<char16_t>(c ^ key[i % key.size()].unicode()));
    }
    const QString digits = QString::number(L);
    out += digits;
    out += QChar(static_cast<char16_t>(digits.size()));
    return out;
}

QString DecodeKeyedText(const QString& text, const QString& key)
{
    if (text.isEmpty() || key.isEmpty()) return {};
    const int d = text.back().unicode();
    // The last character gives the digit count d. The length digits and that character must fit in
    // the text.
    if (d <= 0 || d > 10 || text.size() < d + 1) return {};
    bool ok = false;
    const qsizetype L = text.mid(text.size() - 1 - d, d).toLongLong(&ok);
    // L may not reach into the trailer, so any key-length padding before the digits is ignored.
    if (!ok || L < 0 || L > text.size() - 1 - d) return {};
    QString b64;
    b64.reserve(L);
    for (qsizetype i = 0; i < L; ++i)
        b64 += QChar(static_cast<char16_t>(text[i].unicode() ^ key[i % key.size()].unicode()));
    return XMLDecodeBase64Text(b64);
}

static QByteArray unscramble(const QString& text, const QString& key)
{
    QByteArray bytes = XMLDecodeBase64Bytes(text);
    if (key.isEmpty()) return bytes;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(key[i % key.size()].unicode() & 0xFF));
    return bytes;
}

QString DecodeKeyedBase64Text(const QString& text, const QString& key)
{
    return QString::fromLatin1(unscramble(text, key));
}

QString DecodeKeyedBase64Utf8(const QString& text, const QString& key)
{
    return QString::fromUtf8(unscramble(text, key));
}
