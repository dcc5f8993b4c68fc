/*
 * Works out where the program keeps its settings, phrase data, logs, documents and temporary
 * files, then creates those folders. FolderFacts::FromSystem gathers the executable's folder, the
 * XDG and standard locations and the U3 environment variables; SetupFolders turns those facts into
 * a ProgramFolders without touching the disk; CreateAppFolders then makes the folders and swaps
 * the temporary folder for a fresh private one. DefaultPhraseFileBeforeApplication runs the same
 * SetupFolders path early, from facts it collects without a QCoreApplication. The mode is chosen
 * in a fixed order: U3, then PortableApps, then portable, then normal.
 */
#include "app/AppFolders.h"

#include "app/settings/CommandLine.h"
#include "foundation/DriveInfo.h"
#include "store/ZipContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withSlash(const QString& p)
{
    // An empty path stays empty, so a missing location never turns into the root "/".
    if (p.isEmpty() || p.endsWith(u'/'))
        return p;
    return p + QLatin1Char('/');
}

QString stripLevels(const QString& folder, int levels)
{
    QString p = folder;
    // Trailing slashes go first so that each level stripped removes a real name, while a lone "/"
    // is kept.
    while (p.endsWith(u'/') && p.size() > 1)
        p.chop(1);
    for (int i = 0; i < levels; ++i) {
        const qsizetype s = p.lastIndexOf(u'/');
        // Example: "/media/usb/App/Bin/" with 2 levels becomes "/media/usb/App/Bin", then
        // "/media/usb/App", then "/media/usb", and is returned as "/media/usb/". A path with no
        // parent left collapses to "/", so extra levels stay at the root.
        p = s > 0 ? p.left(s) : QStringLiteral("/");
    }
    return withSlash(p);
}

