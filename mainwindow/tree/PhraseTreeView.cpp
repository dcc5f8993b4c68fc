/*
 * Turns the tree widget into the phrase tree's keyboard and drag-and-drop front end. Shift
 * navigation stays among siblings, and Ctrl+Up/Down calls the host's move callback. Delete, Ctrl+X
 * and F2 report a refusal text where RefusedChangeText gives one. A drag started here carries a
 * per-process mark, a CF_XML package of the nodes, their plain text and, for a single folder, a
 * .wqx file in the temp folder, and the view remembers the dragged nodes until EndTreeDrag. A drop
 * first gets a droprules verdict, then moves or copies the view's own nodes, inserts a package
 * from another running copy, passes local files to openFiles or importFiles, or makes a phrase
 * from text. Foreign data is first read through readDrop within paste limits. Resting on a label
 * for kDragRestMs emits dragRested, and ItemFreed drops references to nodes that are about to be
 * removed.
 */
#include "mainwindow/tree/PhraseTreeView.h"

#include "components/TextPaste.h"
#include "foundation/ClipboardUtils.h"
#include "foundation/Errors.h"
#include "importexport/formats/ImportRouter.h"
#include "mainwindow/Texts.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/NodePackage.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/TextExpanderPlist.h"

#include <QDrag>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QDragMoveEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks the drags of this running program (another copy gets the package).
const QString kTreeDragFormat = QStringLiteral("application/x-kestrova-tree-drag");
// Made once, on first use, from a random UUID. Every drag of this process carries the same mark
// and another running copy has a different one, which is how ownDrag tells the two apart.
const QByteArray& processMark()
{
    static const QByteArray mark = QUuid::createUuid().toByteArray();
    return mark;
}

// Writes a new file without following a link at its place (a folder of our
// own, but links are never trusted).
bool writeNoFollow(const QString& path, const QByteArray& data)
{
    // The path is encoded in the platform's file-name encoding for the POSIX calls.
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData()); // whatever stands there, a link included, goes (not its target)
    // O_EXCL with O_NOFOLLOW makes the open fail if anything, a link included, appears at the path
    // after the unlink. Mode 0600 leaves the file to its owner alone.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    qsizetype done = 0;
    // Short writes are continued from where they stopped. A zero or negative result ends the loop
    // and the function returns false, because done stays below the data size.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    return done == data.size();
}

DataNode* newPhraseFromText(const droprules::Place& place, const QString& text, const QString& rtf,
                                  const QString& html, int maxDesc)
{
    ContainerNode* F = place.folder;
    // A phrase cannot go straight into the MainFile node or without a folder.
    if (!F || F->DataType() == NodeType::MainFile) return nullptr;
    // For example, "Hi\tthere" with maxDesc 5 gives "Hi\tth", then "Hi th": control characters
    // below 32 become spaces and the ends are trimmed.
    QString desc = text.left(maxDesc);
    for (QChar& c : desc)
        if (c.unicode() < 32) c = QLatin1Char(' ');
    desc = desc.trimmed();
    PhraseRoot* main = F->ParentMainFile();
    DataNode* d = F->InsertNew(place.prev, NodeType::Phrase, desc, main ? main->UserName() : QString(), true);
    // If InsertNew returns null or a node that is not a phrase, it is returned as it is and no
    // text is set.
    if (!d || d->DataType() != NodeType::Phrase) return d;
    static_cast<Phrase*>(d)->SetDataStream(text, rtf, html, nullptr, nullptr, QString(), QString(), QString());
    return d;
}

} // namespace

// Forward and back slashes become underscores before ReducedMemberName, so "A/B" is reduced from
// "A_B". A blank description, or a result of "member", gives "phrases".
QString SafeFileComponent(const QString& description)
{
    QString s = description;
    s.replace(QLatin1Char('/'), QLatin1Char('_'));
    s.replace(QLatin1Char('\\'), QLatin1Char('_'));
    s = importformats::ReducedMemberName(s);
    if (description.trimmed().isEmpty() || s == QLatin1String("member")) s = QStringLiteral("phrases");
    return s;
}

