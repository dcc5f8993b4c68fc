#include "importexport/export/TextExpanderExport.h"

#include "store/QuvContainer.h"
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"
#include "store/TextExpanderUtils.h"

namespace {

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

void line(QString& out, const QString& text)
{
    out += text;
    out += QStringLiteral("\r\n");
}

} // namespace

int ExpandAfterModeOf(int rightAutoCharsMode)
{
    switch (rightAutoCharsMode) {
    case 2: return 1;
    case 1: return 2;
    default: return 0;
    }
}

QByteArray TextExpanderFileOf(TCustomQuvFolder* folder, QStringList* kept)
{
    QString out;
    line(out, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    line(out, QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    line(out, QStringLiteral("<plist version=\"1.0\">"));
    line(out, QStringLiteral("<dict>"));
    line(out, QStringLiteral("<key>groupInfo</key>"));
    line(out, QStringLiteral("<dict>"));
    line(out, QStringLiteral("<key>expandAfterMode</key>"));
    line(out, QStringLiteral("<integer>%1</integer>").arg(ExpandAfterModeOf(folder->RightAutoCharsMode())));
    line(out, QStringLiteral("<key>groupName</key>"));
    line(out, QStringLiteral("<string>") + esc(folder->Description()) + QStringLiteral("</string>"));
    line(out, QStringLiteral("</dict>"));
    out += QStringLiteral("<key>snippetsTE2</key>");
    line(out, QStringLiteral("<array>"));
    QStringList allKept;
    for (TCustomQuvData* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->DataType() != QuvDataType::Phrase)
            continue;
        auto* p = static_cast<TQuvPhrase*>(c);
        QStringList keptHere;
        const QString plain = MacrosToTextExpander(p->GetPlainText(false), &keptHere);
        bool any = false;
        for (const QString& autotext : p->Autotext().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            any = true;
            line(out, QStringLiteral("<dict>"));
            line(out, QStringLiteral("<key>creationDate</key>"));
            line(out, QStringLiteral("<date>2010-03-30T10:03:17Z</date>"));
            line(out, QStringLiteral("<key>flags</key>"));
            line(out, QStringLiteral("<integer>0</integer>"));
            line(out, QStringLiteral("<key>abbreviation</key>"));
            line(out, QStringLiteral("<string>") + esc(autotext) + QStringLiteral("</string>"));
            line(out, QStringLiteral("<key>label</key>"));
            line(out, QStringLiteral("<string>") + esc(p->Description()) + QStringLiteral("</string>"));
            line(out, QStringLiteral("<key>plainText</key>"));
            line(out, QStringLiteral("<string>") + esc(plain) + QStringLiteral("</string>"));
            line(out, QStringLiteral("<key>abbreviationMode</key>"));
            line(out, QStringLiteral("<integer>%1</integer>").arg(p->CaseSensitive() ? 0 : 1));
            // Each snippet its own identity, so a re-import keeps them apart.
            line(out, QStringLiteral("<key>uuidString</key>"));
            line(out, QStringLiteral("<string>") + NewSnippetUUID() + QStringLiteral("</string>"));
            line(out, QStringLiteral("</dict>"));
        }
        if (any)
            for (const QString& k : keptHere)
                if (!allKept.contains(k))
                    allKept << k;
    }
    line(out, QStringLiteral("</array>"));
    line(out, QStringLiteral("</dict>"));
    out += QStringLiteral("</plist>");
    if (kept)
        *kept = allKept;
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

bool ExportTextExpanderFile(TCustomQuvFolder* folder, const QString& fileName, QString* error, QStringList* kept)
{
    if (!folder)
        return false;
    return WriteFileAtomically(fileName, TextExpanderFileOf(folder, kept), error);
}
