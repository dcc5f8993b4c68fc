#pragma once
// The phrase store's floating toolbars: a folder placed on the desktop shows
// as a phrase popup in toolbar mode at the position the store keeps for it
// (restored when the phrase files load), saved again whenever the user moves
// or sizes it or closes it. Choosing a phrase in a toolbar goes to OnChosen;
// files dropped on it go to OnFilesDropped with the folder they fell on.
#include "components/ExPopupMenu.h"
#include "store/StoreInterfaces.h"

#include <QObject>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class DataNode;
class ContainerNode;
class PhraseRoot;

class FloatingToolbars : public QObject, private store::IStoreObserver {
    Q_OBJECT
public:
    explicit FloatingToolbars(QObject* parent = nullptr);
    ~FloatingToolbars() override;

    // The phrase store (nullptr: closes every toolbar window). Shows the
    // toolbars of the store's list.
    void AttachMainFile(PhraseRoot* main);
    // The data menu's "Place on Desktop": the folder's toolbar closes when
    // it shows, else the folder goes on the desktop at the next free place.
    void ToggleOnDesktop(ContainerNode* folder);
    // Places a folder on the desktop with its top-left corner at `at`.
    void PlaceOnDesktop(ContainerNode* folder, QPoint at);
    // Closes a folder's toolbar (without asking) and forgets its place.
    void CloseToolbar(ContainerNode* folder);
    bool IsShown(ContainerNode* folder) const;
    // Every toolbar off the desktop for a while (the main window is open)
    // and back at its place afterwards.
    void SetAllHidden(bool hidden);
    bool AllHidden() const { return hidden_; }
    // The window of a folder's toolbar (nullptr when none).
    ExPopupMenu* ToolbarOf(ContainerNode* folder) const;
    // The place the next toolbar takes: down and right of the work area's
    // corner, clear of the toolbars already there.
    QPoint NextFreePosition() const;
    // The program in front now (its file name and window title): the items
    // allowed only in other programs leave the toolbars, and come back when
    // a program they are allowed in is in front. forced: even when the
    // program is the same as before.
    void SetForegroundProgram(const QString& exe, const QString& title, bool forced = false);
    QString ForegroundExe() const { return exe_; }
    // Where a toolbar kept at `saved` (its size, as far as known) shows: at
    // its place when one of the work areas holds it whole, else moved into
    // the work area it is most on (or the nearest) by as far as it stood
    // out, and cascaded from the places in `taken` it would cover.
    static QPoint PlaceOnScreen(const QRect& saved, const QList<QRect>& workAreas, const QList<QPoint>& taken);
    static constexpr int kCascadeStep = 30;

    // A phrase chosen in a toolbar (Shift held: without its formatting).
    std::function<void(DataNode*, bool withoutFormat)> OnChosen;
    // Files dropped on a toolbar, with the folder they go into.
    std::function<void(const QStringList& files, ContainerNode* folder)> OnFilesDropped;
    // Dragging an entry out of a toolbar (the tray popup's handlers).
    std::function<void(ExPopupMenu*, ExCustomMenuItem*, QPoint, ExPopupDragType&)> OnDragStart;
    std::function<void(ExPopupMenu*, ExCustomMenuItem*, QPoint, ExPopupDragType)> OnDragEnd;
    // The right button on an entry (ExPopupMenu::OnEntryMenu).
    std::function<bool(DataNode*, ShiftState, QPoint)> OnEntryMenu;
    // "Keep the phrase toolbar open?" (the optional question 22), asked over
    // the toolbar's window (null when it has none): true keeps it.
    std::function<bool(QWidget* toolbar)> AskKeepOpen;
    std::function<void(const QString&)> Log;

private:
    // The store changes: a toolbar never keeps an entry of a node that
    // goes; its entries are built again once the change is done.
    void nodeAboutToBeRemoved(DataNode* node, DataNode* parent, int row) override;
    void nodeInserted(DataNode*) override { scheduleRefill(); }
    void nodeMoved(DataNode*) override { scheduleRefill(); }
    void nodeChanged(DataNode*, store::NodeChange) override { scheduleRefill(); }
    void endUpdate() override { scheduleRefill(); }
    void scheduleRefill();
    void refill();
    void listChanged(ContainerNode* folder, bool added);
    void show(ContainerNode* folder);
    void popUp(ContainerNode* folder, ExPopupMenu& bar);
    void fill(ExPopupMenu& popup, ContainerNode* folder);
    void remember(ContainerNode* folder, ExPopupMenu& popup);

    PhraseRoot* main_ = nullptr;
    std::map<ContainerNode*, std::unique_ptr<ExPopupMenu>> bars_;
    // Toolbar windows that went while one of their events ran; freed later.
    std::vector<std::unique_ptr<ExPopupMenu>> dead_;
    bool refillPending_ = false;
    // Every toolbar is built anew at the next refill (another program in front).
    bool refillAll_ = false;
    QString exe_, title_;
    bool hidden_ = false;
    // Toolbars emptied for a removal, waiting for their entries.
    std::vector<ContainerNode*> held_;
    // The folder whose toolbar the user is closing.
    ContainerNode* userClosing_ = nullptr;
};
