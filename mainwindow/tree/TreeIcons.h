#pragma once
// The tree's icons. TreeIconIndex gives a node's icon number; the number
// says what the node is (kind of file, folder, phrase format) and its state
// (inactive, read-only, blocked, loaded from the cache, password, shared).
// The kind is the base picture; the states are badges over its corners, and
// an inactive node is drawn greyed.
#include <QIcon>
#include <QList>
#include <QString>

enum class TreeBadge {
    Location, // where a phrase file lies (its picture: TreeIconLook::location)
    Cache,    // running from its cache copy
    Shared,   // write access given in its access lists
    Locked,   // read-only, or the item cannot be changed
    Password, // protected by a password
    Blocked,  // writing blocked
};

struct TreeIconLook {
    QString theme;    // freedesktop icon name ("" = the program's own only)
    QString own;      // the program's own drawing
    QString location; // the location badge's drawing ("" = local, none)
    QList<TreeBadge> badges;
    bool faded = false;
    bool operator==(const TreeIconLook&) const = default;
};

// The look of an icon number (a default look with empty names for a number
// that means nothing).
TreeIconLook TreeIconLookFor(int index);
// The icon of an icon number, built once per number.
QIcon TreeIcon(int index);
