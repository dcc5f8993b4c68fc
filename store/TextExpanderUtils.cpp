#include "store/TextExpanderUtils.h"

#include <QDomElement>
#include <QTimeZone>
#include <QTextStream>
#include <QUuid>

QString NewSnippetUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString DateTimeToISO8601(const QDateTime& Value)
{
    return Value.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
}

namespace {

QString NodeXML(const QDomNode& n)
{
    QString s;
    QTextStream ts(&s);
    n.save(ts, -1);
    return s.trimmed();
}

QDateTime ParseDate(const QString& t)
{
    QDateTime d = QDateTime::fromString(t.trimmed(), Qt::ISODate);
    if (d.isValid()) d.setTimeZone(QTimeZone::utc());
    return d;
}

} // namespace

void ReadTextExpanderSnippet(const QDomElement& Dict, QList<TTextExpEntry>& List)
{
    if (Dict.isNull() || Dict.tagName() != QLatin1String("dict")) return;
    auto* rec = new TTextExpRec;
    QString uuid;
    bool hasRTF = false;
    QStringList extra;
    for (QDomElement key = Dict.firstChildElement(); !key.isNull();) {
        if (key.tagName() != QLatin1String("key")) {
            extra << NodeXML(key);
            key = key.nextSiblingElement();
            continue;
        }
        const QString name = key.text();
        const QDomElement value = key.nextSiblingElement();
        const QString text = value.text();
        if (name == QLatin1String("label")) {
            rec->Desc = text;
        } else if (name == QLatin1String("plainText")) {
            rec->Plain = text;
        } else if (name == QLatin1String("abbreviation")) {
            rec->Autotext = text;
        } else if (name == QLatin1String("abbreviationMode")) {
            const int m = text.toInt();
            rec->CaseSense = m == 0;
            rec->AutoCase = m == 2;
        } else if (name == QLatin1String("creationDate")) {
            rec->CreateDate = ParseDate(text);
        } else if (name == QLatin1String("modificationDate")) {
            rec->ModDate = ParseDate(text);
        } else if (name == QLatin1String("snippetType")) {
            rec->ViewMode = text.toInt();
        } else if (name == QLatin1String("uuidString")) {
            uuid = text;
        } else if (name == QLatin1String("extraInfo") && value.tagName() == QLatin1String("dict")) {
            for (QDomElement k = value.firstChildElement(QStringLiteral("key")); !k.isNull();
                 k = k.nextSiblingElement(QStringLiteral("key")))
                if (k.text() == QLatin1String("RTF")) {
                    rec->Rich = k.nextSiblingElement().text();
                    hasRTF = true;
                }
            if (!hasRTF) extra << NodeXML(key) + QLatin1Char('\r') + NodeXML(value);
        } else {
            extra << NodeXML(key) + (value.isNull() ? QString() : QLatin1Char('\r') + NodeXML(value));
        }
        key = value.isNull() ? QDomElement() : value.nextSiblingElement();
    }
    rec->RichNoRTF = rec->ViewMode == 1 && !hasRTF;
    rec->XML = extra.join(QLatin1Char('\r'));
    List.append(TTextExpEntry{uuid, rec});
}
