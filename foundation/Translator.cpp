/*
 * Loads a line-based language file of "number=text" lines into one map per Translator. Text 0
 * lists the languages, each with a base offset and a language id. Choosing the current language
 * picks its base, and every text lookup reads base plus index. Results are expanded: "#13" becomes
 * a carriage return and "%appname%" the program title. Captions and tooltips are split at
 * "{HINT}", and widgets and actions find their text number in a "Tag" property. SetSource must
 * come before any lookup, because it resets the language list. AppTranslator is the shared
 * instance, and DefaultLanguageText reads a separate one built from the shipped file.
 */
#include "foundation/Translator.h"

#include "foundation/FoundationLog.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {
// Name of the dynamic property read by TagOf and written by SetTag.
const char* const kTag = "Tag";
QString errReading() { return QStringLiteral("Error reading from language DLL."); }

// The start reads the shipped language file twice (the program's texts and
// the fallback for texts a language lacks): the second read takes the texts
// of the first when the bytes are the same. The texts are shared, not copied.
struct ParsedLanguage {
    // ok is false when any line was rejected, yet texts still holds every accepted line and error
    // joins the problems.
    bool ok = false;
    QHash<int, QString> texts;
    QString error;
};

// The lock covers only the compare and the store. Parsing runs outside it, so two threads may both
// parse, and the later store wins.
ParsedLanguage parseLanguageOnce(const QByteArray& data)
{
    static std::mutex mutex;
    static QByteArray lastData;
    static ParsedLanguage last;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The isNull test keeps an empty file from matching the cache before anything has been
        // stored, since a null and an empty QByteArray compare equal.
        if (!lastData.isNull() && lastData == data)
            return last;
    }
    ParsedLanguage parsed;
    parsed.ok = Translator::ParseLanguageFile(data, parsed.texts, parsed.error);
    std::lock_guard<std::mutex> lock(mutex);
    lastData = data;
    last = parsed;
    return parsed;
}
} // namespace

int TagOf(const QObject* Object)
{
    // A null object or one without the property gives 0, which TranslateAction treats as
    // untranslated.
    if (!Object)
        return 0;
    const QVariant v = Object->property(kTag);
    return v.isValid() ? v.toInt() : 0;
}

void SetTag(QObject* Object, int Tag)
{
    if (Object)
        Object->setProperty(kTag, Tag);
}

QString& ProgramTitle()
{
    // Returned by reference so LoadProgramTitle can replace it, and ExpandText reads it for every
    // "%appname%".
    static QString title = QStringLiteral("Kestrova");
    return title;
}

void LoadProgramTitle(const QString& Folder)
{
    QFile f(Folder + QStringLiteral("/prglabel.txt"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ProgramTitle() = QStringLiteral("Kestrova");
        return;
    }
    // Only the first line counts, with its line ends removed. An empty file therefore sets an
    // empty title, while a missing one restores the default.
    QString line = QString::fromUtf8(f.readLine());
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    ProgramTitle() = line;
}

QString DefaultLanguageFile()
{
    const QString name = QStringLiteral("/lang/english.lng");
    QStringList candidates;
    // The program's folder; before the application object exists (a start
    // that ends early says why) the system's link to the running program.
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (!exe.isEmpty())
        candidates << exe + name << exe + QStringLiteral("/..") + name
                   << exe + QStringLiteral("/../share/kestrova") + name;
#ifdef KESTROVA_SOURCE_DIR
    candidates << QStringLiteral(KESTROVA_SOURCE_DIR) + name;
#endif
    const QByteArray src = qgetenv("KESTROVA_SOURCE_DIR");
    if (!src.isEmpty())
        candidates << QString::fromLocal8Bit(src) + name;
    if (!exe.isEmpty())
        candidates << exe + QStringLiteral("/../..") + name;
    // The candidates are tried in order, and the first that exists is returned canonical. When
    // none exists the result is empty, which leaves a Translator unloaded.
    for (const QString& c : candidates)
        if (QFileInfo::exists(c))
            return QFileInfo(c).canonicalFilePath();
    return QString();
}

QString DefaultLanguageText(int Id)
{
    // Built once (thread-safe static), only read after that.
    static const Translator shipped(DefaultLanguageFile());
    return shipped.RawText(Id);
}

Translator& AppTranslator()
{
    static Translator t;
    return t;
}

Translator::Translator(const QString& FileName)
{
    // SetSource runs last, so it sees the members already set.
    fNoTransTag = 0;
    SetSource(FileName);
}

Translator::~Translator() = default;

void Translator::ReportError(const QString& Message) const
{
    // A set callback replaces the log entry entirely.
    if (OnError) {
        OnError(Message);
        return;
    }
    FoundationLog(QStringLiteral("Translator: ") + Message);
}

bool Translator::ParseLanguageFile(const QByteArray& Data, QHash<int, QString>& Texts, QString& Error)
{
    Texts.clear();
    Error.clear();
    // A UTF-8 byte-order mark is dropped, so it cannot end up in the first number.
    QByteArray data = Data;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    int lineNo = 0;
    QStringList problems;
    for (const QByteArray& raw : data.split('\n')) {
        ++lineNo;
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(';'))
            continue;
        const qsizetype eq = line.indexOf('=');
        bool ok = false;
        // The number must come before the "=" (eq > 0), so "=x" is rejected. "12 = Hi" gives id 12
        // and the text " Hi": the number is trimmed, the text is not.
        const int id = eq > 0 ? line.left(eq).trimmed().toInt(&ok) : 0;
        if (!ok || id < 0) {
            problems << QStringLiteral("line %1 is not N=text").arg(lineNo);
            continue;
        }
        if (Texts.contains(id)) {
            problems << QStringLiteral("line %1 repeats number %2").arg(lineNo).arg(id);
            continue; // the first text of a number counts
        }
        // Each text is capped at 1024 characters.
        Texts.insert(id, QString::fromUtf8(line.mid(eq + 1)).left(1024));
    }
    Error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}