PhraseTreeView::PhraseTreeView(QWidget* parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drop inside the tree moves by default; CanDrop's verdict can turn it into a copy.
    setDefaultDropAction(Qt::MoveAction);
    // A folder held under a drag for two seconds opens.
    setAutoExpandDelay(2000);
}

void PhraseTreeView::keyPressEvent(QKeyEvent* event)
{
    // Without the keypad flag, the number-pad arrows and Home/End match the checks below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    QItemSelectionModel* sm = selectionModel();
    // While a name is being edited, the editor gets every key.
    if (state() == EditingState || !sm || !model()) return QTreeView::keyPressEvent(event);
    const QModelIndex cur = currentIndex();
    const bool home = key == Qt::Key_Home, end = key == Qt::Key_End;
    // Without a moveSelected callback, Ctrl+Up/Down falls through to QTreeView.
    if (mods == Qt::ControlModifier && (key == Qt::Key_Up || key == Qt::Key_Down) && moveSelected) {
        event->accept();
        moveSelected(key == Qt::Key_Up);
        return;
    }
    if (mods == Qt::ShiftModifier && selectionMode() == ExtendedSelection &&
        (home || end || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
         key == Qt::Key_PageDown)) {
        event->accept();
        // A Shift key press with no current index is consumed and does nothing.
        if (cur.isValid()) extendSelectionTo(siblingTarget(cur, key));
        return;
    }
    if ((home || end) && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        event->accept();
        QModelIndex target;
        if (mods == Qt::ControlModifier) {
            // The first node of the tree, or its very last one (the deepest
            // last child).
            const int top = model()->rowCount();
            target = model()->index(home ? 0 : top - 1, 0);
            while (end && target.isValid() && model()->rowCount(target) > 0)
                target = model()->index(model()->rowCount(target) - 1, 0, target);
        } else if (cur.isValid()) {
            // Plain Home and End stay on the current level: the first or last sibling.
            target = cur.sibling(home ? 0 : model()->rowCount(cur.parent()) - 1, 0);
        }
        selectAlone(target);
        return;
    }
    // Del, F2 and Ctrl+X reach the tree only while their command is off:
    // where that is the user's rights, the tree says so.
    const bool removal = (key == Qt::Key_Delete && mods == Qt::NoModifier) ||
                         (key == Qt::Key_X && mods == Qt::ControlModifier);
    if (cur.isValid() && (removal || (key == Qt::Key_F2 && mods == Qt::NoModifier))) {
        PhraseTreeModel* m = treeModel();
        // An empty text means the change is allowed, and the key goes on to QTreeView and the
        // commands.
        if (const QString refused = RefusedChangeText(m ? m->itemOf(cur) : nullptr, removal); !refused.isEmpty()) {
            event->accept();
            Q_EMIT message(refused);
            return;
        }
    }
    // Right on a node without children goes on to the next sibling that has
    // some, then the key does there what it does (opens it).
    if (key == Qt::Key_Right && mods == Qt::NoModifier && cur.isValid() && !model()->hasChildren(cur)) {
        for (int r = cur.row() + 1; r < model()->rowCount(cur.parent()); ++r) {
            const QModelIndex s = cur.sibling(r, 0);
            if (model()->hasChildren(s)) {
                selectAlone(s);
                break;
            }
        }
    }
    QTreeView::keyPressEvent(event);
}

