#include "mainwindow/ControlPath.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace {

bool anonymous(const QObject* o)
{
    const QString name = o->objectName();
    return name.isEmpty() || name.startsWith(QLatin1String("qt_"));
}

// The own child of that name: breadth first, looking into anonymous objects only.
QObject* ownChild(QObject* parent, const QString& name)
{
    QObjectList level = parent->children();
    while (!level.isEmpty()) {
        QObjectList next;
        for (QObject* o : level) {
            if (o->objectName() == name)
                return o;
            if (anonymous(o))
                next += o->children();
        }
        level = next;
    }
    // A window owns its commands wherever a helper keeps them (the tree's,
    // the editor's); a window of its own (a dialog) keeps its own.
    if (auto* window = qobject_cast<QWidget*>(parent); window && window->isWindow())
        for (QAction* action : window->findChildren<QAction*>(name)) {
            QObject* holder = action->parent();
            while (holder && !holder->isWidgetType())
                holder = holder->parent();
            if (holder && static_cast<QWidget*>(holder)->window() == window)
                return action;
        }
    return nullptr;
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
    if (qobject_cast<QAbstractButton*>(component))
        return false;
    // A tab page: its tab becomes the current one.
    if (auto* page = qobject_cast<QWidget*>(component))
        for (QObject* p = page->parent(); p; p = p->parent()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p))
                return tabs->indexOf(page) >= 0;
            if (!qobject_cast<QStackedWidget*>(p))
                break;
        }
    return false;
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
                current = ownChild(current, name);
        }
    }
    r.component = current;
    return r;
}

bool ActOnControl(QObject* component, bool state)
{
    if (!component || component->property(kNoRemoteProperty).toBool())
        return false;
    if (auto* action = qobject_cast<QAction*>(component)) {
        if (!action->isEnabled())
            return false;
        if (action->isCheckable())
            action->setChecked(state);
        else
            action->trigger();
        return true;
    }
    if (auto* check = qobject_cast<QCheckBox*>(component)) {
        check->setChecked(state);
        return true;
    }
    if (auto* radio = qobject_cast<QRadioButton*>(component)) {
        radio->setChecked(true);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(component)) {
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    }
    if (auto* page = qobject_cast<QWidget*>(component)) {
        // A tab page sits in the tab widget's stack.
        for (QObject* p = page->parent(); p; p = p->parent()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                const int index = tabs->indexOf(page);
                if (index < 0)
                    return false;
                tabs->setCurrentIndex(index);
                return true;
            }
            if (!qobject_cast<QStackedWidget*>(p))
                break;
        }
    }
    return false;
}
