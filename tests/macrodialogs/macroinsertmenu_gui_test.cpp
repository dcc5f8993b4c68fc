// The macro insert menu as a menu: which command text each entry gives, and
// finding the "{#...}" command under the caret.
#include "components/HelpButton.h"
#include "components/MacroCommandEditor.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/Macros.h"
#include "macrodialogs/MacroCommandDialogs.h"
#include "macrodialogs/MacroHelpTopics.h"
#include "macrodialogs/MacroInsertMenu.h"
#include "tests/support/LoggingBrowser.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace macrodialogs;
using macro::MacroMenuEntry;

namespace {

struct Dialogs : IMacroCommandEditor {
    QList<int> asked;
    std::optional<QString> NewCommand(QWidget*, int index) override
    {
        asked << index;
        return QStringLiteral("{#from-dialog %1}").arg(index);
    }
    std::optional<QString> EditCommand(QWidget*, const QString&) override { return std::nullopt; }
    bool CanEdit(const QString&) const override { return false; }
};

TEST(MacroInsertMenu, EntriesGiveTheirCommandText)
{
    Dialogs dialogs;
    SetMacroCommandEditor(&dialogs);
    MacroInsertMenu menu([](int id) { return QStringLiteral("t%1").arg(id); });
    MacroMenuEntry date{MacroMenuEntry::Command, 12, -1, -1, {}, {}};
    MacroMenuEntry rnd{MacroMenuEntry::Command, 3, -1, -1, {}, {}};
    MacroMenuEntry mail{MacroMenuEntry::Attribute, 1, -1, -1, QStringLiteral("mail"), {}};
    MacroMenuEntry directory{MacroMenuEntry::Attribute, 7, -1, -1, QString(), {}};
    EXPECT_EQ(menu.CommandFor(date), QStringLiteral("{#date}"));
    EXPECT_EQ(menu.CommandFor(rnd), QStringLiteral("{#from-dialog 3}"));
    EXPECT_EQ(menu.CommandFor(mail), QStringLiteral("{#adldap mail}"));
    EXPECT_EQ(menu.CommandFor(directory), QStringLiteral("{#from-dialog 5}"));
    EXPECT_EQ(dialogs.asked, (QList<int>{3, 5}));
    // Captions come from the texts by number.
    EXPECT_EQ(menu.actions().value(0)->text(), QStringLiteral("t1623"));
    SetMacroCommandEditor(nullptr);
    EXPECT_EQ(menu.CommandFor(rnd), QString());
}

TEST(MacroInsertMenu, CommandUnderTheCaret)
{
    const QString text = QStringLiteral("a {#x {#y} z} b {#w}");
    struct Case {
        int pos;
        int start, length; // -1: none
    } cases[] = {
        {0, -1, 0}, {1, -1, 0}, {2, 2, 11}, {4, 2, 11}, {7, 6, 4}, {9, 6, 4}, {10, 2, 11},
        {12, 2, 11}, {13, -1, 0}, {16, 16, 4}, {19, 16, 4}, {20, -1, 0},
    };
    for (const Case& c : cases) {
        int start = -1, length = 0;
        const bool found = MacroCommandAt(text, c.pos, start, length);
        EXPECT_EQ(found, c.start >= 0) << c.pos;
        if (found) {
            EXPECT_EQ(start, c.start) << c.pos;
            EXPECT_EQ(length, c.length) << c.pos;
        }
    }
    int s = 0, l = 0;
    EXPECT_FALSE(MacroCommandAt(QStringLiteral("{#open"), 3, s, l)) << "an unclosed command";
    EXPECT_FALSE(MacroCommandAt(QString(), 0, s, l));
}

} // namespace

// ---- the help topics and the user manual ----

namespace {

// Records the URLs the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    UrlRecorder()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
        HelpBrowser() = [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
    ~UrlRecorder() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        HelpBrowser() = nullptr;
    }
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// The id attributes of the manual (it is well-formed, so read as XML); a
// link inside it to an id it lacks is an error.
QSet<QString> manualAnchors(const QString& file, QString* error)
{
    QStringList links;
    QSet<QString> ids;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return ids;
    }
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString href = xml.attributes().value(QStringLiteral("href")).toString();
        if (href.startsWith(u'#'))
            links << href.mid(1);
        if (xml.attributes().hasAttribute(QStringLiteral("id"))) {
            const QString id = xml.attributes().value(QStringLiteral("id")).toString();
            if (ids.contains(id))
                *error += QStringLiteral("repeated id %1; ").arg(id);
            ids << id;
        }
    }
    for (const QString& l : links)
        if (!ids.contains(l))
            *error += QStringLiteral("link to a missing #%1; ").arg(l);
    if (xml.hasError())
        *error += QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return ids;
}

} // namespace

