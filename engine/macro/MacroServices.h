#pragma once
// What the macro commands need of the network and of other programs: mail,
// the web services, the directory and the wait for a loaded web page. The
// program implements it (app/) over the remote/ library; tests script the
// answers. Every request runs beside the insertion and is polled by the
// command, which keeps handling events and stops on the user's Esc.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace macro {

struct MailRequest {
    QString from;
    QString to, cc, bcc; // addresses separated by "," or ";"
    QString subject;
    QString body;
    QStringList attachments; // full paths
    bool html = false;
    bool send = false; // send at once; otherwise the user's mail program opens it
};

// The options of a "mail" command as the command reads them: each word with
// a blank on either side (" -to "), so "re-send" in a subject is no "-send".
MailRequest ReadMailOptions(const QString& options);

// One running request. The implementation calls finish() once (on the main
// thread); the command polls finished() and reads the outcome.
class ServiceJob {
public:
    explicit ServiceJob(std::function<void()> onCancel = {}) : m_onCancel(std::move(onCancel)) {}

    bool finished() const { QMutexLocker l(&m_mutex); return m_finished; }
    // errorId 0: success. detail: what went wrong, for the log (never a secret).
    void finish(int errorId, const QString& detail = {}, const QStringList& values = {})
    {
        QMutexLocker l(&m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_errorId = errorId;
        m_detail = detail;
        m_values = values;
    }
    void cancel()
    {
        std::function<void()> onCancel;
        {
            QMutexLocker l(&m_mutex);
            onCancel = std::move(m_onCancel);
            m_onCancel = nullptr;
        }
        if (onCancel)
            onCancel();
    }
    int errorId() const { QMutexLocker l(&m_mutex); return m_errorId; }
    QString detail() const { QMutexLocker l(&m_mutex); return m_detail; }
    QStringList values() const { QMutexLocker l(&m_mutex); return m_values; }
    QString value(int i = 0) const { return values().value(i); }

private:
    mutable QMutex m_mutex;
    bool m_finished = false;
    int m_errorId = 0;
    QString m_detail;
    QStringList m_values;
    std::function<void()> m_onCancel;
};

using ServiceJobPtr = std::shared_ptr<ServiceJob>;

// Answers of detectLanguage(): values language, "true"/"false" (reliable),
// confidence (with "." as decimal separator).
class MacroServices {
public:
    virtual ~MacroServices() = default;
    // A null job: the service is not available.
    virtual ServiceJobPtr mail(const MailRequest& request) { return nullptr; }
    // value 0: the short address (empty when none came back).
    virtual ServiceJobPtr shortenUrl(const QString& url, const QString& account) { return nullptr; }
    virtual ServiceJobPtr postStatus(const QString& account, const QString& text) { return nullptr; }
    // value 0: the translation (empty when none came back).
    virtual ServiceJobPtr translate(const QString& text, const QString& fromLang, const QString& toLang) { return nullptr; }
    virtual ServiceJobPtr detectLanguage(const QString& text) { return nullptr; }
    // value 0: the attribute of the user's directory entry (user empty: the
    // current user).
    virtual ServiceJobPtr directoryAttribute(const QString& attribute, const QString& user) { return nullptr; }
    // Opens the address in the browser and finishes when the page has loaded
    // (error ErrWaitFor-like ids on time-out are the caller's). timeoutMs 0:
    // no limit.
    virtual ServiceJobPtr openPageAndWait(const QString& url, qint64 timeoutMs) { return nullptr; }
};

} // namespace macro
