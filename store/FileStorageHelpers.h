#pragma once
// Helpers the phrase-file storage files share (FileStorage.cpp and the
// QuvFile*.cpp files beside it); not for use outside the store.

#include "store/NodeTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

class FileNode;

namespace filestorage {

extern const QString kHeaderDecl;
QString boolText(bool v);
QString boolNum(bool v);
bool readBool(const QString& s, bool def);
QString dateText(double d);
QString normalizeDropBoxPath(QString p);
bool readDate(const QString& s, double& out);
double fileTimeUtc(const QString& path);
int versionStrToInt(const QString& v);
QString expandEnvVars(const QString& path);
QString sanitizeFileName(const QString& s);
QString lastUrlSegment(const QString& loc);
QString formatText(int number, const QStringList& args);
void showError(int captionNo, const QString& text);
// An information box; during an end nobody asked for only a log line.
void showInfo(int captionNo, const QString& text);
// Whether a question or note of the store must wait now (an insertion
// runs); never during an end nobody asked for, which asks nothing at all.
bool questionsWait();
// Runs `then` now, or on the main thread once questions may come again
// (looked at every quarter of a second); dropped once `alive` has gone.
void whenQuestionsMay(const std::weak_ptr<char>& alive, std::function<void()> then);
QString locationTypeSuffix(FileLocationKind t);
// The older recoverable form of a password becomes a verifier when written.
void upgradeStoredPassword(QString& pwd);
// The cause of a failed load for the log (container, password, CRC, XML line).
QString loadFailureCause(const std::exception& e);
// An FTP location as "ftp://host[:port]/path", without user and password.
QString ftpLocationWithoutCredentials(const QString& location);
// The end of the name of a special file's copy kept because it could not be
// read (in its backup folder; never trimmed with the backups).
inline constexpr char kUnreadableCopySuffix[] = "_unreadable.wqx";
// The backup folder below root of a file at locText (types 0, 3 and 5).
QString backupFolderOf(const QString& root, FileLocationKind type, const QString& locText);
// A password written inside an FTP or web location (type 3 or 2) goes to the
// secret store and the location keeps only the account; the cache copy and
// the backups named after the old location follow it. When the secret store
// cannot take the password the location stays as it is.
QString keepPasswordAside(FileNode* f, FileLocationKind type, const QString& location);
// Writes a stored version of f into its backup folder (new file, renamed
// into place), trimming old backups first. The backup's path, or empty when
// backups are off or it could not be written (*error then says why). The
// copy is readable by its owner only.
// Creates a backup folder; one below "KestrovaBackup" is made reachable by
// its owner only, with that folder.
bool makeBackupFolder(const QString& folder);
// Why a folder cannot be created, in words for the user.
QString folderProblem(const QString& folder);
QString writeBackupCopy(FileNode* f, const QByteArray& data, QString* error = nullptr);
// Reads and checks a TextExpander file's bytes as FileNode::LoadTextExpander
// does, building nothing: raises the XmlException that load would raise.
void checkTextExpander(const QByteArray& data);

} // namespace filestorage