// Every topic the program opens is an anchor of the manual: the macro
// dialogs' Help buttons (each mail dialog too), the main window's Help
// command and button; and every macro command has a section of its own.
TEST(MacroHelp, EveryTopicTheProgramOpensIsAnAnchorOfTheManual)
{
    const QString manual = ManualFile();
    ASSERT_FALSE(manual.isEmpty());
    QString error;
    const QSet<QString> ids = manualAnchors(manual, &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);

    QStringList topics = {QStringLiteral("edit"),        QStringLiteral("var"),          QStringLiteral("page-phrase"),
                          QStringLiteral("page-folder"), QStringLiteral("page-special"), QStringLiteral("page-textexpander")};
    for (int index = 0; index < macro::kMacroCommandCount; ++index)
        for (int mailMethod : {0, 1, 2}) {
            const QString keyword = MacroHelpKeyword(index, mailMethod, true);
            EXPECT_EQ(keyword.isEmpty(), macro::MacroDialogFor(index, mailMethod, true).dialogClass.isEmpty()) << index;
            if (!keyword.isEmpty())
                topics << keyword;
        }
    for (const QString& t : topics)
        EXPECT_TRUE(ids.contains(t)) << "no anchor for the topic " << qPrintable(t);

    for (int index = 0; index < macro::kMacroCommandCount; ++index) {
        if (index == macro::kUnassignedSlot)
            continue;
        const QString keyword = QString::fromLatin1(macro::MacroCommandTable[index].Keyword);
        const QString section = QStringLiteral("macro-")
            + (index == macro::kKeySlot ? QStringLiteral("keys")
                                        : index == macro::kMouseSlot ? QStringLiteral("mousebutton") : keyword);
        EXPECT_TRUE(ids.contains(section)) << "no section " << qPrintable(section);
    }
}

// A dialog's Help button and F1 open the manual at the dialog's topic in the
// desktop's browser.
TEST(MacroHelp, HelpButtonAndF1OpenTheTopicInTheBrowser)
{
    UrlRecorder browser;
    MacroCommandDialogs dialogs;
    std::unique_ptr<MacroInsertDialog> trim = dialogs.CreateDialog(31, nullptr);
    auto* help = trim->findChild<HelpButton*>(QStringLiteral("HelpBtn"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisibleTo(trim.get()));
    help->click();
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl url = browser.opened[0];
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).canonicalFilePath(), ManualFile());
    EXPECT_EQ(url.fragment(), QStringLiteral("stringoperations"));

    std::unique_ptr<MacroInsertDialog> date = dialogs.CreateDialog(11, nullptr);
    date->show();
    QAction* f1 = nullptr;
    for (QAction* a : date->actions())
        if (a->shortcut() == QKeySequence(Qt::Key_F1))
            f1 = a;
    ASSERT_NE(f1, nullptr);
    f1->trigger();
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened[1].fragment(), QStringLiteral("date"));
}

// The desktop is handed a page of the program's own that leads to the topic,
// not the manual's address with "#topic", which openers lose on the way.
TEST(MacroHelp, TheDesktopGetsAPageThatLeadsToTheTopic)
{
    UrlRecorder desktop;
    HelpBrowser() = nullptr;
    testsupport::TempDir noOpener;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", noOpener.path().toUtf8()); // Qt's own way to the desktop, recorded
    MacroCommandDialogs dialogs;
    std::unique_ptr<MacroInsertDialog> date = dialogs.CreateDialog(11, nullptr);
    date->findChild<HelpButton*>(QStringLiteral("HelpBtn"))->click();
    qputenv("PATH", path);
    ASSERT_EQ(desktop.opened.size(), 1);
    const QUrl given = desktop.opened[0];
    EXPECT_FALSE(given.hasFragment());
    const QUrl target = testsupport::pageTarget(given.toLocalFile());
    EXPECT_EQ(QFileInfo(target.toLocalFile()).canonicalFilePath(), ManualFile());
    EXPECT_EQ(target.fragment(), QStringLiteral("date"));
}

#include "macroinsertmenu_gui_test.moc"
