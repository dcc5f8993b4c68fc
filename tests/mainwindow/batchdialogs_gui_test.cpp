// The batch commands and small dialogs under the offscreen platform: a long
// run in slices with Cancel, the duplicates question, and what the about box
// and the properties dialog open.
#include "mainwindow/dialogs/About.h"
#include "mainwindow/dialogs/TextAdditionDialog.h"
#include "mainwindow/dialogs/GenerateAutotextDialog.h"
#include "mainwindow/dialogs/MergeActionDialog.h"
#include "mainwindow/dialogs/PasswordEditDialog.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/dialogs/BatchCommandGroup.h"
#include "mainwindow/dialogs/BatchTextDialog.h"
#include "mainwindow/dialogs/DeleteDuplicatesDialog.h"
#include "mainwindow/files/HiddenFolderDialog.h"
#include "mainwindow/dialogs/RemoveByLengthDialog.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/NotFoundDialog.h"
#include "mainwindow/dialogs/RestoreBackupDialog.h"
#include "components/WaitWindow.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QInputDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QDesktopServices>
#include <QFile>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace batchtools;

namespace {

// Records the URLs the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Each URL handed to the open slot, in the order it came; the tests count these to see how
    // many openings reached the desktop.
    QList<QUrl> opened;
    // While this object lives, QDesktopServices sends any URL of these schemes to the open slot
    // instead of the desktop, so a test can click links without launching anything.
    UrlRecorder()
    {
        for (const char* s : {"http", "https", "file", "ftp", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(s), this, "open");
    }
    // Unregisters the same schemes that the constructor registered, so later tests get the default
    // handling back. The two lists must stay equal.
    ~UrlRecorder() override
    {
        for (const char* s : {"http", "https", "file", "ftp", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(s));
    }
public Q_SLOTS:
    // setUrlHandler names this slot by the string "open" and Qt calls it by that name, so renaming
    // it without changing that string stops URLs from arriving here.
    void open(const QUrl& url) { opened << url; }
};

// Implements IBatchCommandHost over an in-memory root and a selection that each test sets.
// Counters and lists record every message, yes/no question, batch begin and end, and local-file
// open, so a test can check what a command asked of its host.
class FakeHost : public IBatchCommandHost {
public:
    // Owns the root that MainFile returns; each test builds its files, folders and phrases under
    // it.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    // Order matters: the last node is the focused one, so {a, b} shows b.
    QList<DataNode*> selection;
    QStringList messages;
    // batches counts BeginBatch calls; open goes up on BeginBatch and down on EndBatch, so 0 after
    // a run means every batch that began has ended.
    int batches = 0, open = 0;
    QList<DataNode*> SelectedItems() const override { return selection; }
    // Returns nullptr for an empty selection; otherwise the last selected node.
    DataNode* FocusedItem() const override { return selection.isEmpty() ? nullptr : selection.last(); }
    PhraseRoot* MainFile() const override { return main.get(); }
    // No parent window, so the dialogs that the commands build are top-level.
    QWidget* DialogParent() const override { return nullptr; }
    // Keeps only the text; several tests wait for this list to fill as the sign that a command has
    // finished.
    void ShowMessage(const QString&, const QString& text) override { messages << text; }
    QStringList questions;
    // Records the question and always answers yes, so a command that asks goes on to run.
    bool AskYesNo(const QString&, const QString& text) override
    {
        questions << text;
        return true;
    }
    int localFileOpened = 0;
    void OpenLocalFile() override { ++localFileOpened; }
    void BeginBatch() override { ++batches, ++open; }
    void EndBatch() override { --open; }
    // A fixed title for the commands that show the program's name and version.
    QString TitleWithVersion() const override { return QStringLiteral("Kestrova 1.0"); }
    // Clears the modified flag of every file and of the root before the root is destroyed,
    // whatever the test changed in the tree.
    ~FakeHost() override
    {
        for (FileNode* f : main->Files()) f->SetModified(false);
        main->SetModified(false);
    }
};

// Finds the descendant with this object name and type. A missing one is recorded as a non-fatal
// failure that names it, and nullptr is still returned, so a wrong name shows as a named failure
// before any crash on the null.
template <class T> T* child(QObject* o, const char* name)
{
    T* c = o->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Sends one synthetic left-button event through sendEvent, which delivers it at once. No press
// comes before the default release, so only handlers that act on the release alone respond.
void click(QWidget* w, QEvent::Type type = QEvent::MouseButtonRelease)
{
    // A point just inside the widget's top-left corner; mapToGlobal gives the matching screen
    // position for the event.
    const QPointF at(2, 2);
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(BatchDialogs, LongRunInSlicesStopsAtCancelAndKeepsWhatItDid)
{
    FakeHost host;
    // The last argument of Add is false throughout these tests; the cast fits because File and
    // Folder nodes hold children.
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
    QList<DataNode*> phrases;
    // Forty phrases, p0 to p39, kept in folder order so the test can check which of them changed.
    for (int i = 0; i < 40; ++i) phrases << folder->Add(NodeType::Phrase, QStringLiteral("p%1").arg(i), QString(), false);
    host.selection = {folder};

    // Building the group connects it to the host; the commands read the selection only when they
    // run.
    BatchCommandGroup commands(&host);
    // The number of items done per slice. The event loop runs between slices, which is where a
    // queued Cancel click gets in.
    commands.SliceSize = 3;
    // Takes the place of a modal exec: it receives the built dialog, chooses upper case, checks
    // that OK is enabled and returns Accepted without showing anything.
    commands.ExecDialog = [](QDialog* d) {
        auto* dlg = static_cast<BatchTextDialog*>(d);
        dlg->SetOperation(TextOp::Upper);
        EXPECT_TRUE(child<QPushButton>(dlg, "OKBtn")->isEnabled());
        return int(QDialog::Accepted);
    };
    // Stays empty until finished is emitted with the run's report.
    std::optional<Report> result;
    QObject::connect(&commands, &BatchCommandGroup::finished, [&](const Report& r) { result = r; });
    // Returns while the run is still going: Runner is set right after, and the slices go on from
    // the event loop.
    commands.TextToolsActExecute(false);
    ASSERT_NE(commands.Runner(), nullptr);
    WaitWindow* wait = commands.Runner()->WaitForm();
    EXPECT_TRUE(wait->isVisible());
    EXPECT_TRUE(wait->isModal());
    EXPECT_FALSE(wait->ProgressBar()->isHidden());
    EXPECT_FALSE(wait->CancelBtn()->isHidden());
    // The action stays disabled until the run's Runner is gone, and only then is it enabled again.
    EXPECT_FALSE(commands.TextToolsAct->isEnabled()) << "one run at a time";
    // The event loop runs between slices: the user's click on Cancel, queued
    // once three items are done, comes before the next slice.
    QObject::connect(wait->ProgressBar(), &QProgressBar::valueChanged, wait->CancelBtn(),
                     [button = wait->CancelBtn()](int v) {
                         // Queued, so the click is delivered in a later pass of the event loop,
                         // not inside setValue. Values after 3 may queue more clicks; after the
                         // first one, the run has already stopped.
                         if (v >= 3) button->click();
                     },
                     Qt::QueuedConnection);
    // waitFor spins the event loop, which drives the slices until the report arrives.
    ASSERT_TRUE(testsupport::waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(result->done, 4) << "the slice of three, then one more item of the next";
    // Every item that was done changed, because each description "pN" has a lower-case letter;
    // upper case turns "p0" into "P0".
    EXPECT_EQ(result->changed, result->done);
    // The phrases are done in folder order, so exactly the first result->done of them are upper
    // case and the rest are as they were.
    for (int i = 0; i < phrases.size(); ++i)
        EXPECT_EQ(phrases[i]->Description().isUpper(), i < result->done) << i;
    EXPECT_EQ(host.batches, 1);
    EXPECT_EQ(host.open, 0);
    ASSERT_EQ(host.messages.size(), 1);
    // The total is 41: the selected folder itself plus its 40 phrases.
    EXPECT_TRUE(host.messages.first().contains(QStringLiteral("Cancelled after %1 of 41").arg(result->done)))
        << host.messages.first().toStdString();
    // Runner is cleared after finished is emitted, not within it, so the test waits again before
    // it checks the action.
    EXPECT_TRUE(testsupport::waitFor([&] { return commands.Runner() == nullptr; }));
    EXPECT_TRUE(commands.TextToolsAct->isEnabled());
}

TEST(BatchDialogs, TextDialogShowsWhatTheOperationNeeds)
{
    BatchTextDialog dlg;
    // Replace needs text to find: the find box shows, and OK stays off while the box is empty.
    dlg.SetOperation(TextOp::Replace);
    EXPECT_FALSE(child<QLineEdit>(&dlg, "FindEdit")->isHidden());
    EXPECT_FALSE(child<QPushButton>(&dlg, "OKBtn")->isEnabled()) << "nothing to find yet";
    child<QLineEdit>(&dlg, "FindEdit")->setText(QStringLiteral("a"));
    EXPECT_TRUE(child<QPushButton>(&dlg, "OKBtn")->isEnabled());
    // Deleting characters takes a count instead of text, so the find box is hidden and the count
    // box is shown.
    dlg.SetOperation(TextOp::DeleteLast);
    EXPECT_TRUE(child<QLineEdit>(&dlg, "FindEdit")->isHidden());
    EXPECT_FALSE(child<QSpinBox>(&dlg, "CountEdit")->isHidden());
    // A count of zero removes nothing, so OK turns off.
    child<QSpinBox>(&dlg, "CountEdit")->setValue(0);
    EXPECT_FALSE(child<QPushButton>(&dlg, "OKBtn")->isEnabled());
    dlg.SetOperation(TextOp::InsertAfter);
    EXPECT_FALSE(child<QPushButton>(&dlg, "OKBtn")->isEnabled()) << "no text to insert";
    child<QLineEdit>(&dlg, "TextEdit")->setText(QStringLiteral("x"));
    // Setting the field after the text keeps the text, as the check of Params below shows.
    dlg.SetField(Field::Autotext);
    const TextParams p = dlg.Params();
    EXPECT_EQ(p.op, TextOp::InsertAfter);
    EXPECT_EQ(p.field, Field::Autotext);
    EXPECT_EQ(p.text, QStringLiteral("x"));
}

TEST(BatchDialogs, DuplicatesQuestionAndReport)
{
    DeleteDuplicatesDialog dlg;
    // Without sub-folders the thorough search cannot be chosen.
    EXPECT_FALSE(child<QCheckBox>(&dlg, "FullCheck")->isEnabled());
    child<QCheckBox>(&dlg, "FullCheck")->setChecked(true);
    // A tick given while the box is disabled does not count yet.
    EXPECT_FALSE(dlg.Thorough()) << "the thorough search needs the sub-folders";
    // The tick given while the box was disabled is kept: ticking the sub-folders alone enables the
    // box and makes Thorough true.
    child<QCheckBox>(&dlg, "SubsCheck")->setChecked(true);
    EXPECT_TRUE(child<QCheckBox>(&dlg, "FullCheck")->isEnabled());
    EXPECT_TRUE(dlg.Thorough());
    child<QCheckBox>(&dlg, "SubsCheck")->setChecked(false);
    EXPECT_FALSE(child<QCheckBox>(&dlg, "FullCheck")->isEnabled());

    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
    auto addPhrase = [](ContainerNode* in, const char* autotext) {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false));
        // The same text "same" in both phrases is what makes them duplicates; the autotexts
        // differ.
        p->SetData(QStringLiteral("same"), {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext(QString::fromUtf8(autotext));
    };
    addPhrase(folder, "a");
    auto* sub = static_cast<ContainerNode*>(folder->Add(NodeType::Folder, QStringLiteral("s"), QString(), false));
    // The duplicate sits in a sub-folder, so only a search that includes sub-folders finds it.
    addPhrase(sub, "b");
    host.selection = {folder};
    BatchCommandGroup commands(&host);
    // Ticks both boxes in the dialog that the command builds, then accepts it.
    commands.ExecDialog = [](QDialog* d) {
        child<QCheckBox>(d, "SubsCheck")->setChecked(true);
        child<QCheckBox>(d, "FullCheck")->setChecked(true);
        return int(QDialog::Accepted);
    };
    commands.DelDuplicatesActExecute();
    ASSERT_TRUE(testsupport::waitFor([&] { return !host.messages.isEmpty(); }));
    EXPECT_TRUE(host.messages.first().startsWith(QStringLiteral("1 duplicates deleted, 1 autotexts merged.")))
        << host.messages.first().toStdString();
    EXPECT_EQ(folder->Count(), 1) << "the emptied sub-folder went too";
    // The phrase that is kept is the one in the folder, and the autotext of the deleted one is
    // joined after its own with "|": "a" and "b" give "a|b".
    EXPECT_EQ(static_cast<Phrase*>(folder->FirstChild())->Autotext(), QStringLiteral("a|b"));
}

TEST(BatchDialogs, AboutOpensOnlyWebAddresses)
{
    struct Case {
        const char* text;
        bool web;
    };
    const Case cases[] = {
        {"https://kestrova.org", true},  {"http://example.com/x?y=1", true}, {" https://a.b ", true},
        {"file:///etc/passwd", false},    {"javascript:alert(1)", false},     {"ftp://a.b", false},
        {"xterm -e rm -rf ~", false},     {"https://", false},                {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(WebAddressOf(QString::fromUtf8(c.text)).isValid(), c.web) << c.text;

    // Installed before the dialog, so a click opens into the recorder and not a real browser.
    UrlRecorder urls;
    About about;
    about.SetTitle(QStringLiteral("Kestrova 1.0"));
    EXPECT_EQ(child<QLabel>(&about, "NameLabel")->text(), QStringLiteral("Kestrova 1.0"));
    EXPECT_EQ(child<QLabel>(&about, "HyperLabel")->text(), QStringLiteral("https://kestrova.org")) << "from the language file";
    // A click on the link label opens exactly the address that it shows.
    click(child<QLabel>(&about, "HyperLabel"));
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.first(), QUrl(QStringLiteral("https://kestrova.org")));
    // A translation that puts anything else there opens nothing.
    child<QLabel>(&about, "HyperLabel")->setText(QStringLiteral("file:///home"));
    click(child<QLabel>(&about, "HyperLabel"));
    EXPECT_EQ(urls.opened.size(), 1);
}

// A click on a file's path closes the properties with result 4: a local
// phrase file is pointed at another file, a special file's folder opens in
// the desktop's file manager (through a URL, never a command line).
TEST(BatchDialogs, ClickOnTheFilesPathInThePropertiesActsOnTheFile)
{
    testsupport::TempDir tmp;
    FakeHost host;
    // The root's phrase folder points into the temporary directory, which is removed with the
    // test.
    host.main->PhraseFolder = tmp.path();
    // The path holds spaces, a semicolon and quotes, characters that a command line would have to
    // escape but that a URL carries as they are.
    const QString name = tmp.path(QStringLiteral("a folder; with \"quotes\"/phrases.wqx"));
    QDir().mkpath(QFileInfo(name).absolutePath());
    // Opening for writing creates the empty file, so the path exists on disk.
    QFile(name).open(QIODevice::WriteOnly);
    auto* local = static_cast<FileNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    local->SetLocationText(0, name);
    auto* folder = local->Add(NodeType::Folder, QStringLiteral("sub"), QString(), false);
    DataNode* special = host.main->CreateSpecialFile(ExtendedType(0));
    // Without the special file, the second half of the test would have nothing to click.
    ASSERT_NE(special, nullptr);

    HiddenFolderDialog dlg;
    dlg.SetFileName(name);
    EXPECT_EQ(child<QLabel>(&dlg, "PathDataLbl")->toolTip(), name);
    // The label shows a shortened path of at most 60 characters, while the tooltip keeps the whole
    // one.
    EXPECT_LE(child<QLabel>(&dlg, "PathDataLbl")->text().size(), 60);

    UrlRecorder urls;
    BatchCommandGroup commands(&host);
    // Registers a handler for the next modal dialog: it clicks the path, checks that the dialog
    // closed only when it should, and rejects a dialog that is still open so its exec returns.
    const auto clickPath = [](bool closes) {
        testsupport::onNextModal([closes](QDialog* d) {
            click(child<QLabel>(d, "PathDataLbl"));
            EXPECT_EQ(d->isVisible(), !closes);
            if (!closes) d->reject();
        });
    };
    host.selection = {local};
    clickPath(true);
    commands.PropertiesActExecute();
    // For a local phrase file the host's OpenLocalFile is called, and no URL is opened.
    EXPECT_EQ(host.localFileOpened, 1);
    EXPECT_TRUE(urls.opened.isEmpty());

    host.selection = {special};
    clickPath(true);
    commands.PropertiesActExecute();
    // For a special file exactly one URL is opened: the folder that holds its current file, as a
    // local-file URL.
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.first().toLocalFile(),
              QFileInfo(static_cast<FileNode*>(special)->CurrentFile()).absolutePath());
    EXPECT_EQ(host.localFileOpened, 1);

    // A folder's path is no file: the click leaves the dialog open.
    host.selection = {folder};
    // The handler rejects the dialog that is still open, so the command returns and the counts can
    // be checked.
    clickPath(false);
    commands.PropertiesActExecute();
    EXPECT_EQ(host.localFileOpened, 1);
    EXPECT_EQ(urls.opened.size(), 1);

    // A phrase has no properties of its own here: the command is off and
    // shows nothing (not its folder's).
    auto* phrase = static_cast<ContainerNode*>(folder)->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false);
    host.selection = {phrase};
    // The enabled state of the action is worked out only here, from the current selection.
    commands.UpdateState();
    EXPECT_FALSE(commands.PropertiesAct->isEnabled());
    // A dialog would run its own event loop, where this timer closes it;
    // without one the timer never fires and goes with the test.
    bool shown = false;
    // The test is still running inside PropertiesActExecute when the timer fires, so it fires only
    // if a dialog's event loop is running.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        // activeModalWidget is null when no modal dialog is open, and then nothing is counted.
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            d->reject();
        }
    });
    closer.start(50);
    commands.PropertiesActExecute();
    // Stopped at once, so the timer cannot fire in the event loop of a later test.
    closer.stop();
    EXPECT_FALSE(shown);
}

// The folder page's delete-by-length tools: "shorter than" acts on the shown
// folder only (its sub-folders when ticked), the range on every selected
// folder; a count that is not a number ends the tool before any question.
TEST(BatchDialogs, DeleteByLengthFromTheFolderPage)
{
    struct Case {
        const char* what;
        bool range;
        Field field;
        const char* count;
        bool subfolders;
        const char* left;
        int questions;
    };
    // In the first case B is shown, and its "ab" (length 2, under 3) goes while "abcdef" stays; A
    // and S are left. In the range case, A's "ab" (2) and "abcd" (4) both go, since the range 2..4
    // includes its ends; S is not selected and keeps its phrase.
    const Case cases[] = {
        {"shorter than 3: the shown folder only", false, Field::Description, "3", false, "A:ab,abcd B:abcdef S:ab", 1},
        {"with its sub-folders", false, Field::Description, "3", true, "A:ab,abcd B:abcdef S:", 1},
        {"autotexts: a phrase without one goes", false, Field::Autotext, "2", false, "A:ab,abcd B:abcdef S:ab", 1},
        {"not a number: nothing", false, Field::Description, "x", false, "A:ab,abcd B:ab,abcdef S:ab", 0},
        {"zero: nothing", false, Field::Description, "0", false, "A:ab,abcd B:ab,abcdef S:ab", 0},
        {"range 2..4 on every selected folder", true, Field::Description, "", false, "A: B:abcdef S:ab", 1},
    };
    // Each case builds a fresh host and tree, so no deletion carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
        const auto folderOf = [](ContainerNode* in, const char* name) {
            return static_cast<ContainerNode*>(in->Add(NodeType::Folder, QLatin1String(name), QString(), false));
        };
        const auto phrase = [](ContainerNode* in, const char* description, const char* autotext) {
            auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QLatin1String(description), QString(), false));
            p->SetAutotext(QLatin1String(autotext));
        };
        ContainerNode* a = folderOf(file, "A");
        ContainerNode* b = folderOf(file, "B");
        ContainerNode* sub = folderOf(b, "S");
        phrase(a, "ab", "");
        phrase(a, "abcd", "x");
        phrase(b, "ab", "");
        phrase(b, "abcdef", "xyz");
        phrase(sub, "ab", "");
        // b is last, so it is the focused folder that the folder page shows; a is only selected.
        host.selection = {a, b}; // B shown

        BatchCommandGroup commands(&host);
        int questions = 0;
        // Answers the three kinds of dialog by type: the count prompt, the range dialog, and any
        // other dialog, which here is the sub-folders question and the only one counted.
        commands.ExecDialog = [&](QDialog* d) {
            if (auto* input = qobject_cast<QInputDialog*>(d)) {
                // The count is typed as text, which is how "x" reaches the tool as something that
                // is not a number.
                input->setTextValue(QLatin1String(c.count));
            } else if (auto* length = qobject_cast<RemoveByLengthDialog*>(d)) {
                // The field comes from the caller, so the range dialog hides its own field choice.
                EXPECT_TRUE(child<QComboBox>(d, "FieldCombo")->isHidden());
                EXPECT_EQ(length->Params().field, c.field);
                child<QSpinBox>(d, "FromEdit")->setValue(2);
                child<QSpinBox>(d, "EndEdit")->setValue(4);
            } else {
                ++questions;
                EXPECT_TRUE(child<QCheckBox>(d, "FullCheck")->isHidden());
                child<QCheckBox>(d, "SubsCheck")->setChecked(c.subfolders);
            }
            return int(QDialog::Accepted);
        };
        // Both calls return before the run ends; the wait below lets it finish.
        if (c.range)
            commands.DoDeletePhraseLengthMinMax(c.field);
        else
            commands.DoDeletePhraseLengthMin(c.field);
        ASSERT_TRUE(testsupport::waitFor([&] { return commands.Runner() == nullptr; }));
        QStringList left;
        // Writes each folder as "Name:phrase,phrase" in child order, so the whole tree compares as
        // one string.
        for (ContainerNode* f : {a, b, sub}) {
            QStringList names;
            // Only phrases are listed, so S inside B does not appear among B's names.
            for (DataNode* d = f->FirstChild(); d; d = d->NextData())
                if (d->DataType() == NodeType::Phrase) names << d->Description();
            left << f->Description() + QLatin1Char(':') + names.join(QLatin1Char(','));
        }
        EXPECT_EQ(left.join(QLatin1Char(' ')), QString::fromUtf8(c.left));
        EXPECT_EQ(questions, c.questions);
    }
}

