#pragma once
// The main window's exports of the focused folder or phrase file: phrase
// XML, CSV, HTML, a .docx document and a TextExpander file. Each asks for a
// file name (preset from the folder's description), switches the program
// off while it writes, and replaces the file only once the export is whole.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QWidget;
class TCustomQuvData;
class TCustomQuvFolder;

class TExportCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<TCustomQuvData*()> focused; // the tree's focused item
        std::function<void()> storePage;          // the shown page into its node
        std::function<void(bool)> setBusy;        // switches the program off (true) and on
        // Asks for a file to write: title, filter, default extension, preset
        // name; empty when cancelled. Default: the desktop's save dialog.
        std::function<QString(const QString&, const QString&, const QString&, const QString&)> chooseFile;
        std::function<void(const QString&)> showError;
        std::function<void(const QString&)> showInformation;
    };

    TExportCommands(QWidget* window, Hooks hooks);

    QList<QAction*> Actions() const { return actions_; }
    QAction* Action(const QString& name) const;
    // Enabled for a folder (or phrase file) with at least one child.
    void UpdateState();
    void Translate();

    // The export of `action` for the focused folder; false when nothing was
    // written (no folder, cancelled, failed).
    bool Run(const QString& action);

private:
    QWidget* window_;
    Hooks hooks_;
    QList<QAction*> actions_;
};

// One component of a file name made from a description: no path
// separators, no control characters, not empty.
QString ExportFileName(const QString& description);
