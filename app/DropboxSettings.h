#pragma once
// The Dropbox client's settings from config.xml (all optional):
//   [Dropbox]  ApiHost, ContentHost, WebHost (https base addresses),
//              ConsumerKey, ConsumerSecret, Timeout, ConsentTimeout (ms), CAFile
//   [Proxy]    Host, Port, User; the proxy password from the secret store
//              ("proxy/<user>").
// What is not given keeps the client's defaults.
#include "remote/DropboxTransfer.h"

class IniFile;
class ISecretStore;

DropboxSettings ReadDropboxSettings(const IniFile& config, ISecretStore* secrets);