QModelIndex PhraseTreeView::siblingTarget(const QModelIndex& cur, int key) const
{
    const int last = model()->rowCount(cur.parent()) - 1;
    switch (key) {
    case Qt::Key_Home: return cur.sibling(0, 0);
    case Qt::Key_End: return cur.sibling(last, 0);
    // At row 0 the sibling is invalid, so extendSelectionTo does nothing.
    case Qt::Key_Up: return cur.sibling(cur.row() - 1, 0);
    // Not out of an open folder: the next row is its child, not a sibling.
    case Qt::Key_Down: return isExpanded(cur) && model()->hasChildren(cur) ? QModelIndex() : cur.sibling(cur.row() + 1, 0);
    default: break;
    }
    // Page keys: to the farthest sibling still in view; from there one page
    // of rows further, not beyond the first or last sibling.
    const bool down = key == Qt::Key_PageDown;
    const int height = viewport()->height();
    QModelIndex inView = cur;
    // Scans siblings in the key's direction while their rows are fully inside the viewport,
    // stopping at an empty rectangle, such as a row with no visual position.
    for (int r = cur.row() + (down ? 1 : -1); r >= 0 && r <= last; r += down ? 1 : -1) {
        const QModelIndex s = cur.sibling(r, 0);
        const QRect rect = visualRect(s);
        if (rect.isEmpty() || (down ? rect.bottom() >= height : rect.top() < 0)) break;
        inView = s;
    }
    if (inView != cur) return inView;
    // For example, a 300-pixel viewport with 20-pixel rows gives a page of 15. From row 10 with a
    // last sibling at 12, the result is clamped to 12.
    const int page = std::max(1, height / std::max(1, rowHeight(cur)));
    return cur.sibling(std::clamp(cur.row() + (down ? page : -page), 0, last), 0);
}

