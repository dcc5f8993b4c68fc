/*
 * Builds a folder's popup menu and keeps each folder's floating toolbar entry in the main file's
 * desktop layout. ShowPopupMenu clears the root item and calls NewFolderMenu, which runs
 * folderMenu on this folder; fillFolderMenu appends one entry per child and calls folderMenu again
 * for each subfolder with later set. Where the entry is an ILazyPopupItem, the subfolder gets a
 * filler that runs when the popup needs it, with the builder of the moment restored around it.
 * Toolbar state is read by LoadToolbarSettings and written or deleted by SaveToolbarSettings under
 * the path from GetDesktopPath; SaveDesktopLayout writes the layout file out.
 */
#include "store/ContainerNode.h"

#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/LazyPopupItem.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/TextExpanderUtils.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <utility>
#include <vector>


// ===================================================================
// popup menus

store::IPopupItem* ContainerNode::GenMenuItem()
{
    // A folder hidden from popups yields no entry, and fillFolderMenu then skips it and builds
    // nothing below it.
    if (!ShowInPopup()) return nullptr;
    return TriggerNode::GenMenuItem();
}

void ContainerNode::UpdatePopupItem(store::IPopupItem* AItem)
{
    if (!AItem) return;
    TriggerNode::UpdatePopupItem(AItem);
    // An inactive folder takes its own text colour, and columns 0 to 3 are drawn gray.
    AItem->setOwnTextColor(!Active());
    if (!Active())
        for (int c = 0; c <= 3; ++c) AItem->setTextColor(c, clGrayTextColor);
    // The insert entry is shown only while the folder allows it and its subitems are not hidden.
    UpdateInsertMenuItem(AItem, ShowInsertMenu() && !fHideSubitems, CurrentStoreSettings().PopupDescColumn);
}

namespace {

// Whether the folder's menu would hold an entry of its own: the tests of
// fillFolderMenu and GenMenuItem, without making any entry.
bool hasPopupEntries(const ContainerNode* folder, const QString& App, const QString& WndTitle)
{
    for (const DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        // These skips are the same as those in fillFolderMenu.
        if (c->IsTriggerNode() && !static_cast<const TriggerNode*>(c)->CanPasteToApp(App, WndTitle)) continue;
        if (c->IsContainer() && !static_cast<const ContainerNode*>(c)->ShowInPopup()) continue;
        // A separator counts as an entry whether or not it can be read; any other child counts
        // only if it can be read.
        if (c->DataType() == NodeType::Separator || c->CheckCanRead()) return true;
    }
    return false;
}

// fillFolderMenu and folderMenu call each other, so one must be declared first.
void folderMenu(ContainerNode* folder, store::IPopupItem* menu, const QString& App,
                const QString& WndTitle, bool doCreateNew, bool later);

// The entries of the folder's own children; a subfolder's entry gets its
// entries when the popup first needs them, where the popup can wait.
void fillFolderMenu(ContainerNode* folder, store::IPopupItem* menu, const QString& App,
                    const QString& WndTitle, bool doCreateNew)
{
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsTriggerNode() && !static_cast<TriggerNode*>(c)->CanPasteToApp(App, WndTitle)) continue;
        if (c->IsContainer() && !static_cast<ContainerNode*>(c)->ShowInPopup()) continue;
        // A null entry leaves the child out altogether, and no submenu is built for it.
        store::IPopupItem* entry = c->GenMenuItem();
        if (!entry) continue;
        c->UpdatePopupItem(entry);
        menu->appendChild(entry);
        // Each subfolder is built with later set, so levels below the first are left to the filler
        // wherever the entry supports it.
        if (c->IsContainer())
            folderMenu(static_cast<ContainerNode*>(c), entry, App, WndTitle, doCreateNew, true);
    }
}

