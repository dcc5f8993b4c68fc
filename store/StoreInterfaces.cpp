/*
 * Provides the store's texts, clock and user name through the current services, each falling back
 * to a built-in default when no service is set. UntranslatedTexts holds a per-thread count that
 * makes translate() answer empty texts.
 */
#include "store/StoreInterfaces.h"
#include "foundation/DelphiFormat.h"

#include "foundation/Translator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

namespace store {

namespace {

// The shipped language file, read by the translator (foundation/Translator.h).
class LanguageFileTranslator : public IStoreTranslator {
public:
    QString text(int number) const override { return DefaultLanguageText(number); }
};

LanguageFileTranslator& defaultTranslator()
{
    static LanguageFileTranslator t;
    return t;
}

// A count rather than a flag, so nested UntranslatedTexts work: texts come back only when the
// outermost one ends.
thread_local int t_untranslated = 0;

} // namespace

UntranslatedTexts::UntranslatedTexts() { ++t_untranslated; }
UntranslatedTexts::~UntranslatedTexts() { --t_untranslated; }

QString translate(int number)
{
    if (t_untranslated > 0) return QString();
    if (services().translator) return services().translator->text(number);
    return defaultTranslator().text(number);
}

// Each arg fills the first "%s" still left, e.g. "Copy %s to %s" with {"a","b"} gives "Copy a to
// b"; args beyond the last "%s" are dropped, and missing args leave "%s" in place.
QString translate(int number, const QStringList& args)
{
    QString t = translate(number);
    for (const QString& a : args) {
        const qsizetype at = t.indexOf(QLatin1StringView("%s"));
        if (at < 0) break;
        t.replace(at, 2, a);
    }
    return t;
}

double nowUtc()
{
    if (services().clock) return services().clock->nowUtc();
    return UtcToDayNumber(QDateTime::currentDateTimeUtc());
}

QString systemUserName()
{
    if (services().identity) return services().identity->systemUserName();
    // Without an identity service, the password entry of the real user id is used, then the USER
    // variable; the result is empty if neither exists.
    if (const passwd* pw = getpwuid(getuid())) return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

} // namespace store
