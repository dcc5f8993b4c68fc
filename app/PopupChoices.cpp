/*
 * Helpers behind the phrase menus, plus the cursor popup's position menu. CopyPhraseToClipboard
 * fills one QMimeData for a phrase. TreeHoldsNode finds a node by pointer alone,
 * DeletePhraseFromPopup deletes and then saves the file, and InsertFromToolbar polls a target
 * window with a timer before it inserts. CursorPopupPosition hooks the popup's mouse and move
 * callbacks and builds a QMenu from StateFor. It writes the chosen mode, fixed point or default
 * size straight into the popup's fields, and brackets its menu and question with
 * OnAsking(true)/OnAsking(false).
 */
#include "app/PopupChoices.h"
#include "foundation/RtfDocument.h"

#include "foundation/ClipboardUtils.h"

#include "components/ExPopupMenu.h"
#include "platform/Platform.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/PhraseMenus.h"
#include "mainwindow/Texts.h"
#include "store/DataNode.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

// Any item kind other than phrase, variable or snippet copies nothing and returns 0. The returned
// text number depends only on allFormats and the kind, not on which formats were actually set.
int CopyPhraseToClipboard(const IPhraseItems& items, ItemHandle phrase, bool allFormats)
{
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb || !phrase)
        return 0;
    const ItemKind kind = items.Kind(phrase);
    if (kind != ItemKind::Phrase && kind != ItemKind::Variable && kind != ItemKind::Snippet)
        return 0;
    // Handed to the clipboard by setMimeData, which takes ownership of it.
    auto* mime = new QMimeData();
    if (allFormats && items.IsRich(phrase, false)) {
        const FormattedContent c = items.RichContent(phrase);
        mime->setText(c.Plain);
        // HTML comes from the item's own HTML first; only when that is empty is it converted from
        // the RTF.
        if (!c.Html.isEmpty())
            mime->setHtml(c.Html);
        else if (const QString html = RtfToHtml(c.Rtf); !html.isEmpty())
            mime->setHtml(html);
        if (!c.Rtf.isEmpty())
            mime->setData(QStringLiteral("text/rtf"), c.Rtf.toUtf8());
        if (!c.Picture.isNull())
            mime->setImageData(c.Picture);
    } else {
        mime->setText(items.PlainText(phrase));
    }
    // The program's own copy: the clipboard history leaves it out while the
    // program owns the clipboard.
    cb->setMimeData(mime);
    // A variable has no formats to lose.
    return allFormats || kind == ItemKind::Variable ? kCopiedWithFormats : kCopiedAsPlainText;
}

bool TreeHoldsNode(const ContainerNode* root, const DataNode* node)
{
    if (!root || !node)
        return false;
    // Depth-first over each sibling chain, recursing into every container, so the cost grows with
    // the whole tree. Nodes are only compared, never dereferenced.
    for (DataNode* d = root->FirstChild(); d; d = d->NextData()) {
        if (d == node)
            return true;
        if (auto* f = dynamic_cast<const ContainerNode*>(d); f && TreeHoldsNode(f, node))
            return true;
    }
    return false;
}

bool DeletePhraseFromPopup(DataNode* item, QString* error)
{
    // Files themselves, items whose CheckCanMove refuses, read-only files and parentless items are
    // left untouched, with false and no error text.
    if (!item || item->IsFile() || !item->CheckCanMove())
        return false;
    // The file is taken before Delete so it can still be saved once the item is gone.
    FileNode* file = item->ParentFile();
    DataNode* parent = item->ParentData();
    if (!file || file->IsReadOnly() || !parent)
        return false;
    // The item is deleted before the save, so a failed save returns false with the item already
    // removed from the tree.
    item->Delete(false);
    return file->Save(false, false, error);
}

ToolbarTarget WindowBefore(platform::WindowId target)
{
    ToolbarTarget window;
    // With no window system or a target of 0 the window always counts as in front, so the wait
    // ends after two looks.
    window.InFront = [target] {
        platform::WindowSystem* ws = platform::windowSystem();
        return !ws || target == 0 || ws->foregroundWindow() == target;
    };
    // Asked of the window manager without waiting for its answer: the
    // wait's looks see it come forward (TargetWaitDone).
    window.ToFront = [target] {
        if (platform::WindowSystem* ws = platform::windowSystem(); ws && target != 0)
            ws->activateWindow(target);
    };
    return window;
}