// Sub-folders and the thorough search are offered only when the selected
// folders have sub-folders; otherwise a plain Yes/No asks.
TEST(BatchDialogs, DuplicatesAskAboutSubfoldersOnlyWhereThereAreSome)
{
    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
    for (int i = 0; i < 2; ++i) {
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false));
        p->SetData(QStringLiteral("same"), {}, {}, nullptr, nullptr, {}, {}, {});
    }
    host.selection = {folder};
    BatchCommandGroup commands(&host);
    // Any dialog here is a failure, and it is rejected so the command cannot go on through it.
    commands.ExecDialog = [](QDialog*) {
        ADD_FAILURE() << "no sub-folders: no sub-folders box";
        return int(QDialog::Rejected);
    };
    commands.DelDuplicatesActExecute();
    ASSERT_TRUE(testsupport::waitFor([&] { return !host.messages.isEmpty(); }));
    // The folder has no sub-folders, so exactly one plain question is asked through AskYesNo. The
    // host answers yes, so the deletion runs.
    EXPECT_EQ(host.questions, QStringList{MwText(843)});
    EXPECT_EQ(folder->Count(), 1);
}

TEST(BatchDialogs, DuplicatesGoInEverySelectedFolderEachSearchedOnce)
{
    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    // Builds a folder holding two phrases with equal text, one pair of duplicates per folder.
    const auto folderWithTwins = [](ContainerNode* parent, const QString& name) {
        auto* f = static_cast<ContainerNode*>(parent->Add(NodeType::Folder, name, QString(), false));
        for (int i = 0; i < 2; ++i) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false));
            p->SetData(QStringLiteral("same"), {}, {}, nullptr, nullptr, {}, {}, {});
        }
        return f;
    };
    ContainerNode* a = folderWithTwins(file, QStringLiteral("a"));
    ContainerNode* b = folderWithTwins(file, QStringLiteral("b"));
    ContainerNode* inA = folderWithTwins(a, QStringLiteral("in a"));
    auto* empty = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("e"), QString(), false));
    // a (with its sub-folder, also selected), b and an empty folder; the
    // sub-folders are included, so "in a" is searched once, through a.
    host.selection = {a, inA, b, empty};
    // a is listed before its own sub-folder inA, which is selected as well.
    BatchCommandGroup commands(&host);
    Report result;
    QObject::connect(&commands, &BatchCommandGroup::finished, [&](const Report& r) { result = r; });
    commands.ExecDialog = [](QDialog* d) {
        child<QCheckBox>(d, "SubsCheck")->setChecked(true);
        return int(QDialog::Accepted);
    };
    commands.DelDuplicatesActExecute();
    ASSERT_TRUE(testsupport::waitFor([&] { return !host.messages.isEmpty(); }));
    // a keeps one of its twins and its sub-folder "in a": 2 children.
    EXPECT_EQ(a->Count(), 2); // one phrase and "in a"
    EXPECT_EQ(inA->Count(), 1);
    EXPECT_EQ(b->Count(), 1);
    EXPECT_EQ(result.deleted, 3);
    // 6 = 2 + 2 + 2; if "in a" were searched once through a and once on its own, the total would
    // be 8. The empty folder adds nothing.
    EXPECT_EQ(result.total, 6); // the phrases of a, of "in a" and of b
}

