/*
 * Reads and writes the XML form of a folder-like container node and its subtree. On writing, one
 * loop walks the children depth first. Plain folders get open and close elements around their
 * children, and every other node writes its own elements. Folder settings are written before the
 * TriggerNode elements. On reading, the XML reader calls OnTag for each child element that starts
 * inside the folder. OnTag creates the matching child node and uses HandTagTo to route that
 * element's events to it, while OnDataTag takes the folder's own value elements.
 */
#include "store/ContainerNode.h"

#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/TextExpanderUtils.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <utility>
#include <vector>


namespace {

// "2.6.0" -> 2006000: each dot-separated group as three decimal digits.
int VersionTextToInt(const QString& text)
{
    // Trimming first lets " 2.6.0 " parse the same as "2.6.0"; a group that is not a number
    // becomes 0 through toInt.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    int v = 0;
    // Only the first three groups count and missing ones are 0, so "2.6" gives 2*1000000 + 6*1000
    // + 0 = 2006000.
    for (int i = 0; i < 3; ++i) {
        const int n = i < parts.size() ? parts.at(i).toInt() : 0;
        // Each group is clamped to 0..999 so it cannot spill into the next group: "2.1000" gives
        // 2000000 + 999*1000 = 2999000.
        v = v * 1000 + qBound(0, n, 999);
    }
    return v;
}

} // namespace

// ===================================================================
// writing

namespace {

// Writes the children of `root` depth first without recursion, so the depth
// of the tree never reaches the call stack. Folders of the plain kinds are
// opened and closed here (`open` gives a folder's start element, or false to
// leave the folder out); every other node writes itself through `item`. A
// cancelled batch stops each open level after its current child.
template <class Open, class Item, class Close>
void writeChildren(ContainerNode* root, Open open, Item item, Close close)
{
    // One frame per folder being written: `next` is the child to write after the one just handed
    // out.
    struct Frame {
        ContainerNode* folder;
        DataNode* next;
    };
    // The root is the first frame but opens no element, so popping it calls no close.
    std::vector<Frame> stack{{root, root->FirstChild()}};
    bool cancelled = false;
    while (!stack.empty()) {
        // After a cancel every frame reads as finished and is popped in turn. Each folder that was
        // opened still gets its close element, so the output stays balanced.
        DataNode* c = cancelled ? nullptr : stack.back().next;
        if (!c) {
            stack.pop_back();
            if (!stack.empty()) close();
            continue;
        }
        // The frame moves on before the child is handled, so a pushed subfolder is written before
        // its next sibling.
        stack.back().next = c->NextData();
        const NodeTypeId t = c->DataType();
        if (t == NodeType::Folder || t == NodeType::TEGroup) {
            auto* f = static_cast<ContainerNode*>(c);
            // When open returns false, the folder's children are never visited.
            if (open(f)) stack.push_back({f, f->FirstChild()});
        } else {
            item(c);
        }
        // The cancel flag is checked after every node, so at most the node just written finishes
        // before the unwinding starts.
        cancelled = CurrentStoreSettings().BatchCancelled;
    }
}

} // namespace

void ContainerNode::ChildrenToStream(QIODevice* AStream, bool CheckPermissions)
{
    writeChildren(
        this,
        [&](ContainerNode* f) {
            // An unreadable folder is left out together with its whole subtree.
            if (CheckPermissions && !f->CheckCanRead()) return false;
            // The qualified call writes only ContainerNode's own elements. It skips any override,
            // so a group is written here in the same folder form as a plain folder.
            WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), f->ContainerNode::GenXMLNode(true),
                                                true, false, false));
            return true;
        },
        [&](DataNode* c) {
            // Items write themselves to the stream and receive the flag, so permission checks
            // continue inside them.
            if (!CheckPermissions || c->CheckCanRead()) c->SaveToStream(AStream, CheckPermissions);
        },
        [&] { WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), QString(), false, true, false)); });
}

