#pragma once
// A small settings store kept in an XML document: values are addressed by
// "/"-separated element paths below the document element, or INI-like by a
// section (a child of the first child of the document element) and a value
// name. The main phrase file keeps one for the desktop layout file.

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

class XMLConfigFile {
public:
    // Loads `fileName` when it exists; a missing or unreadable file gives a
    // document made from `header` (FailedToLoad tells the latter).
    XMLConfigFile(const QString& fileName, const QString& header);
    // A store made from an XML text, without a file.
    static XMLConfigFile FromText(const QString& xmlData);

    const QString& FileName() const { return fFileName; }
    bool FailedToLoad() const { return fFailedToLoad; }
    QString XMLText() const;

    // ---- path operations (child element names separated by "/") ----
    QDomElement SelectNode(const QDomElement& node, const QString& path) const;
    bool PathExists(const QString& path) const;
    QString SelectXPath(const QString& path) const;
    void ForceNodes(const QString& path);
    void WriteValue(const QString& path, const QString& name, const QString& value);
    void DeleteNode(const QString& parent, const QString& node);
    // Writes the document (indented, UTF-8) atomically. With DeleteIfEmpty
    // and an empty document element the file is removed instead. Throws
    // FileException when the file cannot be written.
    void UpdateFile(bool deleteIfEmpty = false);

    // ---- section operations ----
    QDomElement FindValueNode(const QString& section, const QString& name, bool create);
    QString ReadString(const QString& section, const QString& name, const QString& def);
    int ReadInteger(const QString& section, const QString& name, int def);
    bool ReadBool(const QString& section, const QString& name, bool def);
    double ReadFloat(const QString& section, const QString& name, double def);
    double ReadDateTime(const QString& section, const QString& name, double def) { return ReadFloat(section, name, def); }
    QString ReadXML(const QString& section, const QString& name, const QString& def);
    QByteArray ReadBinaryStream(const QString& section, const QString& name);
    bool ValueExists(const QString& section, const QString& name);

    void WriteString(const QString& section, const QString& name, const QString& value);
    void WriteInteger(const QString& section, const QString& name, int value);
    void WriteBool(const QString& section, const QString& name, bool value);
    void WriteFloat(const QString& section, const QString& name, double value);
    void WriteDateTime(const QString& section, const QString& name, double value) { WriteFloat(section, name, value); }
    // Parses `value` as XML; the value element gets a copy of its root element.
    void WriteXML(const QString& section, const QString& name, const QString& value);
    void WriteBinaryStream(const QString& section, const QString& name, const QByteArray& value);
    void DeleteValue(const QString& section, const QString& name);
    void DeleteSection(const QString& section);
    // Calls back for each child node of the section until one returns true.
    using XMLIterationProc = std::function<bool(const QDomNode& node, const QString& data)>;
    void IterateSection(const QString& section, const QString& data, const XMLIterationProc& callBack);

private:
    XMLConfigFile() = default;
    QDomElement sectionElement(const QString& section, bool create);
    QDomDocument XML;
    QString fFileName;
    bool fFailedToLoad = false;
};

// The header of a new desktop layout file (lines separated by a single CR).
inline const QString kDesktopHeader = QStringLiteral("<xml>\r<desktop>\r</desktop>\r</xml>");

// MD5 of a location as 32 upper-case hexadecimal digits: of the ASCII bytes
// for ASCII text, of the UTF-8 bytes otherwise (so distinct non-ASCII paths
// never share a key).
QString LocationMD5Hex(const QString& text);