void Translator::SetSource(const QString& Value)
{
    // Every member is reset before loading, so a missing or unreadable file leaves no language
    // from an earlier source.
    fTexts.clear();
    fLoaded = false;
    fSource = Value;
    fLangStr.clear();
    fLangStrs.clear();
    fLangNums.clear();
    fLangIds.clear();
    fCurLang = -1;
    if (Value.isEmpty())
        return;
    QFile f(Value);
    if (!f.open(QIODevice::ReadOnly)) {
        ReportError(QStringLiteral("Source Dll not Found!"));
        return;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        ReportError(errReading());
        return;
    }
    // Bad lines are skipped (and logged): the rest of the file still counts.
    ParsedLanguage parsed = parseLanguageOnce(data);
    if (!parsed.ok)
        FoundationLog(QStringLiteral("Language file %1: %2").arg(Value, parsed.error));
    fTexts = std::move(parsed.texts);
    fLoaded = true;
    // Text 0 holds the language list that sets up the bases and the current language.
    ParseLangList(fTexts.value(0));
}

void Translator::ParseLangList(const QString& T)
{
    fLangStr = T;
    fLangStrs.clear();
    fLangNums.clear();
    fLangIds.clear();
    QString rest = T;
    // Each entry reads "name|base:id;". "English|1000:9;German|2000:7;" gives the names English
    // and German, the bases 1000 and 2000, and the ids 9 and 7. The loop ends when any of the
    // three signs is left out.
    while (rest.contains(QLatin1Char('|')) && rest.contains(QLatin1Char(';')) && rest.contains(QLatin1Char(':'))) {
        const qsizetype bar = rest.indexOf(QLatin1Char('|'));
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        const qsizetype semi = rest.indexOf(QLatin1Char(';'));
        fLangStrs << rest.left(bar);
        bool ok = false;
        const int langId = colon < semi ? rest.mid(colon + 1, semi - colon - 1).trimmed().toInt(&ok) : 0;
        // An entry whose id cannot be read gets 9.
        fLangNums << (ok ? langId : 9);
        ok = false;
        const int base = bar < colon ? rest.mid(bar + 1, colon - bar - 1).trimmed().toInt(&ok) : 0;
        // A base that cannot be read is reported and set to 0.
        if (!ok)
            ReportError(QStringLiteral("Error reading languages."));
        fLangIds << (ok ? base : 0);
        rest.remove(0, semi + 1);
    }
    // The first language is chosen whenever any entry was read, and -1 makes every lookup return
    // empty.
    fCurLang = T.isEmpty() ? -1 : 0;
    if (fLangStrs.isEmpty())
        fCurLang = -1;
}

void Translator::SetCurrentLanguage(int Value)
{
    // An index out of range is ignored and keeps the current language.
    if (Value >= 0 && Value < LanguageCount())
        fCurLang = Value;
}

QString Translator::CurLanguageName() const
{
    return LanguageById(fCurLang);
}

