/*
 * Makes and checks the stored forms of file passwords, and reads and writes the password record of
 * a phrase-file container. A new password becomes a salted PBKDF2-HMAC-SHA256 verifier, using
 * libcrypto functions resolved on first use. Checking parses the verifier, rehashes the typed text
 * with its salt and rounds, and compares the results in constant time. Stored forms without the
 * verifier prefix are decoded with the container password and compared directly. BuildPwdXml and
 * ParsePwdXml convert a PasswordRecord to and from XML, and SavePassword and LoadPassword move
 * that XML through an open container.
 */
#include "store/Passwords.h"
#include "store/Encryption.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/PhraseXml.h"
#include "store/StoreInterfaces.h"
#include "foundation/Errors.h"
#include "foundation/Logger.h"
#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"

#include <QThread>
#include <QXmlStreamReader>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// OpenSSL's libcrypto, opened when a password is first made or checked
// (platform/DynamicLibrary.h), not mapped before main() at every start
// (libzip brings it along when the first container opens). A library that
// cannot be opened is a PasswordException naming why, never a wrong
// password.
struct CryptoApi {
    decltype(&PKCS5_PBKDF2_HMAC) pbkdf2HmacSha;
    decltype(&EVP_sha256) sha256;
    decltype(&CRYPTO_memcmp) memcmp;
    decltype(&RAND_bytes) randBytes;
};

const CryptoApi& cryptoLib()
{
    // The table is a function-local static, so the library is opened and its four symbols resolved
    // once, on the first call. The language makes that first initialisation thread-safe. A failed
    // load is then reported through require as a PasswordException.
    static platform::LibraryTable<CryptoApi> table(QStringLiteral("libcrypto"), KESTROVA_SONAME_CRYPTO,
                                                   [](CryptoApi& a) {
                                                       return platform::Symbols{{"PKCS5_PBKDF2_HMAC", a.pbkdf2HmacSha},
                                                                                {"EVP_sha256", a.sha256},
                                                                                {"CRYPTO_memcmp", a.memcmp},
                                                                                {"RAND_bytes", a.randBytes}};
                                                   });
    return table.require<PasswordException>();
}

