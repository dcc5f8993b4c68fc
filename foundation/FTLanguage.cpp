/*
 * Loads a translation file of "N=text" lines into a table from number to text and applies it to Qt
 * objects through the integer number each one carries in its "Tag" property. Text 0 lists the
 * languages as "name|base:id;" records, and the current language's base is added to every number,
 * so each language owns its own block of numbers in the same file. Translate walks a window and
 * all its descendants; TranslateObject picks the kind of object and writes its caption, its hint
 * (the number after "{HINT}" names another text) and its item texts. Until SetSource has loaded a
 * file and a language is selected, every lookup gives an empty string and Translate changes
 * nothing. Errors go to OnError when it is set, otherwise to the log and, in a widget application,
 * a message box.
 */
#include "foundation/FTLanguage.h"

#include "foundation/FoundationLog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// Dynamic property holding an object's text number; TagOf reads a missing property as 0.
const char* const kTag = "Tag";
// When present, this property replaces Tag as the number, and TranslateObject calls the object's
// own "Translate" method instead of setting a caption.
const char* const kHotkeyTag = "HotkeyTag";
QString errReading() { return QStringLiteral("Error reading from language DLL."); }
} // namespace

int TagOf(const QObject* Object)
{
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

// Function-local static, so a title exists before any file is read; ExpandText puts it in place of
// "%appname%".
QString& ProgramTitle()
{
    static QString title = QStringLiteral("Kestrova");
    return title;
}

// The trimmed first line of prglabel.txt becomes the title; a missing file or an empty line resets
// it to the built-in name, so a title read earlier does not carry over.
void LoadProgramTitle(const QString& Folder)
{
    QFile f(Folder + QStringLiteral("/prglabel.txt"));
    if (f.open(QIODevice::ReadOnly)) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.isEmpty()) {
            ProgramTitle() = line;
            return;
        }
    }
    ProgramTitle() = QStringLiteral("Kestrova");
}

TFTLanguage& FTLanguage()
{
    static TFTLanguage t;
    return t;
}

// A no-translation tag of 0 makes every object without a Tag property (TagOf gives 0) be skipped
// by Translate.
TFTLanguage::TFTLanguage(const QString& FileName)
{
    fNoTransTag = 0;
    SetSource(FileName);
}

TFTLanguage::~TFTLanguage() = default;

// OnError replaces both the log line and the box; the box is shown only when the application
// object is a QApplication, so a core application only logs.
void TFTLanguage::ReportError(const QString& Message) const
{
    if (OnError) {
        OnError(Message);
        return;
    }
    FoundationLog(QStringLiteral("Translator: ") + Message);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, ProgramTitle(), Message);
}

// Strips a UTF-8 byte-order mark, splits on '\n', drops a trailing '\r', and skips blank lines and
// lines starting with ';'. The number before the first '=' must parse as a non-negative integer: "
// 12 =Open" gives 12 → "Open", while "=x" (eq is 0) and a line with no '=' (eq is -1) are
// problems. The text after '=' is kept untrimmed and cut to 1024 characters. Good lines stay in
// Texts even when false is returned.
bool TFTLanguage::ParseLanguageFile(const QByteArray& Data, QHash<int, QString>& Texts, QString& Error)
{
    Texts.clear();
    Error.clear();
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
        const int id = eq > 0 ? line.left(eq).trimmed().toInt(&ok) : 0;
        if (!ok || id < 0) {
            problems << QStringLiteral("line %1 is not N=text").arg(lineNo);
            continue;
        }
        if (Texts.contains(id)) {
            problems << QStringLiteral("line %1 repeats number %2").arg(lineNo).arg(id);
            continue; // the first text of a number counts
        }
        Texts.insert(id, QString::fromUtf8(line.mid(eq + 1)).left(1024));
    }
    Error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}

