/*
 * Builds a TextExpander property-list group from a folder's direct phrases and writes it to a
 * file. TextExpanderFileOf first writes a groupInfo dictionary with the folder's name and its
 * expand-after mode. It then writes one snippet for each autotext alternative of each readable
 * phrase, and collects a line for everything the format cannot hold. The file head is put in front
 * only once the body is complete. ExportTextExpanderFile checks ExportRefusal before building the
 * bytes, and it writes nothing when the result is empty.
 */
#include "importexport/export/TextExpanderExport.h"

#include "foundation/DelphiFormat.h"
#include "foundation/HotkeyWord.h"
#include "foundation/Translator.h"
#include "importexport/export/PhraseExports.h"
#include "importexport/formats/ImportModel.h"
#include "store/ZipContainer.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"
#include "store/TextExpanderPlist.h"

#include <QTimeZone>

namespace {

QString textOf(int id, const char* fallback)
{
    // The default-language text with this number, or the built-in English text when the table has
    // none.
    const QString t = DefaultLanguageText(id);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

} // namespace

QByteArray TextExpanderFileOf(ContainerNode* folder, QStringList* kept, const std::function<bool()>& cancelled,
                              QStringList* notWritten)
{
    // Only the folder's own children are written, so the list of what is left out starts with a
    // line for each sub-folder.
    QStringList skipped = SubFoldersNotWritten(folder);
    QString out;
    XMLAppendElement(out, QStringLiteral("key"), QStringLiteral("groupInfo"), true, true, true, false,
                     XMLTextMode::Escape);
    teplist::AppendLine(out, QStringLiteral("<dict>"));
    teplist::AppendKeyValue(out, QStringLiteral("expandAfterMode"), QStringLiteral("integer"),
                            QString::number(teplist::ExpandAfterModeOf(folder->RightAutoCharsMode())));
    teplist::AppendKeyValue(out, QStringLiteral("groupName"), QStringLiteral("string"), folder->Description());
    teplist::AppendLine(out, QStringLiteral("</dict>"));
    XMLAppendElement(out, QStringLiteral("key"), QStringLiteral("snippetsTE2"), true, true, true, false,
                     XMLTextMode::Escape);
    teplist::AppendLine(out, QStringLiteral("<array>"));
    QStringList allKept;
    // Every snippet gets this same fixed UTC creation time rather than the time of the export.
    const QDateTime created(QDate(2010, 3, 30), QTime(10, 3, 17), QTimeZone::utc());
    // TextExpander types {#date} as month/day/year, both with two digits.
    const FormatSettings dates = FormatSettings::FromLocale();
    // Any other locale format sets this flag, for example "dd.mm.yyyy". Phrases that use {#date}
    // then get a note showing what the program would type today.
    const bool otherDate = dates.ShortDateFormat.compare(QLatin1String("mm/dd/yyyy"), Qt::CaseInsensitive) != 0;
    int separators = 0;
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        // Returning empty here drops the whole partial body, so nothing is written.
        if (cancelled && cancelled())
            return {};
        // Children the user may not read are skipped without any note.
        if (!c->CheckCanRead())
            continue;
        if (c->DataType() == NodeType::Variable)
            skipped << textOf(8776, "\"%1\": a variable (TextExpander has none)").arg(c->Description());
        else if (c->DataType() == NodeType::Separator)
            ++separators;
        // Variables and separators were noted above; any other non-phrase type is passed over
        // silently.
        if (c->DataType() != NodeType::Phrase)
            continue;
        auto* p = static_cast<Phrase*>(c);
        QStringList keptHere;
        teplist::SnippetFields s;
        s.label = p->Description();
        // Macros are converted to TextExpander's form. Those it has no form for stay in the text
        // and are gathered in keptHere.
        s.plainText = importformats::LiteralBracesWritten(
            p->GetPlainText(false), [&keptHere](const QString& t) { return MacrosToTextExpander(t, &keptHere); });
        // TextExpander's abbreviation mode: 0 for a case-sensitive phrase, 1 otherwise.
        s.abbreviationMode = p->CaseSensitive() ? 0 : 1;
        s.created = created;
        s.extraXML = QStringLiteral("<key>flags</key>\r\n<integer>0</integer>");
        bool any = false;
        // Empty parts are dropped, so "a||b|" gives "a" and "b", and "|" gives none. With none,
        // the phrase gets a note and the loop below writes nothing for it.
        if (p->Autotext().split(QLatin1Char('|'), Qt::SkipEmptyParts).isEmpty())
            skipped << textOf(8693, "\"%1\": it has no autotext (a TextExpander snippet needs an abbreviation)")
                           .arg(p->Description());
        else {
            // Written, without what a snippet has no place for.
            if (p->IsRichPhrase())
                skipped << textOf(8694, "\"%1\": its formatting (written as plain text)").arg(p->Description());
            if (p->Hotkey())
                skipped << textOf(8777, "\"%1\": its hotkey %2 (a TextExpander snippet has none)")
                               .arg(p->Description(), ExShortcutToText(p->Hotkey()));
            if (p->LeftAutoCharsMode() != 2) // 2: as a snippet (and a new phrase) has it
                skipped << textOf(8778, "\"%1\": its setting of the characters before the autotext").arg(p->Description());
            // The group's setting is written; a phrase's own differing one is not.
            if (teplist::ExpandAfterModeOf(p->RightAutoCharsMode()) !=
                teplist::ExpandAfterModeOf(folder->RightAutoCharsMode()))
                skipped << textOf(8977, "\"%1\": its setting of the characters after the autotext (the group's is written)").arg(p->Description());
            if (p->RemoveExecChar())
                skipped << textOf(8978, "\"%1\": its removal of the character that ends the autotext")
                               .arg(p->Description());
            // The date is checked in the unconverted text, so the note appears whether or not the
            // macro was converted.
            if (otherDate && p->GetPlainText(false).contains(QLatin1String("{#date}"), Qt::CaseInsensitive))
                skipped << textOf(8779, "\"%1\": {#date} is written as %m/%d/%Y (month/day/year), where the program types %2")
                               .arg(p->Description(), FormatDateTimeDelphi(dates.ShortDateFormat, QDateTime::currentDateTime(), dates));
        }
        // Each alternative becomes its own snippet sharing the label and text: "hi|hello" gives
        // two snippets.
        for (const QString& autotext : p->Autotext().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            any = true;
            s.abbreviation = autotext;
            // Each snippet its own identity, so a re-import keeps them apart.
            s.uuid = NewSnippetUUID();
            teplist::AppendSnippet(out, s);
        }
        // Kept macros count only for phrases that produced a snippet. They are merged without
        // duplicates, in the order first seen.
        if (any)
            for (const QString& k : keptHere)
                if (!allKept.contains(k))
                    allKept << k;
    }
    // All separators give a single line with their count, for example "the separators (3)".
    if (separators > 0)
        skipped << textOf(8780, "the separators (%1)").arg(separators);
    teplist::AppendLine(out, QStringLiteral("</array>"));
    out += teplist::Foot();
    if (kept)
        *kept = allKept;
    if (notWritten)
        *notWritten = skipped;
    // The body is built as a QString and converted to UTF-8 only here, after the head.
    return teplist::Head() + out.toUtf8();
}

bool ExportTextExpanderFile(ContainerNode* folder, const QString& fileName, QString* error, QStringList* kept,
                            const std::function<bool()>& cancelled, QStringList* notWritten)
{
    if (!folder)
        return false;
    // withSubfolders is false because sub-folders are not written, only listed as left out.
    if (const QString refusal = ExportRefusal(folder, false); !refusal.isEmpty()) {
        if (error) *error = refusal;
        return false;
    }
    const QByteArray bytes = TextExpanderFileOf(folder, kept, cancelled, notWritten);
    // An empty result comes from cancelling. It returns false and leaves error unset, and the
    // target file is not touched.
    if (bytes.isEmpty())
        return false;
    return WriteFileAtomically(fileName, bytes, error);
}
