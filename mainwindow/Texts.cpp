/*
 * Looks up a text number for the main window, preferring the loaded translator's text and
 * otherwise the default language text with its placeholders filled in.
 */
#include "mainwindow/Texts.h"

#include "foundation/Translator.h"

#include <QCoreApplication>
#include <QThread>

QString MwText(int id)
{
    // The program's translator once a language is loaded (main thread).
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && AppTranslator().IsLoaded()) {
        const QString s = AppTranslator().TranslateStr(id);
        // An empty translation falls back to the default text.
        if (!s.isEmpty())
            return s;
    }
    QString s = DefaultLanguageText(id);
    s.replace(QLatin1String("%appname%"), ProgramTitle(), Qt::CaseInsensitive);
    s.replace(QLatin1String("#13"), QLatin1String("\n"));
    return s;
}

QString ApplicationTitle()
{
    return ProgramTitle();
}

void SetApplicationTitle(const QString& title)
{
    ProgramTitle() = title;
}