// A folder of equal phrases: the wait window has drawn itself, with its bar
// and Cancel, before the first phrase goes; a click on Cancel stops the run
// between two phrases, and the phrase kept holds the autotexts of those that
// went.
TEST(BatchDialogs, DuplicatesRunDrawsItsWindowAndStopsAtCancel)
{
    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
    // Many equal phrases, so the run lasts many slices and Cancel has room to land before the end.
    constexpr int n = 300;
    for (int i = 0; i < n; ++i) {
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("p%1").arg(i), QString(), false));
        p->SetData(QStringLiteral("same"), {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext(QStringLiteral("a%1").arg(i));
    }
    host.selection = {folder};
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // Counts only the paints that the wait window itself receives, not those of its child
            // widgets. Returning false lets every event go on as usual.
            if (e->type() == QEvent::Paint && qobject_cast<WaitWindow*>(o)) ++paints;
            return false;
        }
    } painted;
    // A filter on the application sees the events of every object, including the wait window that
    // the command creates.
    qApp->installEventFilter(&painted);
    BatchCommandGroup commands(&host);
    commands.SliceSize = 10;
    std::optional<Report> result;
    QObject::connect(&commands, &BatchCommandGroup::finished, [&](const Report& r) { result = r; });
    commands.DelDuplicatesActExecute();
    ASSERT_NE(commands.Runner(), nullptr);
    WaitWindow* wait = commands.Runner()->WaitForm();
    int paintsAtFirstStep = -1;
    bool cancelShown = false;
    QObject::connect(wait->ProgressBar(), &QProgressBar::valueChanged, wait, [&](int v) {
        // Acts only at the first positive value of the bar, and only once.
        if (v <= 0 || paintsAtFirstStep >= 0) return;
        paintsAtFirstStep = painted.paints;
        cancelShown = wait->CancelBtn()->isVisible();
        testsupport::screenshot(wait, QStringLiteral("duplicates-wait"));
    });
    QObject::connect(wait->ProgressBar(), &QProgressBar::valueChanged, wait->CancelBtn(),
                     [button = wait->CancelBtn()](int v) {
                         // Queued like the click in the first test, so Cancel takes effect between
                         // two phrases.
                         if (v >= 30) button->click();
                     },
                     Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::waitFor([&] { return result.has_value(); }));
    qApp->removeEventFilter(&painted);
    EXPECT_GT(paintsAtFirstStep, 0);
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(result->cancelled);
    // The click came once the bar reached 30, so at least 29 phrases were deleted; the run stopped
    // before it deleted all n - 1 duplicates.
    EXPECT_GE(result->deleted, 29);
    EXPECT_LT(result->deleted, n - 1);
    EXPECT_EQ(result->mergedAutotexts, result->deleted);
    EXPECT_EQ(folder->Count(), n - result->deleted);
    // Each merge adds one "|" and the autotext of the deleted phrase to the kept phrase, starting
    // from "a0", so the separators count the deletions.
    EXPECT_EQ(static_cast<Phrase*>(folder->FirstChild())->Autotext().count(QLatin1Char('|')), result->deleted);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages.first().contains(QStringLiteral("Cancelled after")))
        << host.messages.first().toStdString();
}

