#pragma once
// Key commands of macros ("{#ENTER -count 3}", "{#CTRL -chars v}"): the
// parsed record and its sending.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

struct SimRec {
    bool IsMouse = false;
    quint16 vKey = 0;    // virtual key, 0 when the key goes by scan code alone
    quint16 KeyScan = 0; // scan code, or the mouse button 1, 2 or 4
    QString Chars;       // typed while the key is held
    int Count = 1;
    std::unique_ptr<SimRec> Child; // a nested key command held inside this one
};

// One entry of the key-name table.
struct KeyName {
    const char* Name;
    quint16 Scan;
    quint16 VKey;
};
// The 59 key names in table order.
const KeyName* KeyNameTable(int& count);

// Text is the command without braces and "#": keyword, blank, options.
void ParseKeyCommand(const QString& Text, SimRec& Rec);

// Sends Rec Count times. expandChars expands the macros of Rec.Chars
// (level 1, collect mode); without it the characters are sent as they are.
void SendSimRecs(SimRec* Rec, const std::function<QString(const QString&)>& expandChars = {});