int Translator::CurLanguageID() const
{
    // 9 when no language is chosen.
    return fCurLang >= 0 && fCurLang < fLangNums.size() ? fLangNums[fCurLang] : 9;
}

QString Translator::CurLanguageIDStr() const
{
    // Two upper-case hex digits: 9 gives "09", 26 gives "1A".
    return QStringLiteral("%1").arg(CurLanguageID(), 2, 16, QLatin1Char('0')).toUpper();
}

QString Translator::LanguageById(int Id) const
{
    return Id >= 0 && Id < fLangStrs.size() ? fLangStrs[Id] : QString();
}

int Translator::IndexOfLangID(int LangID) const
{
    // -1 when no language has that id.
    return int(fLangNums.indexOf(LangID));
}

void Translator::AddExclusion(const QObject* Value)
{
    if (Value)
        fExclusions.insert(Value);
}

QString Translator::ExpandText(const QString& Text)
{
    QString r;
    r.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Only "#13" is turned into a line break: "a#13b" gives a, a carriage return, b. "##13"
        // comes out as "#13".
        if (Text[i] == QLatin1Char('#') && i + 2 < Text.size() && Text[i + 1] == QLatin1Char('1') &&
            Text[i + 2] == QLatin1Char('3')) {
            if (i > 0 && Text[i - 1] == QLatin1Char('#'))
                r += QStringLiteral("13"); // "##13": the "#" before is already copied
            else
                r += QLatin1Char('\r');
            i += 2;
            continue;
        }
        r += Text[i];
    }
    r.replace(QStringLiteral("%appname%"), ProgramTitle());
    return r;
}

QString Translator::RawText(int Index) const
{
    if (!fLoaded || fCurLang < 0 || Index < 0)
        return QString();
    // The index is relative to the current language's base. With base 2000, index 15 reads text
    // 2015, and a number with no text gives empty.
    return fTexts.value(fLangIds.value(fCurLang) + Index);
}

QString Translator::TranslateStr(int Id) const
{
    return ExpandText(RawText(Id));
}

QString Translator::CaptionPart(int Index) const
{
    QString t = RawText(Index);
    // Everything from "{HINT}" on belongs to the tooltip and is cut off here.
    const qsizetype h = t.indexOf(QStringLiteral("{HINT}"));
    if (h >= 0)
        t.truncate(h);
    return ExpandText(t);
}

QString Translator::GetCaption(int Index, const QString& OldCaption) const
{
    if (fCurLang < 0 || Index < 0)
        return QString();
    QString t = CaptionPart(Index);
    // An empty translation keeps OldCaption. With no language chosen, though, the result is empty,
    // not OldCaption.
    return t.isEmpty() ? OldCaption : t;
}

QString Translator::GetHint(int Index) const
{
    const QString t = RawText(Index);
    const qsizetype h = t.indexOf(QStringLiteral("{HINT}"));
    if (h < 0)
        return QString();
    bool ok = false;
    // "{HINT}" is six characters long, and the number after it names the tooltip's text. A missing
    // number falls back to index 0 of the current language.
    const int m = t.mid(h + 6).trimmed().toInt(&ok);
    return TranslateStr(ok ? m : 0);
}

QString Translator::CleanText(int Index) const
{
    if (fCurLang < 0 || Index < 0)
        return QString();
    QString t = CaptionPart(Index);
    QString r;
    // A single "&" marks an accelerator and is dropped, while "&&" stands for one literal "&":
    // "&File && Edit" gives "File & Edit".
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&')) {
            if (i + 1 < t.size() && t[i + 1] == QLatin1Char('&')) {
                r += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        r += t[i];
    }
    return r;
}

bool Translator::IsExcluded(const QObject* Obj) const
{
    return fExclusions.contains(Obj);
}

void Translator::ReportReadError() const
{
    ReportError(errReading());
}

void Translator::TranslateAction(QAction* Action)
{
    if (!Action || fCurLang < 0)
        return;
    const int tag = TagOf(Action);
    // Actions without a positive tag are left as they are.
    if (tag <= 0)
        return;
    const QString t = RawText(tag);
    const qsizetype h = t.indexOf(QStringLiteral("{HINT}"));
    if (h < 0) {
        Action->setText(ExpandText(t));
        return;
    }
    // The text before "{HINT}" becomes the action's text, and the text the trailing number points
    // to becomes its tooltip.
    Action->setText(ExpandText(t.left(h)));
    bool ok = false;
    const int m = t.mid(h + 6).trimmed().toInt(&ok);
    Action->setToolTip(TranslateStr(ok ? m : 0));
}
