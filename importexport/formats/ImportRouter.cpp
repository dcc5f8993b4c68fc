/*
 * Routes an import file to the reader for its kind, turns the result into phrase XML, and lands
 * that XML in a new folder of the tree. ReadImportFile reads the whole file and picks a kind with
 * ChooseReader. It refuses OLE binaries and puts every zip through checkContainer's password
 * check. It then takes the program's own files' XML as it stands, or runs a foreign reader, counts
 * its nodes and builds phrase XML. LandImport creates the folder and parses into it through
 * ParseImportInto, which marks the store as importing and lends the members to the folder's file
 * while parsing. FindRiskyPhrases and HasRiskyMacro inspect landed phrases; ReducedMemberName
 * flattens zip member names.
 */
#include "importexport/formats/ImportRouter.h"

#include "foundation/Translator.h"
#include "foundation/Errors.h"
#include "importexport/formats/AutoHotkeyImport.h"
#include "importexport/formats/TextExpanderImport.h"
#include "importexport/formats/DirectAccessImport.h"
#include "importexport/formats/GhostTyperImport.h"
#include "importexport/formats/OfficeImports.h"
#include "importexport/formats/TextListImports.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace importformats {

TextSource DefaultTexts()
{
    // Wraps DefaultLanguageText in a lambda so the shipped texts and tests' own texts share the
    // TextSource signature.
    return [](int n) { return DefaultLanguageText(n); };
}

ImportKind ChooseReader(const QString& path, const QByteArray& head)
{
    // suffix() is the part after the last dot, so "list.backup.AHK" gives "ahk" once lowered.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"wqx") return ImportKind::OwnPackage;
    if (ext == u"wq3" || ext == u"atx" || ext == u"xml") return ImportKind::OwnPlain;
    if (ext == u"ahk") return ImportKind::AutoHotkey;
    if (ext == u"gtx") return ImportKind::GhostTyper;
    if (ext == u"da") return ImportKind::DirectAccess;
    // ".dat" is shared, so the zip signature in the first bytes decides: a zip is an autocorrect
    // list, anything else a DirectAccess file.
    if (ext == u"dat") return IsZipData(head) ? ImportKind::AutoCorrectList : ImportKind::DirectAccessDat;
    if (ext == u"texter") return ImportKind::Texter;
    if (ext == u"glo") return ImportKind::InstantText;
    if (ext == u"spf") return ImportKind::ShortHand;
    if (ext == u"dotx" || ext == u"dotm" || ext == u"docx" || ext == u"docm") return ImportKind::WordTemplate;
    if (ext == u"doc" || ext == u"dot") return ImportKind::WordBinary;
    if (ext == u"bau") return ImportKind::OfficeAutoText;
    if (ext == u"textexpander") return ImportKind::TextExpander;
    return ImportKind::None;
}

