#include "mainwindow/ControlPath.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace {

// A window, or a widget marked as owning its controls (a property page).
bool ownsItsControls(const QObject* o)
{
    if (!o->isWidgetType())
        return false;
    const auto* w = static_cast<const QWidget*>(o);
    return w->isWindow() || w->property(kOwnsControlsProperty).toBool();
}

// The component of that name that owner owns: breadth first, so the
// nearest wins, never into a window or page of its own.
QObject* ownedComponent(QObject* owner, const QString& name)
{
    QObjectList level = owner->children();
    while (!level.isEmpty()) {
        QObjectList next;
        for (QObject* o : level) {
            if (o->objectName() == name)
                return o;
            if (!ownsItsControls(o))
                next += o->children();
        }
        level = next;
    }
    return nullptr;
}

// The tab widget whose page this widget is, with its index; nullptr if none.
QTabWidget* tabWidgetOf(const QWidget* page, int* index = nullptr)
{
    for (QObject* p = page->parent(); p; p = p->parent()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            const int i = tabs->indexOf(const_cast<QWidget*>(page));
            if (index)
                *index = i;
            return i >= 0 ? tabs : nullptr;
        }
        if (!qobject_cast<QStackedWidget*>(p))
            break;
    }
    return nullptr;
}

// Whether the control is the user's to click: enabled (what does not apply
// to the shown item is disabled), on the page shown.
bool userCanReach(const QWidget* control)
{
    if (!control->isEnabled())
        return false;
    for (const QWidget* w = control; w && !w->isWindow(); w = w->parentWidget())
        if (w->property(kOwnsControlsProperty).toBool() && w->isHidden() &&
            w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    return true;
}

// The nearest window or property page that holds the control.
QWidget* ownerOf(QWidget* control)
{
    QWidget* w = control->parentWidget();
    while (w && !ownsItsControls(w))
        w = w->parentWidget();
    return w;
}

// The control as the user sees it: a block that keeps it folded away is
// opened by its own button first, as the user must. False when the control
// stays hidden all the same.
bool showFolded(QWidget* control)
{
    QWidget* owner = ownerOf(control);
    if (!owner || control->isVisibleTo(owner))
        return true;
    for (QWidget* w = control->parentWidget(); w && w != owner; w = w->parentWidget()) {
        for (auto* unfold : w->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (unfold->property(kUnfoldsProperty).toBool() && unfold->isCheckable() && !unfold->isChecked()
                && unfold->isEnabled() && unfold->isVisibleTo(owner)) {
                unfold->click();
                return control->isVisibleTo(owner);
            }
        }
    }
    return false;
}

QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

} // namespace

bool ControlOnlyShows(QObject* component)
{
    if (!component)
        return false;
    // Commands that open a view or a window and change nothing.
    static const QStringList showing = {
        QStringLiteral("HelpAct"),      QStringLiteral("AboutAct"),       QStringLiteral("LogAct"),
        QStringLiteral("ExpandAllAct"), QStringLiteral("CollapseAllAct"),
    };
    if (qobject_cast<QAction*>(component))
        return showing.contains(component->objectName());
    // A tab page (its tab becomes the current one) or a component of no
    // kind that is acted on (a panel): the window opens, nothing more.
    return !qobject_cast<QAbstractButton*>(component);
}

ControlPath ResolveControlPath(QObject* root, const QString& path)
{
    ControlPath r;
    QString p = path;
    const qsizetype semi = p.indexOf(u';');
    if (semi >= 0) {
        const QString s = p.mid(semi + 1).trimmed().toLower();
        r.state = !(s == QLatin1String("false") || s == QLatin1String("0"));
        p = p.left(semi);
    }
    QObject* current = root;
    if (root && p.compare(root->objectName(), Qt::CaseInsensitive) != 0) {
        while (!p.isEmpty() && current) {
            const qsizetype comma = p.indexOf(u',');
            const QString name = comma >= 0 ? p.left(comma) : p;
            p = comma >= 0 ? p.mid(comma + 1) : QString();
            if (!name.isEmpty())
                current = ownedComponent(current, name);
        }
    }
    r.component = current;
    return r;
}

QString ControlCaption(QObject* component)
{
    if (!component)
        return {};
    QString text;
    if (auto* action = qobject_cast<QAction*>(component))
        text = action->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(component))
        text = button->text();
    else if (auto* page = qobject_cast<QWidget*>(component)) {
        int index = -1;
        if (QTabWidget* tabs = tabWidgetOf(page, &index))
            text = tabs->tabText(index);
    }
    text = withoutMnemonic(text).trimmed();
    return text.isEmpty() ? component->objectName() : text;
}

bool ActOnControl(QObject* component, bool state)
{
    if (!component || component->property(kNoRemoteProperty).toBool())
        return false;
    if (auto* action = qobject_cast<QAction*>(component)) {
        if (!action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(component);
    if (!widget)
        return false;
    int index = -1;
    if (QTabWidget* tabs = tabWidgetOf(widget, &index)) {
        if (!tabs->isTabEnabled(index) || !userCanReach(tabs))
            return false;
        tabs->setCurrentIndex(index);
        return true;
    }
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || !userCanReach(button) || !showFolded(button))
        return false;
    // The pages store what the user clicks, not what a program sets.
    if (qobject_cast<QCheckBox*>(button)) {
        if (button->isChecked() != state)
            button->click();
    } else if (qobject_cast<QRadioButton*>(button)) {
        if (!button->isChecked())
            button->click();
    } else {
        button->click();
    }
    return true;
}