void PhraseTreeView::extendSelectionTo(const QModelIndex& target)
{
    const QModelIndex cur = currentIndex();
    if (!target.isValid() || target == cur) return;
    // The selection grows or shrinks from the far end of the run of
    // selected siblings the focused node ends.
    QItemSelectionModel* sm = selectionModel();
    QModelIndex from = cur;
    // An unselected current row is itself the anchor. Out-of-range siblings are invalid and never
    // selected, which ends both scans.
    if (sm->isSelected(cur)) {
        int lo = cur.row(), hi = cur.row();
        while (sm->isSelected(cur.sibling(lo - 1, 0))) --lo;
        while (sm->isSelected(cur.sibling(hi + 1, 0))) ++hi;
        // For example, with rows 3–5 selected and the current row at 5, Shift+Up to 4 anchors at 3
        // and leaves 3–4 selected. With the current row at 3, Shift+Down to 4 anchors at 5 and
        // leaves 4–5.
        from = cur.sibling(hi > cur.row() ? hi : lo, 0);
    }
    const QModelIndex first = from.row() < target.row() ? from : target;
    const QModelIndex last = from.row() < target.row() ? target : from;
    // The current index is moved first without selecting, and the range then replaces the whole
    // selection.
    sm->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    sm->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

void PhraseTreeView::selectAlone(const QModelIndex& target)
{
    if (!target.isValid()) return;
    for (QModelIndex p = target.parent(); p.isValid(); p = p.parent()) expand(p);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

PhraseTreeModel* PhraseTreeView::treeModel() const { return qobject_cast<PhraseTreeModel*>(model()); }

droprules::Mode PhraseTreeView::ModeAt(const QRect& row, int y)
{
    // For example, a row with top 100 and height 20 gives a quarter of 5. y below 105 is Above, y
    // above 114 (bottom 119 minus 5) is Below, and anything else is On.
    const int quarter = std::max(1, row.height() / 4);
    if (y < row.top() + quarter) return droprules::Mode::Above;
    if (y > row.bottom() - quarter) return droprules::Mode::Below;
    return droprules::Mode::On;
}

void PhraseTreeView::BeginTreeDrag(const QList<DataNode*>& items, DataNode* dragged)
{
    dragging_ = true;
    dragItems_ = items;
    // These stay valid only while a drag runs. ownDrag depends on dragging_, and ItemFreed prunes
    // the lists.
    dragSelected_ = dragged;
}

void PhraseTreeView::EndTreeDrag()
{
    stopDragRest();
    dragging_ = false;
    dragItems_.clear();
    dragSelected_ = nullptr;
}

void PhraseTreeView::ItemFreed(DataNode* item)
{
    // Connected to the model's itemAboutToBeRemoved, so no dragged, selected or resting node
    // outlives its removal.
    dragItems_.removeIf([item](DataNode* d) { return d == item || d->IsChildOf(item); });
    if (dragSelected_ && (dragSelected_ == item || dragSelected_->IsChildOf(item))) dragSelected_ = nullptr;
    if (restNode_ && (restNode_ == item || restNode_->IsChildOf(item))) stopDragRest();
}

DragRestStep DragRestStepFor(const DataNode* onLabel, const DataNode* waitingFor)
{
    // Off any label, the rest stops. On the same label, the timer keeps running. On a new label,
    // it starts over.
    if (!onLabel) return DragRestStep::Stop;
    return onLabel == waitingFor ? DragRestStep::Keep : DragRestStep::Restart;
}

bool DragRestShowsPage(bool treeDrag, const DataNode* shown, const DataNode* hit)
{
    // Only during a drag from this tree, with a page shown, and over a phrase other than that
    // page.
    return treeDrag && shown && hit && hit != shown && hit->DataType() == NodeType::Phrase;
}

DataNode* PhraseTreeView::LabelItemAt(const QPoint& pos) const
{
    const QModelIndex i = indexAt(pos);
    PhraseTreeModel* m = treeModel();
    if (!i.isValid() || !m) return nullptr;
    // The label: the row's icon and its text as wide as the text runs (the
    // row's rectangle reaches to the view's right edge).
    QStyleOptionViewItem opt;
    const_cast<PhraseTreeView*>(this)->initViewItemOption(&opt);
    opt.rect = visualRect(i);
    opt.text = i.data(Qt::DisplayRole).toString();
    opt.features |= QStyleOptionViewItem::HasDisplay;
    if (!i.data(Qt::DecorationRole).isNull()) opt.features |= QStyleOptionViewItem::HasDecoration;
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // The text area is capped at the text's own width plus a focus margin on each side, so a click
    // to the right of a short name hits no label.
    text.setWidth(std::min(text.width(), opt.fontMetrics.horizontalAdvance(opt.text) + 2 * margin));
    // The label runs from the row's left edge, icon included, to the end of its text.
    const QRect label(QPoint(opt.rect.left(), opt.rect.top()), QPoint(text.right(), opt.rect.bottom()));
    return label.contains(pos) ? m->itemOf(i) : nullptr;
}

void PhraseTreeView::stopDragRest()
{
    if (restTimer_) restTimer_->stop();
    restNode_ = nullptr;
}

QMimeData* PhraseTreeView::DragData(const QList<DataNode*>& items, DataNode* dragged,
                                    const QString& tempFolder)
{
    auto* data = new QMimeData;
    data->setData(kTreeDragFormat, processMark());
    try {
        // A failed package leaves only the mark and the text: a drag inside the tree uses
        // dragItems_ instead.
        data->setData(CF_XML, nodepackage::Build(items, QString()));
    } catch (const KestrovaException&) {
        // The tree drag itself needs no package.
    }
    const QString text = nodepackage::PlainText(items);
    if (!text.isEmpty()) data->setText(text);
    // Only a single folder that is not a file node gets a .wqx file, and only when a temp folder
    // is set.
    if (dragged && dragged->IsContainer() && !dragged->IsFile() && items.size() == 1 && !tempFolder.isEmpty()) {
        const QString folder = tempFolder + QStringLiteral("drag/");
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        struct stat st {};
        const QByteArray pkg = data->data(CF_XML);
        const QString path = folder + SafeFileComponent(dragged->Description()) + QStringLiteral(".wqx");
        // lstat does not follow links, so the file is written only into a real directory owned by
        // the current user, and only when the package is not empty.
        if (::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            !pkg.isEmpty() && writeNoFollow(path, pkg))
            data->setUrls({QUrl::fromLocalFile(path)});
    }
    return data;
}

bool PhraseTreeView::ownDrag(const QMimeData* data) const
{
    // The mark alone is not enough: after EndTreeDrag, data from this process is treated like any
    // other program's.
    return dragging_ && data && data->data(kTreeDragFormat) == processMark();
}

droprules::Verdict PhraseTreeView::CanDrop(const QMimeData* data, DataNode* target, droprules::Mode mode) const
{
    const bool own = ownDrag(data);
    const bool ctrl = ctrlHeld ? ctrlHeld() : false;
    bool expanded = false;
    if (PhraseTreeModel* m = treeModel(); m && target) expanded = isExpanded(m->indexOf(target));
    // The dragged node is passed only for a drag of our own; for foreign data it is null.
    droprules::Facts facts = droprules::FactsOf(own ? dragSelected_ : nullptr, target, mode, own, ctrl, expanded);
    facts.droppedFiles = !own && data && data->hasUrls();
    return droprules::Check(facts);
}

QList<DataNode*> PhraseTreeView::Drop(const QMimeData* data, DataNode* target, droprules::Mode mode)
{
    QList<DataNode*> landed;
    if (!data) return landed;
    // Only a drop on a node lands: there the target's rights are checked.
    const droprules::Verdict v = CanDrop(data, target, mode);
    // A drop on empty space has no target and takes nothing, even where the verdict would allow
    // it.
    if (!target || !v.allowed) return landed;
    PhraseTreeModel* m = treeModel();
    PhraseRoot* main = m ? m->mainFile() : nullptr;
    bool expanded = false;
    if (m && target) expanded = isExpanded(m->indexOf(target));
    const droprules::Place place = droprules::PlaceOf(target, mode, expanded);
    if (!place.folder) return landed;
    const bool own = ownDrag(data);
    // A special file takes no import: files dropped there go into the
    // user's phrase file (importFiles without a folder).
    const bool intoSpecial = place.folder->DataType() == NodeType::Extended;
    // A special folder accepts only files from outside, which go to importFiles without a folder.
    if (intoSpecial && (own || !data->hasUrls())) return landed;
    // What another program or a field drops is read as a paste is: one
    // format, within a paste's bounds and deadline (another program's on a
    // connection of the program's own), never Qt's whole read.
    std::unique_ptr<QMimeData> read;
    if (!own) {
        read = readDrop(data);
        if (!read) {
            // dropEvent checks this flag to give the drag back to its source unaccepted.
            refusedDrop_ = true;
            return landed;
        }
        data = read.get();
    }
    if (!own && data->hasUrls()) {
        QStringList files, others;
        for (const QUrl& u : data->urls()) {
            // Non-local URLs are skipped. If none of the URLs is local, the drop goes on to the
            // package or text branches.
            if (!u.isLocalFile()) continue;
            const QString path = u.toLocalFile();
            (path.endsWith(QLatin1String(".wqx"), Qt::CaseInsensitive) ? files : others) << path;
        }
        if (!files.isEmpty()) Q_EMIT openFiles(files);
        // Files of other programs are imported into the folder they fell on.
        if (!others.isEmpty()) Q_EMIT importFiles(others, intoSpecial ? nullptr : place.folder);
        // Once any local file is handed on, nothing else from this drop is inserted.
        if (!files.isEmpty() || !others.isEmpty()) return landed;
    }
    if (intoSpecial) return landed;
    // A TextExpander file keeps folders and phrases of text only: what it
    // could not write is refused here rather than lost at its next save.
    const bool te = place.folder->IsTE();
    const auto refuseUnfit = [this](DataNode* unfit) {
        Q_EMIT message(MwText(7320).replace(QLatin1String("%s"), unfit->Description()));
    };
    // The check runs before anything changes, and the drag is ended because it does not land.
    if (own && te)
        for (DataNode* d : droprules::Collect(dragItems_))
            if (DataNode* unfit = teplist::UnfitNode(d)) {
                refuseUnfit(unfit);
                EndTreeDrag();
                return landed;
            }
    TreeChangeBracket bracket(main, [this](bool b) { Q_EMIT changing(b); });
    try {
        if (own) {
            // Copied before EndTreeDrag, which clears dragItems_.
            const QList<DataNode*> items = droprules::Collect(dragItems_);
            EndTreeDrag();
            WaitWithCancel wait(MwText(2949));
            // The wait's Poll is passed as the cancel check that droprules::DropItems calls while
            // it works.
            landed = droprules::DropItems(items, place, v.copy, [&wait] { return wait.Poll(); });
            wait.Finish();
        } else if (data->hasFormat(CF_XML)) {
            // Nodes of another running copy of the program.
            const nodepackage::Package pkg = nodepackage::Read(data->data(CF_XML));
            landed = nodepackage::InsertWithProgress(pkg, place.folder, place.prev);
            DataNode* unfit = nullptr;
            // A package is checked only after insertion. The first unfit node is reported, every
            // inserted node is deleted again, and no dropped signal is emitted.
            for (DataNode* d : landed)
                if (te && !unfit) unfit = teplist::UnfitNode(d);
            if (unfit) {
                refuseUnfit(unfit);
                for (DataNode* d : landed) d->Delete(false);
                return {};
            }
            if (!place.prev)
                for (qsizetype k = landed.size() - 1; k >= 0; --k) place.folder->MoveAfter(nullptr, landed[k]);
        } else {
            QString text, rtf, html;
            GetDataFromDataObject(data, text, rtf, html, true);
            // Formatted text read alone: its text, as a paste's.
            if (text.isEmpty() && !data->formats().isEmpty())
                text = PastedTextOf(*data, data->formats().constFirst(), false).value_or(QString());
            if (!text.isEmpty() || !html.isEmpty())
                if (DataNode* d = newPhraseFromText(place, text, rtf, html, maxDescriptionLength)) landed << d;
        }
    } catch (const KestrovaException& e) {
        // On a store error the message is shown and the drop counts as landing nothing.
        Q_EMIT message(e.Message());
        landed.clear();
    }
    if (!landed.isEmpty()) Q_EMIT dropped(landed);
    return landed;
}

std::unique_ptr<QMimeData> PhraseTreeView::readDrop(const QMimeData* data)
{
    static const QString uris = QStringLiteral("text/uri-list");
    static const QStringList formats = {uris,
                                        CF_XML,
                                        QStringLiteral("text/rtf"),
                                        QStringLiteral("application/rtf"),
                                        QStringLiteral("text/richtext"),
                                        QStringLiteral("text/html"),
                                        QStringLiteral("text/plain")};
    bool tooLarge = false, notHandedOver = false;
    QString format;
    // ReadPasteOffer returns a copy of one of the listed formats, and reports through these flags
    // when the data was too large or not handed over.
    std::unique_ptr<QMimeData> copy = ReadPasteOffer(data, formats, &tooLarge, &notHandedOver, &format);
    // Said once the drop has returned: its source waits for the drop's end.
    const auto tellLater = [this](const QString& text) {
        QTimer::singleShot(0, this, [this, text] { Q_EMIT message(text); });
    };
    if (notHandedOver) {
        tellLater(MwText(8525).arg(QLocale().toString(kPasteReadSeconds)));
        return nullptr;
    }
    // Text a phrase is made of: within what a field takes in one paste.
    if (tooLarge || (copy && format != uris && format != CF_XML && !PasteFitsTextField(*copy))) {
        tellLater(MwText(8524)
                      .arg(QLocale().toString(kPasteCharsLimit))
                      .arg(QLocale().toString(double(kPasteMarkupLimit) / (1024 * 1024), 'g', 3))
                      .arg(QLocale().toString(kPastePiecesLimit)));
        // A null result makes Drop set refusedDrop_.
        return nullptr;
    }
    return copy;
}

DataNode* PhraseTreeView::targetAt(const QPoint& pos, droprules::Mode& mode) const
{
    const QModelIndex i = indexAt(pos);
    if (!i.isValid()) {
        // Empty space below the rows gives no target in mode Below.
        mode = droprules::Mode::Below;
        return nullptr;
    }
    mode = ModeAt(visualRect(i), pos.y());
    PhraseTreeModel* m = treeModel();
    return m ? m->itemOf(i) : nullptr;
}

void PhraseTreeView::startDrag(Qt::DropActions)
{
    const QList<DataNode*> items = selectedItems ? selectedItems() : QList<DataNode*>();
    DataNode* dragged = focusedItem ? focusedItem() : nullptr;
    if (items.isEmpty() || !dragged) return;
    auto* drag = new QDrag(this);
    // The temp folder gets a trailing slash so "drag/" goes inside it. An unset folder stays
    // empty, and then no file is written.
    drag->setMimeData(DragData(items, dragged, CurrentStoreSettings().TempFolder.isEmpty() ? QString() : [] {
        QString t = CurrentStoreSettings().TempFolder;
        if (!t.endsWith(QLatin1Char('/'))) t += QLatin1Char('/');
        return t;
    }()));
    BeginTreeDrag(items, dragged);
    // exec blocks until the drop ends. EndTreeDrag then clears the drag state, even if Drop has
    // already ended it.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    EndTreeDrag();
}

void PhraseTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* d = event->mimeData();
    // Entry is accepted for any format a drop can use; dragMoveEvent decides for each position.
    if (d && (d->hasFormat(CF_XML) || d->hasUrls() || d->hasText() || d->hasHtml() || d->hasFormat(CF_RTF)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PhraseTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    DataNode* onLabel = LabelItemAt(event->position().toPoint());
    switch (DragRestStepFor(onLabel, restNode_)) {
    case DragRestStep::Restart:
        // The single-shot timer is made on first use and restarted for each new label. It reports
        // the node and whether the drag is this tree's own.
        if (!restTimer_) {
            restTimer_ = new QTimer(this);
            restTimer_->setSingleShot(true);
            restTimer_->setInterval(kDragRestMs);
            connect(restTimer_, &QTimer::timeout, this, [this] {
                if (restNode_) Q_EMIT dragRested(restNode_, dragging_);
            });
        }
        restNode_ = onLabel;
        restTimer_->start();
        break;
    case DragRestStep::Keep: break;
    case DragRestStep::Stop: stopDragRest(); break;
    }
    droprules::Mode mode;
    DataNode* target = targetAt(event->position().toPoint(), mode);
    const droprules::Verdict v = CanDrop(event->mimeData(), target, mode);
    if (!v.allowed) {
        event->ignore();
        return;
    }
    event->setDropAction(v.copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void PhraseTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    stopDragRest();
    QTreeView::dragLeaveEvent(event);
}

void PhraseTreeView::dropEvent(QDropEvent* event)
{
    stopDragRest();
    droprules::Mode mode;
    DataNode* target = targetAt(event->position().toPoint(), mode);
    // Both are read before Drop, because Drop ends an own drag and ownDrag would then be false.
    const bool own = ownDrag(event->mimeData());
    const droprules::Verdict v = CanDrop(event->mimeData(), target, mode);
    refusedDrop_ = false;
    Drop(event->mimeData(), target, mode);
    if (refusedDrop_) {
        // Nothing was taken: the program it came from keeps it.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // The tree moved the nodes itself: the source must not delete anything.
    event->setDropAction(own || v.copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}
