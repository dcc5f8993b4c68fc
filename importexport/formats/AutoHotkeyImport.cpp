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

ReadResult ReadAutoHotkey(const QByteArray& bytes, const std::function<QString(int)>& text)
{
    const QStringList lines = SplitLines(DecodeTextFile(bytes));
    ImportNode main = ImportListFolder(text(1010), true);
    ImportNode star, question;
    bool hasStar = false, hasQuestion = false;
    for (qsizetype li = 0; li < lines.size(); ++li) {
        QString line = lines[li];
        qsizetype lead = 0;
        while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
        if (lead >= line.size() || line[lead] != u':') continue;
        line = line.mid(lead + 1);
        const qsizetype optEnd = line.indexOf(QLatin1Char(':'));
        if (optEnd < 0) continue;
        const QString options = line.left(optEnd);
        line = line.mid(optEnd + 1);
        const qsizetype sep = line.indexOf(QLatin1String("::"));
        if (sep < 0) continue;
        const QString abbreviation = line.left(sep);
        const QString rest = line.mid(sep + 2);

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
            if (replacement != abbreviation)
                add(ImportNode::Phrase(replacement, replacement, abbreviation));
            continue;
        }
        // A continuation section: "(" or "{", the lines, ")" or "}".
        if (li + 1 >= lines.size()) continue;
        const QString open = lines[li + 1].trimmed();
        if (open != u"(" && open != u"{") continue;
        QStringList body;
        qsizetype j = li + 2;
        for (; j < lines.size(); ++j) {
            const QString t = lines[j].trimmed();
            if (t == u")" || t == u"}") break;
            body << lines[j];
        }
        li = j;
        const QString joined = body.join(QStringLiteral("\r\n"));
        add(ImportNode::Phrase(DescriptionFromText(joined, kMaxDescLength), joined, abbreviation));
    }
    if (hasStar && star.HasPhrase()) main.Add(std::move(star));
    if (hasQuestion && question.HasPhrase()) main.Add(std::move(question));
    ReadResult r;
    r.nodes.push_back(std::move(main));
    return r;
}

} // namespace importformats
