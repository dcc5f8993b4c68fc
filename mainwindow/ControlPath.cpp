#include "mainwindow/ControlPath.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

TControlPath ResolveControlPath(QObject* root, const QString& path)
{
    TControlPath r;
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
                current = current->findChild<QObject*>(name);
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