namespace {

// Builds the same nesting as ChildrenToStream, but appends to a string and lets a group write
// itself through its own GenXMLNode.
QString childrenToXML(ContainerNode* root, XMLTextMode mode, bool readableOnly)
{
    QString out;
    writeChildren(
        root,
        [&](ContainerNode* f) {
            if (readableOnly && !f->CheckCanRead()) return false;
            // A group writes its own elements only, as its GenXMLNode does.
            if (f->DataType() != NodeType::Folder) {
                out += f->GenXMLNode(true, mode);
                // Returning false keeps the group's children out of the walk, so no close element
                // follows.
                return false;
            }
            XMLAppendElement(out, QStringLiteral("folder"), f->ContainerNode::GenXMLNode(true, mode), true,
                             false, false);
            return true;
        },
        [&](DataNode* c) {
            if (!readableOnly || c->CheckCanRead()) out += c->GenXMLNode(true, mode);
        },
        [&] { XMLAppendElement(out, QStringLiteral("folder"), QString(), false, true, false); });
    return out;
}

} // namespace

QString ContainerNode::ChildrenToXML(XMLTextMode mode)
{
    // Writes every child, whatever the user's read rights.
    return childrenToXML(this, mode, false);
}

QString ContainerNode::ReadableChildrenToXML(XMLTextMode mode)
{
    // Leaves out unreadable nodes and everything below an unreadable folder.
    return childrenToXML(this, mode, true);
}

void ContainerNode::WriteFolderElements(QString& out, bool IncludePermissions, bool forExport,
                                           XMLTextMode mode)
{
    // Writes the element only when `write` holds, so each flag at its default produces no element.
    auto flag = [&out](const char* name, bool write, const char* value) {
        if (write)
            XMLAppendElement(out, QString::fromLatin1(name), QString::fromLatin1(value), true, true,
                             false);
    };
    flag("onlyimport", fImportOnly, "True");
    flag("silent", fSilent, "True");
    flag("ignoreduplicates", fOptimize, "True");
    flag("domerge", fDoMerge, "True");
    // The only flag that is always written, with True or False.
    flag("ce", true, fCanExport ? "True" : "False");
    // An export copy drops these four restrictions.
    if (!forExport) {
        flag("ro", fForceReadOnly, "True");
        flag("nodel", fForceNoDelete, "True");
        flag("hidesubs", fHideSubitems, "True");
        flag("hideinsert", fHideInsertMenu, "True");
    }
    // These two are on by default, so only a switched-off state is written, as False.
    flag("showinpopup", !fShowPopupItem, "False");
    flag("active", !fActive, "False");
    if (!fInfo.isEmpty())
        XMLAppendElement(out, QStringLiteral("info"), fInfo, true, true, true, false, mode);
    if (!fLeftTextAdd.isEmpty())
        XMLAppendElement(out, QStringLiteral("leftadd"), fLeftTextAdd, true, true, true, false, mode);
    if (!fRightTextAdd.isEmpty())
        XMLAppendElement(out, QStringLiteral("rightadd"), fRightTextAdd, true, true, true, false,
                         mode);
    const StoreSettings& s = CurrentStoreSettings();
    // Permissions go out when asked for or on export, but never while a clean export is running.
    if ((IncludePermissions || forExport) && fPermissions && !(s.CleanExport && s.IsExporting))
        out += fPermissions->GenXMLNode(IsFile(), mode);
}

QString ContainerNode::GenXMLNode(bool IncludePermissions, XMLTextMode mode)
{
    QString out;
    // Folder settings come first, then the trigger and base elements.
    WriteFolderElements(out, IncludePermissions, false, mode);
    out += TriggerNode::GenXMLNode(IncludePermissions, mode);
    return out;
}

QString ContainerNode::FolderXML(XMLTextMode mode)
{
    QString out;
    // Like GenXMLNode, but always with permissions and in export form, so the four local
    // restrictions are omitted.
    WriteFolderElements(out, true, true, mode);
    out += TriggerNode::GenXMLNode(true, mode);
    return out;
}

// ===================================================================
// element reader

QString ContainerNode::DecodeFolderText(const QString& TagText) const
{
    // Files of version 0 hold escaped text; every other version holds base64.
    return FileVersionOfNode() != 0 ? XMLDecodeBase64Text(TagText) : XMLUnescapeText(TagText);
}

