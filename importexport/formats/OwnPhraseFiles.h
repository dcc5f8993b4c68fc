#pragma once
// This program's own files as import sources: export packages (a zip whose
// "phrases.wqx" is enciphered with the package password), phrase files the
// store saved (the store's container password), and plain phrase XML
// (".xml", ".wq3", ".atx"). Also the header that decides how such a file is
// imported: a description, the import flags and the file password.

#include "importexport/formats/ImportModel.h"

#include "store/StoreInterfaces.h"

#include <QHash>
#include <QString>
#include <memory>

class ZipContainer;

namespace importformats {

// What the user is asked during an import.
class IImportPrompts {
public:
    virtual ~IImportPrompts() = default;
    // The password of `fileName` (no folder); false when the user cancels.
    // `retry` is set after a wrong password.
    virtual bool AskPassword(const QString& fileName, bool retry, QString& password) = 0;
};

struct PhraseFileHeader {
    QString description;
    bool importOnly = false;
    bool silent = false;
    bool optimize = false;
    bool doMerge = false;
};

// Reads the header of an own phrase file without loading its tree. False only
// when the file has a password and the prompt was not passed; a damaged
// container gives true and the defaults (the import reports the damage).
bool ReadPhraseFileHeader(const QString& path, IImportPrompts& prompts, PhraseFileHeader& header);

// The zip container of an own file, opened with whichever of the package
// password and the store's container password opens "phrases.wqx"; nullptr
// when neither does.
std::unique_ptr<ZipContainer> OpenOwnContainer(const QByteArray& bytes);

// Asks for the password that "pwd.xml" of an opened container holds, when
// it holds one. True when there is none or the user gave it; false when the
// user cancelled. Raises FileException when "pwd.xml" cannot be read.
bool PassContainerPassword(const ZipContainer& zip, const QString& fileName, IImportPrompts& prompts);

// Pictures, documents and HTML images of imported phrases: container member
// name -> bytes. The phrase XML names them; they are held in memory until the
// phrases land and take their bytes.
using MemberBytes = QHash<QString, QByteArray>;

// A member container in memory, bound to a file while its phrases are read
// or written so they find (or leave) their pictures and documents here.
class MemoryMembers : public store::IMemberContainer {
public:
    MemberBytes members;
    bool extractMember(const QString& name, QByteArray& data) override;
    bool addMember(const QString& name, const QByteArray& data) override;
};

// Result of reading an own file for an import.
struct OwnFileContent {
    enum class Status { Read, Damaged, NewerVersion };
    Status status = Status::Read;
    QString message;        // the cause for Damaged
    QString writerVersion;  // comment line 2, for NewerVersion
    QByteArray phraseXml;   // UTF-16LE phrase XML in the current form
    MemberBytes members;    // the members phraseXml names
};

// Converts the content of an own file (container or plain XML) read with
// `fileVersion` (2006000 for ".wqx", 0 for the older plain forms) into phrase
// XML of the current form. The version goes to this parse only: nothing
// outside it changes. The password is checked by the caller.
OwnFileContent ReadOwnPhraseFile(const QByteArray& bytes, int fileVersion);

} // namespace importformats