// A text tool over a plain and a formatted phrase: the box says the formatted
// one was left as it is.
TEST(BatchDialogs, TextToolSaysFormattedPhrasesWereLeft)
{
    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
    auto* plain = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false));
    plain->SetData(QStringLiteral("alpha"), {}, {}, nullptr, nullptr, {}, {}, {});
    auto* bold = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("b"), QString(), false));
    // The second argument holds formatted text, which marks this phrase as formatted; the text
    // tools leave it alone.
    bold->SetData(QStringLiteral("alpha"), QStringLiteral("{\\rtf1 {\\b alpha}}"), {}, nullptr, nullptr, {}, {}, {});
    host.selection = {folder};
    BatchCommandGroup commands(&host);
    commands.ExecDialog = [](QDialog* d) {
        auto* dlg = static_cast<BatchTextDialog*>(d);
        dlg->SetOperation(TextOp::Replace);
        dlg->SetField(Field::Text);
        child<QLineEdit>(dlg, "FindEdit")->setText(QStringLiteral("alpha"));
        child<QLineEdit>(dlg, "TextEdit")->setText(QStringLiteral("beta"));
        return int(QDialog::Accepted);
    };
    // Runs over the selected folder and its phrases; the test waits for the closing message below.
    commands.TextToolsActExecute(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return !host.messages.isEmpty(); }));
    EXPECT_EQ(plain->PlainText(), QStringLiteral("beta"));
    EXPECT_EQ(bold->PlainText(), QStringLiteral("alpha"));
    // The message gives the counts, then the occurrences replaced, then the reason that the
    // formatted phrase was skipped.
    EXPECT_EQ(host.messages.first(), QStringLiteral("1 items changed, 0 deleted, 1 skipped.\n1 occurrences replaced.\n"
                                                    "1 formatted phrases were left as they are: the text tools change "
                                                    "the text only of phrases that hold plain text."));
}

