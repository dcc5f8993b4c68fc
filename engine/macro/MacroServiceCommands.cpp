// Commands that reach other programs and services: mail, the web services,
// the directory and DDE. The work itself runs in the program's services
// (MacroServices.h); the commands parse their options, wait for the answer
// while handling events, and stop on the user's Esc.
#include "engine/macro/MacroServices.h"
#include "engine/macro/MacroUser.h"
#include "engine/macro/Macros.h"

#include <QUrl>

namespace macro {

bool AwaitServiceJob(MacroUnit& u, const ServiceJobPtr& job, const QString& what, int failError)
{
    MacroDesktop* d = u.host().desktop();
    if (!job || !d) {
        u.setError(failError);
        return false;
    }
    while (!job->finished()) {
        if (d->cancelRequested()) {
            job->cancel();
            u.setError(ErrUserCancelled);
            return false;
        }
        d->waitStep(10);
    }
    if (job->errorId() != 0) {
        u.host().log(what + QStringLiteral(" failed: ") + job->detail(), 8);
        u.setError(job->errorId(), {job->detail()});
        return false;
    }
    return true;
}

namespace {

// The options of "mail" and "adldap": option words with a blank on either
// side in the text padded with blanks, found by a backward scan ignoring
// case; the value of each runs to the next option (or the end), trimmed.
struct BlankOptions {
    QStringList values;
    QList<bool> found;
    BlankOptions(QString text, const QStringList& words)
        : values(words.size()), found(words.size(), false)
    {
        for (int i = text.size() - 1; i >= 0; --i) {
            for (int w = 0; w < words.size(); ++w) {
                const QString& word = words[w];
                if (QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
                    continue;
                values[w] = text.mid(i + word.size()).trimmed();
                found[w] = true;
                // The blank before the word stays: it closes the previous value
                // and may end the previous option word.
                text.truncate(i + 1);
                break;
            }
        }
    }
};

QString encodeMailtoField(const QString& value, const char* keep = "")
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArray(keep)));
}

} // namespace

QString MailtoLink(const MailRequest& m)
{
    // Every field is percent-encoded as UTF-8, the recipients too: a "?" or
    // "&" in them can never add a header field.
    QString link = QStringLiteral("mailto:") + encodeMailtoField(m.to, "@,");
    struct Field {
        const char* key;
        const QString* value;
        const char* keep; // characters left as they are
    };
    const Field fields[] = {
        {"cc=", &m.cc, "@,"}, {"bcc=", &m.bcc, "@,"}, {"subject=", &m.subject, ""}, {"body=", &m.body, ""}};
    bool first = true;
    for (const Field& f : fields) {
        if (f.value->isEmpty())
            continue;
        link += QLatin1Char(first ? '?' : '&') + QLatin1String(f.key) + encodeMailtoField(*f.value, f.keep);
        first = false;
    }
    return link;
}

MailRequest ReadMailOptions(const QString& options)
{
    const BlankOptions o(QLatin1Char(' ') + options + QLatin1Char(' '),
                         {QStringLiteral(" -to "), QStringLiteral(" -cc "), QStringLiteral(" -bcc "),
                          QStringLiteral(" -subject "), QStringLiteral(" -body "), QStringLiteral(" -attach "),
                          QStringLiteral(" -html "), QStringLiteral(" -send "), QStringLiteral(" -from ")});
    MailRequest m;
    m.to = o.values[0];
    m.cc = o.values[1];
    m.bcc = o.values[2];
    m.subject = o.values[3];
    m.body = o.values[4];
    for (const QString& a : o.values[5].split(QLatin1Char('|'), Qt::SkipEmptyParts))
        m.attachments << a;
    m.html = o.found[6];
    m.send = o.found[7];
    m.from = o.values[8];
    return m;
}

