// Special files (clipboard, last used, auto-learn, last sentence) and the
// desktop layout entry of a file.
#include "store/FileStorage.h"

#include "store/FileStorageHelpers.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Passwords.h"
#include "store/PhraseXml.h"
#include "store/StoreContext.h"
#include "store/XMLConfigFile.h"
#include "foundation/Errors.h"
#include "foundation/DelphiFormat.h"
#include "foundation/SystemHelpers.h"
#include "foundation/Logger.h"
#include "foundation/StringParsing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace filestorage;

// ---------------------------------------------------------------------------
// Special files

int SpecialPhraseFile::ExType() const
{
    // Finds the index by comparing this node with each of the parent's four special slots; returns
    // -1 when there is no parent or this node is in none of them.
    PhraseRoot* main = ParentMainFile();
    if (!main) return -1;
    for (int t = 0; t < 4; ++t)
        if (main->SpecialFile(static_cast<ExtendedType>(t)) == this) return t;
    return -1;
}

namespace {
// Indexed by the value of ExType(), so this order must match the ExtendedType values 0 to 3.
const char* kSpecialElement[] = {"clipboard", "lastused", "autolearn", "lastsentence"};
// Text ids handed to store::translate, in the same order as kSpecialElement.
const int kSpecialCaption[] = {330, 332, 333, 334};
} // namespace

QString SpecialPhraseFile::GenXMLNode(bool, XMLTextMode mode)
{
    // Returns an empty string for a node that is not one of the four special files, so
    // SaveToStream then writes nothing.
    const int t = ExType();
    if (t < 0) return {};
    const QString name = QString::fromLatin1(kSpecialElement[t]);
    QString s;
    XMLAppendElement(s, name, QString(), true, false, false);
    s += GenFileEntryElements(mode);
    XMLAppendElement(s, name, QString(), false, true, false);
    return s;
}

void SpecialPhraseFile::SaveToStream(QIODevice* AStream, bool)
{
    const QString s = GenXMLNode(false);
    if (!s.isEmpty()) WriteUtf16(AStream, s);
}