// Every field is reset before the file is opened, so an empty name, a missing file or a read error
// leaves the translator unloaded with no language, and all lookups give empty strings.
void TFTLanguage::SetSource(const QString& Value)
{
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
    QHash<int, QString> texts;
    QString error;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        ReportError(errReading());
        return;
    }
    // Bad lines are skipped (and logged): the rest of the file still counts.
    if (!ParseLanguageFile(data, texts, error))
        FoundationLog(QStringLiteral("Language file %1: %2").arg(Value, error));
    // A file with some bad lines still counts as loaded.
    fTexts = std::move(texts);
    fLoaded = true;
    // Text 0 of the file is the language list; parsing it selects the first language again.
    ParseLangList(fTexts.value(0));
}

// Reads records "name|base:id;" for as long as the rest still holds a '|', a ';' and a ':'.
// Example: "English|0:9;Deutsch|3000:7;" gives the names English and Deutsch, the bases 0 and
// 3000, and the ids 9 and 7. A missing id (colon after the semicolon) or one that cannot be read
// becomes 9; a base that cannot be read is reported and becomes 0.
void TFTLanguage::ParseLangList(const QString& T)
{
    fLangStr = T;
    fLangStrs.clear();
    fLangNums.clear();
    fLangIds.clear();
    QString rest = T;
    while (rest.contains(QLatin1Char('|')) && rest.contains(QLatin1Char(';')) && rest.contains(QLatin1Char(':'))) {
        const qsizetype bar = rest.indexOf(QLatin1Char('|'));
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        const qsizetype semi = rest.indexOf(QLatin1Char(';'));
        fLangStrs << rest.left(bar);
        bool ok = false;
        const int langId = colon < semi ? rest.mid(colon + 1, semi - colon - 1).trimmed().toInt(&ok) : 0;
        fLangNums << (ok ? langId : 9);
        ok = false;
        const int base = bar < colon ? rest.mid(bar + 1, colon - bar - 1).trimmed().toInt(&ok) : 0;
        if (!ok)
            ReportError(QStringLiteral("Error reading languages."));
        fLangIds << (ok ? base : 0);
        // Drops the record up to and including its semicolon, so the next search starts at the
        // next record.
        rest.remove(0, semi + 1);
    }
    // The first language becomes current; with no records at all, none is current.
    fCurLang = T.isEmpty() ? -1 : 0;
    if (fLangStrs.isEmpty())
        fCurLang = -1;
}

// Indexes outside the list are ignored and the current language stays.
void TFTLanguage::SetCurrentLanguage(int Value)
{
    if (Value >= 0 && Value < LanguageCount())
        fCurLang = Value;
}

QString TFTLanguage::CurLanguageName() const
{
    return LanguageById(fCurLang);
}

int TFTLanguage::CurLanguageID() const
{
    // 9 when no language is current, the same id a record without a readable id gets.
    return fCurLang >= 0 && fCurLang < fLangNums.size() ? fLangNums[fCurLang] : 9;
}

QString TFTLanguage::CurLanguageIDStr() const
{
    // Two upper-case hex digits: id 9 gives "09", id 26 gives "1A".
    return QStringLiteral("%1").arg(CurLanguageID(), 2, 16, QLatin1Char('0')).toUpper();
}

QString TFTLanguage::LanguageById(int Id) const
{
    return Id >= 0 && Id < fLangStrs.size() ? fLangStrs[Id] : QString();
}

int TFTLanguage::IndexOfLangID(int LangID) const
{
    // -1 when no language has that id.
    return int(fLangNums.indexOf(LangID));
}

void TFTLanguage::AddExclusion(const QObject* Value)
{
    if (Value)
        fExclusions.insert(Value);
}

// "#13" becomes a carriage return. When the '#' is itself preceded by '#', that first '#' has
// already been copied, so "13" is written as text: "a#13b" gives "a\rb", "a##13b" gives "a#13b".
// "%appname%" is replaced afterwards, so a title containing "#13" is left as it is.
QString TFTLanguage::ExpandText(const QString& Text)
{
    QString r;
    r.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] == QLatin1Char('#') && i + 2 < Text.size() && Text[i + 1] == QLatin1Char('1') &&
            Text[i + 2] == QLatin1Char('3')) {
            if (i > 0 && Text[i - 1] == QLatin1Char('#'))
                r += QStringLiteral("13"); // "##13": the "#" before is already copied
            else
                r += QLatin1Char('\r');
            // Skips the "13" that has just been handled.
            i += 2;
            continue;
        }
        r += Text[i];
    }
    r.replace(QStringLiteral("%appname%"), ProgramTitle());
    return r;
}

