#include "importexport/Importer.h"

#include "foundation/Errors.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/StoreContext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace importformats {

namespace {

bool alreadyOpen(const ContainerNode* folder, const QString& fileName)
{
    const PhraseRoot* main = folder->ParentMainFile();
    if (!main) return false;
    const QString wanted = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    for (FileNode* f : main->Files()) {
        const QString cur = f->CurrentFile();
        if (!cur.isEmpty() && QDir::cleanPath(QFileInfo(cur).absoluteFilePath()) == wanted) return true;
    }
    return false;
}

// The folder a merge import goes into: `folder` itself or the first folder
// below it, depth first, whose description is exactly `name`; phrase files
// never count. The file's sender chooses the name: a folder the user may
// not read, and what lies below it, is not there for it (as in the tree).
ContainerNode* mergeTarget(ContainerNode* folder, const QString& name)
{
    if (name.isEmpty() || !folder->CheckCanRead()) return nullptr;
    if (!folder->IsFile() && folder->Description() == name) return folder;
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData())
        if (c->IsContainer())
            if (ContainerNode* found = mergeTarget(static_cast<ContainerNode*>(c), name)) return found;
    return nullptr;
}

void collectPhrases(ContainerNode* folder, QSet<const DataNode*>& out)
{
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer()) collectPhrases(static_cast<ContainerNode*>(c), out);
        else out.insert(c);
    }
}

// Whether a phrase exists below `folder` outside `skip` (the import itself).
bool phraseOutside(const ContainerNode* folder, const ContainerNode* skip)
{
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c == skip) continue;
        if (!c->IsContainer()) {
            if (c->DataType() == NodeType::Phrase) return true;
        } else if (phraseOutside(static_cast<const ContainerNode*>(c), skip)) {
            return true;
        }
    }
    return false;
}

int phraseCount(const ContainerNode* folder)
{
    int n = 0;
    for (const DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer()) n += phraseCount(static_cast<const ContainerNode*>(c));
        else if (c->DataType() == NodeType::Phrase) ++n;
    }
    return n;
}

// The autotexts of the phrases below `folder`, before the tidy step.
void collectAutotexts(const ContainerNode* folder, QHash<const DataNode*, QString>& out)
{
    for (const DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer()) collectAutotexts(static_cast<const ContainerNode*>(c), out);
        else if (c->DataType() == NodeType::Phrase) out.insert(c, static_cast<const Phrase*>(c)->Autotext());
    }
}

// The phrases below `folder` whose autotext the tidy step changed (it
// carries the autotexts of the copies it takes out to the one it keeps).
void collectGiven(const ContainerNode* folder, const QHash<const DataNode*, QString>& before, QStringList& out)
{
    for (const DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer()) {
            collectGiven(static_cast<const ContainerNode*>(c), before, out);
        } else if (c->DataType() == NodeType::Phrase) {
            const auto was = before.constFind(c);
            const QString& now = static_cast<const Phrase*>(c)->Autotext();
            if (was != before.constEnd() && *was != now)
                out << (c->Description().isEmpty() ? now : c->Description() + QStringLiteral(" (") + now + QLatin1Char(')'));
        }
    }
}

// Moves the phrases into a new, switched-off folder at the end of `target`:
// the folder's "active" option is saved with the file, so their autotexts
// and hotkeys stay off until the user switches the folder on.
ContainerNode* holdBack(ContainerNode* target, const QList<Phrase*>& phrases, const QString& name,
                           const QString& owner)
{
    DataNode* item = target->InsertNew(target->LastChild(), NodeType::Folder, name, owner, false);
    if (!item) return nullptr;
    auto* held = static_cast<ContainerNode*>(item);
    held->SetActive(false);
    for (Phrase* p : phrases) {
        if (held->MoveAfter(held->LastChild(), p)) {
            p->UpdateAutotext();
            p->UpdateHotkey();
        }
    }
    return held;
}

} // namespace

