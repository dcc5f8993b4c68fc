/*
 * Holds a settings document in a QDomDocument that is loaded from a file or from text, and saves
 * it back through WriteFileAtomically. Path methods walk "/"-separated parts downward from the
 * document element, taking the first child element with each name. Section methods work two levels
 * below the document element's first child element, so a value lives at root/first/section/name.
 * Section and value names have their spaces removed before use. Readers return a default when an
 * element is missing, and writers create missing sections and values. Nothing reaches the disk
 * until UpdateFile is called.
 */
#include "store/XMLConfigFile.h"
#include "store/ZipContainer.h"
#include "foundation/Errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QTextStream>

namespace {
// Only the plain space is removed, so "Window Pos" becomes "WindowPos"; tabs and other whitespace
// stay and still make an invalid element name.
QString noBlanks(QString s)
{
    s.remove(QLatin1Char(' '));
    return s;
}

// Empty parts are dropped: "/a//b/" gives ["a","b"], and "" gives no parts, so SelectNode then
// returns its start node unchanged.
QStringList pathParts(QString path)
{
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    QStringList parts = path.split(QLatin1Char('/'));
    parts.removeAll(QString());
    return parts;
}

QString elementText(const QDomElement& e)
{
    return e.isNull() ? QString() : e.text();
}

// Every child is removed, nested elements included, so the value replaces any XML stored there by
// WriteXML.
void setElementText(QDomDocument& doc, QDomElement& e, const QString& value)
{
    while (!e.firstChild().isNull()) e.removeChild(e.firstChild());
    e.appendChild(doc.createTextNode(value));
}

// Parses into a temporary so that a failed parse leaves `doc` as it was.
bool parse(QDomDocument& doc, const QString& text)
{
    QDomDocument d;
    if (!d.setContent(text)) return false;
    doc = d;
    return true;
}
} // namespace

QString LocationMD5Hex(const QString& text)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() > 127) { ascii = false; break; }
    const QByteArray bytes = ascii ? text.toLatin1() : text.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// An existing file that cannot be opened or parsed sets fFailedToLoad and falls back to `header`.
// A missing file uses `header` without the flag. If `header` does not parse, XML stays a null
// document, and every path and section lookup finds nothing.
XMLConfigFile::XMLConfigFile(const QString& fileName, const QString& header) : fFileName(fileName)
{
    if (QFile::exists(fileName)) {
        QFile f(fileName);
        QDomDocument d;
        if (f.open(QIODevice::ReadOnly) && d.setContent(&f)) {
            XML = d;
            return;
        }
        fFailedToLoad = true;
    }
    parse(XML, header);
}

XMLConfigFile XMLConfigFile::FromText(const QString& xmlData)
{
    // Uses the private default constructor, so fFileName is empty and UpdateFile does nothing for
    // this store.
    XMLConfigFile c;
    if (!parse(c.XML, xmlData)) c.fFailedToLoad = true;
    return c;
}

QString XMLConfigFile::XMLText() const
{
    // An indent of -1 serialises without added newlines or indentation.
    return XML.toString(-1);
}

// Works from any start element. A name that is missing at any step yields a null element, and
// later steps are then skipped.
QDomElement XMLConfigFile::SelectNode(const QDomElement& node, const QString& path) const
{
    QDomElement cur = node;
    for (const QString& part : pathParts(path)) {
        if (cur.isNull()) return {};
        cur = cur.firstChildElement(part);
    }
    return cur;
}

bool XMLConfigFile::PathExists(const QString& path) const
{
    return !SelectNode(XML.documentElement(), path).isNull();
}

QString XMLConfigFile::SelectXPath(const QString& path) const
{
    return elementText(SelectNode(XML.documentElement(), path));
}

// Existing steps are reused and only the missing ones are appended. Without a document element,
// nothing is created.
void XMLConfigFile::ForceNodes(const QString& path)
{
    QDomElement cur = XML.documentElement();
    if (cur.isNull()) return;
    for (const QString& part : pathParts(path)) {
        QDomElement next = cur.firstChildElement(part);
        if (next.isNull()) next = cur.appendChild(XML.createElement(part)).toElement();
        cur = next;
    }
}