bool TargetWaitDone(const ToolbarTarget& target, int& looks, int& inFront)
{
    const bool front = !target.InFront || target.InFront();
    // inFront counts front looks in a row and a miss resets it. For example, front, not front,
    // front, front ends on the fourth look.
    inFront = front ? inFront + 1 : 0;
    if (!front && target.ToFront)
        target.ToFront();
    // looks only grows while not settled, so a window that never settles ends the wait after 50
    // looks, 50 × 20 ms = 1 s.
    return inFront >= kTargetSettledLooks || ++looks >= kTargetMaxLooks;
}

void InsertFromToolbar(PhraseMenus& menus, DataNode* phrase, ToolbarTarget target,
                       std::function<void(DataNode*)> insert)
{
    // Held before the wait, so TakeHeldChoice can tell whether the phrase survived it.
    menus.HoldChoice(phrase);
    if (target.ToFront)
        target.ToFront();
    // The timer goes with the menus, and with it the wait.
    auto* wait = new QTimer(&menus);
    wait->setInterval(kTargetLookMs);
    QObject::connect(wait, &QTimer::timeout, wait,
                     [wait, &menus, phrase, target = std::move(target), insert = std::move(insert), looks = 0,
                      inFront = 0]() mutable {
                         if (!TargetWaitDone(target, looks, inFront))
                             return;
                         // Stopped before insert runs, so no further timeout can start a second
                         // insertion.
                         wait->stop();
                         wait->deleteLater();
                         if (menus.TakeHeldChoice(phrase))
                             insert(phrase);
                         else if (menus.Log)
                             menus.Log(QStringLiteral("Toolbar: the chosen phrase went, dropped"));
                     });
    wait->start();
}

// ---------------------------------------------------------------- position menu

namespace {
enum : int {
    txtKeypadDigit = 7706,
    txtAutomatic = 7700,
    txtBelow = 7701,
    txtAbove = 7702,
    txtAtMouse = 7703,
    txtFixed = 7704,
    txtRevertSize = 7705,
    txtPopupQuestionCaption = 840,
    txtKeepPlace = 2245,
};
} // namespace

QString PopupItemKeyText(quint16 key)
{
    // Keys 96 to 105 map to digits 0 to 9; for example, 99 puts "3" in place of %s.
    if (key >= 96 && key <= 105)
        return MwText(txtKeypadDigit).replace(QLatin1String("%s"), QString(QChar('0' + (key - 96))));
    return ExShortcutToText(key);
}

CursorPopupPosition::CursorPopupPosition(ExPopupMenu& popup, QObject* parent) : QObject(parent), popup_(popup)
{
    // Any button but the left, on an entry or the title bar.
    popup_.OnMouse = [this](ExCustomMenuItem*, int button, ShiftState, QPoint at, bool& handled) {
        // Left clicks (button 1) stay with the popup, as does any click while CanConfigure says
        // no.
        if (button == 1 || (CanConfigure && !CanConfigure()))
            return;
        handled = true;
        // After the popup's own mouse event.
        QTimer::singleShot(0, this, [this, at] { ShowMenu(at); });
    };
    popup_.OnPopupMove = [this](ExPopupMenu*) { QTimer::singleShot(0, this, [this] { Moved(); }); };
}

CursorPopupPosition::~CursorPopupPosition()
{
    // Both callbacks capture this, so they are cleared before the object goes.
    popup_.OnMouse = nullptr;
    popup_.OnPopupMove = nullptr;
    // menu_ has no parent, so it is deleted here.
    delete menu_;
}

void CursorPopupPosition::Apply(int mode, QPoint fixed)
{
    // Values outside 0 to 5 become Automatic.
    popup_.PopupPositionMode = mode >= 0 && mode <= 5 ? mode : Automatic;
    popup_.PopupFixed = fixed;
}

int CursorPopupPosition::PositionMode() const
{
    return popup_.PopupPositionMode;
}

QPoint CursorPopupPosition::FixedPoint() const
{
    return popup_.PopupFixed;
}