const QLatin1StringView kVerifierPrefix("$pbkdf2-sha256$");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int rounds)
{
    const CryptoApi& crypto = cryptoLib();
    // The output is always kHashBytes (32) long. A failed derivation returns an empty array, which
    // callers test for.
    QByteArray out(kHashBytes, '\0');
    if (crypto.pbkdf2HmacSha(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), rounds, crypto.sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    // Sizes are compared first. CRYPTO_memcmp then takes the same time wherever the bytes differ
    // and returns 0 when they are equal. An empty hash from a failed pbkdf2 therefore never
    // matches.
    if (a.size() != b.size()) return false;
    return cryptoLib().memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

bool readRecordFlag(const QString& s, bool def)
{
    // "true" and "false" are accepted in any case, as is an integer where nonzero means true,
    // which covers the "-1" and "0" that BuildPwdXml writes. Anything else gives def.
    const QString t = s.trimmed();
    if (t.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v != 0 : def;
}
} // namespace

QString MakePasswordVerifier(const QString& password, int rounds)
{
    // An empty password yields an empty stored form. Rounds of zero or less fall back to the
    // format's iteration count.
    if (password.isEmpty()) return {};
    if (rounds <= 0) rounds = FormatKeys().PasswordIterations;
    // Sixteen fresh random salt bytes are drawn per call, so the same password gives a different
    // verifier each time.
    QByteArray salt(kSaltBytes, '\0');
    if (cryptoLib().randBytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw PasswordException(QStringLiteral("No random source for the password salt"));
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, rounds);
    if (hash.isEmpty()) throw PasswordException(QStringLiteral("Password hashing failed"));
    // Example with 100000 rounds: "$pbkdf2-sha256$100000$", then 24 Base64 characters of salt,
    // "$", and 44 Base64 characters of hash.
    return kVerifierPrefix + QString::number(rounds) + QLatin1Char('$') + QString::fromLatin1(salt.toBase64()) +
           QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool IsPasswordVerifier(const QString& stored)
{
    return stored.startsWith(kVerifierPrefix);
}

bool CheckStoredPassword(const QString& stored, const QString& typed)
{
    // An empty stored form matches no typed text.
    if (stored.isEmpty()) return false;
    if (IsPasswordVerifier(stored)) {
        const QStringList parts = stored.mid(kVerifierPrefix.size()).split(QLatin1Char('$'));
        if (parts.size() != 3) return false;
        bool ok = false;
        const int rounds = parts[0].toInt(&ok);
        // Rounds must be between 1 and 10,000,000, so a damaged record cannot make the check run
        // for an unbounded time.
        if (!ok || rounds <= 0 || rounds > 10000000) return false;
        const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
        const QByteArray want = QByteArray::fromBase64(parts[2].toLatin1());
        // The salt must decode to at least one byte and the hash to exactly 32. Otherwise the
        // check fails without hashing.
        if (salt.isEmpty() || want.size() != kHashBytes) return false;
        return constantTimeEqual(pbkdf2(typed.toUtf8(), salt, rounds), want);
    }
    // A form without the prefix is decoded and compared with the typed text as UTF-8. An empty
    // typed password never matches, even when the decoding yields an empty string.
    return constantTimeEqual(DecodeLegacyPassword(stored).toUtf8(), typed.toUtf8()) && !typed.isEmpty();
}

QString EncodeLegacyPassword(const QString& password)
{
    if (password.isEmpty()) return {};
    // The password is keyed with the container password, then Base64-encoded for storage in XML.
    return XMLEncodeBase64String(EncodeKeyedText(password, FormatKeys().ContainerPassword));
}

QString DecodeLegacyPassword(const QString& stored)
{
    // Verifiers cannot be reversed, so they decode to an empty string.
    if (stored.isEmpty() || IsPasswordVerifier(stored)) return {};
    return DecodeKeyedText(XMLDecodeBase64Text(stored), FormatKeys().ContainerPassword);
}

QByteArray BuildPwdXml(const PasswordRecord& rec)
{
    // The document is a root "xml" element holding pwd, pwdonstart and pwdonopen. Flags are
    // written as "-1" for true and "0" for false.
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    XMLAppendElement(s, QStringLiteral("xml"), QString(), true, false, false);
    XMLAppendElement(s, QStringLiteral("pwd"), rec.Pwd, true, true, true);
    XMLAppendElement(s, QStringLiteral("pwdonstart"), rec.OnStart ? QStringLiteral("-1") : QStringLiteral("0"), true, true, false);
    XMLAppendElement(s, QStringLiteral("pwdonopen"), rec.OnOpen ? QStringLiteral("-1") : QStringLiteral("0"), true, true, false);
    XMLAppendElement(s, QStringLiteral("xml"), QString(), false, true, false);
    return s.toUtf8();
}

bool ParsePwdXml(const QByteArray& utf8, PasswordRecord& rec)
{
    QXmlStreamReader r(utf8);
    // depth counts open elements, so only direct children of the root (depth 2) are read. Other
    // names at that level are ignored.
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 2) {
                const QString name = r.name().toString();
                const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth; // readElementText consumed the end element
                // The pwd text passes through XMLDecodeBase64Text before it is stored in the
                // record.
                if (name == QLatin1StringView("pwd"))
                    rec.Pwd = XMLDecodeBase64Text(text);
                else if (name == QLatin1StringView("pwdonstart"))
                    rec.OnStart = readRecordFlag(text, false);
                else if (name == QLatin1StringView("pwdonopen"))
                    rec.OnOpen = readRecordFlag(text, false);
            }
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    // A false return may follow partial updates to rec, which is why LoadPassword parses into a
    // fresh record.
    return !r.hasError();
}

void PauseAfterWrongPassword()
{
    // The pause blocks the calling thread, and zero or a negative setting skips it.
    const int ms = FileStorageSettings().WrongPasswordPauseMs;
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

bool SavePassword(ZipContainer& zip, const PasswordRecord& rec)
{
    try {
        // Any exception from AddMember becomes a false return.
        zip.AddMember(QString::fromLatin1(fileformat::kPasswordMember), BuildPwdXml(rec));
        return true;
    } catch (...) {
        return false;
    }
}

bool LoadPassword(const ZipContainer& zip, PasswordRecord& rec)
{
    const QString member = QString::fromLatin1(fileformat::kPasswordMember);
    // Without the member, rec is left untouched and the call reports no password.
    if (!zip.HasMember(member)) {
        // No password record: no password.
        AppLogger().Add(QStringLiteral("Password is not set"), true, Logger::lcNone);
        return false;
    }
    // The member is opened once (each opening derives its key again); only
    // a failure asks whether it opens at all.
    QByteArray xml;
    try {
        xml = zip.Extract(member);
    } catch (const FileException&) {
        // A failed extraction becomes text 2854 only when the member also fails to open. Other
        // extraction errors are rethrown as they were.
        if (!zip.MemberOpens(member)) throw FileException(store::translate(2854));
        throw;
    }
    // rec changes only after the whole member has parsed, and unreadable XML also raises text
    // 2854.
    PasswordRecord read;
    if (!ParsePwdXml(xml, read))
        throw FileException(store::translate(2854));
    rec = read;
    // The result says whether a stored password form is present. The two flags are copied either
    // way.
    return !rec.Pwd.isEmpty();
}
