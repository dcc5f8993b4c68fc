#pragma once
// The main window's import commands: one action per source (a phrase file of
// ours, AutoHotkey, GhostTyper, Direct Access, InstantText, ShortHand,
// Texter, AutoText of a word-processor template, AutoCorrect replacement
// lists) and the import wizard. Each asks for a file and hands it to the
// import path (importexport/Importer.h) with the target folder taken from
// the tree. Imports given from outside (command line, second instance) go
// through ImportRequestFile: an import only adds phrases, it never runs one.
#include "importexport/Importer.h"

#include <QDialog>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QWidget;
class DataNode;
class PhraseRoot;

namespace Ui {
class ImportWizard;
}

// A phrase source of another program found on this computer.
struct ImportSource {
    QString label; // what the user sees
    QString file;
};
// The sources found: the AutoHotkey script, GhostTyper's recent files,
// Direct Access' data file and the office suite's AutoCorrect lists and
// AutoText groups.
QList<ImportSource> FindImportSources();

// Lists the sources found with a check box each, and the choice of leaving
// out phrases the user already has.
class ImportWizard : public QDialog {
    Q_OBJECT
public:
    ImportWizard(const QList<ImportSource>& sources, QWidget* parent = nullptr);
    ~ImportWizard() override;
    QStringList ChosenFiles() const;
    bool Optimize() const;

private:
    std::unique_ptr<Ui::ImportWizard> ui_;
};

class ImportCommandGroup : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<DataNode*()> focused;   // the tree's focused item
        std::function<PhraseRoot*()> mainFile;    // the phrase store
        std::function<ContainerNode*()> topFolder; // the top level: the default phrase file
        std::function<void(bool)> setBusy;          // switches the program off (true) and on
        importformats::IImportUI* ui = nullptr;
        // Asks for a file: dialog title, filter, default extension, preset
        // file; empty when cancelled. Default: the desktop's open dialog.
        std::function<QString(const QString&, const QString&, const QString&, const QString&)> chooseFile;
        // Finds the wizard's sources. Default: FindImportSources.
        std::function<QList<ImportSource>()> findSources;
        // How long an import runs before its wait window shows (ms), and
        // who is told of the window (tests press its Cancel).
        int waitDelayMs = 400;
        std::function<void(QDialog*)> waitShown;
    };

    ImportCommandGroup(QWidget* window, Hooks hooks);
    ~ImportCommandGroup() override;

    // Duplicate removal and merging of the import (optional; without it
    // imports are not tidied).
    void SetTidy(importformats::ImportTidy tidy) { tidy_ = std::move(tidy); }
    // The program's tidy step. A merge import first merges same-named
    // folders at and below the target, then removes phrases repeated within
    // it; otherwise imported phrases that repeat loaded ones anywhere go.
    static void TidyImport(ContainerNode* target, bool withinTarget);

    // The command of an action by object name ("ImportAct", "ImportAHKAct",
    // ...); nullptr for an unknown name.
    QAction* Action(const QString& name) const;
    QList<QAction*> Actions() const { return actions_; }

    // Where an import from `node` lands: the node's folder (the node itself
    // when it is one) when that is an ordinary folder or phrase file, else
    // `mainFile`. A special file, a folder below one, the store's root and a
    // TextExpander file are no place for an import: a special file's items
    // may be cleared at the next start, taking the import with them.
    static ContainerNode* LandingFolder(DataNode* node, ContainerNode* mainFile);

    // The file command of `action`: asks for a file and imports it into the
    // focused item's folder (LandingFolder). Nothing happens without a
    // focused item.
    void RunFileCommand(const QString& action);
    // Imports into `folder`, or where LandingFolder sends an import from
    // there; an own ".wqx" file first has its header read
    // (description, flags, password) when `readHeader`.
    // silentOut (may be null): whether the import ran silent (asked, or by the file's header).
    importformats::ImportResult ImportInto(const QString& fileName, ContainerNode* folder, bool readHeader,
                                           bool silent = false, bool optimize = false, bool* silentOut = nullptr);
    // An import asked for from outside the window ("-import=", a second
    // instance): at the top level, flags from the file's own header.
    // done (may be null) tells what landed and whether the file's header
    // asked for a silent import.
    struct RequestDone {
        importformats::ImportResult result;
        bool silent = false;
    };
    bool ImportRequestFile(const QString& fileName, QString* error, RequestDone* done = nullptr);
    // Where ImportRequestFile puts what it imports (null: no phrase file,
    // or none an import may land in).
    ContainerNode* RequestFolder() const;
    // The wizard's imports: each file at the top level, silently, the last
    // first.
    void WizardImport(const QStringList& files, bool optimize);
    // Shows the wizard with the sources found.
    void RunWizard();

private:
    QString chooseFile(const QString& title, const QString& filter, const QString& ext, const QString& preset);
    ContainerNode* focusedFolder() const;

    QWidget* window_;
    Hooks hooks_;
    importformats::ImportTidy tidy_;
    QList<QAction*> actions_;
};
