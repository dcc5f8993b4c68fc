#pragma once
// The reading half of every file import: which reader takes a file, the
// checks every zip container passes (its "pwd.xml" password, member size
// limits), the conversion into phrase XML, and landing that XML in a
// new folder of the tree. The main window's import command adds the user's
// side around it (wait window, merge and duplicate removal, selection).
//
// A file is read completely before anything is created in the tree, so a
// refusal (newer version, wrong password, damaged file) leaves no folder.

#include "importexport/formats/ImportModel.h"
#include "importexport/formats/OwnPhraseFiles.h"

#include <QList>
#include <functional>

class ContainerNode;
class DataNode;
class Phrase;

namespace importformats {

enum class ImportKind {
    None,           // imports nothing
    OwnPackage,     // ".wqx": export package or phrase file, file version 2006000
    OwnPlain,       // ".wq3", ".atx", ".xml": file version 0
    AutoHotkey,     // ".ahk"
    GhostTyper,     // ".gtx"
    DirectAccess,   // ".da"
    DirectAccessDat, // ".dat" that is no zip
    AutoCorrectList, // ".dat" that is a zip (acor_*.dat)
    Texter,         // ".texter"
    InstantText,    // ".glo"
    ShortHand,      // ".spf"
    WordTemplate,   // ".dotx", ".dotm", ".docx", ".docm"
    WordBinary,     // ".doc", ".dot": refused with a message
    OfficeAutoText, // ".bau": an AutoText group of the office suite
    TextExpander,   // ".textexpander": a property list of groups and snippets
};

// The reader for a file by its extension (ignoring case) and, where the
// extension is shared, its first bytes.
ImportKind ChooseReader(const QString& path, const QByteArray& head);

struct ImportOutcome {
    enum class Status {
        Read,         // phraseXml holds the import
        Unsupported,  // no reader for this file: nothing imported
        Refused,      // message says why (damaged, not readable, old format)
        Cancelled,    // the password prompt or the reading was cancelled
        NewerVersion, // made by a newer program; writerVersion names it
    };
    Status status = Status::Unsupported;
    ImportKind kind = ImportKind::None;
    QString message;
    bool tooLarge = false; // Refused: for the memory the import would take, not for the file's content
    QString writerVersion;
    QByteArray phraseXml;
    MemberBytes members; // pictures and documents the phrase XML names
    // Read: the reader's lines of what it left out or brought without a
    // setting (ReadResult).
    QStringList leftOut;
    QStringList notCarried;
    QString folderName; // Read: the name the file gives its list (ReadResult)
    // Read by a reader of another program's list: the phrases it holds
    // (0: the import brings nothing). -1 for the program's own files.
    qint64 phrases = -1;
};

// Texts by number (the program's translator; tests pass their own).
using TextSource = std::function<QString(int)>;
// The shipped language file's texts.
TextSource DefaultTexts();

// Reads a file for an import. Every zip container, whatever its extension,
// asks for the password its "pwd.xml" holds before anything is read from it.
// The readers of phrase lists ask `cancelled` as they go; once it says yes
// the outcome is Cancelled.
ImportOutcome ReadImportFile(const QString& path, IImportPrompts& prompts, const TextSource& text = DefaultTexts(),
                             const CancelCheck& cancelled = {});

// Parses the outcome's phrase XML into a new folder `description` inserted
// into `parent` after `after` (after the last child when null). The new
// folder is removed again when the import brought no phrase (only empty
// folders or separators); the result is then null. Null too when the
// folder may not be created (no write permission). Raises XmlException for
// phrase XML the store cannot read (the folder is removed first). The
// phrases take their pictures and documents from `members`.
ContainerNode* LandImport(ContainerNode* parent, DataNode* after, const QString& description,
                             const QString& owner, const QByteArray& phraseXml, const MemberBytes& members = {});

// Parses phrase XML into an existing folder (a merge import). Raises
// XmlException for XML the store cannot read; what was parsed stays.
void ParseImportInto(ContainerNode* folder, const QByteArray& phraseXml, const MemberBytes& members = {});

// Phrases at or below `folder` whose macros start programs or open files,
// read files, change other phrases or the clipboard, send mail, reach the
// web or a directory server, or press shortcut keys (with Ctrl, Alt or the
// Windows key) or mouse buttons: an import is data, so these are shown to
// the user before their autotexts and hotkeys work. Keys that only write or
// move in the text (Enter, Tab, the arrows) are not listed.
QList<Phrase*> FindRiskyPhrases(ContainerNode* folder);
// True when the text holds such a macro.
bool HasRiskyMacro(const QString& text);

// A zip member name reduced to one safe file-name component: no folders, no
// leading dots, no control or path characters. Never empty.
QString ReducedMemberName(const QString& name);

} // namespace importformats
