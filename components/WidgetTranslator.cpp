/*
 * Translates a window's title and the texts of every object it holds into the translator's current
 * language. Each object's id comes from its "HotkeyTag" property or its tag. TranslateWidgets sets
 * the window title first, then hands each descendant that still exists to translateObject, which
 * chooses by object type what to rewrite. Widgets with several items (tabs, list, combo and tree
 * items, radio groups) take consecutive ids from the object's own id. A std::exception thrown
 * during the walk is reported as a read error and not passed on.
 */
#include "components/WidgetTranslator.h"

#include "components/VisualHotkeyEdit.h"
#include "foundation/Translator.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>

namespace {
const char* const kHotkeyTag = "HotkeyTag";

void translateObject(const Translator& Lang, QObject* Obj)
{
    const QVariant hk = Obj->property(kHotkeyTag);
    // The hotkey property wins over the tag: a hotkey editor with HotkeyTag 40 uses id 40,
    // whatever TagOf returns.
    const int id = hk.isValid() ? hk.toInt() : TagOf(Obj);
    if (id == Lang.NoTransTag() || id < 0 || Lang.IsExcluded(Obj))
        return;

    const QString hint = Lang.GetHint(id);
    auto* widget = qobject_cast<QWidget*>(Obj);
    if (widget && !hint.isEmpty())
        widget->setToolTip(hint);

    // Objects with a HotkeyTag only receive the hint. A hotkey editor retranslates itself; any
    // other such object keeps its text.
    if (hk.isValid()) {
        if (auto* edit = qobject_cast<VisualHotkeyEdit*>(Obj))
            edit->Translate();
        return;
    }

    if (auto* a = qobject_cast<QAction*>(Obj)) {
        // An action is skipped when any ancestor is excluded, so actions in an excluded menu keep
        // their texts.
        for (QObject* p = a->parent(); p; p = p->parent())
            if (Lang.IsExcluded(p))
                return;
        a->setText(Lang.GetCaption(id, a->text()));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        return;
    }
    if (auto* m = qobject_cast<QMenu*>(Obj)) {
        for (QObject* p = m; p; p = p->parent())
            if (Lang.IsExcluded(p))
                return;
        m->setTitle(Lang.GetCaption(id, m->title()));
        return;
    }
    if (auto* e = qobject_cast<QLineEdit*>(Obj)) {
        e->setText(Lang.GetCaption(id, e->text()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(Obj)) {
        b->setText(Lang.GetCaption(id, b->text()));
    } else if (auto* l = qobject_cast<QLabel*>(Obj)) {
        // A label showing only a picture has no text to translate, so its caption becomes the
        // tooltip.
        if (!l->pixmap().isNull() && l->text().isEmpty())
            l->setToolTip(Lang.GetCaption(id, l->toolTip())); // an image: its hint
        else
            l->setText(Lang.GetCaption(id, l->text()));
    } else if (auto* g = qobject_cast<QGroupBox*>(Obj)) {
        g->setTitle(Lang.GetCaption(id, g->title()));
        // The title uses id, and the direct radio buttons use id+1, id+2 and so on, in
        // findChildren order. For example, tag 100 with three buttons gives title 100 and buttons
        // 101 to 103.
        if (g->property("RadioGroup").toBool()) {
            int i = 0;
            for (QRadioButton* r : g->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                r->setText(Lang.GetCaption(id + 1 + i, r->text()));
                ++i;
            }
        }
    } else if (auto* t = qobject_cast<QTabWidget*>(Obj)) {
        // Tab i takes id+i, so the first tab shares the widget's own id.
        for (int i = 0; i < t->count(); ++i)
            t->setTabText(i, Lang.GetCaption(id + i, t->tabText(i)));
    } else if (auto* lw = qobject_cast<QListWidget*>(Obj)) {
        for (int i = 0; i < lw->count(); ++i)
            lw->item(i)->setText(Lang.GetCaption(id + i, lw->item(i)->text()));
    } else if (auto* c = qobject_cast<QComboBox*>(Obj)) {
        for (int i = 0; i < c->count(); ++i)
            c->setItemText(i, Lang.GetCaption(id + i, c->itemText(i)));
    } else if (auto* tw = qobject_cast<QTreeWidget*>(Obj)) {
        int index = 0;
        // Items are numbered depth-first, parent before children, and only column 0 is set. With
        // tag 50, top items A (children A1, A2) and B get 50, 51, 52 and 53.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
            it->setText(0, Lang.GetCaption(id + index, it->text(0)));
            ++index;
            for (int k = 0; k < it->childCount(); ++k)
                walk(it->child(k));
        };
        for (int k = 0; k < tw->topLevelItemCount(); ++k)
            walk(tw->topLevelItem(k));
    } else if (auto* fd = qobject_cast<QFileDialog*>(Obj)) {
        fd->setWindowTitle(Lang.GetCaption(id, fd->windowTitle()));
    }
}

} // namespace

void TranslateWidgets(const Translator& Lang, QObject* Target)
{
    // Nothing changes unless a language is loaded and selected.
    if (!Lang.IsLoaded() || !Target || Lang.CurrentLanguage() < 0)
        return;
    try {
        // Only a top-level window's own title is translated here. findChildren does not return the
        // target itself, so translateObject never sees it.
        if (auto* w = qobject_cast<QWidget*>(Target); w && w->isWindow() && !Lang.IsExcluded(Target)) {
            const int tag = TagOf(Target);
            if (tag != Lang.NoTransTag() && tag >= 0)
                w->setWindowTitle(Lang.GetCaption(tag, w->windowTitle()));
        }
        const QList<QObject*> all = Target->findChildren<QObject*>();
        // An entry becomes null when its object is destroyed during the walk, so that object is
        // skipped.
        QList<QPointer<QObject>> guarded;
        for (QObject* o : all)
            guarded << o;
        for (const QPointer<QObject>& o : guarded)
            if (o)
                translateObject(Lang, o);
    } catch (const std::exception&) {
        Lang.ReportReadError();
    }
}
