/*
 * Decides and carries out drops in the tree. FactsOf reads the dragged and target nodes into a
 * plain Facts record, and Check turns that record alone into a Verdict of allowed and copy.
 * PlaceOf turns a target and drop mode into a folder and a predecessor. Collect filters the
 * selection into the items to drop, and DropItems moves or copies them to that place, returning
 * those that landed in order.
 */
#include "mainwindow/tree/DropRules.h"

#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/NodePackage.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

namespace droprules {

namespace {

// Nodes of type Extended count as special.
bool isSpecial(const DataNode* d) { return d && d->DataType() == NodeType::Extended; }
// A node is top level when its parent is the main file node.
bool isTopLevel(const DataNode* d)
{
    return d && d->ParentData() && d->ParentData()->DataType() == NodeType::MainFile;
}
ContainerNode* asFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

} // namespace

Verdict Check(const Facts& f)
{
    Verdict v;
    // The drop copies unless exactly a dragged node is present, changeable and not TE, and Ctrl
    // forces a copy. For example, external files with no dragged node give copy true, and a TE
    // node always gives copy true.
    v.copy = !(f.hasDragged && f.draggedChangeable && !f.draggedTE) || f.ctrl;
    // Without a target nothing is allowed, though the copy flag is already set.
    if (!f.hasTarget) return v;
    // Files dropped on a special file, which takes no import, go to the
    // import into the user's phrase file, as one from the command line.
    if (f.droppedFiles && !f.fromTree && (f.targetSpecial || f.targetFolderSpecial)) {
        v.allowed = true;
        return v;
    }
    // Above and Below both count as between.
    const bool between = f.mode != Mode::On;
    // Dropping on a node needs that node changeable. A drop between nodes may instead rely on a
    // changeable parent.
    if (!f.targetChangeable && !(between && f.targetFolderChangeable)) return v;
    if ((f.targetSpecial && f.mode == Mode::On) || f.targetFolderSpecial) return v;
    if (f.fromTree) {
        if (!f.hasDragged) return v;
        if (f.draggedIsFile) {
            // Phrase files are only reordered among the top-level nodes.
            if (!f.targetTopLevel || f.mode == Mode::On) return v;
            // Below an expanded file, PlaceOf would put the item inside that file, so the drop is
            // refused.
            if (f.mode == Mode::Below && f.targetExpanded) return v;
        } else if (f.targetTopLevel && between) {
            return v;
        } else if (f.targetWithinDragged) {
            return v;
        }
    } else if (f.targetTopLevel && between) {
        return v;
    }
    v.allowed = true;
    return v;
}

Facts FactsOf(DataNode* dragged, DataNode* target, Mode mode, bool fromTree, bool ctrl,
              bool targetExpanded)
{
    Facts f;
    f.fromTree = fromTree;
    f.ctrl = ctrl;
    f.mode = mode;
    if (dragged) {
        f.hasDragged = true;
        f.draggedChangeable = dragged->CheckCanChange(false, false);
        f.draggedTE = dragged->IsTE();
        f.draggedIsFile = dragged->DataType() == NodeType::File;
    }
    if (target) {
        f.hasTarget = true;
        f.targetChangeable = target->CheckCanChange(false, false);
        DataNode* parent = target->ParentData();
        // A parent that is the main file counts as changeable, so files can be reordered at the
        // top level.
        f.targetFolderChangeable = parent && (parent->DataType() == NodeType::MainFile || parent->CheckCanChange(false, false));
        f.targetSpecial = isSpecial(target);
        f.targetFolderSpecial = isSpecial(parent);
        f.targetTopLevel = isTopLevel(target);
        f.targetExpanded = targetExpanded;
        f.targetWithinDragged = dragged && (target == dragged || target->IsChildOf(dragged));
    }
    return f;
}

Place PlaceOf(DataNode* target, Mode mode, bool targetExpanded)
{
    Place p;
    if (!target) return p;
    ContainerNode* parent = target->ParentFolder();
    ContainerNode* asF = asFolder(target);
    // Above places the item after the target's previous sibling. On a folder, or Below an expanded
    // one, it goes to the folder with no predecessor. Otherwise it goes right after the target.
    if (mode == Mode::Above) {
        p.folder = parent;
        p.prev = target->PrevData();
    } else if (asF && (mode == Mode::On || targetExpanded)) {
        p.folder = asF;
    } else {
        p.folder = parent;
        p.prev = target;
    }
    return p;
}

QList<DataNode*> Collect(const QList<DataNode*>& selected)
{
    QList<DataNode*> out;
    for (DataNode* d : selected) {
        // Null and special nodes are skipped, as are repeats and files the user may not delete.
        if (!d || isSpecial(d) || out.contains(d)) continue;
        if (d->IsFile() && !RightsOf(d).canDelete) continue;
        out << d;
    }
    return out;
}

QList<DataNode*> DropItems(const QList<DataNode*>& items, const Place& place, bool copy,
                                 const std::function<bool()>& cancelled)
{
    QList<DataNode*> landed;
    ContainerNode* F = place.folder;
    if (!F || isSpecial(F)) return landed;
    DataNode* P = place.prev;
    // Walking backwards while always inserting after the same P keeps the original order. For
    // example, items a then b give P, a, b, and prepending to landed yields a, b.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        DataNode* d = items[i];
        // Skips the target folder, the anchor, special nodes and any item that contains the
        // folder.
        if (d == F || d == P || isSpecial(d) || F->IsChildOf(d)) continue;
        // An item already first in F, or already right after P, needs nothing.
        const bool inPlace = d->ParentData() == F && (P ? d->PrevData() == P : F->FirstChild() == d);
        if (inPlace) continue;
        // A move happens only when not copying, when the node may be removed and when it is not
        // TE. The item counts as landed only if MoveAfter succeeds.
        if (!copy && MayRemoveNode(d) && !d->IsTE()) {
            if (F->MoveAfter(P, d)) landed.prepend(d);
            continue;
        }
        if (d->IsFile()) continue; // a phrase file is reordered, never copied into a folder
        // A copy is made by packing the node and reading the package back.
        const nodepackage::Package pkg = nodepackage::Read(nodepackage::Build({d}, QString()));
        // Cancellation stops the loop, and copies made so far stay landed.
        if (cancelled && cancelled()) break;
        const QList<DataNode*> copies = nodepackage::Insert(pkg, F, P, cancelled);
        for (qsizetype k = copies.size() - 1; k >= 0; --k) {
            // With no predecessor, each copy is moved to the front of F, last one first, so they
            // keep their order there.
            if (!P) F->MoveAfter(nullptr, copies[k]); // at the front
            landed.prepend(copies[k]);
        }
    }
    return landed;
}

} // namespace droprules
