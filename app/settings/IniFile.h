#pragma once
// A small in-memory INI file (sections in brackets, key=value lines), read
// and written whole. Section and key names compare case-insensitively and
// keep their first spelling and order. Numbers are written with "." and read
// with "." or "," as the decimal separator.
//
// Every line the file held is written back as it stood unless its value was
// changed: comments, lines without "=", lines before the first section,
// repeated sections and repeated keys (the last one is the one read and
// written). New keys go after the last non-empty line of their section.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
public:
    IniFile() = default;

    // A missing file reads as empty; returns false only on a read error.
    bool Load(const QString& fileName, QString* error = nullptr);
    void Parse(const QByteArray& data);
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
    struct Line {
        QString text;      // as written (an entry's text is rebuilt when its value changes)
        QString key;       // empty for lines that are no entry
        QString value;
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
    int lastBlockOf(const QString& section);
    static QString entryKey(const QString& section, const QString& key);

    std::vector<Block> blocks_;
    bool crlf_ = false;                 // new lines end like the file's first line
    QHash<QString, int> sectionBlock_;  // case-folded name -> last block of that section
    QStringList sectionNames_;          // first spelling, in order
    QHash<QString, Where> entries_;     // case-folded "section\nkey" -> last line with that key
};
