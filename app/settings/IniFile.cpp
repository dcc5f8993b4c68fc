#include "app/settings/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <cmath>

QString IniFile::entryKey(const QString& section, const QString& key)
{
    return section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

bool IniFile::Load(const QString& fileName, QString* error)
{
    Parse(QByteArray());
    QFile f(fileName);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    Parse(data);
    return true;
}

void IniFile::Parse(const QByteArray& data)
{
    blocks_.clear();
    sectionBlock_.clear();
    sectionNames_.clear();
    entries_.clear();
    crlf_ = false;
    QString text;
    if (data.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(data.mid(3));
    } else if (data.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(data.mid(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(data);
        if (utf8.hasError())
            text = QString::fromLatin1(data);
    }
    if (text.isEmpty())
        return;
    if (text.endsWith(u'\n'))
        text.chop(1);
    const auto lines = QStringView(text).split(u'\n');
    crlf_ = !lines.isEmpty() && lines.front().endsWith(u'\r');
    for (QStringView raw : lines) {
        const QStringView line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            const QString folded = name.toCaseFolded();
            if (!sectionBlock_.contains(folded))
                sectionNames_ << name;
            sectionBlock_.insert(folded, int(blocks_.size()));
            blocks_.push_back({name, true, {{raw.toString(), {}, {}}}});
            continue;
        }
        if (blocks_.empty())
            blocks_.push_back({});
        Block& block = blocks_.back();
        Line l{raw.toString(), {}, {}};
        const qsizetype eq = line.startsWith(u';') ? -1 : line.indexOf(u'=');
        if (eq > 0 && block.hasHeader) {
            l.key = line.left(eq).trimmed().toString();
            l.value = line.mid(eq + 1).toString();
            entries_.insert(entryKey(block.name, l.key), {int(blocks_.size()) - 1, int(block.lines.size())});
        }
        block.lines.push_back(std::move(l));
    }
}

QByteArray IniFile::Serialize() const
{
    QString out;
    for (const auto& b : blocks_)
        for (const auto& l : b.lines) {
            out += l.text;
            out += QLatin1Char('\n');
        }
    return out.toUtf8();
}

bool IniFile::Save(const QString& fileName, QString* error) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = Serialize();
    if (f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

const IniFile::Line* IniFile::find(const QString& section, const QString& key) const
{
    const auto it = entries_.constFind(entryKey(section, key));
    if (it == entries_.constEnd())
        return nullptr;
    return &blocks_[size_t(it->block)].lines[size_t(it->line)];
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return find(section, key) != nullptr;
}

QStringList IniFile::Sections() const
{
    return sectionNames_;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Line* e = find(section, key);
    return e ? e->value : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const Line* e = find(section, key);
    if (!e)
        return def;
    QString v = e->value.trimmed();
    bool ok = false;
    int n;
    if (v.startsWith(QLatin1Char('$')))
        n = v.mid(1).toInt(&ok, 16);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    else
        n = v.toInt(&ok, 10);
    return ok ? n : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    const Line* e = find(section, key);
    if (!e)
        return def;
    QString v = e->value.trimmed();
    // Either separator is accepted; a value with both (thousands grouping) is not a number.
    if (v.contains(QLatin1Char(',')) && v.contains(QLatin1Char('.')))
        return def;
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : def;
}

int IniFile::lastBlockOf(const QString& section)
{
    const QString folded = section.toCaseFolded();
    const auto it = sectionBlock_.constFind(folded);
    if (it != sectionBlock_.constEnd())
        return *it;
    // A new section, set off from the one before by an empty line.
    if (!blocks_.empty()) {
        auto& prev = blocks_.back().lines;
        if (!prev.empty() && !QStringView(prev.back().text).trimmed().isEmpty())
            prev.push_back({crlf_ ? QStringLiteral("\r") : QString(), {}, {}});
    }
    QString header = QLatin1Char('[') + section + QLatin1Char(']');
    if (crlf_)
        header += QLatin1Char('\r');
    blocks_.push_back({section, true, {{header, {}, {}}}});
    sectionNames_ << section;
    sectionBlock_.insert(folded, int(blocks_.size()) - 1);
    return int(blocks_.size()) - 1;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Line breaks would split the entry.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString id = entryKey(section, key);
    const auto it = entries_.constFind(id);
    if (it != entries_.constEnd()) {
        Line& l = blocks_[size_t(it->block)].lines[size_t(it->line)];
        if (l.value == clean)
            return; // the line stays as the user wrote it
        const bool cr = l.text.endsWith(QLatin1Char('\r'));
        l.value = clean;
        l.text = l.key + QLatin1Char('=') + clean;
        if (cr)
            l.text += QLatin1Char('\r');
        return;
    }
    const int b = lastBlockOf(section);
    auto& lines = blocks_[size_t(b)].lines;
    // After the last non-empty line: only empty lines follow, so no entry moves.
    size_t at = lines.size();
    while (at > 1 && QStringView(lines[at - 1].text).trimmed().isEmpty())
        --at;
    QString text = key + QLatin1Char('=') + clean;
    if (crlf_)
        text += QLatin1Char('\r');
    lines.insert(lines.begin() + qsizetype(at), Line{text, key, clean});
    entries_.insert(id, {b, int(at)});
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    // QString::number never uses the locale: always ".".
    WriteString(section, key, QString::number(value, 'g', 15));
}
