/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of key/value entries.
 * Load reads the whole file and hands the bytes to Parse, which decodes them and rebuilds
 * sections_. Serialize and Save turn sections_ back into UTF-8 text. Every lookup and write
 * matches names through sameName, so "Main" and "MAIN" are the same section, and the spelling kept
 * is the one first seen. WriteString is the single path that adds sections and keys; the other
 * Write methods format a value and pass it on.
 */
#include "mainwindow/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <cmath>

namespace {
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

bool TIniFile::Load(const QString& fileName, QString* error)
{
    sections_.clear();
    QFile f(fileName);
    // A missing file is not an error: sections_ was just cleared, so every read returns its
    // default.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    Parse(f.readAll());
    return true;
}

void TIniFile::Parse(const QByteArray& data)
{
    sections_.clear();
    QString text;
    // A leading UTF-8 byte-order mark is dropped before decoding; the next branch does the same
    // for UTF-16 little-endian.
    if (data.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(data.mid(3));
    } else if (data.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(data.mid(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(data);
        // Bytes that are not valid UTF-8 are read again as Latin-1, which maps every byte to a
        // character, so no input fails to decode.
        if (utf8.hasError())
            text = QString::fromLatin1(data);
    }
    Section* current = nullptr;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView raw : lines) {
        // Trimming also removes the carriage return left by splitting CRLF lines on '\n'.
        QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            current = nullptr;
            // A repeated section header reopens the existing section, so the entries of both
            // blocks merge into one.
            for (auto& s : sections_)
                if (sameName(s.name, name))
                    current = &s;
            if (!current) {
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines with no '=', a key-less line such as "=x", and entries before the first header are
        // dropped.
        if (eq <= 0 || !current)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        // Only the whole line was trimmed, so spaces right after '=' stay: "a = b" gives key "a"
        // and value " b".
        const QString value = line.mid(eq + 1).toString();
        bool replaced = false;
        // A repeated key overwrites the earlier value; the later line wins and the first key
        // spelling stays.
        for (auto& e : current->entries)
            if (sameName(e.key, key)) {
                e.value = value;
                replaced = true;
            }
        if (!replaced)
            current->entries.push_back({key, value});
    }
}

QByteArray TIniFile::Serialize() const
{
    QString out;
    bool first = true;
    // A blank line goes between sections but not before the first one.
    for (const auto& s : sections_) {
        if (!first)
            out += QLatin1Char('\n');
        first = false;
        out += QLatin1Char('[') + s.name + QLatin1String("]\n");
        for (const auto& e : s.entries)
            out += e.key + QLatin1Char('=') + e.value + QLatin1Char('\n');
    }
    // The output is always UTF-8 with no byte-order mark, whatever encoding was read.
    return out.toUtf8();
}

bool TIniFile::Save(const QString& fileName, QString* error) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = Serialize();
    // On a short write or a failed commit the old file stays as it was.
    if (f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

const TIniFile::Entry* TIniFile::find(const QString& section, const QString& key) const
{
    for (const auto& s : sections_) {
        if (!sameName(s.name, section))
            continue;
        for (const auto& e : s.entries)
            if (sameName(e.key, key))
                return &e;
    }
    return nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return find(section, key) != nullptr;
}

QStringList TIniFile::Sections() const
{
    QStringList r;
    for (const auto& s : sections_)
        r << s.name;
    return r;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Entry* e = find(section, key);
    return e ? e->value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const Entry* e = find(section, key);
    if (!e)
        return def;
    QString v = e->value.trimmed();
    bool ok = false;
    int n;
    // "$1F" and "0x1F" both read as 31; "1F" without a prefix fails and gives def.
    if (v.startsWith(QLatin1Char('$')))
        n = v.mid(1).toInt(&ok, 16);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    else
        n = v.toInt(&ok, 10);
    // Text that is not a number, or does not fit in an int, gives def.
    return ok ? n : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any non-zero integer is true, so "2" reads as true; "yes" is not a number and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    const Entry* e = find(section, key);
    if (!e)
        return def;
    QString v = e->value.trimmed();
    // Either separator is accepted; a value with both (thousands grouping) is not a number.
    if (v.contains(QLatin1Char(',')) && v.contains(QLatin1Char('.')))
        return def;
    // "1,5" reads as 1.5, while "1.234,5" was already rejected above and gives def.
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = v.toDouble(&ok);
    // "inf" and "nan" parse, but a value that is not finite gives def.
    return ok && std::isfinite(d) ? d : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Line breaks would split the entry.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section* sec = nullptr;
    // The section is created at the end of the list when it does not exist yet; its first spelling
    // comes from this call.
    for (auto& s : sections_)
        if (sameName(s.name, section))
            sec = &s;
    if (!sec) {
        sections_.push_back({section, {}});
        sec = &sections_.back();
    }
    for (auto& e : sec->entries)
        if (sameName(e.key, key)) {
            e.value = clean;
            return;
        }
    sec->entries.push_back({key, clean});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    // QString::number never uses the locale: always ".".
    WriteString(section, key, QString::number(value, 'g', 15));
}