// Unlike ForceNodes, the path must already exist. An empty value still creates the element, but it
// leaves any old text in it unchanged.
void XMLConfigFile::WriteValue(const QString& path, const QString& name, const QString& value)
{
    const QString n = noBlanks(name);
    QDomElement node = SelectNode(XML.documentElement(), path);
    if (node.isNull() || n.isEmpty()) return;
    QDomElement e = node.firstChildElement(n);
    if (e.isNull()) e = node.appendChild(XML.createElement(n)).toElement();
    if (!value.isEmpty()) setElementText(XML, e, value);
}

// `node` is used as given, without removing blanks, and only its first match is removed.
void XMLConfigFile::DeleteNode(const QString& parent, const QString& node)
{
    QDomElement p = SelectNode(XML.documentElement(), parent);
    if (p.isNull()) return;
    QDomElement c = p.firstChildElement(node);
    if (!c.isNull()) p.removeChild(c);
}

// The document counts as empty when the root has no child elements; text directly under the root
// does not count. The XML declaration is written here, and processing instructions in the document
// are skipped so that it does not appear twice.
void XMLConfigFile::UpdateFile(bool deleteIfEmpty)
{
    if (fFileName.isEmpty()) return;
    const QDomElement root = XML.documentElement();
    if (deleteIfEmpty && (root.isNull() || root.firstChildElement().isNull())) {
        if (QFile::exists(fFileName) && !QFile::remove(fFileName))
            throw FileException(QStringLiteral("Cannot delete %1").arg(fFileName));
        return;
    }
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // Re-indent: drop the whitespace-only text of the header form first.
    QDomDocument clean;
    clean.setContent(XML.toString(-1));
    QString body;
    {
        QDomNode n = clean.firstChild();
        while (!n.isNull()) {
            if (!n.isProcessingInstruction()) {
                QString s;
                QTextStream ts(&s);
                n.save(ts, 2);
                body += s;
            }
            n = n.nextSibling();
        }
    }
    out += body.toUtf8();
    QString err;
    if (!WriteFileAtomically(fFileName, out, &err)) throw FileException(err);
}

// The container is the first child element of the root, such as <desktop> in kDesktopHeader. If
// there is none, no section can be found or created. An empty name after blank removal is never
// created.
QDomElement XMLConfigFile::sectionElement(const QString& section, bool create)
{
    QDomElement first = XML.documentElement().firstChildElement();
    if (first.isNull()) return {};
    const QString s = noBlanks(section);
    QDomElement sec = first.firstChildElement(s);
    if (sec.isNull() && create && !s.isEmpty()) sec = first.appendChild(XML.createElement(s)).toElement();
    return sec;
}

QDomElement XMLConfigFile::FindValueNode(const QString& section, const QString& name, bool create)
{
    QDomElement sec = sectionElement(section, create);
    if (sec.isNull()) return {};
    const QString n = noBlanks(name);
    if (n.isEmpty()) return {};
    QDomElement v = sec.firstChildElement(n);
    if (v.isNull() && create) v = sec.appendChild(XML.createElement(n)).toElement();
    return v;
}

// An element that exists but is empty gives "", not `def`.
QString XMLConfigFile::ReadString(const QString& section, const QString& name, const QString& def)
{
    QDomElement v = FindValueNode(section, name, false);
    return v.isNull() ? def : v.text();
}

// The text is trimmed first: " 42 " reads as 42, while "4x" and "" give `def`.
int XMLConfigFile::ReadInteger(const QString& section, const QString& name, int def)
{
    QDomElement v = FindValueNode(section, name, false);
    if (v.isNull()) return def;
    bool ok = false;
    const int r = v.text().trimmed().toInt(&ok);
    return ok ? r : def;
}

