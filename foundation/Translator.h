#pragma once
// The user-interface translator.
//
// Texts live in a language file (lang/english.lng): one text per line as
// "N=text", lines starting with ";" are comments. Text 0 lists the languages
// of the file as "name|base:language id;" entries; text n of language i is
// number base(i) + n. Markers: "{HINT}m" ends a caption and names the hint
// text m; "#13" is a line break (CR), "##13" the literal "#13"; "%appname%"
// is the program title; "&" marks the access key, "&&" a literal "&".
//
// A widget, action or other object carries its text number as the dynamic
// property "Tag" (hotkey editors: "HotkeyTag"). Tag 0 (NoTransTag) and
// negative tags are never translated. Main thread only.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class QAction;
class QObject;

// The number of an object's text (its "Tag" property; 0 when none).
int TagOf(const QObject* Object);
void SetTag(QObject* Object, int Tag);

// The program title put in place of "%appname%" ("Kestrova" unless the
// first line of "prglabel.txt" beside the program says otherwise). Set once
// at start-up, read from any thread after that.
QString& ProgramTitle();
// The title from "prglabel.txt" in Folder: its first line (an empty file
// gives an empty title); "Kestrova" when the file is missing or unreadable.
void LoadProgramTitle(const QString& Folder);

// The language file the program ships (lang/english.lng): beside the
// program, one or two folders up, in the installation's share folder, or in
// the source tree while developing; empty when none is found.
QString DefaultLanguageFile();
// Text Id of the shipped language file as written (markers not expanded),
// for the parts that need texts without the program's translator or off the
// main thread. The file is read once, on first use; safe from any thread.
QString DefaultLanguageText(int Id);

class Translator {
public:
    explicit Translator(const QString& FileName = QString());
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Loads a language file; an empty name unloads (no language current).
    // Failures report "Source Dll not Found!" or "Error reading from
    // language DLL." through OnError and leave no language current.
    const QString& Source() const { return fSource; }
    void SetSource(const QString& Value);

    int CurrentLanguage() const { return fCurLang; }
    void SetCurrentLanguage(int Value); // ignored outside 0..LanguageCount-1
    int NoTransTag() const { return fNoTransTag; }
    void SetNoTransTag(int Value) { fNoTransTag = Value; }
    int LanguageCount() const { return int(fLangStrs.size()); }
    QString CurLanguageName() const;
    int CurLanguageID() const;        // 9 when none
    QString CurLanguageIDStr() const; // at least two upper-case hex digits, "09" when none
    QString LanguageById(int Id) const;
    int IndexOfLangID(int LangID) const;
    const QString& LangStr() const { return fLangStr; }
    bool IsLoaded() const { return fLoaded; }

    void AddExclusion(const QObject* Value);
    bool IsExcluded(const QObject* Obj) const;
    // Windows and the objects they hold are translated by TranslateWidgets
    // (components/WidgetTranslator.h).
    void TranslateAction(QAction* Action);

    // Text Index of the current language as written (markers not expanded).
    QString RawText(int Index) const;
    QString TranslateStr(int Id) const;
    QString GetCaption(int Index, const QString& OldCaption) const;
    QString GetHint(int Index) const;
    QString CleanText(int Index) const;

    // "#13" and "%appname%" expansion.
    static QString ExpandText(const QString& Text);
    // Reads "N=text" lines into Texts (texts cut at 1024 characters). Lines
    // that are not "N=text" and repeated numbers are skipped (the first text
    // of a number counts); the result is false and Error names them.
    static bool ParseLanguageFile(const QByteArray& Data, QHash<int, QString>& Texts, QString& Error);

    // Receives the error messages; by default they are logged.
    std::function<void(const QString&)> OnError;
    // "Error reading from language DLL." through OnError.
    void ReportReadError() const;

private:
    void ParseLangList(const QString& T);
    QString CaptionPart(int Index) const; // RawText before "{HINT}", expanded
    void ReportError(const QString& Message) const;

    QString fSource;
    QString fLangStr;
    QStringList fLangStrs;
    QList<int> fLangNums;
    QList<int> fLangIds;
    QSet<const QObject*> fExclusions;
    int fCurLang = -1;
    int fNoTransTag = 0;
    bool fLoaded = false;
    QHash<int, QString> fTexts;
};

// The program's translator (created empty on first use).
Translator& AppTranslator();
