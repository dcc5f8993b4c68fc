#pragma once
// File passwords: the "pwd.xml" member of phrase-file containers and the
// stored form of a file password.
//
// New passwords are stored as a salted PBKDF2-HMAC-SHA256 verifier
// ("$pbkdf2-sha256$<rounds>$<salt b64>$<hash b64>"), compared in constant
// time. The older recoverable form (Base64 of the keyed text under the
// container password) is still read and verified; the next save writes the
// file's password as whatever the file holds, and ProcWPDWrite always makes a
// verifier.

#include <QByteArray>
#include <QString>

class ZipContainer;

struct PasswordRecord {
    QString Pwd;          // stored form, empty when the file has no password
    bool OnStart = false; // ask when the program starts
    bool OnOpen = false;  // ask when the file is opened
};

// Stored form of a new password (a verifier); empty for an empty password.
QString MakePasswordVerifier(const QString& password, int rounds = 0);
bool IsPasswordVerifier(const QString& stored);
// True when `typed` is the password of the stored form (either form).
bool CheckStoredPassword(const QString& stored, const QString& typed);

// The older recoverable form, read for files that still carry it.
QString EncodeLegacyPassword(const QString& password);
QString DecodeLegacyPassword(const QString& stored);

// The "pwd.xml" text: UTF-8, CR LF lines, ASCII only.
QByteArray BuildPwdXml(const PasswordRecord& rec);
// Reads "pwd.xml"; values that cannot be read stay as they were. Returns
// false when the text is not a readable XML document.
bool ParsePwdXml(const QByteArray& utf8, PasswordRecord& rec);

// Waits before a file password is asked again after a wrong one, so that
// passwords cannot be tried quickly one after the other.
void PauseAfterWrongPassword();

// Adds "pwd.xml" to an archive open for writing; false on failure.
bool SavePassword(ZipContainer& zip, const PasswordRecord& rec);
// Reads "pwd.xml" of an open archive into `rec`. A member that exists but
// does not open with the container password raises FileException (text 2854,
// a damaged container). Returns true when a stored password was found.
bool LoadPassword(const ZipContainer& zip, PasswordRecord& rec);