// Any text except exactly "0" reads as true, including "" and "false".
bool XMLConfigFile::ReadBool(const QString& section, const QString& name, bool def)
{
    QDomElement v = FindValueNode(section, name, false);
    return v.isNull() ? def : v.text() != QLatin1StringView("0");
}

// WriteFloat stores a comma as the decimal separator, and this reverses that: "3,5" becomes "3.5"
// and reads as 3.5. Text that already holds a dot gives `def`.
double XMLConfigFile::ReadFloat(const QString& section, const QString& name, double def)
{
    QDomElement v = FindValueNode(section, name, false);
    if (v.isNull()) return def;
    QString t = v.text().trimmed();
    if (t.contains(QLatin1Char('.'))) return def;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double r = QLocale::c().toDouble(t, &ok);
    return ok ? r : def;
}

// Serialises the value element itself with its own tags, so WriteXML("s","v","<a/>") reads back as
// "<v><a/></v>".
QString XMLConfigFile::ReadXML(const QString& section, const QString& name, const QString& def)
{
    QDomElement v = FindValueNode(section, name, false);
    if (v.isNull()) return def;
    QString s;
    QTextStream ts(&s);
    v.save(ts, -1);
    return s;
}

QByteArray XMLConfigFile::ReadBinaryStream(const QString& section, const QString& name)
{
    QDomElement v = FindValueNode(section, name, false);
    if (v.isNull()) return {};
    return QByteArray::fromHex(v.text().toLatin1());
}

bool XMLConfigFile::ValueExists(const QString& section, const QString& name)
{
    return !FindValueNode(section, name, false).isNull();
}

void XMLConfigFile::WriteString(const QString& section, const QString& name, const QString& value)
{
    QDomElement v = FindValueNode(section, name, true);
    if (!v.isNull()) setElementText(XML, v, value);
}

void XMLConfigFile::WriteInteger(const QString& section, const QString& name, int value)
{
    WriteString(section, name, QString::number(value));
}

void XMLConfigFile::WriteBool(const QString& section, const QString& name, bool value)
{
    WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void XMLConfigFile::WriteFloat(const QString& section, const QString& name, double value)
{
    // Up to 15 significant digits in the C locale, then the dot becomes a comma: 0.1 is stored as
    // "0,1".
    QString s = QLocale::c().toString(value, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    WriteString(section, name, s);
}

// The value is parsed before the element is created, so invalid XML throws and leaves the document
// unchanged.
void XMLConfigFile::WriteXML(const QString& section, const QString& name, const QString& value)
{
    QDomDocument d;
    if (!d.setContent(value)) throw XmlException(QStringLiteral("Invalid XML value for %1").arg(name));
    QDomElement v = FindValueNode(section, name, true);
    if (v.isNull()) return;
    while (!v.firstChild().isNull()) v.removeChild(v.firstChild());
    v.appendChild(XML.importNode(d.documentElement(), true));
}

void XMLConfigFile::WriteBinaryStream(const QString& section, const QString& name, const QByteArray& value)
{
    // Two upper-case hex digits per byte: the bytes 0x0A 0xFF are stored as "0AFF".
    WriteString(section, name, QString::fromLatin1(value.toHex().toUpper()));
}

void XMLConfigFile::DeleteValue(const QString& section, const QString& name)
{
    QDomElement v = FindValueNode(section, name, false);
    if (!v.isNull()) v.parentNode().removeChild(v);
}

void XMLConfigFile::DeleteSection(const QString& section)
{
    QDomElement s = sectionElement(section, false);
    if (!s.isNull()) s.parentNode().removeChild(s);
}

// Visits every child node, including text and comments. The same `data` goes to every call.
void XMLConfigFile::IterateSection(const QString& section, const QString& data, const XMLIterationProc& callBack)
{
    if (!callBack) return;
    QDomElement s = sectionElement(section, false);
    if (s.isNull()) return;
    for (QDomNode n = s.firstChild(); !n.isNull(); n = n.nextSibling())
        if (callBack(n, data)) break;
}
