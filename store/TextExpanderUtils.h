#pragma once
// TextExpander helpers the store's snippet items and plist reader use.

#include <QDateTime>
#include <QList>
#include <QString>

class QDomElement;

struct TTextExpRec {
    QString Desc, Plain, Rich, Autotext, XML;
    bool CaseSense = false;
    bool AutoCase = false;
    bool RichNoRTF = false;
    QDateTime CreateDate, ModDate;
    int ViewMode = 0;
};

// One entry of a snippet list: the snippet's uuid text and its record.
struct TTextExpEntry {
    QString UUID;
    TTextExpRec* Rec = nullptr; // owned by whoever consumes the list
};

// New GUID: 36 upper-case hexadecimal characters in groups 8-4-4-4-12.
QString NewSnippetUUID();
// Builds a record from a plist "dict" node of one snippet and appends it
// with its "uuidString"; a node that is not a dict is dropped silently.
void ReadTextExpanderSnippet(const QDomElement& Dict, QList<TTextExpEntry>& List);
// "YYYY-MM-DDThh:mm:ssZ", the value as it stands (no zone conversion).
QString DateTimeToISO8601(const QDateTime& Value);