// Each tool says in its own words what it left: delete by length the
// formatted phrases it does not measure, inserting into autotexts the items
// that have none.
TEST(BatchDialogs, ToolsSayWhatTheyLeftInTheirOwnWords)
{
    const struct {
        const char* what;
        // A std::function lets each case hold its own lambda, which sets up the dialogs and starts
        // its tool.
        std::function<void(BatchCommandGroup&)> run;
        const char* said;
    } cases[] = {
        {"delete by length",
         [](BatchCommandGroup& c) {
             // Only the count prompt is filled in: 10, longer than "alpha" (5 characters), so the
             // plain phrase is deleted and the formatted one is skipped.
             c.ExecDialog = [](QDialog* d) {
                 if (auto* input = qobject_cast<QInputDialog*>(d)) input->setTextValue(QStringLiteral("10"));
                 return int(QDialog::Accepted);
             };
             c.DoDeletePhraseLengthMin(Field::Text);
         },
         "0 items changed, 1 deleted, 1 skipped.\n1 formatted phrases were left as they are: the length of the text "
         "is measured only in phrases that hold plain text."},
        {"insert before the autotexts",
         [](BatchCommandGroup& c) {
             // Inserts "zz" before the autotexts. Only the plain phrase has one ("al"), so one
             // item changes; the formatted phrase and the folder itself have none, which makes the
             // 2 that were left.
             c.ExecDialog = [](QDialog* d) {
                 auto* dlg = static_cast<BatchTextDialog*>(d);
                 dlg->SetOperation(TextOp::InsertBefore);
                 dlg->SetField(Field::Autotext);
                 child<QLineEdit>(dlg, "TextEdit")->setText(QStringLiteral("zz"));
                 return int(QDialog::Accepted);
             };
             c.TextToolsActExecute(false);
         },
         "1 items changed, 0 deleted, 0 skipped.\n2 items without an autotext were left as they are: inserting "
         "changes only the autotexts there are."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
        auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
        auto* plain = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false));
        plain->SetData(QStringLiteral("alpha"), {}, {}, nullptr, nullptr, {}, {}, {});
        plain->SetAutotext(QStringLiteral("al"));
        auto* bold = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("b"), QString(), false));
        bold->SetData(QStringLiteral("alpha"), QStringLiteral("{\\rtf1 {\\b alpha}}"), {}, nullptr, nullptr, {}, {}, {});
        host.selection = {folder};
        BatchCommandGroup commands(&host);
        // Each case gets its own host and tree, built the same way.
        c.run(commands);
        ASSERT_TRUE(testsupport::waitFor([&] { return !host.messages.isEmpty(); }));
        EXPECT_EQ(host.messages.first(), QString::fromUtf8(c.said));
    }
}

