// Special files (clipboard, last used, auto-learn, last sentence) and the
// desktop layout entry of a file.
#include "store/QuvFileStorage.h"

#include "store/QuvFileStorageHelpers.h"
#include "store/FormatKeys.h"
#include "store/QuvContainer.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPasswords.h"
#include "store/QuvXML.h"
#include "store/StoreContext.h"
#include "store/XMLConfigFile.h"
#include "foundation/QuvExceptions.h"
#include "foundation/DelphiFormat.h"
#include "foundation/GenFuncU.h"
#include "foundation/Logger.h"
#include "foundation/StrParseU.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace quvfilestorage;

// ---------------------------------------------------------------------------
// Special files

int TExtendedFile::ExType() const
{
    // Finds which of the main file's four special slots holds this exact object by comparing
    // pointers. The slot index is the type. It returns -1 when there is no main file or when the
    // object sits in no slot.
    TQuvMainFile* main = ParentMainFile();
    if (!main) return -1;
    for (int t = 0; t < 4; ++t)
        if (main->SpecialFile(static_cast<TExtendedType>(t)) == this) return t;
    return -1;
}

namespace {
// Both tables are indexed by ExType in the same order. The first gives the XML element name and
// the second the caption string id for each slot.
const char* kSpecialElement[] = {"clipboard", "lastused", "autolearn", "lastsentence"};
const int kSpecialCaption[] = {330, 332, 333, 334};
} // namespace

// Wraps the file entry elements in an element named after the slot, so ExType 0 gives
// <clipboard>…</clipboard>. A file in no slot yields an empty string, and SaveToStream then writes
// nothing.
QString TExtendedFile::GenXMLNode(bool, TXMLTextMode mode)
{
    const int t = ExType();
    if (t < 0) return {};
    const QString name = QString::fromLatin1(kSpecialElement[t]);
    QString s;
    XMLAppendElement(s, name, QString(), true, false, false);
    s += GenFileEntryElements(mode);
    XMLAppendElement(s, name, QString(), false, true, false);
    return s;
}

void TExtendedFile::SaveToStream(QIODevice* AStream, bool)
{
    const QString s = GenXMLNode(false);
    if (!s.isEmpty()) WriteUtf16(AStream, s);
}

// Appends the special settings after the base node. clearonexit is always written; the other four
// only when they differ from 20, 3, 2 and 1 respectively.
QString TExtendedFile::GenFileNode(TXMLTextMode mode)
{
    QString s = TCustomQuvFile::GenFileNode(mode);
    XMLAppendElement(s, QStringLiteral("clearonexit"), boolText(fClearOnExit), true, true, false);
    if (fMaxItems != 20)
        XMLAppendElement(s, QStringLiteral("maxcount"), QString::number(fMaxItems), true, true, false);
    if (fMinLength != 3)
        XMLAppendElement(s, QStringLiteral("minlength"), QString::number(fMinLength), true, true, false);
    if (fNeededCorrections != 2)
        XMLAppendElement(s, QStringLiteral("mincount"), QString::number(fNeededCorrections), true, true, false);
    if (fSentenceCount != 1)
        XMLAppendElement(s, QStringLiteral("sentencecount"), QString::number(fSentenceCount), true, true, false);
    return s;
}

void TExtendedFile::OnDataTag(const QString& TagName, const QString& TagText)
{
    // A stored description is not used. The slot's translated caption replaces it, so the text
    // shown depends only on the slot.
    const QString& n = TagName;
    if (n == QLatin1StringView("description")) {
        const int t = ExType();
        if (t >= 0) SetDescription(store::translate(kSpecialCaption[t]));
    } else if (n == QLatin1StringView("clearonexit")) {
        fClearOnExit = readBool(TagText, true);
    } else if (n == QLatin1StringView("maxcount")) {
        // Unparseable text gives 20. A parsed value is kept as is, with no range applied.
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        fMaxItems = ok ? v : 20;
    } else if (n == QLatin1StringView("minlength")) {
        // toInt gives 0 for bad text, which the clamp lifts to 3; "12" becomes 9. The two fields
        // below are clamped the same way to their own ranges.
        fMinLength = std::clamp(TagText.trimmed().toInt(), 3, 9);
    } else if (n == QLatin1StringView("mincount")) {
        fNeededCorrections = std::clamp(TagText.trimmed().toInt(), 2, 9);
    } else if (n == QLatin1StringView("sentencecount")) {
        fSentenceCount = std::clamp(TagText.trimmed().toInt(), 1, 9999);
    } else if (n == QLatin1StringView("server") || n == QLatin1StringView("network") ||
               n == QLatin1StringView("type") || n == QLatin1StringView("autofind") ||
               n == QLatin1StringView("autoserver") || n == QLatin1StringView("localchange")) {
        // A special file is always a local file.
    } else {
        // Every tag not handled above falls through to the common phrase-file handling.
        TCustomQuvFile::OnDataTag(TagName, TagText);
    }
}

