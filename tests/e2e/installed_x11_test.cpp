// The program as `cmake --install` lays it out under a prefix (one with a
// blank and a percent sign in its path): what a desktop finds there, and the
// installed program started from its menu entry's command on a desktop that
// knows the prefix, its private libraries, manual and language file taken
// from the prefix. And the Debian package CPack makes of it.
#include "app/DesktopEntry.h"
#include "tests/support/LoggingBrowser.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A key's value in a desktop entry's text.
QString entryValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    return QString();
}

// Runs a tool to its end; its exit code, -1 when it did not finish.
int runTool(const QString& program, const QStringList& args, QByteArray* output = nullptr, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class Installed : public ::testing::Test {
protected:
    // Installed once for every test here.
    static void SetUpTestSuite()
    {
        root = new testsupport::TempDir;
        prefix = root->path("inst a%b");
        const QString cmake = QStandardPaths::findExecutable("cmake");
        if (cmake.isEmpty()) {
            installError = "cmake is not in PATH";
            return;
        }
        QByteArray out;
        if (runTool(cmake, {"--install", qEnvironmentVariable("KESTROVA_BUILD_DIR"), "--prefix", prefix}, &out) != 0)
            installError = "cmake --install failed:\n" + QString::fromLocal8Bit(out);
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installError.isEmpty()) << qPrintable(installError); }

    static QString at(const QString& relative) { return prefix + '/' + relative; }
    static QString entryFile() { return at(QString("share/applications/") + kInstalledDesktopId + ".desktop"); }

    static inline testsupport::TempDir* root = nullptr;
    static inline QString prefix;
    static inline QString installError;
};