QString env(const char* name)
{
    // An unset variable gives an empty string, which the callers treat as absent.
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

bool IsOnRemovableDrive(const QString& path)
{
    const int kind = GetPathDriveKind(path);
    return kind == dkRemovable || kind == dkCdRom;
}

FolderFacts FolderFacts::FromSystem(const QStringList& args)
{
    FolderFacts f;
    f.exeFolder = withSlash(QCoreApplication::applicationDirPath());
    f.exeOnRemovable = IsOnRemovableDrive(f.exeFolder);
    const QString app = QStringLiteral("/Kestrova");
    f.xdgConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + app;
    f.xdgData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + app;
    QString state = env("XDG_STATE_HOME");
    // Falls back to ~/.local/state when XDG_STATE_HOME is unset or empty.
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    f.xdgState = state + app;
    f.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    f.autostart = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                  + QStringLiteral("/autostart");
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // An empty runtime location falls back to the system temporary path, so tempBase is empty only
    // when both are.
    f.tempBase = runtime.isEmpty() ? QDir::tempPath() : runtime;
    f.u3Serial = env("U3_DEVICE_SERIAL");
    f.u3AppData = env("U3_APP_DATA_PATH");
    f.u3DeviceDocuments = env("U3_DEVICE_DOCUMENT_PATH");
    f.args = args;
    return f;
}

QString DefaultPhraseFileBeforeApplication(const QStringList& args)
{
    FolderFacts f;
    // What QCoreApplication::applicationDirPath() gives on Linux.
    f.exeFolder = withSlash(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    // An executable path that cannot be resolved gives no default phrase file at all.
    if (f.exeFolder.isEmpty())
        return QString();
    f.exeOnRemovable = IsOnRemovableDrive(f.exeFolder);
    f.xdgData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestrova");
    f.u3Serial = env("U3_DEVICE_SERIAL");
    f.u3AppData = env("U3_APP_DATA_PATH");
    f.args = args;
    return SetupFolders(f).DefaultPhraseFile();
}

ProgramFolders SetupFolders(const FolderFacts& facts)
{
    ProgramFolders a;
    a.ExeFolder = withSlash(facts.exeFolder);
    // A U3 serial forces U3 and portable mode; the command-line switches and the removable-drive
    // test are not consulted in that case.
    if (!facts.u3Serial.isEmpty()) {
        a.U3 = true;
        a.DoPortable = true;
    } else {
        // A program on a removable drive is portable by default; the switches can only add
        // portable or PortableApps mode and never clear it.
        a.DoPortable = facts.exeOnRemovable;
        const PortableSwitches s = ScanPortableSwitches(facts.args);
        if (s.portableApps)
            a.PortableApps = true;
        if (s.portable)
            a.DoPortable = true;
    }

    // The user id in the name keeps users who share one temporary base apart, for example
    // "KestrovaTemp-1000/".
    const QString tempName = QStringLiteral("KestrovaTemp-") + QString::number(getuid()) + QLatin1Char('/');
    if (a.U3) {
        const QString base = withSlash(facts.u3AppData);
        a.ConfigFolder = a.DataFolder = a.LogFolder = base;
        a.DocumentsFolder = withSlash(facts.u3DeviceDocuments) + QStringLiteral("Kestrova/");
        a.TempFolder = base + tempName;
    } else if (a.PortableApps) {
        const QString base = stripLevels(a.ExeFolder, 2) + QStringLiteral("Data/");
        a.ConfigFolder = a.DataFolder = a.LogFolder = base;
        a.DocumentsFolder = stripLevels(a.ExeFolder, 2) + QStringLiteral("Documents/Kestrova/");
        a.TempFolder = base + tempName;
    } else if (a.DoPortable) {
        // In plain portable mode, config, data, logs and documents all share the executable's
        // folder.
        a.ConfigFolder = a.DataFolder = a.LogFolder = a.DocumentsFolder = a.ExeFolder;
        a.TempFolder = a.ExeFolder + tempName;
    } else {
        a.ConfigFolder = withSlash(facts.xdgConfig);
        a.DataFolder = withSlash(facts.xdgData);
        a.LogFolder = withSlash(facts.xdgState);
        // Only normal mode sets StartupFolder and CommonDataFolder; an empty documents or temp
        // base leaves that folder empty rather than relative.
        a.DocumentsFolder = facts.documents.isEmpty() ? QString() : withSlash(facts.documents) + QStringLiteral("Kestrova/");
        a.StartupFolder = withSlash(facts.autostart);
        a.TempFolder = facts.tempBase.isEmpty() ? QString() : withSlash(facts.tempBase) + tempName;
        a.CommonDataFolder = QStringLiteral("/usr/share/kestrova/");
    }
    return a;
}

bool CreateAppFolders(ProgramFolders& folders, QString* error)
{
    // The program's own folders in the user's places hold the settings, the
    // phrases and the logs: the user's alone, closed again when an earlier
    // run left them open. A portable program's folder keeps its rights.
    const bool ownPlaces = !folders.DoPortable && !folders.PortableApps && !folders.U3;
    for (const QString& f : {folders.ConfigFolder, folders.DataFolder, folders.LogFolder}) {
        // Empty entries are skipped. The first folder that cannot be made stops the loop, and the
        // later ones are not attempted.
        if (!f.isEmpty() && !(ownPlaces ? MakePrivateFolder(f) : QDir().mkpath(f))) {
            if (error)
                *error = QStringLiteral("Cannot create folder ") + f;
            return false;
        }
    }
    if (!folders.TempFolder.isEmpty()) {
        // A fresh folder per run: a fixed name in a shared place could be
        // made beforehand by someone else.
        QString base = folders.TempFolder;
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        // MakePrivateTempFolder receives the name without a trailing slash and returns the folder
        // actually made, or an empty string on failure.
        folders.TempFolder = MakePrivateTempFolder(base);
        if (folders.TempFolder.isEmpty()) {
            if (error)
                *error = QStringLiteral("Temporary folder not usable: ") + base;
            return false;
        }
    }
    return true;
}