ImportResult ImportByExtension(const ImportRequest& request, IImportUI& ui, const ImportTidy& tidy,
                               const TextSource& text)
{
    ImportResult result;
    if (!request.folder || !QFileInfo(request.fileName).isFile()) return result;
    if (alreadyOpen(request.folder, request.fileName)) {
        ui.ShowAlreadyOpen(request.fileName);
        return result;
    }

    // The whole file is read and checked before the tree changes.
    QElapsedTimer clock;
    clock.start();
    ImportOutcome read;
    // The reading runs beside the main thread, which meanwhile paints the
    // tree from the store's settings: it works in a store context of its
    // own, a copy taken here, so what it sets there (that it imports, the
    // last XML error) never reaches the main thread's.
    store::StoreContext readingContext = store::context();
    const auto readFile = [&] {
        const store::ThreadStoreContext own(&readingContext);
        read = ReadImportFile(request.fileName, ui, text, request.readingCancelled);
    };
    if (!request.runReading) {
        readFile();
    } else if (!request.runReading(readFile)) {
        result.cancelled = true;
        return result;
    }
    const bool ownFile = read.kind == ImportKind::OwnPackage || read.kind == ImportKind::OwnPlain;
    result.leftOut = read.leftOut;
    result.notCarried = read.notCarried;
    // Said once the import is done, after its own notice.
    struct TellLeftOut {
        IImportUI& ui;
        const ImportResult& r;
        ~TellLeftOut()
        {
            if (!r.cancelled && (!r.leftOut.isEmpty() || !r.notCarried.isEmpty())) ui.ShowLeftOut(r.leftOut, r.notCarried);
        }
    } tellLeftOut{ui, result};
    switch (read.status) {
    case ImportOutcome::Status::Read: break;
    case ImportOutcome::Status::Cancelled:
        result.cancelled = request.readingCancelled && request.readingCancelled();
        return result;
    case ImportOutcome::Status::NewerVersion: ui.ShowNewerVersion(read.writerVersion); return result;
    case ImportOutcome::Status::Refused:
        if (ownFile) ui.Log(read.message + QStringLiteral("\r\nErrorCode: #45"), 8);
        if (read.tooLarge)
            ui.ShowImportTooLarge(read.message);
        else
            ui.ShowImportError(read.message);
        return result;
    case ImportOutcome::Status::Unsupported:
        if (!request.silent) ui.NothingImported(request.fileName, 0);
        return result;
    }

    ContainerNode* target = nullptr;
    ContainerNode* merged = request.doMerge ? mergeTarget(request.folder, request.description) : nullptr;
    // The merge lands as the loader does, past the folders' checks: the
    // folder it goes into is asked first (its rights, read only).
    if (merged && !merged->CheckCanChange(true, true)) {
        ui.ShowImportRefused(text(8640).replace(QLatin1String("%s"), merged->Description()));
        return result;
    }
    QSet<const DataNode*> before;
    QList<DataNode*> childrenBefore;
    int countBefore = 0;
    try {
        if (merged) {
            target = merged;
            collectPhrases(target, before);
            for (DataNode* c = target->FirstChild(); c; c = c->NextData()) childrenBefore << c;
            countBefore = target->TotalCount();
            // A merge brings the file's phrases again; its separators are
            // there already.
            struct SkipSeparators {
                bool was = CurrentStoreSettings().ImportSkipSeparators;
                SkipSeparators() { CurrentStoreSettings().ImportSkipSeparators = true; }
                ~SkipSeparators() { CurrentStoreSettings().ImportSkipSeparators = was; }
            } skip;
            ParseImportInto(target, read.phraseXml, read.members);
        } else {
            // Named as the file names its list (a Texter bundle), else by the file.
            const QString name = read.folderName.isEmpty() ? QFileInfo(request.fileName).completeBaseName()
                                                           : read.folderName;
            target = LandImport(request.folder, request.after, name, request.owner, read.phraseXml, read.members);
        }
    } catch (const KestrovaException& e) {
        if (ownFile) ui.Log(e.Message() + QStringLiteral("\r\nErrorCode: #45"), 8);
        ui.ShowImportError(text(2854) + QStringLiteral("\n") + e.Message());
        return result;
    }
    if (ownFile) ui.Log(QStringLiteral("Import time: %1 ms").arg(clock.elapsed()), 7);
    if (!target) {
        if (!request.silent) ui.NothingImported(request.fileName, 0);
        return result;
    }

    // The phrase lists of other programs become the user's own: only the
    // importing user reads and changes their folders.
    if (!merged && (read.kind == ImportKind::AutoHotkey || read.kind == ImportKind::WordTemplate ||
                    read.kind == ImportKind::OfficeAutoText || read.kind == ImportKind::AutoCorrectList))
        if (const PhraseRoot* main = target->ParentMainFile())
            for (DataNode* c = target->FirstChild(); c; c = c->NextData())
                if (c->IsContainer())
                    static_cast<ContainerNode*>(c)->SetPermissions(main->UserName(), main->WorkDomain(),
                                                                       main->UserGroups(), QString(), QString(),
                                                                       QString(), QString(), main->UserName(),
                                                                       main->UserName());

    // Cancelled while it landed: the parse only added items (new folders
    // hold the rest), so taking them out restores the tree.
    if (request.cancelled && request.cancelled()) {
        if (merged) {
            for (DataNode* c = target->FirstChild(); c;) {
                DataNode* next = c->NextData();
                if (!childrenBefore.contains(c)) c->Delete(false);
                c = next;
            }
        } else {
            target->Delete(false);
        }
        result.cancelled = true;
        return result;
    }

    bool optimize = request.optimize;
    if (tidy) {
        const PhraseRoot* main = target->ParentMainFile();
        // Asked only when there is something to compare the import with.
        if (!merged && !optimize && !request.silent && !request.doMerge && target->Count() > 0 && main &&
            phraseOutside(main, target))
            optimize = ui.AskRemoveDuplicates();
        if (merged || optimize) {
            // What the tidy step does is told at the end: the phrases it
            // takes out and those that take over their autotexts.
            const int phrasesBefore = phraseCount(target);
            const ContainerNode* scope = merged ? target : main;
            QHash<const DataNode*, QString> autotexts;
            if (scope) collectAutotexts(scope, autotexts);
            tidy(target, merged != nullptr);
            result.duplicatesRemoved = phrasesBefore - phraseCount(target);
            if (scope) collectGiven(scope, autotexts, result.givenAutotext);
            if (result.duplicatesRemoved > 0 || !result.givenAutotext.isEmpty())
                ui.ShowTidied(result.duplicatesRemoved, result.givenAutotext);
        }
    }

    const bool imported = merged ? target->TotalCount() > countBefore : target->FindAnyPhrase() != nullptr;
    if (!merged && !imported) {
        target->Delete(false);
        target = nullptr;
    }
    if (!imported) {
        if (!request.silent) ui.NothingImported(request.fileName, result.duplicatesRemoved);
        return result;
    }
    result.imported = true;
    result.target = target;
    if (!merged) result.created = target;

    // An import is data: macros that reach outside work only once the user
    // has seen them.
    QList<Phrase*> risky;
    for (Phrase* p : FindRiskyPhrases(target))
        if (!before.contains(p)) risky.append(p);
    if (!risky.isEmpty() && !ui.ConfirmRiskyPhrases(risky))
        result.heldBack = holdBack(target, risky, text(6510), request.owner);

    ui.ShowImported(target, request.silent);
    return result;
}

} // namespace importformats