// A picture of each dialog for a person to look at, when asked for
// (KESTROVA_SCREENSHOT_DIR; run under Xvfb at scale 1 and 2).
TEST(BatchDialogs, Pictures)
{
    // Without a directory to write to, the whole test is skipped.
    if (testsupport::screenshotDir().isEmpty()) GTEST_SKIP() << "no KESTROVA_SCREENSHOT_DIR";
    // The device pixel ratio goes into each file name, for example "@2", so runs at scale 1 and 2
    // keep apart.
    const QString suffix = QStringLiteral("@%1").arg(qApp->devicePixelRatio());
    // Shows the dialog, waits until it is visible, lets pending events paint it, takes the picture
    // and hides it again.
    auto shoot = [&](QDialog* d, const QString& name) {
        d->show();
        testsupport::waitFor([d] { return d->isVisible(); });
        QApplication::processEvents();
        testsupport::screenshot(d, name + suffix);
        d->hide();
    };
    BatchTextDialog text;
    text.SetOperation(TextOp::Replace);
    shoot(&text, QStringLiteral("BatchTextDlg-replace"));
    text.SetOperation(TextOp::DeleteFirst);
    shoot(&text, QStringLiteral("BatchTextDlg-delete"));
    RemoveByLengthDialog length;
    shoot(&length, QStringLiteral("RemPhDlg"));
    DeleteDuplicatesDialog dup;
    shoot(&dup, QStringLiteral("DelDupConfDlg"));
    About about;
    about.SetTitle(QStringLiteral("Kestrova 1.0"));
    shoot(&about, QStringLiteral("About"));
    HiddenFolderDialog props;
    props.SetFileName(QStringLiteral("/home/user/.local/share/Kestrova/phrase files/Work phrases.wqx"));
    shoot(&props, QStringLiteral("HiddenDlg"));
    RestoreBackupDialog restore;
    // Each backup pairs the line shown in the list with its file name.
    restore.SetBackups({{QStringLiteral("13/12/2026  |  01:20:00  |  ann  |  120 items"), QStringLiteral("a.wqx")},
                        {QStringLiteral("12/12/2026  |  18:02:11"), QStringLiteral("b.wqx")}});
    shoot(&restore, QStringLiteral("RestoreBackupDlg"));
    WaitWindow wait;
    wait.SetWaitString(QStringLiteral("Please wait..."));
    // A fixed position of 40 out of 100; the bar and Cancel are shown by hand, since no run is
    // driving this window.
    wait.ProgressBar()->setRange(0, 100);
    wait.ProgressBar()->setValue(40);
    wait.ProgressBar()->show();
    wait.CancelBtn()->show();
    shoot(&wait, QStringLiteral("BatchWait"));
}

#include "batchdialogs_gui_test.moc"

TEST(BatchDialogs, GenerateDialogOffersTheOtherFieldsAndPreviews)
{
    GenerateAutotextDialog dlg;
    dlg.SetMode(Field::Autotext, QStringLiteral("Greeting"));
    // The window title names the target field and, for an autotext, the description of the item it
    // is for.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Generate Autotext for \"Greeting\""));
    auto* source = child<QComboBox>(&dlg, "SourceCombo");
    // The two fields other than the target are offered as sources.
    ASSERT_EQ(source->count(), 2);
    // The second entry is chosen at the start.
    EXPECT_EQ(dlg.GetSource(), int(Field::Text)) << "the second entry";
    source->setCurrentIndex(0);
    EXPECT_EQ(dlg.GetSource(), int(Field::Description));

    auto* first = child<QSpinBox>(&dlg, "FirstEdit");
    auto* last = child<QSpinBox>(&dlg, "LastEdit");
    auto* mode = child<QComboBox>(&dlg, "ModeCombo");
    auto* preview = child<QLabel>(&dlg, "AtextLbl");
    auto* ok = child<QPushButton>(&dlg, "OKBtn");
    first->setValue(2);
    mode->setCurrentIndex(0);
    // Mode 0 with the first two characters; the preview is taken from the dialog's own sample
    // text.
    EXPECT_EQ(preview->text(), QStringLiteral("Loipdo"));
    mode->setCurrentIndex(1);
    first->setValue(3);
    last->setValue(2);
    EXPECT_EQ(preview->text(), QStringLiteral("Loret"));
    first->setValue(0);
    last->setValue(0);
    // Nothing is taken from the first or the last characters, so OK is disabled.
    EXPECT_FALSE(ok->isEnabled()) << "nothing to take";
    last->setValue(1);
    EXPECT_TRUE(ok->isEnabled());

    dlg.SetMode(Field::Description, QString());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Generate Description"));
    EXPECT_EQ(dlg.GetSource(), int(Field::Autotext));
    child<QRadioButton>(&dlg, "AppendBtn")->setChecked(true);
    // The target comes from SetMode; last still holds the 1 set above, since SetMode does not
    // reset it.
    const GenerateParams p = dlg.Params();
    EXPECT_EQ(p.target, Field::Description);
    EXPECT_TRUE(p.append);
    EXPECT_EQ(p.last, 1);
}

