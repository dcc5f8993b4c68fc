/*
 * Builds the macro insert menu as a tree of MacroMenuEntry values from a compact layout string,
 * filtered by a bit mask of allowed command kinds, and describes the editor dialog of each
 * command. parseLayout reads the layout one character at a time and recurses for bracketed
 * submenus. It hands each finished number to addEntry, which checks it against MacroCommandTable
 * and the mask. MacroDialogFor and DialogFilter describe the dialog of one command.
 * ComposeMacroCommand uses the same dialog table to decide whether a command's text is complete at
 * once or needs the dialog's answer.
 */
#include "engine/macro/MacroMenu.h"

#include "engine/macro/Macros.h"

namespace macro {

// In the grammar parseLayout reads, '>' and a number is a group whose caption id is that number,
// and '#' and a number is a command index. '[' to ']' holds the children of the entry just before
// it, and '-' is a separator. This layout gives two groups with submenus of four and three
// commands, each split by one separator, then command 3 at the top level.
const char* const kMacroMenuLayout = ">1623[#12#13#11-#14]>1198[#7-#8#9]#3";

namespace {

struct LdapRow {
    int captionId;
    const char* name;
};
// Rows are in menu order. The last row becomes an entry with an empty attribute, because addEntry
// asks for the name of -1 for it.
const LdapRow kLdap[] = {{2000, "name"},          {2001, "mail"},          {2002, "mailNickname"},
                         {2003, "telephoneNumber"}, {2004, "streetAddress"}, {2005, "postalCode"},
                         {2006, "l"},             {2007, "None"}};

// Tests bit kind of the mask, so with kAllMacroKinds every kind from 0 to 7 passes.
bool kindAllowed(MacroTypes allowed, int kind) { return (allowed >> kind) & 1; }

bool groupAllowed(int id, MacroTypes allowed)
{
    // Each listed group is hidden when its kind is not allowed, and any other group id is kept. A
    // kept group stays in the menu even when every command in its submenu was filtered out.
    switch (id) {
    case 1199:
    case 1624: return kindAllowed(allowed, KindAction);
    case 1600: return kindAllowed(allowed, KindForm);
    case 1622: return kindAllowed(allowed, KindInsert);
    default: return true;
    }
}

// Adds an entry of type to parent; false when it was filtered out.
bool addEntry(QList<MacroMenuEntry>& parent, int type, int id, MacroTypes allowed)
{
    // A '#' or '>' with no digits leaves the id at -1 and adds nothing.
    if (id < 0 && type != MacroMenuEntry::Separator)
        return false;
    MacroMenuEntry e;
    switch (type) {
    case MacroMenuEntry::Command:
        // The false returned for a filtered command is what stops a following '[' from attaching a
        // submenu.
        if (id >= kMacroCommandCount || !kindAllowed(allowed, MacroCommandTable[id].Kind))
            return false;
        e.type = MacroMenuEntry::Command;
        e.id = id;
        e.captionId = MacroCommandTable[id].CaptionId;
        e.image = id == 0 ? 4 : -1;
        // Command 5 gets one Attribute child per row, with a separator before the last one, so
        // eight rows give nine children. Each attribute entry's id is its row index.
        if (id == 5) {
            for (int i = 0; i < GetLdapAttributeCount(); ++i) {
                if (i == GetLdapAttributeCount() - 1)
                    e.children.append({MacroMenuEntry::Separator, 1800, -1, -1, {}, {}});
                e.children.append({MacroMenuEntry::Attribute, i, GetLdapAttributeCaptionId(i), -1,
                                   GetLdapAttributeName(i == GetLdapAttributeCount() - 1 ? -1 : i), {}});
            }
        }
        break;
    case MacroMenuEntry::Group:
        if (!groupAllowed(id, allowed))
            return false;
        e.type = MacroMenuEntry::Group;
        e.id = id;
        e.captionId = id;
        e.image = id == 1198 ? 6 : id == 1600 ? 5 : -1;
        break;
    case MacroMenuEntry::Separator:
        // A separator is dropped only while its list is still empty, for example when every
        // command before it was filtered. One after another separator or at the end of the list is
        // kept.
        if (parent.isEmpty())
            return false;
        e.type = MacroMenuEntry::Separator;
        e.id = 1800;
        break;
    default:
        return false;
    }
    parent.append(e);
    return true;
}

int parseLayout(const QString& s, int pos, QList<MacroMenuEntry>& parent, MacroTypes allowed)
{
    // type is the last marker seen and number the digits after it, -1 while there are none.
    // lastAdded tells whether the last flushed command or group reached parent.
    int type = 0, number = -1;
    bool lastAdded = false;
    // Turns a pending '#' or '>' and its number into an entry. Separators are added at once by
    // '-', so flush ignores them.
    auto flush = [&] {
        if (type == MacroMenuEntry::Command || type == MacroMenuEntry::Group)
            lastAdded = addEntry(parent, type, number, allowed);
        number = -1;
    };
    while (pos < s.size()) {
        const QChar c = s.at(pos++);
        if (c.isDigit()) {
            // Digits accumulate from left to right: "12" gives 1, then 12.
            number = (number < 0 ? 0 : number * 10) + c.digitValue();
        } else if (c == QLatin1Char('#')) {
            flush();
            type = MacroMenuEntry::Command;
        } else if (c == QLatin1Char('>')) {
            flush();
            type = MacroMenuEntry::Group;
        } else if (c == QLatin1Char('[')) {
            flush();
            QList<MacroMenuEntry> sub;
            // The sublist is parsed even when the entry before '[' was filtered, so pos moves past
            // its ']'. Its entries are then dropped together with their owner.
            pos = parseLayout(s, pos, sub, allowed);
            if (lastAdded && !parent.isEmpty())
                parent.last().children = sub;
            // Resetting type keeps digits after ']' from making an entry before the next marker.
            type = 0;
        } else if (c == QLatin1Char(']')) {
            flush();
            // Returns the position after ']' so the caller continues there. At the top level a
            // stray ']' ends the parse, and BuildMacroMenu ignores the rest of the layout.
            return pos;
        } else if (c == QLatin1Char('-')) {
            flush();
            addEntry(parent, MacroMenuEntry::Separator, 1800, allowed);
            type = MacroMenuEntry::Separator;
        }
    }
    flush();
    return pos;
}

} // namespace

QList<MacroMenuEntry> BuildMacroMenu(const QString& layout, MacroTypes allowedKinds)
{
    QList<MacroMenuEntry> menu;
    parseLayout(layout, 0, menu, allowedKinds);
    return menu;
}

int GetLdapAttributeCount() { return int(std::size(kLdap)); }
// Indexes out of range give -1 for the caption id and an empty string for the name.
int GetLdapAttributeCaptionId(int i) { return i >= 0 && i < GetLdapAttributeCount() ? kLdap[i].captionId : -1; }
QString GetLdapAttributeName(int i)
{
    return i >= 0 && i < GetLdapAttributeCount() ? QString::fromLatin1(kLdap[i].name) : QString();
}

MacroDialogRow MacroDialogFor(int index, int mailMethod, bool outlook)
{
    MacroDialogRow r;
    auto cls = [&](const char* name) { r.dialogClass = QString::fromLatin1(name); };
    // An index without a case keeps dialogClass empty, which ComposeMacroCommand treats as a
    // command that takes no options.
    switch (index) {
    case 0: cls("TInputMForm"); break;
    case 2: cls("TAscForm"); break;
    case 3: cls("TRndForm"); break;
    case 4: cls("TCalcDlg"); break;
    case 5: cls("TLDAPForm"); break;
    // Method 2 with outlook picks the Outlook form and method 1 the MAPI form. Any other method,
    // including 2 without outlook, gives the plain form. The default arguments give the MAPI form.
    case 6: cls(mailMethod == 2 && outlook ? "TMailFormOL" : mailMethod == 1 ? "TMailFormMAPI" : "TMailForm"); break;
    case 7: cls("TClipboardForm"); break;
    case 9: case 25: case 29: case 31: case 32: case 33: case 36: case 37: case 38: case 39: case 71: case 85: case 86:
        cls("TMacroDlgText");
        break;
    case 10: cls("TInsertForm"); break;
    case 11: cls("TDateTimeForm"); break;
    case 14: cls("TCalendarForm"); break;
    case 15: cls("TMsgBoxDlg"); break;
    case 16: cls("TSetVarForm"); break;
    case 17: cls("TSetPhForm"); break;
    case 18: cls("TRunForm"); break;
    case 19: case 27: case 28: case 73: case 74: case 75: case 76: cls("TOpenForm"); break;
    case 20: cls("TFolderDlg"); break;
    case 21: cls("TUrlForm"); break;
    case 22: cls("TEnvForm"); break;
    case 23: cls("TFocusForm"); break;
    case 24: cls("TSleepForm"); break;
    case 26: cls("TPasteOptsForm"); break;
    case 30: cls("TMacroDlgTextCopy"); break;
    case 34: cls("TMacroDlgTextReplace"); break;
    case 35: cls("TMacroDlgTextPos"); break;
    case 40: cls("TSimKeyForm"); break;
    case 41: cls("TMacroDlgForm"); break;
    case 42: cls("TMacroDlgLabel"); break;
    case 44: cls("TMacroDlgEdit"); break;
    case 45: cls("TMacroDlgCheckbox"); break;
    case 47: cls("TMacroDlgCombo"); break;
    case 48: cls("TLayoutForm"); break;
    case 51: cls("TCondDlg"); break;
    case 52: cls("TExplodeForm"); break;
    case 56: cls("TSimMouseForm"); break;
    case 57: cls("TMousePosForm"); break;
    case 63: cls("TMacroDlgBubble"); break;
    case 70: cls("TMacroDlgBitly"); break;
    case 72: cls("TMacroDlgTwitter"); break;
    case 77: cls("TMacroDictDlg"); break;
    case 79: cls("TMacroDlgTranslate"); break;
    case 81: cls("TMacroDlgWaitFor"); break;
    case 82: case 83: cls("TDDEForm"); break;
    case 84: cls("TDDESetForm"); break;
    default: break;
    }
    // Caption ids for the indexes that share the text dialog. Other indexes keep -1 unless a step
    // below sets it.
    static const int textCaptions[][2] = {{9, 1144},  {25, 1526}, {29, 1450}, {31, 1455}, {32, 1460}, {33, 1465},
                                          {36, 1470}, {37, 1475}, {38, 1480}, {39, 1485}, {71, 1527}, {85, 1886},
                                          {86, 1887}};
    for (const auto& [i, id] : textCaptions)
        if (i == index)
            r.captionId = id;
    if (index == 9)
        r.helpKeyword = QStringLiteral("setcln");
    if (index == 71)
        r.helpKeyword = QStringLiteral("parse");
    if (index == 18 || index == 19 || index == 77)
        r.fileFilter = true;
    // These file-insert commands take their caption and hint from the command table and share one
    // help keyword.
    if (index == 27 || index == 28 || (index >= 73 && index <= 76)) {
        r.captionId = MacroCommandTable[index].CaptionId;
        r.hintId = MacroCommandTable[index].HintId;
        r.fileFilter = true;
        r.helpKeyword = QStringLiteral("insertfile");
    }
    // Indexes 82 and 83 share the DDE dialog, and dataOption names the option the dialog's answer
    // is written with.
    if (index == 82)
        r.dataOption = QStringLiteral("-item");
    if (index == 83) {
        r.captionId = MacroCommandTable[index].CaptionId;
        r.labelId = 1881;
        r.dataOption = QStringLiteral("-macro");
        r.helpKeyword = QStringLiteral("ddemacro");
    }
    return r;
}

QString DialogFilter(int index, const std::function<QString(int)>& tr)
{
    // Translates each id and joins the parts with '|'. Indexes without a case give an empty
    // string, meaning no filter.
    auto join = [&](std::initializer_list<int> ids) {
        QStringList parts;
        for (int id : ids)
            parts << tr(id);
        return parts.join(QLatin1Char('|'));
    };
    switch (index) {
    case 18: return join({2075, 2077});
    case 27: return join({2070, 2077});
    case 28: return join({2071, 2077});
    case 73: return join({2072, 2077});
    case 74: return join({2073, 2077});
    case 75: return join({2074, 2077});
    case 77: return join({2076, 2077});
    case 19:
    case 76: return join({2077, 2070, 2071, 2072, 2079, 2073, 2074});
    default: return QString();
    }
}

QString ComposeMacroCommand(int index, const std::optional<QString>& options)
{
    if (index < 0 || index >= kMacroCommandCount)
        return QString();
    const QString keyword = QString::fromLatin1(MacroCommandTable[index].Keyword);
    QString r = QStringLiteral("{#") + keyword;
    // A command without a dialog is complete as "{#keyword}", and options are ignored. Only the
    // emptiness of the class matters here, so the default mail arguments make no difference.
    if (MacroDialogFor(index).dialogClass.isEmpty())
        return r + QLatin1Char('}');
    // A cancelled dialog gives an empty string. Otherwise keyword "k" with options "-x 1" gives
    // "{#k -x 1}", and an empty keyword gives "{#-x 1}" with no space.
    if (!options)
        return QString();
    if (!keyword.isEmpty())
        r += QLatin1Char(' ');
    return r + *options + QLatin1Char('}');
}

} // namespace macro
