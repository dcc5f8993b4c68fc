#include "importexport/formats/AutoHotkeyImport.h"

namespace importformats {

namespace {

constexpr int kMaxDescLength = 128;

// Autotext character modes: 1 "all" (anything or nothing stands there),
// 2 the standard characters.
constexpr const char* kAll = "1";
constexpr const char* kStandard = "2";

// A sub-folder for hotstrings with other trigger rules, with its autotext
// character modes, made on first use.
ImportNode* subFolder(ImportNode& folder, bool& made, const QString& name, const char* left, const char* right)
{
    if (!made) {
        folder = ImportListFolder(name, true);
        folder.SetOption(QStringLiteral("amodeleft"), QLatin1String(left));
        folder.SetOption(QStringLiteral("amoderight"), QLatin1String(right));
        made = true;
    }
    return &folder;
}

} // namespace

QString AutoHotkeyReplacement(const QString& rest)
{
    QString out;
    out.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == u'`' && i + 1 < rest.size() && rest[i + 1] == u';') {
            out += QLatin1Char(';');
            ++i;
            continue;
        }
        if (c == u';' && i > 0 && (rest[i - 1] == u' ' || rest[i - 1] == u'\t')) break;
        out += c;
    }
    return out.trimmed();
}

ReadResult ReadAutoHotkey(QByteArray bytes, const std::function<QString(int)>& text,
                          const CancelCheck& cancelled)
{
    ReadGuard guard(bytes.size(), cancelled);
    // The file's bytes go once they are text.
    const QString all = DecodeTextList(std::exchange(bytes, QByteArray()));
    LineCursor lines(all);
    ImportNode main = ImportListFolder(text(1010), true);
    ImportNode star, question;
    bool hasStar = false, hasQuestion = false;
    QStringView line;
    while (lines.Next(line)) {
        if (!guard.Go()) return guard.Stop();
        qsizetype lead = 0;
        while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
        if (lead >= line.size() || line[lead] != u':') continue;
        line = line.mid(lead + 1);
        const qsizetype optEnd = line.indexOf(QLatin1Char(':'));
        if (optEnd < 0) continue;
        const QStringView options = line.left(optEnd);
        line = line.mid(optEnd + 1);
        const qsizetype sep = line.indexOf(QLatin1String("::"));
        if (sep < 0) continue;
        const QString abbreviation = line.left(sep).toString();
        const QString rest = line.mid(sep + 2).toString();

        // "*": no ending character is needed (expands as the last character
        // is typed); "?": fires inside a word too. "*?" goes with "*", its
        // phrases firing inside words as well.
        const bool noEnding = options.contains(QLatin1Char('*'));
        const bool insideWords = options.contains(QLatin1Char('?'));
        ImportNode* target = &main;
        if (noEnding) target = subFolder(star, hasStar, text(1011), kStandard, kAll);
        else if (insideWords) target = subFolder(question, hasQuestion, text(1012), kAll, kStandard);
        auto add = [&](ImportNode phrase) {
            if (noEnding && insideWords) phrase.SetOption(QStringLiteral("amodeleft"), QLatin1String(kAll));
            target->Add(std::move(phrase));
        };

        const QString replacement = AutoHotkeyReplacement(rest);
        if (!replacement.isEmpty()) {
            // Only a replacement that is the abbreviation itself does nothing;
            // one that changes its case ("ing" -> "ING") is a phrase.
            if (replacement != abbreviation) {
                if (!guard.TakeInto(target->children, abbreviation.size() + replacement.size())) return guard.Stop();
                add(ImportNode::Phrase(replacement, replacement, abbreviation));
            }
            continue;
        }
        // A continuation section: "(" or "{", the lines, ")" or "}".
        const qsizetype afterHotstring = lines.Position();
        QStringView open;
        if (!lines.Next(open) || (open.trimmed() != u"(" && open.trimmed() != u"{")) {
            lines.Seek(afterHotstring);
            continue;
        }
        QString joined;
        bool first = true;
        QStringView bodyLine;
        while (lines.Next(bodyLine)) {
            if (!guard.Go()) return guard.Stop();
            const QStringView t = bodyLine.trimmed();
            if (t == u")" || t == u"}") break;
            if (!first) joined += QStringLiteral("\r\n");
            joined += bodyLine;
            first = false;
        }
        if (abbreviation.isEmpty() && joined.isEmpty()) continue;
        if (!guard.TakeInto(target->children, abbreviation.size() + joined.size())) return guard.Stop();
        add(ImportNode::Phrase(DescriptionFromText(joined, kMaxDescLength), joined, abbreviation));
    }
    if (hasStar && star.HasPhrase()) main.Add(std::move(star));
    if (hasQuestion && question.HasPhrase()) main.Add(std::move(question));
    ReadResult r;
    r.nodes.push_back(std::move(main));
    return r;
}

} // namespace importformats
