#include "mainwindow/Texts.h"

#include "foundation/FTLanguage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QHash>
#include <mutex>

namespace {

struct TextTable {
    QHash<int, QString> texts;
    bool loaded = false;
    QString title = QStringLiteral("Kestrova");
};

TextTable& table()
{
    static TextTable t;
    return t;
}

bool loadInto(TextTable& t, const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QHash<int, QString> texts;
    const QString all = QString::fromUtf8(f.readAll());
    for (QStringView line : QStringView(all).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        bool ok = false;
        const int id = line.left(eq).trimmed().toInt(&ok);
        if (ok)
            texts.insert(id, line.mid(eq + 1).toString());
    }
    t.texts = std::move(texts);
    t.loaded = true;
    return true;
}

QStringList languageFileCandidates()
{
    const QString exe = QCoreApplication::applicationDirPath();
    return {
        exe + QStringLiteral("/lang/english.lng"),
        exe + QStringLiteral("/../lang/english.lng"),
        exe + QStringLiteral("/../share/kestrova/lang/english.lng"),
#ifdef KESTROVA_SOURCE_DIR
        QStringLiteral(KESTROVA_SOURCE_DIR) + QStringLiteral("/lang/english.lng"),
#endif
    };
}

void ensureLoaded(TextTable& t)
{
    if (t.loaded)
        return;
    t.loaded = true;
    for (const QString& c : languageFileCandidates())
        if (loadInto(t, c))
            return;
}

std::mutex& textMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

QString MwLanguageFile()
{
    for (const QString& c : languageFileCandidates())
        if (QFile::exists(c))
            return QFileInfo(c).canonicalFilePath();
    return {};
}

QString MwText(int id)
{
    // The program's translator once a language is loaded (main thread).
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && FTLanguage().IsLoaded()) {
        const QString s = FTLanguage().TranslateStr(id);
        if (!s.isEmpty())
            return s;
    }
    std::lock_guard<std::mutex> lock(textMutex());
    TextTable& t = table();
    ensureLoaded(t);
    QString s = t.texts.value(id);
    s.replace(QLatin1String("%appname%"), t.title, Qt::CaseInsensitive);
    s.replace(QLatin1String("#13"), QLatin1String("\n"));
    return s;
}

bool MwLoadLanguageFile(const QString& fileName)
{
    std::lock_guard<std::mutex> lock(textMutex());
    return loadInto(table(), fileName);
}

QString ApplicationTitle()
{
    std::lock_guard<std::mutex> lock(textMutex());
    return table().title;
}

void SetApplicationTitle(const QString& title)
{
    {
        std::lock_guard<std::mutex> lock(textMutex());
        table().title = title;
    }
    ProgramTitle() = title;
}

QString ReadProgramLabel(const QString& exeFolder)
{
    QFile f(exeFolder + QStringLiteral("/prglabel.txt"));
    if (!f.exists())
        return QStringLiteral("Kestrova");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("Kestrova");
    QString line = QString::fromUtf8(f.readLine());
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return line;
}