bool MacroMail(MacroUnit& u, const QString& options)
{
    u.setError(ErrNotAvailable);
    if (options.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    const MailRequest m = ReadMailOptions(options);
    if (u.m_mailMethod == 1) {
        MacroServices* s = u.host().services();
        return AwaitServiceJob(u, s ? s->mail(m) : nullptr, QStringLiteral("Mail"));
    }
    // Any other method: a mail link for the desktop's mail program.
    MacroDesktop* d = u.host().desktop();
    if (!d)
        return false;
    const int error = d->openDocument(MailtoLink(m));
    u.setError(error);
    return error == 0;
}

// ---- web services ----

bool MacroBitly(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-usr", "-apikey", "-url"};
    o.scan(options);
    QString url = options.trimmed(), account;
    if (o.has(0) || o.has(1) || o.has(2)) {
        url = o.value(2);
        account = o.value(0);
        if (o.has(1))
            u.host().log(QStringLiteral("{#bitly}: a key in the phrase is not used; the account's key is read from the secret store."), 8);
    }
    MacroServices* s = u.host().services();
    ServiceJobPtr job = s ? s->shortenUrl(url, account) : nullptr;
    if (!AwaitServiceJob(u, job, QStringLiteral("URL shortening")))
        return false;
    u.setResult(job->value());
    if (job->value().isEmpty()) {
        u.setError(ErrNotAvailable);
        return false;
    }
    return true;
}

bool MacroTwitter(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-usr", "-pass", "-text"};
    o.scan(options);
    if (o.has(1))
        u.host().log(QStringLiteral("{#twitter}: a password in the phrase is not used; the account's password is read from the secret store."), 8);
    MacroServices* s = u.host().services();
    ServiceJobPtr job = s ? s->postStatus(o.value(0), o.value(2)) : nullptr;
    return AwaitServiceJob(u, job, QStringLiteral("Posting the status"));
}

bool MacroTranslate(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-fromlang", "-tolang", "-text"};
    o.scan(options);
    MacroServices* s = u.host().services();
    ServiceJobPtr job = s ? s->translate(o.value(2), o.value(0), o.value(1)) : nullptr;
    if (!AwaitServiceJob(u, job, QStringLiteral("Translation")))
        return false;
    u.setResult(job->value());
    return true;
}

bool MacroLangDetect(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-reliable", "-minconfidence", "-text"};
    o.scan(options);
    if (!o.has(2))
        return true;
    bool numberOk = false;
    const double minConfidence = o.has(1) ? o.value(1).toDouble(&numberOk) : -1;
    MacroServices* s = u.host().services();
    ServiceJobPtr job = s ? s->detectLanguage(o.value(2)) : nullptr;
    if (!AwaitServiceJob(u, job, QStringLiteral("Language detection")))
        return false;
    const bool reliable = job->value(1) == QLatin1String("true");
    const double confidence = job->value(2).toDouble();
    QString language = job->value(0);
    if (o.has(0) && !reliable)
        language.clear();
    const double wanted = numberOk ? minConfidence : -1;
    if (wanted > 0 && wanted > confidence)
        language.clear();
    u.setResult(language);
    return true;
}

// ---- directory ----

bool MacroAdLdap(MacroUnit& u, const QString& options)
{
    if (options.isEmpty())
        return true;
    const QString marker = QStringLiteral(" -user ");
    const int at = options.indexOf(marker, 0, Qt::CaseInsensitive);
    const QString attribute = (at < 0 ? options : options.left(at)).trimmed();
    const QString user = at < 0 ? QString() : options.mid(at + marker.size()).trimmed();
    MacroServices* s = u.host().services();
    ServiceJobPtr job = s ? s->directoryAttribute(attribute, user) : nullptr;
    if (!AwaitServiceJob(u, job, QStringLiteral("Directory look-up"), ErrDirectory))
        return false;
    u.setResult(job->value());
    return true;
}

// ---- DDE ----

namespace {

// DDE conversations have no counterpart on this desktop: the commands fail
// as an unreachable server would, and say why in the log.
bool ddeUnavailable(MacroUnit& u, const char* keyword, const QString& options)
{
    MacroOptions o{"-app", "-topic"};
    o.scan(options);
    u.host().log(QStringLiteral("{#%1}: DDE is not available on this system (application \"%2\", topic \"%3\").")
                     .arg(QLatin1String(keyword), o.value(0), o.value(1)),
                 8);
    u.setError(ErrNotAvailable);
    return false;
}

} // namespace

bool MacroDde(MacroUnit& u, const QString& options) { return ddeUnavailable(u, "dde", options); }
bool MacroDdeMacro(MacroUnit& u, const QString& options) { return ddeUnavailable(u, "ddemacro", options); }
bool MacroDdeSet(MacroUnit& u, const QString& options) { return ddeUnavailable(u, "ddeset", options); }

} // namespace macro
