#include "importexport/formats/AutoHotkeyImport.h"

namespace importformats {

namespace {

constexpr int kMaxDescLength = 128;

ImportNode importFolder(const QString& name)
{
    ImportNode f = ImportNode::Folder(name);
    f.SetOption(QStringLiteral("showinpopup"), QStringLiteral("False"));
    f.SetOption(QStringLiteral("doautotext"), QStringLiteral("True"));
    f.SetOption(QStringLiteral("autopaste"), QStringLiteral("True"));
    f.SetOption(QStringLiteral("replace"), QStringLiteral("True"));
    return f;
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
    ImportNode main = importFolder(text(1010));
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

        ImportNode* target = &main;
        if (options.contains(QLatin1Char('*'))) {
            if (!hasStar) {
                star = importFolder(text(1011));
                star.SetOption(QStringLiteral("amodeleft"), QStringLiteral("2"));
                star.SetOption(QStringLiteral("amoderight"), QStringLiteral("3"));
                hasStar = true;
            }
            target = &star;
        } else if (options.contains(QLatin1Char('?'))) {
            if (!hasQuestion) {
                question = importFolder(text(1012));
                question.SetOption(QStringLiteral("amodeleft"), QStringLiteral("3"));
                question.SetOption(QStringLiteral("amoderight"), QStringLiteral("3"));
                hasQuestion = true;
            }
            target = &question;
        }

        const QString replacement = AutoHotkeyReplacement(rest);
        if (!replacement.isEmpty()) {
            // Only a replacement that is the abbreviation itself does nothing;
            // one that changes its case ("ing" -> "ING") is a phrase.
            if (replacement != abbreviation)
                target->Add(ImportNode::Phrase(replacement, replacement, abbreviation));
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
        target->Add(ImportNode::Phrase(DescriptionFromText(joined, kMaxDescLength), joined, abbreviation));
    }
    if (hasStar && star.HasPhrase()) main.Add(std::move(star));
    if (hasQuestion && question.HasPhrase()) main.Add(std::move(question));
    ReadResult r;
    r.nodes.push_back(std::move(main));
    return r;
}

} // namespace importformats