namespace {

// Only kind, status and message are set; the other fields keep their defaults, so phrases stays
// -1.
ImportOutcome refused(ImportKind kind, const QString& why)
{
    ImportOutcome o;
    o.kind = kind;
    o.status = ImportOutcome::Status::Refused;
    o.message = why;
    return o;
}

// Carries tooLarge over so the caller can tell a memory refusal from a damaged file.
ImportOutcome refused(ImportKind kind, const ReadResult& r)
{
    ImportOutcome o = refused(kind, r.error);
    o.tooLarge = r.tooLarge;
    return o;
}

// The password check every zip container passes. Containers of this
// program open with one of its two passwords; other containers (templates,
// replacement lists) have no "pwd.xml" of their own, and one they carry
// anyway is read without a password.
ImportOutcome::Status checkContainer(const QByteArray& bytes, const QString& fileName, IImportPrompts& prompts,
                                     QString* error)
{
    // The program's own container comes first; a null result falls back to opening the bytes
    // without a password.
    std::unique_ptr<ZipContainer> zip = OpenOwnContainer(bytes);
    try {
        if (!zip) zip = ZipContainer::Open(bytes, QString());
        // Only a "pwd.xml" that does not open triggers the two passwords; when neither opens it,
        // zip stays the passwordless one and PassContainerPassword decides.
        if (zip->HasMember(QStringLiteral("pwd.xml")) && !zip->MemberOpens(QStringLiteral("pwd.xml"))) {
            // Try the two passwords of this program on the member itself.
            for (const QString& pwd : {FormatKeys().PackagePassword, FormatKeys().ContainerPassword}) {
                auto z = ZipContainer::Open(bytes, pwd);
                if (z->MemberOpens(QStringLiteral("pwd.xml"))) {
                    zip = std::move(z);
                    break;
                }
            }
        }
        // Any KestrovaException from opening or checking becomes Refused with its message written
        // to *error.
        return PassContainerPassword(*zip, fileName, prompts) ? ImportOutcome::Status::Read
                                                              : ImportOutcome::Status::Cancelled;
    } catch (const KestrovaException& e) {
        *error = e.Message();
        return ImportOutcome::Status::Refused;
    }
}

} // namespace

ImportOutcome ReadImportFile(const QString& path, IImportPrompts& prompts, const TextSource& text,
                             const CancelCheck& cancelled)
{
    // The memory the import takes is measured from here, before the file
    // is read, to the end of its phrase XML.
    std::optional<ImportMemory> memory;
    // The optional stays empty when the path is not a regular file, so nothing is measured then.
    if (const QFileInfo info(path); info.isFile()) memory.emplace(info.size());
    QByteArray bytes;
    QString error;
    // A file the read fails on or that exceeds kMaxImportFileSize is refused before any kind is
    // known.
    if (!ReadWholeFile(path, bytes, &error, kMaxImportFileSize)) return refused(ImportKind::None, error);
    const ImportKind kind = ChooseReader(path, bytes.left(8));
    ImportOutcome o;
    o.kind = kind;
    // No reader: the outcome keeps its default status, Unsupported.
    if (kind == ImportKind::None) return o;
    // The OLE signature refuses a file whatever its extension, so a binary document renamed
    // ".docx" is refused too.
    if (kind == ImportKind::WordBinary || IsOleCompoundFile(bytes.left(8)))
        return refused(kind, text(6500));

    // Every zip passes the password check before any reader sees it, whatever its kind.
    if (IsZipData(bytes)) {
        const ImportOutcome::Status s = checkContainer(bytes, QFileInfo(path).fileName(), prompts, &error);
        if (s == ImportOutcome::Status::Refused) return refused(kind, text(2854) + QStringLiteral("\n") + error);
        if (s == ImportOutcome::Status::Cancelled) {
            o.status = s;
            return o;
        }
    }

    ReadResult r;
    switch (kind) {
    case ImportKind::OwnPackage:
    case ImportKind::OwnPlain: {
        // File version 2006000 for ".wqx" packages and 0 for the plain own formats.
        const OwnFileContent c = ReadOwnPhraseFile(bytes, kind == ImportKind::OwnPackage ? 2006000 : 0);
        if (c.status == OwnFileContent::Status::Damaged) return refused(kind, text(2854) + QStringLiteral("\n") + c.message);
        if (c.status == OwnFileContent::Status::NewerVersion) {
            o.status = ImportOutcome::Status::NewerVersion;
            o.writerVersion = c.writerVersion;
            return o;
        }
        // Own files bring their XML and members directly; phrases stays -1 for them.
        o.status = ImportOutcome::Status::Read;
        o.phraseXml = c.phraseXml;
        o.members = c.members;
        return o;
    }
    // Readers given std::move(bytes) take the buffer; bytes is not used after the switch.
    case ImportKind::AutoHotkey: r = ReadAutoHotkey(std::move(bytes), text, cancelled); break;
    case ImportKind::GhostTyper: r = ReadGhostTyper(bytes); break;
    case ImportKind::DirectAccess: r = ReadDirectAccess(std::move(bytes), false, cancelled); break;
    case ImportKind::DirectAccessDat: r = ReadDirectAccess(std::move(bytes), true, cancelled); break;
    case ImportKind::AutoCorrectList: r = ReadAutoCorrectList(bytes, text); break;
    case ImportKind::Texter: r = ReadTexter(std::move(bytes), cancelled); break;
    case ImportKind::InstantText: r = ReadInstantText(std::move(bytes), cancelled); break;
    case ImportKind::ShortHand: r = ReadShortHand(std::move(bytes), cancelled); break;
    case ImportKind::WordTemplate: r = ReadWordAutoText(bytes, text); break;
    case ImportKind::OfficeAutoText: r = ReadOfficeAutoText(bytes, text); break;
    case ImportKind::TextExpander: r = ReadTextExpander(std::move(bytes), text, cancelled); break;
    // Only None and WordBinary reach here, and both have returned earlier.
    default: return o;
    }
    // Cancellation is checked before Ok(), so a cancelled read is reported as Cancelled rather
    // than as a refusal.
    if (r.cancelled || (cancelled && cancelled())) {
        o.status = ImportOutcome::Status::Cancelled;
        return o;
    }
    if (!r.Ok()) return refused(kind, r);
    o.status = ImportOutcome::Status::Read;
    o.leftOut = std::move(r.leftOut);
    o.notCarried = std::move(r.notCarried);
    o.folderName = std::move(r.folderName);
    // entries counts every node, folders included, while phrases counts only phrases; a folder
    // holding two phrases and a subfolder with one phrase gives entries 4, phrases 3.
    qint64 entries = 0;
    o.phrases = 0;
    // A std::function lets the lambda call itself for the children.
    const std::function<void(const std::vector<ImportNode>&)> count = [&](const std::vector<ImportNode>& nodes) {
        for (const ImportNode& n : nodes) {
            ++entries;
            if (n.kind == ImportNode::Kind::Phrase) ++o.phrases;
            count(n.children);
        }
    };
    count(r.nodes);
    bool tooLarge = false;
    o.phraseXml = BuildPhraseXml(r.nodes, r.rootOptions, cancelled, &tooLarge);
    // The refusal names the entry count, not the bytes, as the reason.
    if (tooLarge) return refused(kind, RefusedAsTooLarge(entries));
    // A cancel during the build clears the XML so no partial import can be landed.
    if (cancelled && cancelled()) {
        o.status = ImportOutcome::Status::Cancelled;
        o.phraseXml.clear();
    }
    return o;
}