void folderMenu(ContainerNode* folder, store::IPopupItem* menu, const QString& App,
                const QString& WndTitle, bool doCreateNew, bool later)
{
    // When this returns early, the subfolder's entry is still in its parent menu, but it holds no
    // children.
    if (!menu || !folder->CanPasteToApp(App, WndTitle) || folder->HideSubitems()) return;
    menu->setData(folder);
    // Only a later call on an item that implements ILazyPopupItem is deferred; any other item is
    // filled at once, so without lazy items the whole subtree is built now.
    auto* lazy = later ? dynamic_cast<store::ILazyPopupItem*>(menu) : nullptr;
    if (!lazy) {
        fillFolderMenu(folder, menu, App, WndTitle, doCreateNew);
    } else if (hasPopupEntries(folder, App, WndTitle)) {
        // Made by the builder that makes this menu now.
        store::IPopupMenuBuilder* builder = store::services().popupBuilder;
        // The folder is held as a plain pointer, so the filler needs the folder to still exist
        // when the popup opens this submenu.
        lazy->setFiller([folder, builder, App, WndTitle, doCreateNew](store::IPopupItem* m) {
            // The builder saved when the menu was built is put in place while the filler runs, so
            // the insert entries come from it; the previous builder is put back afterwards.
            store::IPopupMenuBuilder* const before = std::exchange(store::services().popupBuilder, builder);
            fillFolderMenu(folder, m, App, WndTitle, doCreateNew);
            store::services().popupBuilder = before;
        });
    }
    // The insert entry needs both the caller's doCreateNew and the folder's own ShowInsertMenu.
    if (folder->DataType() != NodeType::Extended)
        folder->UpdateInsertMenuItem(menu, doCreateNew && folder->ShowInsertMenu(),
                                     CurrentStoreSettings().PopupDescColumn);
}

} // namespace

// The folder's own entries now; those of its subfolders when the popup
// first needs them.
void ContainerNode::NewFolderMenu(store::IPopupItem* ParentMenu, const QString& App,
                                     const QString& WndTitle, bool doCreateNew)
{
    // The top level is always filled at once (later is false), even when the root item is lazy.
    folderMenu(this, ParentMenu, App, WndTitle, doCreateNew, false);
}

void ContainerNode::UpdateInsertMenuItem(store::IPopupItem* Menu, bool Show, int Column)
{
    // Extended folders never get an insert entry; with Show false any static entry is cleared.
    if (!Menu || fDataType == NodeType::Extended) return;
    if (!Show) {
        Menu->staticClear();
        return;
    }
    // The hasStaticItem check keeps repeated updates from adding a second insert entry.
    if (Menu->hasStaticItem()) return;
    store::IPopupMenuBuilder* b = store::services().popupBuilder;
    // When no builder is set, no entry is made.
    if (!b) return;
    store::PopupItemInit init;
    init.column = Column;
    init.caption = store::translate(713);
    // The click reaches InsertMenuClick with the item that was clicked.
    init.onClick = [this](store::IPopupItem* item) { InsertMenuClick(item); };
    Menu->staticAdd(b->newItem(init));
}

void ContainerNode::InsertMenuClick(store::IPopupItem* Sender)
{
    // The click does anything only when the node belongs to a main file that has set
    // OnInsertMenuClick.
    if (Sender && fParentMainFile && fParentMainFile->OnInsertMenuClick)
        fParentMainFile->OnInsertMenuClick(Sender, this);
}

void ContainerNode::ShowPopupMenu(int X, int Y, store::IPopupMenu* PopupMenu, int AutotextMode,
                                     const QString& App, const QString& WndTitle, bool doCreateNew)
{
    if (!PopupMenu) return;
    store::IPopupItem* root = PopupMenu->rootItem();
    if (!root) return;
    // The root is cleared first so that entries from an earlier popup do not pile up.
    root->clearChildren();
    NewFolderMenu(root, App, WndTitle, doCreateNew);
    // An empty menu is never shown.
    if (root->childCount() > 0) PopupMenu->popup(X, Y, AutotextMode);
}

void ContainerNode::UpdateAppVisibility(const QString& ProgramFile, const QString& WindowTitle)
{
    TriggerNode::UpdateAppVisibility(ProgramFile, WindowTitle);
    // Only direct trigger children are updated here; anything deeper depends on each child's own
    // UpdateAppVisibility.
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsTriggerNode()) static_cast<TriggerNode*>(c)->UpdateAppVisibility(ProgramFile, WindowTitle);
}

// ===================================================================
// floating toolbar state

QString ContainerNode::GetDesktopPath()
{
    // The path is empty without a file, and LoadToolbarSettings reads that as nothing saved.
    // Otherwise the key joins the LocationMD5Hex of the file's current location with this folder's
    // ID, e.g. folder_12 for ID 12.
    FileNode* f = FileForChildren();
    if (!f) return QString();
    return QStringLiteral("desktop/file_%1/folder_%2")
        .arg(LocationMD5Hex(f->GetCurrentFile(true)))
        .arg(ID());
}