TEST_F(Installed, LaysOutWhatADesktopLooksFor)
{
    const QString id = kInstalledDesktopId;
    for (const QString& file : {QString("bin/kestrova"), QString("lib/kestrova/libwqxkey.so"),
                                QString("lib/kestrova/libkestrova-keychain.so"),
                                QString("share/kestrova/lang/english.lng"), QString("share/kestrova/manual/index.html"),
                                "share/icons/hicolor/scalable/apps/" + id + ".svg",
                                "share/metainfo/" + id + ".metainfo.xml", QString("share/man/man1/kestrova.1.gz")})
        EXPECT_TRUE(QFileInfo(at(file)).isFile()) << qPrintable(file);
    // The private libraries only in their own folder.
    EXPECT_EQ(QDir(at("lib")).entryList(QDir::Files), QStringList());

    // The menu entry starts the installed program and takes wqx:// links.
    const QString entry = QString::fromUtf8(readAll(entryFile()));
    EXPECT_EQ(entryValue(entry, "Icon"), id);
    EXPECT_EQ(entryValue(entry, "Categories"), "Utility;");
    EXPECT_EQ(entryValue(entry, "MimeType"), "x-scheme-handler/wqx;");
    EXPECT_FALSE(entryValue(entry, "Comment").isEmpty());
    EXPECT_TRUE(entryValue(entry, "Exec").endsWith(" %u")) << qPrintable(entryValue(entry, "Exec"));
    EXPECT_EQ(QFileInfo(DesktopEntryProgram(entry)).canonicalFilePath(),
              QFileInfo(at("bin/kestrova")).canonicalFilePath());

    // The manual page is the source's, compressed.
    QByteArray page;
    EXPECT_EQ(runTool("gzip", {"-dc", at("share/man/man1/kestrova.1.gz")}, &page), 0);
    EXPECT_EQ(page, readAll(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/dist/kestrova.1"));

    // What the desktop's own checkers say, where they are installed.
    const struct {
        const char* tool;
        QStringList args;
    } checks[] = {
        {"desktop-file-validate", {entryFile()}},
        {"appstreamcli", {"validate", "--no-net", at("share/metainfo/" + id + ".metainfo.xml")}},
    };
    for (const auto& check : checks) {
        const QString tool = QStandardPaths::findExecutable(check.tool);
        if (tool.isEmpty()) {
            ADD_FAILURE() << check.tool << " is not installed";
            continue;
        }
        QByteArray out;
        EXPECT_EQ(runTool(tool, check.args, &out), 0) << check.tool << ":\n" << out.constData();
    }
}

TEST_F(Installed, StartsFromItsMenuEntryWithItsOwnLibrariesManualAndLanguage)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << qPrintable(x.error());
    testsupport::TempDir home;
    // The browser records what it was asked to open.
    const QString opened = home.path("opened.txt");
    QDir().mkpath(home.path("fakebin"));
    ASSERT_TRUE(home.write("fakebin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.toUtf8() + "'\n"));
    QFile::setPermissions(home.path("fakebin/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The installed language file, its question title marked.
    const QString lang = at("share/kestrova/lang/english.lng");
    QByteArray texts = readAll(lang);
    ASSERT_TRUE(texts.contains("\n840=Question\n"));
    texts.replace("\n840=Question\n", "\n840=Question from the prefix\n");
    {
        QFile f(lang);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(texts) == texts.size());
    }

    QProcessEnvironment env = x.programEnvironment(home.path());
    env.insert("PATH", home.path("fakebin") + ':' + env.value("PATH"));
    env.insert("XDG_DATA_DIRS", at("share") + ":/usr/local/share:/usr/share");
    // Nothing of the build or the source tree to fall back on.
    env.remove("KESTROVA_BUILD_DIR");
    env.remove("KESTROVA_SOURCE_DIR");

    // The menu entry's command ("<program> %u"), without a link: %u
    // expands to nothing. -debug for the log the test reads.
    const QString exe = DesktopEntryProgram(QString::fromUtf8(readAll(entryFile())));
    ASSERT_FALSE(exe.isEmpty());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(exe, {"-debug"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto log = [&] { return testsupport::debugLogText(home.path()); };
    ASSERT_TRUE(testsupport::waitFor([&] { return log().contains("Start-up complete"); }, 40000)) << qPrintable(log());

    // The hook library from the prefix's private folder.
    const QString maps = QString::fromUtf8(readAll(QString("/proc/%1/maps").arg(program.processId())));
    const QString hook = QFileInfo(at("lib/kestrova/libwqxkey.so")).canonicalFilePath();
    EXPECT_TRUE(maps.contains(hook)) << qPrintable(maps);
    // The installed menu entry serves; the program writes none of its own.
    EXPECT_TRUE(testsupport::waitFor([&] { return log().contains("Desktop entry: " + entryFile()); }))
        << qPrintable(log());
    EXPECT_FALSE(QFile::exists(home.path("data/applications/kestrova.desktop")));

    // F1 in the main window opens the installed manual at the shown page's
    // section, through a page that leads there.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {"wqx://execctrl:"});
    ASSERT_TRUE(second.waitForFinished(40000));
    QByteArray id;
    ASSERT_TRUE(testsupport::waitFor([&] {
        id.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Kestrova v[0-9.]+"}, &id) == 0
               && !id.trimmed().isEmpty();
    }));
    const QString window = QString::fromLatin1(id.trimmed().split('\n').first());
    x.run({"xdotool", "windowactivate", "--sync", window});
    x.key({"F1"});
    ASSERT_TRUE(testsupport::waitFor([&] { return !readAll(opened).isEmpty(); }, 20000));
    const QUrl url = testsupport::pageTarget(QString::fromUtf8(readAll(opened)).trimmed());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).canonicalFilePath(),
              QFileInfo(at("share/kestrova/manual/index.html")).canonicalFilePath())
        << qPrintable(url.toString());
    EXPECT_TRUE(url.hasFragment()) << qPrintable(url.toString());

    // A file that is not there: the question's title comes from the installed language file.
    x.key({"Escape"});
    QProcess open;
    open.setProcessEnvironment(env);
    open.start(exe, {"-open=" + home.path("missing.wqx")});
    ASSERT_TRUE(open.waitForFinished(40000));
    QByteArray question;
    EXPECT_TRUE(testsupport::waitFor([&] {
        question.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Question from the prefix$"}, &question) == 0
               && !question.trimmed().isEmpty();
    }, 20000));
    if (!question.trimmed().isEmpty()) {
        const QString box = QString::fromLatin1(question.trimmed().split('\n').first());
        x.run({"xdotool", "windowactivate", "--sync", box});
        x.key({"Escape"});
    }

    QProcess stop;
    stop.setProcessEnvironment(env);
    stop.start(exe, {"-shutdown"});
    EXPECT_TRUE(stop.waitForFinished(40000));
    EXPECT_TRUE(program.waitForFinished(40000));
    EXPECT_EQ(program.exitCode(), 0);
}

// The package as `cpack -G DEB` makes it: what Debian asks of every package
// (a machine-readable copyright file, the changelog, nothing lintian calls an
// error, binaries built with the distribution's hardening), and nothing that
// keeps it on the system after it is removed: no maintainer script (CPack's
// ldconfig calls for a library below /usr/lib left a postrm, so a removed
// package stayed as "rc") and no conffile.
TEST(DebianPackage, IsCompleteAndLeavesNothingBehindWhenRemoved)
{
    testsupport::TempDir out;
    const QString cpack = QStandardPaths::findExecutable("cpack");
    ASSERT_FALSE(cpack.isEmpty());
    QByteArray log;
    ASSERT_EQ(runTool(cpack, {"-G", "DEB", "--config", qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/CPackConfig.cmake",
                              "-B", out.path()}, &log), 0)
        << log.constData();
    const QStringList debs = QDir(out.path()).entryList({"kestrova_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << log.constData();
    const QString deb = out.path(debs.first());

    QByteArray version;
    ASSERT_EQ(runTool("dpkg-deb", {"--field", deb, "Version"}, &version), 0);
    version = version.trimmed();
    ASSERT_EQ(runTool("dpkg-deb", {"--raw-extract", deb, out.path("tree")}), 0);
    const auto inTree = [&](const QString& relative) { return out.path("tree/" + relative); };

    // The control area: the package's description and file list only (so
    // nothing runs below on this machine's behalf).
    QStringList control = QDir(inTree("DEBIAN")).entryList(QDir::Files);
    control.sort();
    ASSERT_EQ(control.join(' ').toStdString(), "control md5sums");

    // Installed into a system of its own and removed, nothing of it is left:
    // neither files nor a package in state "rc".
    const QString root = out.path("root");
    for (const char* dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
        ASSERT_TRUE(QDir().mkpath(root + '/' + dir));
    for (const char* file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
        ASSERT_TRUE(QFile(root + '/' + file).open(QIODevice::WriteOnly));
    const QStringList dpkg = {"--root=" + root, "--log=/dev/null", "--force-depends", "--force-not-root",
                              "--force-script-chrootless"};
    QByteArray said;
    ASSERT_EQ(runTool("dpkg", dpkg + QStringList{"--install", deb}, &said), 0) << said.constData();
    EXPECT_TRUE(QFileInfo(root + "/usr/bin/kestrova").isFile());
    ASSERT_EQ(runTool("dpkg", dpkg + QStringList{"--remove", "kestrova"}, &said), 0) << said.constData();
    QByteArray state;
    runTool("dpkg-query", {"--admindir=" + root + "/var/lib/dpkg", "--show", "--showformat=${db:Status-Abbrev}",
                           "kestrova"}, &state);
    EXPECT_FALSE(state.startsWith("rc")) << state.constData();
    EXPECT_FALSE(QFileInfo::exists(root + "/usr/share/doc/kestrova"));

    const QByteArray copyright = readAll(inTree("usr/share/doc/kestrova/copyright"));
    EXPECT_TRUE(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        << copyright.constData();
    EXPECT_TRUE(copyright.contains("\nLicense: ")) << copyright.constData();
    // The changelog's newest entry is this version.
    QByteArray changelog;
    EXPECT_EQ(runTool("gzip", {"-dc", inTree("usr/share/doc/kestrova/changelog.Debian.gz")}, &changelog), 0);
    EXPECT_TRUE(changelog.startsWith("kestrova (" + version + ") ")) << changelog.constData();

    const QString lintian = QStandardPaths::findExecutable("lintian");
    if (lintian.isEmpty()) {
        ADD_FAILURE() << "lintian is not installed";
        return;
    }
    // Its informational tags too: the binaries carry the distribution's
    // hardening (fortified functions, read-only relocations bound at start).
    runTool(lintian, {"--display-info", deb}, &said, 300000);
    for (const QByteArray& line : said.split('\n')) {
        EXPECT_FALSE(line.startsWith("E: ")) << said.constData();
        EXPECT_FALSE(line.contains(" hardening-")) << said.constData();
    }
}

} // namespace