void ParseImportInto(ContainerNode* folder, const QByteArray& phraseXml, const MemberBytes& members)
{
    // was is set before the constructor body runs, so the destructor restores the previous flag
    // even after an exception or inside a nested import.
    struct Flag {
        bool was = CurrentStoreSettings().IsImporting;
        Flag() { CurrentStoreSettings().IsImporting = true; }
        ~Flag() { CurrentStoreSettings().IsImporting = was; }
    } importing;
    // The file of the folder lends the import's members to the phrases
    // while they are read, and gets its own container back afterwards.
    struct Binding {
        FileNode* file;
        store::IMemberContainer* was;
        MemoryMembers lent;
        // The file is the folder itself when it is one, otherwise its parent file, which may be
        // null.
        Binding(FileNode* f, const MemberBytes& m) : file(f), was(f ? f->ZipArch() : nullptr)
        {
            lent.members = m;
            // Members are lent only when there are any, and the destructor restores under the same
            // condition, so an empty set never touches the file's container.
            if (file && !m.isEmpty()) file->SetZipArch(&lent);
        }
        ~Binding()
        {
            if (file && !lent.members.isEmpty()) file->SetZipArch(was);
        }
    } binding(folder->IsFile() ? static_cast<FileNode*>(folder) : folder->ParentFile(),
              members);
    // Tags and data tags go to the folder's own handlers; lent stays alive in binding until
    // parsing ends.
    XMLParseStream(phraseXml, [folder](PXMLTag t) { folder->OnTag(t); },
                   [folder](const QString& n, const QString& t) { folder->OnDataTag(n, t); });
}