CursorPopupPosition::MenuState CursorPopupPosition::StateFor(int mode, int maxWidth, int maxItems)
{
    MenuState s;
    // The array order is the menu order. checked indexes modes and stays -1 when mode matches no
    // entry; for example, Fixed gives checked 4.
    const std::pair<int, int> entries[] = {
        {Automatic, txtAutomatic}, {Below, txtBelow}, {Above, txtAbove}, {AtMouse, txtAtMouse}, {Fixed, txtFixed}};
    for (const auto& [m, text] : entries) {
        if (m == mode)
            s.checked = int(s.modes.size());
        s.modes.push_back(m);
        s.texts << MwText(text);
    }
    // For example, a width of 500 adds the size entry with mode -1.
    if (maxWidth != kDefaultWidth || maxItems != kDefaultItems) {
        s.modes.push_back(-1);
        s.texts << MwText(txtRevertSize);
    }
    return s;
}

QMenu* CursorPopupPosition::ShowMenu(QPoint at)
{
    if ((CanConfigure && !CanConfigure()) || !popup_.PopupVisible())
        return nullptr;
    // Only one menu lives at a time; reopening replaces the last one.
    delete menu_;
    menu_ = new QMenu();
    menu_->setObjectName(QStringLiteral("CursorPosPopup"));
    const MenuState s = StateFor(popup_.PopupPositionMode, popup_.MaxPopupWidth(), popup_.MaxItems);
    for (size_t i = 0; i < s.modes.size(); ++i) {
        if (s.modes[i] < 0)
            menu_->addSeparator();
        QAction* a = menu_->addAction(s.texts[int(i)]);
        const int mode = s.modes[i];
        // The size entry is a plain command without a check mark.
        if (mode >= 0) {
            a->setCheckable(true);
            a->setChecked(int(i) == s.checked);
        }
        connect(a, &QAction::triggered, this, [this, mode] { Choose(mode); });
    }
    if (OnAsking)
        OnAsking(true);
    // OnAsking(false) waits one more event-loop turn after aboutToHide, so the popup stays until
    // Choose has run.
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        // The chosen entry's action comes after the menu hides.
        QTimer::singleShot(0, this, [this] {
            if (OnAsking)
                OnAsking(false);
        });
    });
    menu_->popup(at);
    if (Log) {
        QStringList where;
        for (QAction* a : menu_->actions())
            if (!a->isSeparator()) {
                // Logged in screen coordinates, from each action's geometry mapped to global.
                const QPoint c = menu_->mapToGlobal(menu_->actionGeometry(a).center());
                where << QStringLiteral("%1 at %2,%3").arg(a->text()).arg(c.x()).arg(c.y());
            }
        Log(QStringLiteral("CursorPopup: position menu: ") + where.join(QStringLiteral("; ")));
    }
    return menu_;
}

void CursorPopupPosition::Choose(int mode)
{
    if (mode < 0) {
        popup_.SetMaxPopupWidth(kDefaultWidth);
        popup_.MaxItems = kDefaultItems;
        if (Log)
            Log(QStringLiteral("CursorPopup: default size"));
    } else {
        popup_.PopupPositionMode = mode;
        // Fixed: where the popup opened this time.
        if (mode == Fixed)
            popup_.PopupFixed = popup_.InitPosition();
        if (Log)
            Log(QStringLiteral("CursorPopup: position mode %1").arg(mode));
    }
    if (OnChanged)
        OnChanged();
}

void CursorPopupPosition::Moved()
{
    // Read before the question, so the place kept is where the user dropped the popup.
    const QPoint at = popup_.PopupPosition;
    if (OnAsking)
        OnAsking(true);
    // An unset AskYesNo counts as No.
    const bool keep = AskYesNo && AskYesNo(MwText(txtPopupQuestionCaption), MwText(txtKeepPlace));
    if (OnAsking)
        OnAsking(false);
    if (keep) {
        popup_.PopupPositionMode = Fixed;
        popup_.PopupFixed = at;
        remembered_ = QRect();
        if (OnChanged)
            OnChanged();
    } else {
        // No leaves the mode alone and remembers the point as a zero-size rect; Yes clears it.
        remembered_ = QRect(at, QSize(0, 0));
    }
    if (Log)
        Log(QStringLiteral("CursorPopup: moved to %1,%2, %3").arg(at.x()).arg(at.y()).arg(keep ? "kept" : "once"));
}