TEST(BatchDialogs, GenerateAndTextAdditionCommands)
{
    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* one = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("one"), QString(), false));
    auto* two = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("two"), QString(), false));
    auto* p = static_cast<Phrase*>(one->Add(NodeType::Phrase, QStringLiteral("Good morning"), QString(), false));
    one->SetLeftTextAdd(QStringLiteral("old"));
    // one is last, so it is focused: the dialog starts from its texts, and the result goes to
    // every selected folder.
    host.selection = {two, one};

    BatchCommandGroup commands(&host);
    EXPECT_TRUE(commands.TextAddAct->isEnabled());
    commands.ExecDialog = [](QDialog* d) {
        auto* dlg = static_cast<TextAdditionDialog*>(d);
        // The dialog is filled from the focused folder, which holds "old".
        EXPECT_EQ(dlg->LeftText(), QStringLiteral("old")) << "the texts of the focused folder";
        dlg->SetTexts(QStringLiteral("<b>"), QStringLiteral("</b>"));
        return int(QDialog::Accepted);
    };
    commands.TextAddActExecute();
    ASSERT_TRUE(testsupport::waitFor([&] { return commands.Runner() == nullptr && !host.messages.isEmpty(); }));
    // Both selected folders receive the new texts, not only the focused one.
    for (auto* f : {one, two}) {
        EXPECT_EQ(f->LeftTextAdd(), QStringLiteral("<b>"));
        EXPECT_EQ(f->RightTextAdd(), QStringLiteral("</b>"));
    }

    host.messages.clear();
    host.selection = {one};
    commands.ExecDialog = [](QDialog* d) {
        // The source is the description.
        child<QComboBox>(d, "SourceCombo")->setCurrentIndex(0); // the description
        child<QComboBox>(d, "ModeCombo")->setCurrentIndex(0);
        // Mode 0 with the first 1 character of each word: "Good morning" gives "G" and "m", that
        // is "Gm".
        child<QSpinBox>(d, "FirstEdit")->setValue(1);
        return int(QDialog::Accepted);
    };
    commands.DoGenerateText(Field::Autotext);
    ASSERT_TRUE(testsupport::waitFor([&] { return commands.Runner() == nullptr && !host.messages.isEmpty(); }));
    EXPECT_EQ(p->Autotext(), QStringLiteral("Gm"));
    // The folder gets an autotext as well: the "o" of its description "one".
    EXPECT_EQ(one->Autotext(), QStringLiteral("o"));
}

TEST(BatchDialogs, TextToolWithOperationAndFieldChosenRunsOnTheSelection)
{
    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
    auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("hello"), QString(), false));
    p->SetAutotext(QStringLiteral("hi"));
    host.selection = {folder};
    BatchCommandGroup commands(&host);
    commands.ExecDialog = [](QDialog* d) {
        // DoTextTool sets the operation and the field before the dialog opens, so only the text is
        // left to fill in.
        const TextParams params = static_cast<BatchTextDialog*>(d)->Params();
        EXPECT_EQ(params.op, TextOp::InsertBefore);
        EXPECT_EQ(params.field, Field::Autotext);
        child<QLineEdit>(d, "TextEdit")->setText(QStringLiteral("x"));
        return int(QDialog::Accepted);
    };
    commands.DoTextTool(TextOp::InsertBefore, Field::Autotext);
    ASSERT_TRUE(testsupport::waitFor([&] { return commands.Runner() == nullptr && !host.messages.isEmpty(); }));
    // "x" goes before "hi"; the description is not touched, since the field is the autotext.
    EXPECT_EQ(p->Autotext(), QStringLiteral("xhi"));
    EXPECT_EQ(p->Description(), QStringLiteral("hello"));
}

TEST(BatchDialogs, MacroGoesInAtTheCaret)
{
    TextAdditionDialog dlg;
    auto* edit = child<QLineEdit>(&dlg, "LeftAddEdit");
    QPoint asked;
    // The hook receives the edit and the request point mapped to the screen; here it inserts a
    // macro instead of showing a menu.
    dlg.MacroMenu = [&](QLineEdit* e, const QPoint& at) {
        asked = at;
        TextAdditionDialog::InsertAtCaret(e, QStringLiteral("{date}"));
    };
    edit->setText(QStringLiteral("ab"));
    edit->setCursorPosition(1);
    // Emitting the signal directly stands for a right-click on the edit, without a real menu
    // event.
    Q_EMIT edit->customContextMenuRequested(QPoint(3, 4));
    EXPECT_EQ(edit->text(), QStringLiteral("a{date}b"));
    // The caret goes after the insert: position 1 plus the 6 characters of "{date}" gives 7.
    EXPECT_EQ(edit->cursorPosition(), 7);
    EXPECT_EQ(asked, edit->mapToGlobal(QPoint(3, 4)));
    // A selection is replaced.
    edit->setSelection(0, 1);
    // The selection of the first character is replaced by the insert.
    TextAdditionDialog::InsertAtCaret(edit, QStringLiteral("X"));
    EXPECT_EQ(edit->text(), QStringLiteral("X{date}b"));
}

TEST(SmallDialogs, PasswordNeedsTwoEqualEntriesAndOneCheck)
{
    struct Case {
        const char *pass, *confirm;
        bool onStart, onOpen;
        PassEditState want;
    };
    // The first field is true only when the two entries are equal and not empty ("abc" and "ABC"
    // differ); the second is true when they are equal and one of the two checks is ticked.
    const Case cases[] = {
        {"", "", true, true, {false, false}},
        {"abc", "abd", true, true, {false, false}},
        {"abc", "ABC", true, false, {false, false}},
        {"abc", "abc", false, false, {true, false}},
        {"abc", "abc", false, true, {true, true}},
        {"abc", "abc", true, false, {true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassEditStateFor(QString::fromUtf8(c.pass), QString::fromUtf8(c.confirm), c.onStart, c.onOpen),
                  c.want)
            << c.pass << "/" << c.confirm << " " << c.onStart << c.onOpen;

    PasswordEditDialog dlg;
    auto* ok = child<QPushButton>(&dlg, "OKBtn");
    auto* onStart = child<QCheckBox>(&dlg, "OnStartCheck");
    EXPECT_FALSE(ok->isEnabled());
    // The check is disabled until the two entries match.
    EXPECT_FALSE(onStart->isEnabled());
    child<QLineEdit>(&dlg, "PassEdit")->setText(QStringLiteral("s3cret"));
    child<QLineEdit>(&dlg, "ConfirmEdit")->setText(QStringLiteral("s3cret"));
    EXPECT_TRUE(ok->isEnabled());
    // With both checks cleared, no check is ticked, so OK turns off even though the entries match.
    dlg.SetChecks(false, false);
    EXPECT_TRUE(onStart->isEnabled());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&dlg, "PassEdit")->echoMode(), QLineEdit::Password);
}

