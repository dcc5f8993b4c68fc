#pragma once
// The program's command line: the switches read once by the first instance
// (ParseCommandLine) and the walk of a second instance that hands its first
// recognised request to the running one (ClassifySecondInstanceArgs).
#include <QString>
#include <QStringList>
#include <cstdint>

// Start-up requests and switches of the first instance.
struct CommandLineOptions {
    // Start-up requests, carried out when the main phrase file has loaded.
    QString ImportOnStart;
    QString OpenOnStart;
    QString AddFilePhraseOnStart;
    QString EmbFileOnStart;
    QString ExecPhraseOnStart;
    QString ProtocolAct;
    bool ProtocolFromLink = false; // "-link": ProtocolAct came from a link, not from the user's shell
    // Kept values without further use.
    QString ALPath;
    QString ConfigPath;

    bool doDebug = false;
    bool doHook = true;
    bool doHints = true;
    bool doHideVer = false;
    bool doAllErrors = false;
    bool doKeyExtraInfo = true;

    // Proxy of the network clients.
    QString ProxyUser;
    QString ProxyPass;
    QString ProxyHost;
    int ProxyPort = 80;
    bool ProxyLoaded = false;

    // Caret marker.
    bool DrawCaret = false;
    std::uint8_t CaretSize = 2;
    bool CaretSizeRejected = false;   // a value above 255 was given (size stays 2)

    bool RootUser = false;      // "-root": the current user becomes the root user
    bool CleanExport = false;   // "-cleanexp"
    bool ShowLogWindow = false; // "-logwnd"
    bool Shutdown = false;      // "-shutdown" given to the first instance: end at once
};

// Modifier bits as the keyboard state reports them.
enum : int { kModShift = 2, kModAlt = 4, kModCtrl = 8, kModWin = 16 };
// The modifiers held on the keyboard now, as kMod* bits.
int CurrentModifierState();

// Reads the arguments (without the program name). modifierState is the
// modifier set held at start: Shift alone switches the debug mode on. File
// paths of "-open=" and "-import=" are taken relative to currentFolder (the
// process's current folder when empty).
CommandLineOptions ParseCommandLine(const QStringList& args, int modifierState = 0,
                              const QString& currentFolder = QString());

// A request's file path made absolute against folder (the current folder
// when empty) and cleaned of "." and ".." parts; an empty path stays empty.
QString AbsoluteRequestPath(const QString& path, const QString& folder = QString());
// The file path of an open or import request as the program may use it:
// cleaned, or empty when it is not absolute or holds a control character
// (a NUL would cut the name short behind every check).
QString CheckedRequestPath(const QString& path);

// Codes a second instance sends to the running one.
enum InstanceCode : std::uint32_t {
    icImport = 1,
    icOpen = 2,
    icAddRun = 3,
    icAddFolder = 4,
    icEmbFile = 5,
    icExecPhrase = 6,
    icClean = 7,
    icClose = 8,
    icProtocol = 9,
    icShutdown = 16,       // close the running window and wait for it
    icLink = 17,           // a command string of a link ("-link wqx://..."): asks before it changes anything
    icBringToFront = 1058, // nothing forwarded: bring the running instance forward
};

// What a second instance does with its arguments.
struct ForwardRequest {
    bool send = false;          // a code with text is sent
    std::uint32_t code = 0;
    QString text;
    bool shutdown = false;      // "-shutdown": close the running instance
    bool bringToFront = false;  // no non-empty text forwarded
};

// File paths ("-open=", "-import=") are made absolute against currentFolder
// (the process's current folder when empty): the running instance has its own.
ForwardRequest ClassifySecondInstanceArgs(const QStringList& args, const QString& currentFolder = QString());

// Portable switches read before the folders are set.
struct PortableSwitches {
    bool portable = false;
    bool portableApps = false;
};
PortableSwitches ScanPortableSwitches(const QStringList& args);
