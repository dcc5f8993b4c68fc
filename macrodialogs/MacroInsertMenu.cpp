/*
 * Builds a QMenu from the engine's menu entries for one layout and set of command kinds, and turns
 * a chosen entry into the text of a complete macro command. fill walks the entry tree: entries
 * with children become submenus, and the rest become actions whose trigger calls CommandFor and
 * emits commandChosen when it gives text. CommandFor composes the command at once or asks the
 * installed IMacroCommandEditor for a new one. Whether an action is enabled is decided when the
 * menu is built, so Refresh has to run again after an editor is installed. MacroCommandAt locates
 * the "{#...}" command around a text position.
 */
#include "macrodialogs/MacroInsertMenu.h"

#include "components/MacroCommandEditor.h"
#include "engine/macro/Macros.h"

namespace macrodialogs {

using macro::MacroMenuEntry;

// Group captions: 1623 date and time, 1198 clipboard, 1600 fill-in form,
// 7550 text, 7551 numbers and characters, 7552 files, 7553 system, 7554 web
// services. The input (0) stands alone at the top level.
const char* const kPhrasePageMacroLayout = ">1623[#12#13#11-#14]"
                                           ">1198[#7-#8#9]"
                                           "#0"
                                           ">1600[#41-#42#43#44#45#47]"
                                           ">7550[#29#30#35#34-#31#32#33-#36#37#38#39#85#86-#51]"
                                           ">7551[#3#4#2]"
                                           ">7552[#27#28#73#74#75#76]"
                                           ">7553[#22#5]"
                                           ">7554[#70#79]";

MacroInsertMenu::MacroInsertMenu(std::function<QString(int)> translate, QWidget* parent,
                                   macro::MacroTypes kinds, const char* layout)
    : QMenu(parent), translate_(std::move(translate)), kinds_(kinds), layout_(layout)
{
    setObjectName(QStringLiteral("MacroInsertMenu"));
    Refresh();
}

void MacroInsertMenu::Refresh()
{
    // The group submenus are children of this menu, not of its actions.
    const QList<QMenu*> groups = findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    clear();
    qDeleteAll(groups);
    fill(this, macro::BuildMacroMenu(QString::fromLatin1(layout_), kinds_));
}

MacroInsertMenu* MacroInsertMenu::ForPhraseEditor(std::function<QString(int)> translate, QWidget* parent)
{
    return new MacroInsertMenu(std::move(translate), parent, kPhraseEditorMacroKinds, kPhrasePageMacroLayout);
}

void MacroInsertMenu::fill(QMenu* menu, const QList<MacroMenuEntry>& entries)
{
    for (const MacroMenuEntry& e : entries) {
        if (e.type == MacroMenuEntry::Separator) {
            menu->addSeparator();
            continue;
        }
        // The translation is tried first. A command whose caption is still empty falls back to its
        // engine keyword, and a group without a translation gets an empty caption.
        QString caption = translate_ && e.captionId >= 0 ? translate_(e.captionId) : QString();
        if (caption.isEmpty() && e.type == MacroMenuEntry::Command && e.id >= 0 && e.id < macro::kMacroCommandCount)
            caption = QString::fromLatin1(macro::MacroCommandTable[e.id].Keyword);
        // An entry with children becomes a submenu even if it is not marked as a group, so it
        // never gets an action of its own.
        if (e.type == MacroMenuEntry::Group || !e.children.isEmpty()) {
            QMenu* sub = menu->addMenu(caption);
            fill(sub, e.children);
            continue;
        }
        QAction* a = menu->addAction(caption);
        a->setData(e.type == MacroMenuEntry::Attribute ? QStringLiteral("attribute:%1").arg(e.attribute)
                                                       : QStringLiteral("command:%1").arg(e.id));
        // A command that needs its dialog waits for one to be installed.
        const int index = e.type == MacroMenuEntry::Attribute ? 5 : e.id;
        // A directory entry that already carries its attribute is complete by itself, so only
        // entries that need a dialog wait for an editor.
        const bool needsDialog = !macro::MacroDialogFor(index).dialogClass.isEmpty()
                                 && !(e.type == MacroMenuEntry::Attribute && !e.attribute.isEmpty());
        a->setEnabled(!needsDialog || MacroCommandEditor());
        // The entry is captured by value because the list returned by BuildMacroMenu is a
        // temporary that is gone once Refresh returns.
        connect(a, &QAction::triggered, this, [this, e] {
            const QString text = CommandFor(e);
            if (!text.isEmpty()) Q_EMIT commandChosen(text);
        });
    }
}

QString MacroInsertMenu::CommandFor(const MacroMenuEntry& e)
{
    // The directory entries: an attribute is complete, the last entry asks.
    const int index = e.type == MacroMenuEntry::Attribute ? 5 : e.id;
    if (e.type == MacroMenuEntry::Attribute && !e.attribute.isEmpty())
        return macro::ComposeMacroCommand(index, e.attribute);
    // A command without a dialog class takes no options and is composed with none.
    if (macro::MacroDialogFor(index).dialogClass.isEmpty()) return macro::ComposeMacroCommand(index, std::nullopt);
    IMacroCommandEditor* editor = MacroCommandEditor();
    if (!editor) return QString();
    // The editor's dialog opens over the menu's parent. An empty optional ends as an empty text,
    // which fill does not emit.
    const std::optional<QString> text = editor->NewCommand(parentWidget(), index);
    return text.value_or(QString());
}

bool MacroCommandAt(const QString& text, int pos, int& start, int& length)
{
    // Walk back to each "{#" before pos and take the first whose closing
    // brace (nested braces counted) lies at or after pos.
    for (qsizetype s = text.lastIndexOf(QLatin1String("{#"), qMin<qsizetype>(pos, text.size() - 1)); s >= 0;
         s = s > 0 ? text.lastIndexOf(QLatin1String("{#"), s - 1) : -1) {
        int depth = 0;
        for (qsizetype i = s; i < text.size(); ++i) {
            // Every "{" is counted here, not only those followed by "#".
            if (text[i] == u'{') ++depth;
            else if (text[i] == u'}' && --depth == 0) {
                if (i >= pos) {
                    start = int(s);
                    length = int(i - s + 1);
                    return true;
                }
                // The command at s closes before pos, so it cannot hold pos, and the next "{#"
                // further left is tried. An s that never closes falls through to that same step.
                break;
            }
        }
    }
    return false;
}

} // namespace macrodialogs
