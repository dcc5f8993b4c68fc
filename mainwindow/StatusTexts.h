#pragma once
// What the status bar and the tray icon's hint say, as pure functions over a
// snapshot of the window's and the phrase files' state. The window gathers
// the snapshot; tests feed tables of them.
#include <QString>
#include <QStringList>
#include <functional>

using TextLookup = std::function<QString(int id)>;

// The phrase file of the selected node, as far as the status bar cares.
struct StatusFile {
    bool fromCache = false;     // runs from its cache copy
    int blockReason = 0;        // 0: none
    bool networkNoWrite = false;
    QString busyUser;           // in use by another user
    bool readOnly = false;
    int fileType = 0;           // 0 local, 1 server, 2 URL, 3 FTP, 4 SQL, 5 Dropbox
    QString fileName;           // current location
    QString protocol;           // of the last transfer that reached the location ("FTPS")
    bool uploadFailed = false;  // the last upload to the location failed
};

struct StatusInput {
    QString overrideText;       // SetStatusText's text (wins when set)
    bool hasNode = false;
    bool hasFile = false;
    StatusFile file;
    bool canChange = true;      // the node may be changed
    bool inactive = false;      // the node or a folder above it is inactive
    bool isPhraseFile = false;  // the node is a phrase file, not a special file
    int selectedCount = 0;      // selected nodes of the visible view
    bool listView = false;
    QStringList path;           // the node's folders from the top down
    // Statistics of the phrases used.
    int phrasesUsed = 0;
    qint64 secondsSaved = 0;
    double moneySaved = 0;
};

struct StatusLine {
    QString text;
    bool stateText = false;     // a state text (black), not the statistics or path line
    bool statistics = false;    // the statistics line (the pointer is a hand over it)
};

StatusLine ComputeStatusLine(const StatusInput& in, const TextLookup& text);

// "1 day, 2 hours": days, hours and (only without days) minutes; zero parts left out.
QString TimeSavedText(qint64 seconds, const TextLookup& text);

struct TrayState {
    bool loading = false, saving = false;
    bool learnedLoading = false, learnedSaving = false;
    bool disabled = false;
    QStringList busyUsers;      // users holding files open
    QList<int> blockReasons;    // of every loaded file
};

// The title line, then the first state that applies.
QString TrayHintText(const QString& titleWithVersion, const TrayState& state, const TextLookup& text);

// A location shortened to at most `max` characters, keeping its end.
QString ShortenedFileName(const QString& fileName, int max = 60);
