#pragma once
// A small in-memory INI file (sections in brackets, key=value lines), read
// and written whole. Section and key names compare case-insensitively and
// keep their first spelling and order. Numbers are written with "." and read
// with "." or "," as the decimal separator.
#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
public:
    TIniFile() = default;

    // Missing or unreadable file reads as empty; returns false only on a read error.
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
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    const Entry* find(const QString& section, const QString& key) const;
    std::vector<Section> sections_;
};
