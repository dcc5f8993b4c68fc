/*
 * Builds an office AutoText group in memory: a BlockList.xml naming every entry, plus one
 * content.xml per entry holding its text as paragraphs. Entries get package names E1, E2 and so on
 * in their given order, and that name links the list item to its member folder.
 */
#pragma once
// An AutoText group of the office suite (.bau) made here: the list of
// entries and one text document per entry, in a plain zip.
#include "store/ZipContainer.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace importtest {

// entries: name and text (lines apart by "\n" become paragraphs).
inline QByteArray OfficeAutoTextGroup(const QString& groupName, const std::vector<std::pair<QString, QString>>& entries)
{
    // The group name is HTML-escaped so quotes or ampersands cannot break the list-name attribute.
    QString list = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                  "<block-list:block-list xmlns:block-list=\"http://openoffice.org/2001/block-list\" "
                                  "block-list:list-name=\"%1\">")
                       .arg(groupName.toHtmlEscaped());
    auto zip = ZipContainer::Create(QString());
    int n = 0;
    for (const auto& [name, text] : entries) {
        // The first entry becomes E1, so its text lands in E1/content.xml; the abbreviated name
        // and the package name are the same.
        const QString package = QStringLiteral("E%1").arg(++n);
        list += QStringLiteral("<block-list:block block-list:abbreviated-name=\"%1\" block-list:package-name=\"%1\" "
                               "block-list:name=\"%2\"/>")
                    .arg(package, name.toHtmlEscaped());
        QString body;
        // Text "a\nb" gives two text:p paragraphs, and an empty text still gives one empty
        // paragraph.
        for (const QString& line : text.split(QLatin1Char('\n')))
            body += QStringLiteral("<text:p>") + line.toHtmlEscaped() + QStringLiteral("</text:p>");
        const QString content =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                           "<office:body><office:text>") +
            body + QStringLiteral("</office:text></office:body></office:document-content>");
        zip->AddMember(package + QStringLiteral("/content.xml"), content.toUtf8());
    }
    list += QStringLiteral("</block-list:block-list>");
    // The list is added last because it is only complete once every entry has been appended.
    zip->AddMember(QStringLiteral("BlockList.xml"), list.toUtf8());
    return zip->Finish();
}

} // namespace importtest
