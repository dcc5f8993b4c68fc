#pragma once
// The program's folders. Normal installation: XDG places (settings in the
// config folder, phrase files in the data folder, logs and error reports in
// the state folder, temporary files in a per-user 0700 folder). Portable
// ("-portable" or a program on a removable drive): everything beside the
// program. "-PortableApps": the program's folder less two levels + "Data".
#include "foundation/SystemHelpers.h"

#include <QString>
#include <QStringList>

// Environment and facts the folders are built from (tests pass their own).
struct FolderFacts {
    QString exeFolder;         // with trailing "/"
    bool exeOnRemovable = false;
    QString xdgConfig, xdgData, xdgState, documents, autostart, tempBase;
    QString u3Serial, u3AppData, u3DeviceDocuments;
    QStringList args;
    static FolderFacts FromSystem(const QStringList& args);
};

// Decides the mode and fills the folders (all end in "/"); does not create them.
ProgramFolders SetupFolders(const FolderFacts& facts);

// The default phrase file as SetupFolders(FolderFacts::FromSystem(args))
// names it, worked out before the application object exists (the program's
// folder from /proc/self/exe) and from only what that path depends on.
QString DefaultPhraseFileBeforeApplication(const QStringList& args);

// Creates the folders that the program writes into. The temporary folder
// gets a random suffix (MakePrivateTempFolder); folders.TempFolder is
// updated, or emptied when it cannot be made.
bool CreateAppFolders(ProgramFolders& folders, QString* error);

// True when the path lies on a removable or CD-ROM drive.
bool IsOnRemovableDrive(const QString& path);
