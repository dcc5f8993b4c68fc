#pragma once
// Where a drag over the phrase tree may drop, where the dropped nodes land,
// and the move or copy of nodes dragged inside the tree.
//
// Check() is a pure decision over the facts of the dragged node D and the
// node T under the mouse; FactsOf() reads those facts from the tree.
#include <QList>
#include <functional>

class DataNode;
class ContainerNode;

namespace droprules {

enum class Mode { Above, On, Below };

struct Facts {
    bool fromTree = false;          // the drag started in this tree
    bool ctrl = false;              // Ctrl held
    bool hasDragged = false;        // D: the node the drag started on
    bool draggedChangeable = false; // D may be changed
    bool draggedTE = false;         // D is a TextExpander node
    bool draggedIsFile = false;     // D is a phrase file
    bool hasTarget = false;         // T: the node under the mouse
    bool targetChangeable = false;
    bool targetFolderChangeable = false;
    bool targetSpecial = false;       // T is a special file
    bool targetFolderSpecial = false; // T lies in a special file
    bool targetTopLevel = false;      // T is a phrase file or special file
    bool targetExpanded = false;
    bool targetWithinDragged = false; // T is D or lies below it
    bool droppedFiles = false;        // another program drops files
    Mode mode = Mode::On;
};

struct Verdict {
    bool allowed = false;
    bool copy = true; // else move
};

Verdict Check(const Facts& f);

Facts FactsOf(DataNode* dragged, DataNode* target, Mode mode, bool fromTree, bool ctrl,
              bool targetExpanded);

// The folder and the node after which dropped nodes land (prev nullptr: at
// the front of the folder). A drop outside any node lands nowhere.
struct Place {
    ContainerNode* folder = nullptr;
    DataNode* prev = nullptr;
};
Place PlaceOf(DataNode* target, Mode mode, bool targetExpanded);

// The nodes a drag from the tree takes: the selected ones except special
// files and phrase files that may not be removed, each once.
QList<DataNode*> Collect(const QList<DataNode*>& selected);

// Moves (or copies) the nodes to the place, last first so they keep their
// order. Nodes already in place, the place itself, and nodes the place lies
// below are skipped; a node whose folder may not be changed is copied.
// Returns the nodes now at the place (moved nodes and copies).
// `cancelled`, when given, is asked as the copies are made: true stops the
// drop and takes the copy under way back.
QList<DataNode*> DropItems(const QList<DataNode*>& items, const Place& place, bool copy,
                                 const std::function<bool()>& cancelled = {});

} // namespace droprules
