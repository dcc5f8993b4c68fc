/*
 * Turns a tree icon number into a look (base drawing, optional theme name, corner badges, greyed
 * flag) and then into a QIcon. TreeIconLookFor decodes the number by ranges: 0–47 phrase files,
 * 48–51 and 94 single items, 52–56 and 64–68 closed and open folders, and 76–93 phrase formats.
 * Any other number gives an empty look. TreeIcon builds each icon from its look through the shared
 * icon helpers and keeps the result, so every number is built at most once.
 */
#include "mainwindow/tree/TreeIcons.h"

#include "components/DPIAwareIcons.h"

#include <QHash>

namespace {

TreeIconLook look(const char* theme, const char* own)
{
    TreeIconLook l;
    l.theme = QLatin1String(theme);
    l.own = QLatin1String(own);
    return l;
}

// Only the state badges have fixed drawings here; Location yields an empty name because its
// drawing comes from the look's location field instead.
QString badgeIcon(TreeBadge b)
{
    switch (b) {
    case TreeBadge::Cache: return QStringLiteral("badge-cache");
    case TreeBadge::Shared: return QStringLiteral("badge-shared");
    case TreeBadge::Locked: return QStringLiteral("badge-lock");
    case TreeBadge::Password: return QStringLiteral("badge-key");
    case TreeBadge::Blocked: return QStringLiteral("badge-blocked");
    case TreeBadge::Location: break;
    }
    return {};
}

} // namespace

TreeIconLook TreeIconLookFor(int index)
{
    if (index < 0) return {};
    if (index < 48) {
        // Phrase files: eight numbers per location, the state in the low part.
        static const char* const locations[6] = {"", "badge-network", "badge-web", "badge-server",
                                                 "badge-database", "badge-cloud"};
        TreeIconLook l = look("", "phrase-file");
        // index / 8 picks the location and index % 8 the state. For example, 13 gives location 1
        // (the network badge) and state 5 (Locked), so 13 is a locked phrase file on the network.
        // Numbers 0–7 have an empty location and get no Location badge, and states 0 and 4 add
        // nothing.
        l.location = QLatin1String(locations[index / 8]);
        if (!l.location.isEmpty()) l.badges << TreeBadge::Location;
        switch (index % 8) {
        case 1: l.badges << TreeBadge::Cache; break;
        case 2: l.badges << TreeBadge::Shared; break;
        case 3: l.faded = true; break;
        case 5: l.badges << TreeBadge::Locked; break;
        case 6: l.badges << TreeBadge::Password; break;
        case 7: l.badges << TreeBadge::Blocked; break;
        default: break;
        }
        return l;
    }
    switch (index) {
    case 48: return look("", "clipboard");
    case 49: return look("", "history");
    case 50: return look("", "sentences");
    case 51: return look("", "autocorrect");
    case 94: return look("", "separator");
    default: break;
    }
    if ((index >= 52 && index < 57) || (index >= 64 && index < 69)) {
        const bool open = index >= 64;
        TreeIconLook l = open ? look("folder-open", "folder-open") : look("folder", "folder");
        // The offset from the start of the range selects the state: 53 and 65 are shared, 54 and
        // 66 greyed, 56 and 68 locked. Offsets 0 and 3 stay plain.
        switch (index - (open ? 64 : 52)) {
        case 1: l.badges << TreeBadge::Shared; break;
        case 2: l.faded = true; break;
        case 4: l.badges << TreeBadge::Locked; break;
        default: break;
        }
        return l;
    }
    if (index >= 76 && index < 94) {
        // Phrase formats three numbers apart (the third: cannot be changed),
        // then the variable; drawn as one family so the formats tell apart.
        static const char* const formats[6][2] = {
            {"", "phrase"}, {"", "phrase-rich"}, {"", "phrase-html"}, {"", "picture"}, {"", "document"}, {"", "variable"}};
        // Each kind takes three numbers; for example, 84 gives kind 2 (phrase-html) with state 2,
        // which is locked. State 1 never has a look, and of the variable's numbers 91–93 only 91
        // (plain) and 93 (locked) do.
        const int kind = (index - 76) / 3;
        const int state = (index - 76) % 3;
        if (kind == 5 && index != 91 && index != 93) return {};
        if (kind < 5 && state == 1) return {};
        TreeIconLook l = look(formats[kind][0], formats[kind][1]);
        if (state == 2) l.badges << TreeBadge::Locked;
        return l;
    }
    return {};
}

QIcon TreeIcon(int index)
{
    static QHash<int, QIcon> made;
    const auto found = made.constFind(index);
    if (found != made.cend()) return *found;
    const TreeIconLook l = TreeIconLookFor(index);
    QIcon icon;
    // An empty own name, which comes from a number without meaning, leaves a null QIcon, and that
    // is cached like any other result.
    if (!l.own.isEmpty()) {
        QList<IconBadge> badges;
        for (TreeBadge b : l.badges) {
            if (b == TreeBadge::Location)
                badges << IconBadge{OwnIcon(l.location), BadgeCorner::BottomLeft};
            else
                badges << IconBadge{OwnIcon(badgeIcon(b)), BadgeCorner::BottomRight};
        }
        icon = OverlaidIcon(ThemedIcon(l.theme, l.own), badges, l.faded);
    }
    made.insert(index, icon);
    return icon;
}