TEST(SmallDialogs, MergeQuestionOffersRememberingOnlyForMergeAndKeep)
{
    MergeActionDialog dlg;
    auto* save = child<QCheckBox>(&dlg, "SaveCheck");
    // The dialog starts at merge (0), and the remember box is enabled.
    EXPECT_EQ(dlg.SelectedAction(), 0);
    EXPECT_TRUE(save->isEnabled());
    save->setChecked(true);
    child<QRadioButton>(&dlg, "LeftBtn")->setChecked(true);
    EXPECT_EQ(dlg.SelectedAction(), 2);
    // Taking the left choice (2) disables the box, and Remember is false even though the tick is
    // kept.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(dlg.Remember()) << "taking the stored version is never remembered";
    child<QRadioButton>(&dlg, "RightBtn")->setChecked(true);
    // The right choice gives 1, and the tick that was kept counts again.
    EXPECT_EQ(dlg.SelectedAction(), 1);
    EXPECT_TRUE(dlg.Remember());
    child<QRadioButton>(&dlg, "MergeBtn")->setChecked(true);
    EXPECT_EQ(dlg.SelectedAction(), 0);
    EXPECT_TRUE(save->isEnabled());
    // A long tip, so the picture shows how the dialog wraps it.
    dlg.SetTip(QStringLiteral("The phrase file team.wqx was changed by another user (bob). What do you want to do?\n\n"
                              "\"Keep my version\" discards what the other version changed: \"Greeting\", \"Address\", "
                              "\"Signature (long)\", \"Meeting notes\", \"Price list 2026\", and 3 more."));
    dlg.adjustSize();
    testsupport::screenshot(&dlg, QStringLiteral("merge-question-discards"));

    // The file commands ask through this dialog; closing it without OK merges.
    auto ui = MakeWidgetFileCommandUI(nullptr);
    // A zero-delay timer fires inside the exec loop of the dialog that AskMergeAction opens. It
    // checks that the tip is the text passed in, chooses the right option, ticks remember and then
    // accepts or rejects.
    auto answer = [](bool accept) {
        QTimer::singleShot(0, [accept] {
            auto* d = qobject_cast<MergeActionDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(child<QLabel>(d, "TipLbl")->text(), QStringLiteral("changed"));
            child<QRadioButton>(d, "RightBtn")->setChecked(true);
            child<QCheckBox>(d, "SaveCheck")->setChecked(true);
            accept ? d->accept() : d->reject();
        });
    };
    bool remember = false;
    answer(true);
    // Accepted with the right option: 1, and remember set to true.
    EXPECT_EQ(ui->AskMergeAction(QStringLiteral("changed"), remember), 1);
    EXPECT_TRUE(remember);
    answer(false);
    // Rejected: -1 and remember false, even though the same choices were made.
    EXPECT_EQ(ui->AskMergeAction(QStringLiteral("changed"), remember), -1);
    EXPECT_FALSE(remember);
}

TEST(SmallDialogs, SpecialCharactersToggleReachesThePhraseEditors)
{
    struct WindowHost : FakeHost {
        QWidget window;
        // DialogParent is const, hence the const_cast to hand out the window the host owns.
        QWidget* DialogParent() const override { return const_cast<QWidget*>(&window); }
    } host;
    auto* memo = new QTextEdit(&host.window);
    // The command finds the editors by this object name, so the second editor, which has none, is
    // not changed.
    memo->setObjectName(QStringLiteral("RichMemo"));
    auto* other = new QTextEdit(&host.window);
    auto shows = [](QTextEdit* e) {
        return e->document()->defaultTextOption().flags().testFlag(QTextOption::ShowTabsAndSpaces);
    };
    BatchCommandGroup commands(&host);
    commands.CharsAct->trigger();
    EXPECT_TRUE(commands.CharsAct->isChecked());
    EXPECT_TRUE(shows(memo));
    EXPECT_FALSE(shows(other)) << "only the phrase editors";
    memo->setHtml(QStringLiteral("<b>next phrase</b>"));
    // The option is still set after the content is replaced.
    EXPECT_TRUE(shows(memo)) << "kept when the page shows another phrase";
    // Called with false, it clears the check and the option together.
    commands.CharsActExecute(false);
    EXPECT_FALSE(commands.CharsAct->isChecked());
    EXPECT_FALSE(shows(memo));
}

// Removing the pictures of formatted phrases keeps their text and
// formatting and leaves phrases without formatted text alone.
TEST(SmallDialogs, RemoveMetadataDropsPicturesOfFormattedPhrasesOnly)
{
    FakeHost host;
    auto* file = static_cast<ContainerNode*>(host.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* sub = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("sub"), QString(), false));
    const QString rtf = QStringLiteral("{\\rtf1 {\\b bold}}");
    // A small PNG made in memory, so no picture file is needed.
    const QByteArray png = [] {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    const auto phrase = [](ContainerNode* in, const char* name, const QString& rich, const QByteArray* picture) {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(name), QString(), false));
        // The plain text is always "bold". The extension ".png" goes with the picture, and phrases
        // without a picture get an empty one.
        p->SetDataStream(QStringLiteral("bold"), rich, QString(), picture, nullptr,
                         picture ? QStringLiteral(".png") : QString(), QString(), QString());
        return p;
    };
    Phrase* richWithPicture = phrase(sub, "rich+picture", rtf, &png);
    Phrase* richOnly = phrase(file, "rich", rtf, nullptr);
    Phrase* plainPicture = phrase(file, "picture", QString(), &png);
    BatchCommandGroup commands(&host);
    // The return value is the number of phrases changed: only the formatted one with a picture,
    // which is found inside the sub-folder.
    EXPECT_EQ(commands.RemoveMetadata(), 1);
    EXPECT_TRUE(richWithPicture->GraphicStream().isEmpty());
    EXPECT_EQ(richWithPicture->StoredRichText(), rtf);
    EXPECT_EQ(richWithPicture->PlainText(), QStringLiteral("bold"));
    EXPECT_EQ(richOnly->StoredRichText(), rtf);
    EXPECT_EQ(plainPicture->GraphicStream(), png) << "no formatted text: not touched";
}

// The file-not-found question names the file, starts at "look for it" and
// keeps its size.
TEST(SmallDialogs, NotFoundDialogNamesTheFileAndTellsTheChoice)
{
    NotFoundDialog dlg;
    dlg.SetFileName(QStringLiteral("/home/ann/<b>work</b>.wqx"));
    dlg.show();
    const auto* msg = dlg.findChild<QLabel*>(QStringLiteral("MsgLbl"));
    ASSERT_NE(msg, nullptr);
    EXPECT_TRUE(msg->text().contains(QStringLiteral("/home/ann/<b>work</b>.wqx"))) << "shown as written";
    // Plain text format, so the tags in the file name are shown literally and not as markup.
    EXPECT_EQ(msg->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.windowTitle(), MwText(2700));
    // The first choice is selected when the dialog opens.
    EXPECT_EQ(dlg.Chosen(), NotFoundDialog::LookForIt);
    const NotFoundDialog::Choice choices[] = {NotFoundDialog::LookForIt, NotFoundDialog::RemoveFromList,
                                            NotFoundDialog::KeepInList};
    // Each of the three radios, in order, selects the matching choice, and its text is the
    // language text at 2703 + i.
    for (int i = 0; i < 3; ++i) {
        dlg.Radio(i)->click();
        EXPECT_EQ(dlg.Chosen(), choices[i]);
        EXPECT_EQ(dlg.Radio(i)->text(), MwText(2703 + i));
    }
    // Equal minimum and maximum sizes fix the dialog's size.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()) << "the dialog does not resize";
}