QString TFTLanguage::RawText(int Index) const
{
    if (!fLoaded || fCurLang < 0 || Index < 0)
        return QString();
    // The language's base plus the index picks the text; a number missing from the file gives an
    // empty string.
    return fTexts.value(fLangIds.value(fCurLang) + Index);
}

QString TFTLanguage::TranslateStr(int Id) const
{
    return ExpandText(RawText(Id));
}

// Only the part before "{HINT}" is a caption: "Open{HINT}120" gives "Open".
QString TFTLanguage::CaptionPart(int Index) const
{
    QString t = RawText(Index);
    const qsizetype h = t.indexOf(QStringLiteral("{HINT}"));
    if (h >= 0)
        t.truncate(h);
    return ExpandText(t);
}

// An empty translation keeps OldCaption, so numbers missing from the file leave the widget's text
// alone; with no current language, though, the result is empty.
QString TFTLanguage::GetCaption(int Index, const QString& OldCaption) const
{
    if (fCurLang < 0 || Index < 0)
        return QString();
    QString t = CaptionPart(Index);
    return t.isEmpty() ? OldCaption : t;
}

// The digits after "{HINT}" (6 characters) are the number of another text in the current language:
// "Open{HINT}120" gives text 120, expanded.
QString TFTLanguage::GetHint(int Index) const
{
    const QString t = RawText(Index);
    const qsizetype h = t.indexOf(QStringLiteral("{HINT}"));
    if (h < 0)
        return QString();
    bool ok = false;
    const int m = t.mid(h + 6).trimmed().toInt(&ok);
    return TranslateStr(ok ? m : 0);
}

