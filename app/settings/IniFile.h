#pragma once
// A small in-memory INI file (sections in brackets, key=value lines), read
// and written whole. Section and key names compare case-insensitively and
// keep their first spelling and order. Numbers are written with "." and read
// with "." or "," as the decimal separator.
//
// Lines are UTF-8; a line that is not valid UTF-8 reads as Latin-1. Every
// line the file held is written back byte for byte unless its value was
// changed: comments, lines without "=", lines before the first section,
// repeated sections and repeated keys (the last one is the one read and
// written). New keys go after the last non-empty line of their section.
//
// A file is read only when what it becomes in memory stays within what an
// import may take (four times the file, at least 64 MB: ReadingMemoryAllowed
// in foundation/SystemHelpers.h); a larger one is refused before more of it
// is held.
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
public:
    IniFile() = default;

    // A missing file reads as empty; returns false on a read error and for
    // a file too large to be held (the error names the file); the content
    // is empty then.
    bool Load(const QString& fileName, QString* error = nullptr);
    // False, and nothing kept, when the text is too large to be held.
    bool Parse(const QByteArray& data);
    QByteArray Serialize() const;
    // Writes atomically (new file renamed over the old one).
    bool Save(const QString& fileName, QString* error = nullptr) const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void WriteFloat(const QString& section, const QString& key, double value);

    bool ValueExists(const QString& section, const QString& key) const;
    QStringList Sections() const;

private:
    // A line as written (an entry's text is rebuilt when its value
    // changes); an entry's key and value are parts of it.
    struct Line {
        QString text;
        QByteArray raw{}; // the bytes as read, for a line that is not UTF-8; null once it changes
        qint32 keyFrom = 0, keyLength = 0; // keyLength 0: no entry
        qint32 valueFrom = 0, valueLength = 0;
        QString key() const { return text.mid(keyFrom, keyLength); }
        QString value() const { return text.mid(valueFrom, valueLength); }
    };
    // One "[name]" header with the lines up to the next header; the lines
    // before the first header form a block without a header.
    struct Block {
        QString name;
        bool hasHeader = false;
        std::vector<Line> lines;
    };
    struct Where {
        int block;
        int line;
    };
    const Line* find(const QString& section, const QString& key) const;
    void clear();
    bool writeTo(QIODevice& out) const;
    // Reads the file's bytes; false (nothing kept) when they and what they
    // become would take more than `allowed` bytes.
    bool parseData(QByteArrayView data, qint64 allowed);
    int lastBlockOf(const QString& section);
    static QString entryKey(const QString& section, const QString& key);

    std::vector<Block> blocks_;
    bool crlf_ = false;                 // new lines end like the file's first line
    QHash<QString, int> sectionBlock_;  // case-folded name -> last block of that section
    QStringList sectionNames_;          // first spelling, in order
    QHash<QString, Where> entries_;     // case-folded "section\nkey" -> last line with that key
};