void ContainerNode::LoadToolbarSettings(bool& Visible)
{
    // Defaults come first, so every early return leaves a hidden toolbar at 0,0 with the default
    // size.
    toolX = toolY = 0;
    toolW = CurrentStoreSettings().ToolbarDefaultWidth;
    toolH = CurrentStoreSettings().ToolbarDefaultHeight;
    toolCollapsed = false;
    toolWidthSet = false;
    Visible = false;
    if (!fParentMainFile) return;
    const QString path = GetDesktopPath();
    if (path.isEmpty()) return;
    XMLConfigFile* d = fParentMainFile->DesktopLayout();
    if (!d || !d->PathExists(path)) return;
    // A value that is missing or not an integer falls back to the default; e.g. w = "abc" keeps
    // the default width.
    auto readInt = [d, &path](const char* name, int def) {
        bool ok = false;
        const int v = d->SelectXPath(path + QLatin1Char('/') + QLatin1String(name)).trimmed().toInt(&ok);
        return ok ? v : def;
    };
    toolX = readInt("x", 0);
    toolY = readInt("y", 0);
    toolW = readInt("w", toolW);
    toolH = readInt("h", toolH);
    bool v = false;
    // A flag is true only when ParseXmlBool succeeds and yields true; v is reset before each read
    // so one value cannot carry into the next.
    Visible = ParseXmlBool(d->SelectXPath(path + QStringLiteral("/visible")), v) && v;
    v = false;
    toolCollapsed = ParseXmlBool(d->SelectXPath(path + QStringLiteral("/collapsed")), v) && v;
    v = false;
    toolWidthSet = ParseXmlBool(d->SelectXPath(path + QStringLiteral("/fixedwidth")), v) && v;
}

void ContainerNode::SaveToolbarSettings()
{
    if (!fParentMainFile || !FileForChildren()) return;
    try {
        XMLConfigFile* d = fParentMainFile->DesktopLayout();
        if (!d) return;
        const QString path = GetDesktopPath();
        // A shown toolbar writes its full entry, with "-1" for true.
        if (showToolbar) {
            d->ForceNodes(path);
            d->WriteValue(path, QStringLiteral("x"), QString::number(toolX));
            d->WriteValue(path, QStringLiteral("y"), QString::number(toolY));
            d->WriteValue(path, QStringLiteral("w"), QString::number(toolW));
            d->WriteValue(path, QStringLiteral("h"), QString::number(toolH));
            d->WriteValue(path, QStringLiteral("visible"), QStringLiteral("-1"));
            // An addition of our own: present only while collapsed, so the
            // entry of an open toolbar reads as it always did.
            if (toolCollapsed)
                d->WriteValue(path, QStringLiteral("collapsed"), QStringLiteral("-1"));
            else
                d->DeleteNode(path, QStringLiteral("collapsed"));
            if (toolWidthSet)
                d->WriteValue(path, QStringLiteral("fixedwidth"), QStringLiteral("-1"));
            else
                d->DeleteNode(path, QStringLiteral("fixedwidth"));
        } else {
            // A hidden toolbar drops the whole folder node, found by splitting the path at its
            // last slash into parent path and node name.
            const int cut = path.lastIndexOf(QLatin1Char('/'));
            d->DeleteNode(path.left(cut), path.mid(cut + 1));
        }
    } catch (const std::exception& e) {
        // Layout errors are logged and never passed on to the caller.
        fParentMainFile->LogMessage(QStringLiteral("Error in SetUserToolbarPos -> %1")
                                        .arg(QString::fromUtf8(e.what())),
                                    -1);
    }
}

void ContainerNode::SaveDesktopLayout()
{
    if (!fParentMainFile) return;
    try {
        if (XMLConfigFile* d = fParentMainFile->DesktopLayout()) d->UpdateFile(false);
    } catch (const std::exception& e) {
        fParentMainFile->LogMessage(QString::fromUtf8(e.what()), -1);
    }
}

void ContainerNode::MarkToolbarUpdate()
{
    // Every folder from this one up through its ancestors is flagged if it shows a toolbar, so a
    // change deep down reaches a toolbar on any folder above it.
    for (ContainerNode* f = this; f; f = f->ParentFolder())
        if (f->showToolbar) f->needUpdate = true;
}

void ContainerNode::UpdateFloat()
{
    if (!isDestroying) MarkToolbarUpdate();
}

void ContainerNode::FreeToolbar()
{
    // The main file never deletes a toolbar on its own behalf.
    if (fParentMainFile && fParentMainFile != this) fParentMainFile->DeleteToolbar(this);
}

void ContainerNode::CloseToolbar()
{
    // The flag is cleared before saving, so SaveToolbarSettings takes its delete branch and the
    // stored entry is removed.
    FreeToolbar();
    showToolbar = false;
    SaveToolbarSettings();
}