QString SpecialPhraseFile::GenFileNode(XMLTextMode mode)
{
    // clearonexit is always written; the other settings are written only when they differ from
    // their defaults (20, 3, 2 and 1), and OnDataTag supplies those same defaults when the tag is
    // absent.
    QString s = FileNode::GenFileNode(mode);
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

void SpecialPhraseFile::OnDataTag(const QString& TagName, const QString& TagText)
{
    const QString& n = TagName;
    // A stored description is ignored and replaced by the translated caption for the special type.
    if (n == QLatin1StringView("description")) {
        const int t = ExType();
        if (t >= 0) SetDescription(store::translate(kSpecialCaption[t]));
    } else if (n == QLatin1StringView("clearonexit")) {
        fClearOnExit = readBool(TagText, true);
    } else if (n == QLatin1StringView("maxcount")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        // A non-numeric value falls back to 20; unlike the other settings this one is not clamped,
        // so zero or a negative number is kept.
        fMaxItems = ok ? v : 20;
    } else if (n == QLatin1StringView("minlength")) {
        // toInt yields 0 for bad text, which the clamp turns into the minimum, so "abc" gives 3.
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
        FileNode::OnDataTag(TagName, TagText);
    }
}

// Server location and file type are cleared before the base load so the file loads as a local one;
// existence is recorded first so the hotkey and auto-learn defaults apply only to a file that was
// missing before loading.
void SpecialPhraseFile::LoadByLocation()
{
    const bool existed = QFileInfo::exists(LocalLocation());
    fServerLocation.clear();
    fFileType = 0;
    FileNode::LoadByLocation();
    const int t = ExType();
    if (t >= 0) fDescription = store::translate(kSpecialCaption[t]);
    if (!existed) {
        SetHotkey(0);
        // Index 2 is the "autolearn" entry in kSpecialElement.
        if (ExType() == 2) {
            SetAutoPaste(false);
            SetCaseSensitive(true);
        }
    }
}

bool SpecialPhraseFile::SaveFile()
{
    // Disabled saving counts as success, as do the early returns below for a missing location, an
    // unmodified file or a read-only target.
    if (FileStorageSettings().SavingDisabled) return true;
    // With clear-on-exit set, the container is built here from the header, file node and footer
    // XML instead of by the base save.
    if (!fClearOnExit) return FileNode::SaveFile();
    const QString loc = LocalLocation();
    if (loc.isEmpty() || QFileInfo(loc).fileName().isEmpty() || !Modified()) return true;
    QDir().mkpath(QFileInfo(loc).absolutePath());
    const QFileInfo fi(loc);
    if ((fi.exists() && !fi.isWritable()) || IsReadOnly()) return true;
    PhraseRoot* main = ParentMainFile();
    // fSaving and the start/end callbacks bracket the whole attempt; because every exception is
    // caught, OnEndSave always follows OnStartSave.
    fSaving = true;
    if (main && main->OnStartSave) main->OnStartSave(this);
    bool result = false;
    try {
        upgradeStoredPassword(fPwd);
        auto zip = ZipContainer::Create(FormatKeys().ContainerPassword);
        zip->SetComment(GetZipComment());
        // The result comes from SavePassword; a failed atomic write later turns it into false
        // through the catch.
        result = SavePassword(*zip, PasswordRecord{fPwd, fPwdOnStart, fPwdOnOpen});
        QByteArray xml;
        XMLAppendUtf16(xml, QString(QChar(kXMLByteOrderMark)));
        XMLAppendUtf16(xml, GenHeaderXML());
        XMLAppendUtf16(xml, GenFileNode());
        XMLAppendUtf16(xml, GenFooterXML());
        zip->AddMember(QString::fromLatin1(fileformat::kPhrasesMember), xml);
        QString err;
        // A write failure is turned into an exception so the catch sets the result to false and
        // logs it with number 39.
        if (!WriteFileAtomically(loc, zip->Finish(), &err)) throw FileException(err);
    } catch (const std::exception& e) {
        result = false;
        LogMessage(QStringLiteral("SaveToFile: %1").arg(QString::fromUtf8(e.what())), 39);
    }
    fSaving = false;
    if (main && main->OnEndSave) main->OnEndSave(this);
    return result;
}

void SpecialPhraseFile::SetClearOnExit(bool Value)
{
    if (fClearOnExit == Value) return;
    fClearOnExit = Value;
    DoModified();
}

void SpecialPhraseFile::SetMaxItemsCount(int Value)
{
    // Negative values are ignored; zero is accepted and deletes every child.
    if (Value == fMaxItems || Value < 0) return;
    fMaxItems = Value;
    while (Count() > fMaxItems && LastChild()) LastChild()->Delete(true);
    DoModified();
}

void SpecialPhraseFile::setSetting(int& Field, int Value, int Min, int Max)
{
    // Clamping happens before the comparison, so an out-of-range value that clamps to the current
    // value leaves the file unmodified.
    Value = std::clamp(Value, Min, Max);
    if (Field == Value) return;
    Field = Value;
    DoModified();
}

void SpecialPhraseFile::SetMinLength(int Value) { setSetting(fMinLength, Value, 3, 9); }
void SpecialPhraseFile::SetNeededCorrections(int Value) { setSetting(fNeededCorrections, Value, 2, 9); }
void SpecialPhraseFile::SetSentenceCount(int Value) { setSetting(fSentenceCount, Value, 1, 9999); }

// Walks back from the last child, deleting until Count() drops below fMaxItems and skipping Keep;
// e.g. max 3, three items, Keep the last one: the last is skipped and the middle one goes, leaving
// 2. The previous node is fetched before each delete.
void SpecialPhraseFile::TrimForNewItem(DataNode* Keep)
{
    if (Count() < fMaxItems) return;
    DataNode* d = LastChild();
    while (d && Count() >= fMaxItems && Count() > 0) {
        DataNode* prev = d->PrevData();
        if (d != Keep) d->Delete(true);
        d = prev;
    }
}

DataNode* SpecialPhraseFile::Add(NodeTypeId dType, const QString& nDesc, const QString& nOwner, bool IsNew)
{
    // While loading nothing is trimmed, so every stored item is read; a limit of 0 is raised to 1
    // without marking the file modified.
    if (!Loading()) {
        if (fMaxItems > 0) {
            while (Count() >= fMaxItems && LastChild()) LastChild()->Delete(true);
        } else {
            fMaxItems = 1;
        }
    }
    return FileNode::Add(dType, nDesc, nOwner, IsNew);
}

DataNode* SpecialPhraseFile::InsertNew(DataNode* Prev, NodeTypeId dType, const QString& nDesc,
                                         const QString& nOwner, bool CheckAccess)
{
    // With a limit of 1 and an anchor item given, no trimming happens; otherwise space is made but
    // Prev is kept.
    if (Count() >= fMaxItems && (fMaxItems > 1 || !Prev)) {
        try {
            // Any exception from trimming is swallowed here, while InsertAfter and InsertBefore
            // let it propagate.
            TrimForNewItem(Prev);
        } catch (...) {
            // Trimming stops at the first item that cannot be deleted.
        }
    }
    return FileNode::InsertNew(Prev, dType, nDesc, nOwner, CheckAccess);
}

bool SpecialPhraseFile::InsertAfter(DataNode* Prev, DataNode* Data, bool IsNew)
{
    if (Count() >= fMaxItems && (fMaxItems > 1 || !Prev)) TrimForNewItem(Prev);
    return FileNode::InsertAfter(Prev, Data, IsNew);
}

bool SpecialPhraseFile::InsertBefore(DataNode* Next, DataNode* Data, bool IsNew)
{
    if (Count() >= fMaxItems && (fMaxItems > 1 || !Next)) TrimForNewItem(Next);
    return FileNode::InsertBefore(Next, Data, IsNew);
}

// ---------------------------------------------------------------------------
// Desktop layout

XMLConfigFile* PhraseRoot::DesktopLayout()
{
    // Created on first use and then reused for later calls.
    if (!fDesktop)
        fDesktop = std::make_shared<XMLConfigFile>(DefaultSettingsFolder() + QStringLiteral("/quvdesktop.xml"),
                                                    kDesktopHeader);
    return fDesktop.get();
}

void PhraseRoot::RemoveDesktopEntry(const QString& Location)
{
    XMLConfigFile* d = DesktopLayout();
    // Entries live under "desktop" with the key "file_" plus the MD5 hex of the location.
    d->DeleteNode(QStringLiteral("desktop"), QStringLiteral("file_") + LocationMD5Hex(Location));
    try {
        QDir().mkpath(QFileInfo(d->FileName()).absolutePath());
        // A failure to write the layout is only logged; the removal is not reported to the caller.
        d->UpdateFile(false);
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("Desktop layout: %1").arg(QString::fromUtf8(e.what())));
    }
}