ContainerNode* LandImport(ContainerNode* parent, DataNode* after, const QString& description,
                             const QString& owner, const QByteArray& phraseXml, const MemberBytes& members)
{
    if (!parent) return nullptr;
    // With no after, the folder goes after the parent's last child.
    DataNode* item = parent->InsertNew(after ? after : parent->LastChild(), NodeType::Folder, description,
                                             owner, true);
    if (!item) return nullptr;
    auto* folder = static_cast<ContainerNode*>(item);
    // On any exception the half-filled folder is deleted before the exception is rethrown.
    try {
        ParseImportInto(folder, phraseXml, members);
    } catch (...) {
        folder->Delete(false);
        throw;
    }
    // A folder holding only empty folders or separators is removed again, and null is returned.
    if (!folder->FindAnyPhrase()) {
        folder->Delete(false);
        return nullptr;
    }
    return folder;
}

bool HasRiskyMacro(const QString& text)
{
    // The commands that reach outside the phrase, the shortcut keys the
    // insertion presses (with Ctrl, Alt or the Windows key, which reach the
    // desktop's and other programs' commands), the standby key and the mouse
    // buttons. Keys that only write or move in the text typed into (Enter,
    // Tab, the arrows, Shift with them) are what ordinary hotstrings type.
    static const QRegularExpression re(
        QStringLiteral("\\{#(run|open|openfolder|mail|url|twitter|bitly|translate|langdetect|adldap|dde|ddemacro|"
                       "ddeset|textfile|imgfile|wordfile|rtffile|htmlfile|insertfile|dictionary|setphrase|"
                       "setclipboard|"
                       "ctrl|alt|lwin|rwin|standby|leftmousebutton|middlemousebutton|rightmousebutton)"
                       "(?=[\\s}])"),
        QRegularExpression::CaseInsensitiveOption);
    // The plain "{#" search skips the regex for most texts. The lookahead needs whitespace or "}"
    // after the name, so "{#RUN notepad}" and "{#ctrl}" match but "{#runner}" does not.
    return text.contains(QLatin1String("{#")) && re.match(text).hasMatch();
}

namespace {

void collectRisky(ContainerNode* folder, QList<Phrase*>& out)
{
    // Walks every descendant, recursing into each container.
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer()) {
            collectRisky(static_cast<ContainerNode*>(c), out);
        } else if (c->DataType() == NodeType::Phrase) {
            auto* p = static_cast<Phrase*>(c);
            // The plain, RTF and HTML forms are each checked, as a macro may stand in any of them.
            if (HasRiskyMacro(p->GetPlainText(false)) || HasRiskyMacro(p->StoredRichText()) || HasRiskyMacro(p->StoredHTMLText())) out.append(p);
        }
    }
}

} // namespace

QList<Phrase*> FindRiskyPhrases(ContainerNode* folder)
{
    QList<Phrase*> out;
    // A null folder yields an empty list.
    if (folder) collectRisky(folder, out);
    return out;
}

QString ReducedMemberName(const QString& name)
{
    QString base = name;
    // Backslashes become slashes so section(-1) keeps only the last component: "dir\\sub/a:b.png"
    // gives "a_b.png".
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    QString out;
    for (const QChar c : base) {
        if (c.unicode() < 32 || QStringLiteral(":*?\"<>|").contains(c)) out += QLatin1Char('_');
        else out += c;
    }
    while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
    out = out.trimmed();
    // A name reduced to nothing falls back to "member", so the result is never empty.
    if (out.isEmpty()) out = QStringLiteral("member");
    return out.left(200);
}

} // namespace importformats
