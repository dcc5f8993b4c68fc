#pragma once
// Looking into a QTextDocument in tests: the character format at a text, and
// QString printed readably in gtest's messages.
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace testsupport {

// The character format of the first character of needle's first occurrence
// (a default format when it does not occur).
inline QTextCharFormat formatAt(const QTextDocument& doc, const QString& needle)
{
    const QTextCursor found = doc.find(needle);
    if (found.isNull()) return QTextCharFormat();
    QTextCursor c(const_cast<QTextDocument*>(&doc));
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

} // namespace testsupport
