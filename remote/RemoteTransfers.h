#pragma once
// The transfers of every remote location type the program knows, as the one
// transfer the store sees.
#include "remote/DropboxTransfer.h"
#include "remote/FtpTransfer.h"
#include "remote/HttpTransfer.h"

class RemoteTransfers : public store::IRemoteTransfer {
public:
    HttpTransfer http;
    FtpTransfer ftp;
    DropboxTransfer dropbox;

    bool handles(int locationType) const override
    {
        return http.handles(locationType) || ftp.handles(locationType) || dropbox.handles(locationType);
    }
    Cancel download(int locationType, const QString& location, double knownDate, Done done,
                    Progress progress = {}) override
    {
        return of(locationType).download(locationType, location, knownDate, std::move(done), std::move(progress));
    }
    Cancel upload(int locationType, const QString& location, const QByteArray& data, double expectedDate,
                  Done done) override
    {
        return of(locationType).upload(locationType, location, data, expectedDate, std::move(done));
    }
    // The web and Dropbox requests stop at once with their cancel function.
    void abortAll() override { ftp.abortAll(); }

private:
    store::IRemoteTransfer& of(int locationType)
    {
        if (ftp.handles(locationType)) return ftp;
        if (dropbox.handles(locationType)) return dropbox;
        return http;
    }
};