void ContainerNode::OnDataTag(const QString& TagName, const QString& TagText)
{
    auto boolOr = [&TagText](bool def) {
        bool v;
        // Text that is not a boolean leaves the field at the given default rather than at false.
        return ParseXmlBool(TagText, v) ? v : def;
    };
    const QString& n = TagName;
    if (n == QLatin1String("version")) {
        // The version belongs to the file that holds this folder's children; with no such file it
        // is ignored.
        if (FileNode* f = FileForChildren()) f->fFileVersion = VersionTextToInt(TagText);
    } else if (n == QLatin1String("showinpopup")) {
        SetShowInPopup(boolOr(true));
    } else if (n == QLatin1String("doshortcuts")) {
        SetHotkeysActive(boolOr(true));
    } else if (n == QLatin1String("doautotext")) {
        SetAutotextActive(boolOr(true));
    } else if (n == QLatin1String("active")) {
        fActive = boolOr(true);
    } else if (n == QLatin1String("onlyimport")) {
        fImportOnly = boolOr(false);
    } else if (n == QLatin1String("silent")) {
        fSilent = boolOr(false);
    } else if (n == QLatin1String("ignoreduplicates") || n == QLatin1String("optimize")) {
        fOptimize = boolOr(false);
    } else if (n == QLatin1String("ce")) {
        fCanExport = boolOr(true);
    } else if (n == QLatin1String("domerge")) {
        fDoMerge = boolOr(false);
    } else if (n == QLatin1String("ro")) {
        fForceReadOnly = boolOr(false);
        ApplyLoadDefaults();
    } else if (n == QLatin1String("nodel")) {
        fForceNoDelete = boolOr(false);
    } else if (n == QLatin1String("hidesubs")) {
        fHideSubitems = boolOr(false);
    } else if (n == QLatin1String("hideinsert")) {
        fHideInsertMenu = boolOr(false);
    } else if (n == QLatin1String("pastepos")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        // A paste position that is not a number is applied as 0.
        ApplyPastePos(ok ? v : 0);
    } else if (n == QLatin1String("owner")) {
        // The user and group lists use DecodeFolderText, so version 0 files are read as escaped
        // text. The info and add texts below are always base64.
        fPermissions->SetOwner(DecodeFolderText(TagText));
    } else if (n == QLatin1String("readusers")) {
        fPermissions->SetReadUsers(DecodeFolderText(TagText));
    } else if (n == QLatin1String("writeusers")) {
        fPermissions->SetWriteUsers(DecodeFolderText(TagText));
    } else if (n == QLatin1String("readfroups")) {
        fPermissions->SetReadDomains(DecodeFolderText(TagText));
    } else if (n == QLatin1String("writegroups")) {
        fPermissions->SetWriteDomains(DecodeFolderText(TagText));
    } else if (n == QLatin1String("readgr")) {
        fPermissions->SetReadGroups(DecodeFolderText(TagText));
    } else if (n == QLatin1String("writegr")) {
        fPermissions->SetWriteGroups(DecodeFolderText(TagText));
    } else if (n == QLatin1String("permissions")) {
        ApplyLoadDefaults();
    } else if (n == QLatin1String("inheritao")) {
        fInheritAO = boolOr(false);
    } else if (n == QLatin1String("inheritsubs")) {
        fInheritSubs = boolOr(false);
    } else if (n == QLatin1String("inheritapps")) {
        fInheritApps = boolOr(false);
    } else if (n == QLatin1String("inheritsubapps")) {
        fInheritSubApps = boolOr(false);
    } else if (n == QLatin1String("inheritaccess")) {
        fInheritPermissions = boolOr(false);
    } else if (n == QLatin1String("info")) {
        fInfo = XMLDecodeBase64Text(TagText);
    } else if (n == QLatin1String("leftadd")) {
        fLeftTextAdd = XMLDecodeBase64Text(TagText);
    } else if (n == QLatin1String("rightadd")) {
        fRightTextAdd = XMLDecodeBase64Text(TagText);
    } else if (n == QLatin1String("folder") || n == QLatin1String("file") ||
               n == QLatin1String("clipboard") || n == QLatin1String("autolearn") ||
               n == QLatin1String("lastused") || n == QLatin1String("lastsentence") ||
               n == QLatin1String("phrases")) {
        // A name that also names a node element reaches the node as its own end. At that point the
        // toolbar settings are read, and a shown toolbar is marked for update and registered with
        // the main file, before TriggerNode completes its registration.
        LoadToolbarSettings(showToolbar);
        if (showToolbar) {
            needUpdate = true;
            if (fParentMainFile) fParentMainFile->AddToolbar(this);
        }
        TriggerNode::OnDataTag(TagName, TagText);
    } else {
        TriggerNode::OnDataTag(TagName, TagText);
    }
}

