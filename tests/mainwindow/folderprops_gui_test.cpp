// The folder properties dialog: what it shows of a local phrase file and of a
// plain folder, and the options written back.
#include "mainwindow/files/HiddenFolderDialog.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "tests/store/model_fakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Screenshots.h"
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>

// Checks what the folder properties dialog shows for a phrase file backed by a real file on disk
// and for a plain folder inside it, and that Store writes the dialog's checkboxes back to the
// folder. The helper looks up a dialog widget by object name and records a failed expectation
// naming it when none is found. Each node gets its own freshly loaded dialog.
template <typename W>
W* child(QWidget& dlg, const char* name)
{
    W* w = dlg.findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(FolderProps, FileAndFolder)
{
    FakeServices services;
    testsupport::TempDir tmp;
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    // The file holds exactly 1234 bytes, so the size label is checked by its leading number.
    ASSERT_TRUE(tmp.write(QStringLiteral("f.wqx"), QByteArray(1234, 'x')));
    f->SetLocationText(0, tmp.path(QStringLiteral("f.wqx")));
    auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, QStringLiteral("A"), QString(), false));
    folder->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false);
    // Set before Load, so the silent checkbox is expected to start checked.
    folder->SetSilent(true);

    HiddenFolderDialog dlg;
    dlg.Load(f);
    EXPECT_EQ(child<QLabel>(dlg, "PathDataLbl")->text(), tmp.path(QStringLiteral("f.wqx")));
    EXPECT_FALSE(child<QLabel>(dlg, "SizeDataLbl")->isHidden());
    EXPECT_TRUE(child<QLabel>(dlg, "SizeDataLbl")->text().startsWith(QStringLiteral("1234 ")));
    EXPECT_FALSE(child<QPlainTextEdit>(dlg, "ParamsMemo")->isHidden());
    EXPECT_TRUE(child<QPushButton>(dlg, "BackupBtn")->isHidden());
    // For a look at the form (with QT_SCALE_FACTOR=2 for doubled scale).
    if (!testsupport::screenshotDir().isEmpty()) {
        dlg.show();
        // Taken only when a screenshot folder is set; at a pixel ratio of 2 the name becomes
        // folderprops-2x.
        testsupport::screenshot(&dlg, QStringLiteral("folderprops-%1x").arg(dlg.devicePixelRatioF()));
    }

    HiddenFolderDialog d2;
    d2.Load(folder);
    EXPECT_TRUE(child<QLabel>(d2, "SizeDataLbl")->isHidden());
    EXPECT_TRUE(child<QPlainTextEdit>(d2, "ParamsMemo")->isHidden());
    // A folder's path is its file's and folder's names joined by », not a disk path.
    EXPECT_EQ(child<QLabel>(d2, "PathDataLbl")->text().toStdString(), "f \u00bb A");
    // One item: the phrase p.
    EXPECT_EQ(child<QLabel>(d2, "ItemsDataLbl")->text(), QStringLiteral("1"));
    EXPECT_TRUE(child<QCheckBox>(d2, "SilentCheck")->isChecked());
    child<QCheckBox>(d2, "SilentCheck")->setChecked(false);
    child<QCheckBox>(d2, "HideSubsCheck")->setChecked(true);
    d2.Store(folder);
    EXPECT_FALSE(folder->Silent());
    EXPECT_TRUE(folder->HideSubitems());
    // 2006001 splits into 2, 006 and 001, giving 2.6.1.
    EXPECT_EQ(FileVersionText(2006001), QStringLiteral("2.6.1"));
    // Every file is marked unmodified before main is destroyed at the end of the test.
    for (FileNode* x : main->Files()) x->SetModified(false);
}
