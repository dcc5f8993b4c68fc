#include "app/settings/IniFile.h"

#include "foundation/SystemHelpers.h"
#include "mainwindow/dialogs/BatchCommandGroup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>
#include <utility>

QString IniFile::entryKey(const QString& section, const QString& key)
{
    return section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

namespace {

// "%s is too large to be read: it would take more than %d MB of memory."
constexpr int txtTooLarge = 8320;

// What the parts of the file take in memory, counted as they are made
// (each text's heap block with its header, a list's room for twice its
// entries and the moment it moves): an upper bound, so a file stops being
// read before the process holds more than the rule allows.
constexpr qint64 kTextBlock = 48;
constexpr qint64 kLineCost = 3 * qint64(sizeof(QString) + 4 * sizeof(qint32)) + kTextBlock;
constexpr qint64 kEntryCost = 3 * qint64(sizeof(QString) + 2 * sizeof(int)) + 16 + kTextBlock;
constexpr qint64 kSectionCost = 512;

} // namespace

void IniFile::clear()
{
    blocks_.clear();
    sectionBlock_.clear();
    sectionNames_.clear();
    entries_.clear();
    crlf_ = false;
}

bool IniFile::Load(const QString& fileName, QString* error)
{
    clear();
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
    const qint64 allowed = ReadingMemoryAllowed(data.size());
    if (parseData(data, allowed))
        return true;
    if (error)
        *error = FormatText(txtTooLarge, {QDir::toNativeSeparators(fileName), QString::number(allowed >> 20)});
    return false;
}

bool IniFile::Parse(const QByteArray& data)
{
    return parseData(data, ReadingMemoryAllowed(data.size()));
}

bool IniFile::parseData(QByteArrayView data, qint64 allowed)
{
    clear();
    // UTF-16LE with its mark, else UTF-8 (with or without its mark) line by
    // line: a line that is not valid UTF-8 is read as Latin-1 and keeps its
    // bytes, so one such line neither changes how the others read nor comes
    // back changed. Each line is decoded on its own, so the file's text is
    // never held whole beside its lines.
    enum class Form { Utf8, Utf16 } form = Form::Utf8;
    if (data.startsWith("\xEF\xBB\xBF")) {
        data = data.sliced(3);
    } else if (data.startsWith("\xFF\xFE")) {
        data = data.sliced(2);
        form = Form::Utf16;
    }
    const QStringView wide(reinterpret_cast<const char16_t*>(data.data()), form == Form::Utf16 ? data.size() / 2 : 0);
    qsizetype total = form == Form::Utf16 ? wide.size() : data.size();
    if (total == 0)
        return true;
    const auto endOfLine = [&](qsizetype from) {
        return form == Form::Utf16 ? wide.indexOf(u'\n', from) : data.indexOf('\n', from);
    };
    // The line's text; its bytes go to `raw` when the text would not give
    // them back.
    const auto lineText = [&](qsizetype from, qsizetype length, QByteArray& raw) {
        if (form == Form::Utf16)
            return wide.sliced(from, length).toString();
        const QByteArrayView bytes = data.sliced(from, length);
        if (bytes.isValidUtf8())
            return QString::fromUtf8(bytes);
        raw = bytes.toByteArray();
        return QString::fromLatin1(bytes);
    };
    if (endOfLine(total - 1) == total - 1)
        --total;
    qint64 need = data.size();
    const auto tooLarge = [&] {
        clear();
        return false;
    };
    for (qsizetype from = 0; from <= total;) {
        qsizetype end = endOfLine(from);
        if (end < 0 || end > total)
            end = total;
        QByteArray bytes;
        QString text = lineText(from, end - from, bytes);
        from = end + 1;
        if (blocks_.empty())
            crlf_ = text.endsWith(u'\r');
        need += kLineCost + 2 * text.size() + bytes.size();
        const QStringView raw(text);
        const QStringView line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            need += kSectionCost + 8 * name.size();
            if (need > allowed)
                return tooLarge();
            const QString folded = name.toCaseFolded();
            if (!sectionBlock_.contains(folded))
                sectionNames_ << name;
            sectionBlock_.insert(folded, int(blocks_.size()));
            Line header;
            header.text = std::move(text);
            header.raw = std::move(bytes);
            blocks_.push_back({name, true, {std::move(header)}});
            continue;
        }
        if (blocks_.empty())
            blocks_.push_back({});
        Block& block = blocks_.back();
        Line l;
        const qsizetype eq = line.startsWith(u';') ? -1 : line.indexOf(u'=');
        if (eq > 0 && block.hasHeader) {
            const qsizetype lead = line.data() - raw.data();
            const QStringView key = line.left(eq).trimmed();
            l.keyFrom = qint32(lead + (key.data() - line.data()));
            l.keyLength = qint32(key.size());
            l.valueFrom = qint32(lead + eq + 1);
            l.valueLength = qint32(line.size() - eq - 1);
            need += kEntryCost + 2 * (block.name.size() + key.size() + 1);
            if (need > allowed)
                return tooLarge();
            entries_.insert(entryKey(block.name, key.toString()), {int(blocks_.size()) - 1, int(block.lines.size())});
        } else if (need > allowed) {
            return tooLarge();
        }
        l.text = std::move(text);
        l.raw = std::move(bytes);
        block.lines.push_back(std::move(l));
    }
    return true;
}

bool IniFile::writeTo(QIODevice& out) const
{
    // A megabyte at a time: the file's text is never held whole a second time.
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray chunk;
    const auto flush = [&] {
        const bool ok = out.write(chunk) == chunk.size();
        chunk.clear();
        return ok;
    };
    for (const auto& b : blocks_)
        for (const auto& l : b.lines) {
            if (l.text.size() >= kChunk) {
                // A long line goes on its own, not through the chunk.
                const QByteArray line = l.raw.isNull() ? l.text.toUtf8() : l.raw;
                if (!flush() || out.write(line) != line.size() || out.write("\n", 1) != 1)
                    return false;
                continue;
            }
            chunk += l.raw.isNull() ? l.text.toUtf8() : l.raw;
            chunk += '\n';
            if (chunk.size() >= kChunk && !flush())
                return false;
        }
    return flush();
}

QByteArray IniFile::Serialize() const
{
    QByteArray data;
    QBuffer out(&data);
    out.open(QIODevice::WriteOnly);
    writeTo(out);
    return data;
}

bool IniFile::Save(const QString& fileName, QString* error) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (!writeTo(f) || !f.commit()) {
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
    return e ? e->value() : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const Line* e = find(section, key);
    if (!e)
        return def;
    QString v = e->value().trimmed();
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
    QString v = e->value().trimmed();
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
            prev.push_back({crlf_ ? QStringLiteral("\r") : QString()});
    }
    QString header = QLatin1Char('[') + section + QLatin1Char(']');
    if (crlf_)
        header += QLatin1Char('\r');
    blocks_.push_back({section, true, {{header}}});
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
        if (l.value() == clean)
            return; // the line stays as the user wrote it
        const bool cr = l.text.endsWith(QLatin1Char('\r'));
        const QString written = l.key();
        l.text = written + QLatin1Char('=') + clean;
        if (cr)
            l.text += QLatin1Char('\r');
        l = {l.text, {}, 0, qint32(written.size()), qint32(written.size() + 1), qint32(clean.size())};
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
    lines.insert(lines.begin() + qsizetype(at),
                 Line{text, {}, 0, qint32(key.size()), qint32(key.size() + 1), qint32(clean.size())});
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