void TExtendedFile::LoadByLocation()
{
    // Measured before the base load runs, so the defaults further down apply only to a file that
    // was not on disk yet.
    const bool existed = QFileInfo::exists(LocalLocation());
    // Server location and file type are cleared before the base load, matching OnDataTag, which
    // drops the network tags.
    fServerLocation.clear();
    fFileType = 0;
    TCustomQuvFile::LoadByLocation();
    const int t = ExType();
    // Set after the load so the caption overrides whatever the loaded entries set.
    if (t >= 0) fDescription = store::translate(kSpecialCaption[t]);
    if (!existed) {
        SetHotkey(0);
        // Slot 2 ("autolearn" in kSpecialElement) starts, when new, without auto paste and
        // case-sensitive.
        if (ExType() == 2) {
            SetAutoPaste(false);
            SetCaseSensitive(true);
        }
    }
}

bool TExtendedFile::SaveFile()
{
    // Disabled saving counts as success.
    if (FileStorageSettings().SavingDisabled) return true;
    // Only a clear-on-exit file takes the path below; every other special file uses the common
    // save.
    if (!fClearOnExit) return TCustomQuvFile::SaveFile();
    const QString loc = LocalLocation();
    // With no location, a location without a file name, or no changes, the method reports success
    // without writing.
    if (loc.isEmpty() || QFileInfo(loc).fileName().isEmpty() || !Modified()) return true;
    // The folder is created first so the writability check and the atomic write have a directory
    // to work in.
    QDir().mkpath(QFileInfo(loc).absolutePath());
    const QFileInfo fi(loc);
    // A file that is read-only on disk or in memory also reports success without writing.
    if ((fi.exists() && !fi.isWritable()) || IsReadOnly()) return true;
    TQuvMainFile* main = ParentMainFile();
    // OnStartSave and OnEndSave bracket the whole attempt, including failures, because the catch
    // below does not rethrow.
    fSaving = true;
    if (main && main->OnStartSave) main->OnStartSave(this);
    bool result = false;
    try {
        // The password is upgraded before it goes into the archive. SavePassword's result becomes
        // the result unless a later step throws.
        upgradeStoredPassword(fPwd);
        auto zip = TQuvZipArchive::Create(FormatKeys().ContainerPassword);
        zip->SetComment(GetZipComment());
        result = SavePassword(*zip, TPwdRecord{fPwd, fPwdOnStart, fPwdOnOpen});
        QByteArray xml;
        // The phrases member holds a UTF-16 byte order mark followed by header, file node and
        // footer.
        XMLAppendUtf16(xml, QString(QChar(kXMLByteOrderMark)));
        XMLAppendUtf16(xml, GenHeaderXML());
        XMLAppendUtf16(xml, GenFileNode());
        XMLAppendUtf16(xml, GenFooterXML());
        zip->AddMember(QString::fromLatin1(quvfile::kPhrasesMember), xml);
        QString err;
        // A failed write is thrown so it is logged by the same handler as any other failure and
        // the result becomes false.
        if (!WriteFileAtomically(loc, zip->Finish(), &err)) throw EQuvFileError(err);
    } catch (const std::exception& e) {
        result = false;
        LogMessage(QStringLiteral("SaveToFile: %1").arg(QString::fromUtf8(e.what())), 39);
    }
    fSaving = false;
    if (main && main->OnEndSave) main->OnEndSave(this);
    return result;
}

void TExtendedFile::SetClearOnExit(bool Value)
{
    // Marks the file modified only when the value really changes.
    if (fClearOnExit == Value) return;
    fClearOnExit = Value;
    DoModified();
}

void TExtendedFile::SetMaxItemsCount(int Value)
{
    // Negative values are ignored. Shrinking deletes from the tail until Count fits, so 20 items
    // with a new maximum of 5 loses the last 15, and 0 empties the file.
    if (Value == fMaxItems || Value < 0) return;
    fMaxItems = Value;
    while (Count() > fMaxItems && LastChild()) LastChild()->Delete(true);
    DoModified();
}

