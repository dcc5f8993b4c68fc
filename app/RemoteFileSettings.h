#pragma once
// The settings of phrase files at a web address or on an FTP server, from
// config.xml (all optional):
//   [RemoteFiles] CheckInterval (minutes between checks of the stored
//                 versions, default 5), Timeout (ms), CAFile (extra trusted
//                 authorities, PEM)
//   [Proxy]       Host, Port, User; the proxy password from the secret store
//                 ("proxy/<user>"). The command line's proxy switches win.
#include "remote/FtpTransfer.h"
#include "remote/HttpTransfer.h"

class IniFile;
class ISecretStore;
struct CommandLineOptions;

struct RemoteFileSettings {
    HttpTransferSettings http;
    FtpTransferSettings ftp;
    int checkIntervalMinutes = 5;
};

// commandLine: the program's switches, or nullptr.
RemoteFileSettings ReadRemoteFileSettings(const IniFile& config, ISecretStore* secrets,
                                           const CommandLineOptions* commandLine = nullptr);