// Removes accelerator ampersands and turns "&&" into one '&': "&Save && Close" gives "Save &
// Close".
QString TFTLanguage::CleanText(int Index) const
{
    if (fCurLang < 0 || Index < 0)
        return QString();
    QString t = CaptionPart(Index);
    QString r;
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

bool TFTLanguage::IsExcluded(const QObject* Obj) const
{
    return fExclusions.contains(Obj);
}

// The window itself only gets its title, from its own tag; every descendant goes through
// TranslateObject.
void TFTLanguage::Translate(QObject* Target)
{
    if (!fLoaded || !Target || fCurLang < 0)
        return;
    const int base = fLangIds.value(fCurLang);
    try {
        if (auto* w = qobject_cast<QWidget*>(Target); w && w->isWindow() && !IsExcluded(Target)) {
            const int tag = TagOf(Target);
            if (tag != fNoTransTag && tag >= 0)
                w->setWindowTitle(GetCaption(tag, w->windowTitle()));
        }
        // findChildren is recursive, so this covers the whole tree. The list is copied into
        // QPointers first because a Translate method invoked on one object may delete others, and
        // deleted ones are skipped.
        const QList<QObject*> all = Target->findChildren<QObject*>();
        QList<QPointer<QObject>> guarded;
        for (QObject* o : all)
            guarded << o;
        for (const QPointer<QObject>& o : guarded)
            if (o)
                TranslateObject(o, base);
    } catch (const std::exception&) {
        ReportError(errReading());
    }
}

// The hint is set first on every widget, including those that handle their own translation.
void TFTLanguage::TranslateObject(QObject* Obj, int Base)
{
    const QVariant hk = Obj->property(kHotkeyTag);
    const int id = hk.isValid() ? hk.toInt() : TagOf(Obj);
    if (id == fNoTransTag || id < 0 || IsExcluded(Obj))
        return;

    const QString hint = GetHint(id);
    auto* widget = qobject_cast<QWidget*>(Obj);
    if (widget && !hint.isEmpty())
        widget->setToolTip(hint);

    if (hk.isValid()) {
        // Objects with a HotkeyTag translate themselves; no caption is written for them.
        QMetaObject::invokeMethod(Obj, "Translate", Qt::DirectConnection);
        return;
    }

    if (auto* a = qobject_cast<QAction*>(Obj)) {
        // An action is also skipped when any of its ancestors is excluded.
        for (QObject* p = a->parent(); p; p = p->parent())
            if (IsExcluded(p))
                return;
        a->setText(GetCaption(id, a->text()));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        return;
    }
    if (auto* m = qobject_cast<QMenu*>(Obj)) {
        for (QObject* p = m; p; p = p->parent())
            if (IsExcluded(p))
                return;
        m->setTitle(GetCaption(id, m->title()));
        return;
    }
    if (auto* e = qobject_cast<QLineEdit*>(Obj)) {
        e->setText(GetCaption(id, e->text()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(Obj)) {
        b->setText(GetCaption(id, b->text()));
    } else if (auto* l = qobject_cast<QLabel*>(Obj)) {
        // A label showing only an image gets its caption as tooltip, replacing the hint set above.
        if (!l->pixmap().isNull() && l->text().isEmpty())
            l->setToolTip(GetCaption(id, l->toolTip())); // an image: its hint
        else
            l->setText(GetCaption(id, l->text()));
    } else if (auto* g = qobject_cast<QGroupBox*>(Obj)) {
        g->setTitle(GetCaption(id, g->title()));
        // For a group box with the RadioGroup property, its direct radio buttons take the next
        // numbers: id + 1, id + 2, and so on.
        if (g->property("RadioGroup").toBool()) {
            int i = 0;
            for (QRadioButton* r : g->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                r->setText(GetCaption(id + 1 + i, r->text()));
                ++i;
            }
        }
    } else if (auto* t = qobject_cast<QTabWidget*>(Obj)) {
        // Tabs, list items and combo items take consecutive numbers starting at the control's own
        // id.
        for (int i = 0; i < t->count(); ++i)
            t->setTabText(i, GetCaption(id + i, t->tabText(i)));
    } else if (auto* lw = qobject_cast<QListWidget*>(Obj)) {
        for (int i = 0; i < lw->count(); ++i)
            lw->item(i)->setText(GetCaption(id + i, lw->item(i)->text()));
    } else if (auto* c = qobject_cast<QComboBox*>(Obj)) {
        for (int i = 0; i < c->count(); ++i)
            c->setItemText(i, GetCaption(id + i, c->itemText(i)));
    } else if (auto* tw = qobject_cast<QTreeWidget*>(Obj)) {
        int index = 0;
        // Tree items are numbered depth first, a parent before its children: with A (child A1) and
        // B, A gets id, A1 gets id + 1 and B gets id + 2.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
            it->setText(0, GetCaption(id + index, it->text(0)));
            ++index;
            for (int k = 0; k < it->childCount(); ++k)
                walk(it->child(k));
        };
        for (int k = 0; k < tw->topLevelItemCount(); ++k)
            walk(tw->topLevelItem(k));
    } else if (auto* fd = qobject_cast<QFileDialog*>(Obj)) {
        fd->setWindowTitle(GetCaption(id, fd->windowTitle()));
    }
    (void)Base;
}

// Translates a single action on demand. Tag 0 and negative tags are skipped, and exclusions are
// not checked.
void TFTLanguage::TranslateAction(QAction* Action)
{
    if (!Action || fCurLang < 0)
        return;
    const int tag = TagOf(Action);
    if (tag <= 0)
        return;
    const QString t = RawText(tag);
    const qsizetype h = t.indexOf(QStringLiteral("{HINT}"));
    if (h < 0) {
        Action->setText(ExpandText(t));
        return;
    }
    Action->setText(ExpandText(t.left(h)));
    bool ok = false;
    const int m = t.mid(h + 6).trimmed().toInt(&ok);
    // Whenever "{HINT}" is present, the tooltip is always overwritten, even if the named text is
    // empty.
    Action->setToolTip(TranslateStr(ok ? m : 0));
}
