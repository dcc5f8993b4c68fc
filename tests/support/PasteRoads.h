#pragma once
// Pastes into a window's multi-line text fields while nothing is offered,
// as another program's clipboard offers nothing once its owner has ended:
// an offer with no formats at all, which Qt's own reading of a paste takes
// the first format of (a crash). Two roads: the field's own context menu,
// opened while text was offered, whose Paste is chosen after the offer went
// (the owner ended while the menu was open), and paste(), which a paste
// button calls.
#include "tests/support/Wait.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace testsupport {

// The editable QPlainTextEdit and QTextEdit fields of `window`.
inline QList<QAbstractScrollArea*> editableTextFields(QWidget* window)
{
    QList<QAbstractScrollArea*> fields;
    for (auto* plain : window->findChildren<QPlainTextEdit*>())
        if (!plain->isReadOnly()) fields << plain;
    for (auto* rich : window->findChildren<QTextEdit*>())
        if (!rich->isReadOnly()) fields << rich;
    return fields;
}

inline QString fieldText(QAbstractScrollArea* field)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->toPlainText();
    return static_cast<QTextEdit*>(field)->toPlainText();
}

// The context menu of `field` opened while the clipboard offers text; its
// Paste ("edit-paste" in Qt's own menu, "EditPaste" in the phrase editor's)
// chosen once the clipboard offers nothing. False when the menu has no
// Paste (a field whose menu holds only macro commands).
inline bool pasteFromContextMenuOnceTheOfferWent(QAbstractScrollArea* field)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("OFFERED"));
    bool chosen = false, looked = false;
    // Qt's own menu pops up and returns, the phrase editor's runs its own
    // loop: the menu is looked at from the event loop either way.
    QTimer::singleShot(0, field, [&chosen, &looked] {
        looked = true;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) {
            if (a->objectName() != QLatin1String("edit-paste") && a->objectName() != QLatin1String("EditPaste"))
                continue;
            EXPECT_TRUE(a->isEnabled()) << "Paste is offered while text is";
            QGuiApplication::clipboard()->setMimeData(new QMimeData);
            a->trigger();
            chosen = true;
        }
        menu->close();
    });
    const QPoint at = field->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->viewport()->mapToGlobal(at));
    QApplication::sendEvent(field->viewport(), &event);
    EXPECT_TRUE(waitFor([&looked] { return looked; }));
    QGuiApplication::clipboard()->clear();
    return chosen;
}

// paste() (a paste button's road) while the clipboard offers nothing.
inline void pasteWithNothingOffered(QAbstractScrollArea* field)
{
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    QMetaObject::invokeMethod(field, "paste");
    QGuiApplication::clipboard()->clear();
}

// Both roads into every editable multi-line field of `window`: each field
// lives on and keeps its text; a field with Qt's own menu or the phrase
// editor's has Paste in it.
inline void expectPastesOfNothingLeaveTheFieldsAlone(QWidget* window, const QString& name)
{
    const QList<QAbstractScrollArea*> fields = editableTextFields(window);
    for (QAbstractScrollArea* field : fields) {
        const std::string where = name.toStdString() + " " + field->objectName().toStdString();
        const QString before = fieldText(field);
        const bool ownMenu = field->contextMenuPolicy() == Qt::CustomContextMenu;
        EXPECT_TRUE(pasteFromContextMenuOnceTheOfferWent(field) || ownMenu) << where << ": no Paste in its menu";
        EXPECT_EQ(fieldText(field), before) << where << ": context menu";
        pasteWithNothingOffered(field);
        EXPECT_EQ(fieldText(field), before) << where << ": paste()";
    }
}

} // namespace testsupport
