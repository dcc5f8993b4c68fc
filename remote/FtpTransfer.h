#pragma once
// Phrase files on an FTP server, on libcurl: every transfer runs in a thread
// of its own, answers on the thread that started it and can be cancelled
// (the cancel waits for the thread; the thread of an answered transfer is
// joined at a later start or when the transfer goes away). TLS (explicit, AUTH TLS) is used where
// the server offers it and required for an "ftps://" location, always with
// certificate and host-name checks; each result names the protocol used. The
// location holds only the account; its password comes from the secret store.
#include "store/RemoteTransfer.h"

#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

struct FtpTransferSettings {
    int timeoutMs = 30000;
    // Extra trusted certificates (PEM file), for servers with their own authority.
    QString caFile;
    // The HTTP proxy every connection goes through, tunnelling by CONNECT;
    // none (not even one from the environment) when proxyHost is empty.
    QString proxyHost;
    int proxyPort = 80;
    QString proxyUser, proxyPassword;
};

class FtpTransfer : public store::IRemoteTransfer {
public:
    explicit FtpTransfer(FtpTransferSettings settings = {});
    // Later transfers take the new settings; running ones keep their copy.
    void setSettings(const FtpTransferSettings& s) { m_settings = s; }
    const FtpTransferSettings& settings() const { return m_settings; }
    // Cancels what still runs and waits for its threads.
    ~FtpTransfer() override;

    bool handles(int locationType) const override { return locationType == 3; }
    Cancel download(int locationType, const QString& location, double knownDate, Done done,
                    Progress progress = {}) override;
    // Writes a new file beside the stored one (under a name of this upload's
    // own) and, once the stored version still is the one of expectedDate
    // (its date to the finest the server gives, and its size where known),
    // moves the stored one aside and the new one into its place. A version
    // another member stored meanwhile is put back and answered as a change
    // (date above 0, not ok) to be merged; ok only when the new version is
    // found in place.
    Cancel upload(int locationType, const QString& location, const QByteArray& data, double expectedDate,
                  Done done) override;
    // Every running transfer's thread is told to stop (curl's next progress
    // call ends it); their cancel functions then only join.
    void abortAll() override;

    // The secret-store account of a location's password.
    static QString SecretName(const QString& location);

    struct Job;
    struct Known;

private:
    Cancel start(std::function<store::TransferResult(const std::atomic<bool>&)> work, Done done);
    // Joins the threads of answered transfers that have returned.
    void joinEnded();
    FtpTransferSettings m_settings;
    std::unique_ptr<QObject> m_context;
    // The versions this program saw stored, shared with the transfers' threads.
    std::shared_ptr<Known> m_known;
    // Of this transfer among the program's: in the names of its uploads.
    int m_number = 0;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Job>> m_jobs;
    // Answered transfers whose threads are joined at the next start or on destruction.
    std::vector<std::shared_ptr<Job>> m_answered;
};
