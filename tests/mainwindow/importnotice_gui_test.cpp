// The notice of what an import left out: shown beside the window without
// holding it, every entry named up to a bound, however many the file had.
#include "mainwindow/Texts.h"
#include "mainwindow/import/ImportUI.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

TEST(ImportNotice, NamesWhatWasLeftOutWithoutHoldingTheWindow)
{
    QWidget window;
    QStringList logged;
    ImportUI ui(&window, {}, {});
    ui.SetLog([&logged](const QString& t, int) { logged << t; });
    const struct {
        int leftOut, notCarried;
        int logLines; // the count line and the entries named
        bool details; // the list is longer than the box shows
    } cases[] = {
        {2, 1, 4, false},
        {0, 3, 4, false},
        {5000, 0, 502, true}, // named up to 500, with the count of the rest
    };
    for (const auto& c : cases) {
        QStringList leftOut, notCarried;
        for (int i = 0; i < c.leftOut; ++i) leftOut << QStringLiteral("::h%1:: runs AutoHotkey commands").arg(i);
        for (int i = 0; i < c.notCarried; ++i) notCarried << QStringLiteral(":C:c%1:: without C").arg(i);
        logged.clear();
        ui.ShowLeftOut(leftOut, notCarried);
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("ImportLeftOutBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->windowTitle(), MwText(8670));
        if (c.leftOut) EXPECT_TRUE(box->text().startsWith(MwText(8671).arg(c.leftOut))) << box->text().toStdString();
        if (!c.leftOut) EXPECT_TRUE(box->text().startsWith(MwText(8672).arg(c.notCarried))) << box->text().toStdString();
        EXPECT_EQ(!box->detailedText().isEmpty(), c.details);
        EXPECT_LE(box->detailedText().count(u'\n'), 502);
        EXPECT_EQ(logged.size(), c.logLines);
        EXPECT_EQ(logged.first(), QStringLiteral("Import left out: %1, not carried over: %2").arg(c.leftOut).arg(c.notCarried));
        testsupport::screenshot(box, QStringLiteral("import-left-out-%1").arg(c.leftOut));
        box->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.findChild<QMessageBox*>(QStringLiteral("ImportLeftOutBox")), nullptr) << "the closed notice goes";
    }
}