DataNode* ContainerNode::AddByRule(NodeTypeId dType)
{
    // In insert mode each new item goes after the previous one and becomes the new anchor, so a
    // run of elements keeps its order. An anchor that is no longer a child of this folder falls
    // back to Add.
    if (fAddMode == amInsert && fAddAfter && fAddAfter->ParentData() == this) {
        DataNode* item = InsertNew(fAddAfter, dType, QString(), QString(), false);
        if (item) fAddAfter = item;
        return item;
    }
    return Add(dType, QString(), QString(), false);
}

void ContainerNode::HandTagTo(PXMLTag Tag, DataNode* item, bool withTagHandler)
{
    if (!Tag) return;
    // With no item both handlers are cleared, so the element's content reaches no node and is
    // skipped.
    if (!item) {
        Tag->TagEvent = nullptr;
        Tag->DataEvent = nullptr;
        return;
    }
    // Only containers get the element handler, because only they can create children from nested
    // elements.
    if (withTagHandler && item->IsContainer()) {
        ContainerNode* f = static_cast<ContainerNode*>(item);
        Tag->TagEvent = [f](PXMLTag t) { f->OnTag(t); };
    } else {
        Tag->TagEvent = nullptr;
    }
    // The handlers hold raw pointers to the node, so the node must outlive the tag's events.
    Tag->DataEvent = [item](const QString& name, const QString& text) { item->OnDataTag(name, text); };
}

void ContainerNode::OnTag(PXMLTag Tag)
{
    if (!Tag) return;
    const QString& n = Tag->Name;
    if (n == QLatin1String("file")) {
        // Phrase-file entries come only from the main file's own list: an
        // entry inside a phrase file would let that file's text choose paths
        // the program reads and writes.
        if (!fParentMainFile || DataType() != NodeType::MainFile) {
            HandTagTo(Tag, nullptr, false);
            return;
        }
        // A new phrase file takes the version of the file holding this list, or the 2.6.0 value
        // when there is none.
        DataNode* item = AddByRule(NodeType::File);
        if (item) {
            FileNode* own = FileForChildren();
            static_cast<FileNode*>(item)->fFileVersion = own ? own->FileVersion() : 2006000;
        }
        HandTagTo(Tag, item, true);
    } else if (n == QLatin1String("permissions")) {
        // The element lists every restriction that is set; a list it leaves
        // out is empty, not the open default of a new set (an owner-only
        // folder has no write users at all). The lists read are in force,
        // also for a phrase file whose empty set was switched off when its
        // entry was placed under the main file.
        fPermissions->SetAccessWritesEnabled(true);
        fPermissions->SetReadUsers(QString());
        fPermissions->SetWriteUsers(QString());
        fPermissions->SetReadGroups(QString());
        fPermissions->SetWriteGroups(QString());
        fPermissions->SetReadDomains(QString());
        fPermissions->SetWriteDomains(QString());
    } else if (n == QLatin1String("folder")) {
        // Input that would nest folders deeper than the tree takes is
        // refused as a whole, with nothing below that level read.
        if (fLevel >= kMaxFolderLevel) throw XmlException(XMLDepthErrorText());
        // A null result from AddByRule clears the handlers, so the element is skipped.
        HandTagTo(Tag, AddByRule(NodeType::Folder), true);
    } else if (n == QLatin1String("phrase")) {
        HandTagTo(Tag, AddByRule(NodeType::Phrase), false);
    } else if (n == QLatin1String("variable")) {
        HandTagTo(Tag, AddByRule(NodeType::Variable), false);
    } else if (n == QLatin1String("separator")) {
        // With the import setting on, separators are read past but not created.
        if (CurrentStoreSettings().ImportSkipSeparators)
            HandTagTo(Tag, nullptr, false);
        else
            HandTagTo(Tag, AddByRule(NodeType::Separator), false);
    }
}