void TExtendedFile::setSetting(int& Field, int Value, int Min, int Max)
{
    // Clamping comes first, so SetMinLength(12) stores 9. A value that equals the field after
    // clamping does not mark the file modified.
    Value = std::clamp(Value, Min, Max);
    if (Field == Value) return;
    Field = Value;
    DoModified();
}

void TExtendedFile::SetMinLength(int Value) { setSetting(fMinLength, Value, 3, 9); }
void TExtendedFile::SetNeededCorrections(int Value) { setSetting(fNeededCorrections, Value, 2, 9); }
void TExtendedFile::SetSentenceCount(int Value) { setSetting(fSentenceCount, Value, 1, 9999); }

// Frees room by deleting backwards from the last child while Count is at or above the maximum,
// skipping Keep. With a maximum of 3, three items and Keep last, the middle item goes and the loop
// stops at Count 2.
void TExtendedFile::TrimForNewItem(TCustomQuvData* Keep)
{
    if (Count() < fMaxItems) return;
    TCustomQuvData* d = LastChild();
    while (d && Count() >= fMaxItems && Count() > 0) {
        // The previous item is taken before Delete, because d cannot be followed once it is
        // deleted.
        TCustomQuvData* prev = d->PrevData();
        if (d != Keep) d->Delete(true);
        d = prev;
    }
}

TCustomQuvData* TExtendedFile::Add(TQuvDataType dType, const QString& nDesc, const QString& nOwner, bool IsNew)
{
    // While loading nothing is evicted, so every stored item is read in. Otherwise the tail is
    // evicted until there is room, and a maximum of 0 is raised to 1 instead.
    if (!Loading()) {
        if (fMaxItems > 0) {
            while (Count() >= fMaxItems && LastChild()) LastChild()->Delete(true);
        } else {
            fMaxItems = 1;
        }
    }
    return TCustomQuvFile::Add(dType, nDesc, nOwner, IsNew);
}

TCustomQuvData* TExtendedFile::InsertNew(TCustomQuvData* Prev, TQuvDataType dType, const QString& nDesc,
                                         const QString& nOwner, bool CheckAccess)
{
    // Trims only when full and either more than one slot exists or there is no Prev to keep.
    if (Count() >= fMaxItems && (fMaxItems > 1 || !Prev)) {
        try {
            TrimForNewItem(Prev);
        } catch (...) {
            // Trimming stops at the first item that cannot be deleted.
        }
    }
    return TCustomQuvFile::InsertNew(Prev, dType, nDesc, nOwner, CheckAccess);
}

bool TExtendedFile::InsertAfter(TCustomQuvData* Prev, TCustomQuvData* Data, bool IsNew)
{
    // Unlike InsertNew, an exception from trimming here reaches the caller before the insert.
    if (Count() >= fMaxItems && (fMaxItems > 1 || !Prev)) TrimForNewItem(Prev);
    return TCustomQuvFile::InsertAfter(Prev, Data, IsNew);
}

bool TExtendedFile::InsertBefore(TCustomQuvData* Next, TCustomQuvData* Data, bool IsNew)
{
    if (Count() >= fMaxItems && (fMaxItems > 1 || !Next)) TrimForNewItem(Next);
    return TCustomQuvFile::InsertBefore(Next, Data, IsNew);
}

// ---------------------------------------------------------------------------
// Desktop layout

TXMLConfigFile* TQuvMainFile::DesktopLayout()
{
    // Created lazily on first use and held by this main file. The file lives in the default
    // settings folder.
    if (!fDesktop)
        fDesktop = std::make_shared<TXMLConfigFile>(DefaultSettingsFolder() + QStringLiteral("/quvdesktop.xml"),
                                                    kDesktopHeader);
    return fDesktop.get();
}

void TQuvMainFile::RemoveDesktopEntry(const QString& Location)
{
    TXMLConfigFile* d = DesktopLayout();
    // Entries are keyed by the MD5 hex of the location under the "desktop" node, so removal needs
    // the same location string that created the entry.
    d->DeleteNode(QStringLiteral("desktop"), QStringLiteral("file_") + LocationMD5Hex(Location));
    // A failed write is logged, not raised. The in-memory deletion stays either way.
    try {
        QDir().mkpath(QFileInfo(d->FileName()).absolutePath());
        d->UpdateFile(false);
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("Desktop layout: %1").arg(QString::fromUtf8(e.what())));
    }
}
