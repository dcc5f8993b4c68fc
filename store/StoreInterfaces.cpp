#include "store/StoreInterfaces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

namespace store {

namespace {

// Reads the English language file ("N=text" lines, ";" comments) once.
class LanguageFileTranslator : public IStoreTranslator {
public:
    QString text(int number) const override
    {
        if (!loaded_) load();
        return texts_.value(number);
    }

private:
    void load() const
    {
        loaded_ = true;
        QStringList candidates;
        const QByteArray src = qgetenv("KESTROVA_SOURCE_DIR");
        if (!src.isEmpty()) candidates << QString::fromLocal8Bit(src) + QStringLiteral("/lang/english.lng");
        if (QCoreApplication::instance()) {
            const QString dir = QCoreApplication::applicationDirPath();
            candidates << dir + QStringLiteral("/lang/english.lng")
                       << dir + QStringLiteral("/../lang/english.lng")
                       << dir + QStringLiteral("/../../lang/english.lng");
        }
        for (const QString& c : candidates) {
            QFile f(c);
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString all = QString::fromUtf8(f.readAll());
            for (const QString& line : all.split(QLatin1Char('\n'))) {
                QString l = line;
                if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
                if (l.isEmpty() || l.startsWith(QLatin1Char(';'))) continue;
                const int eq = l.indexOf(QLatin1Char('='));
                if (eq <= 0) continue;
                bool ok = false;
                const int n = l.left(eq).trimmed().toInt(&ok);
                if (ok) texts_.insert(n, l.mid(eq + 1));
            }
            return;
        }
    }
    mutable bool loaded_ = false;
    mutable QHash<int, QString> texts_;
};

LanguageFileTranslator& defaultTranslator()
{
    static LanguageFileTranslator t;
    return t;
}

} // namespace

StoreServices& services()
{
    static StoreServices s;
    return s;
}

QString translate(int number)
{
    if (services().translator) return services().translator->text(number);
    return defaultTranslator().text(number);
}

double nowUtc()
{
    if (services().clock) return services().clock->nowUtc();
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

QString systemUserName()
{
    if (services().identity) return services().identity->systemUserName();
    if (const passwd* pw = getpwuid(getuid())) return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

} // namespace store
