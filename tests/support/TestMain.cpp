// Shared main of every test program: a QApplication on the offscreen
// platform (unless a test already chose one), so unit, gui and x11 tests can
// all use Qt objects, timers and the clipboard.
//
// One program holds every test file of a folder and label (tests/CMakeLists.txt);
// --test-file=<name>_test.cpp runs only the tests written in that file, so
// ctest still runs each file on its own, in a process of its own.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Removes --test-file=<name> from the arguments; the name, empty when none.
std::string takeTestFile(int& argc, char** argv)
{
    static const char kOption[] = "--test-file=";
    std::string file;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0)
            file = argv[i] + sizeof kOption - 1;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    return file;
}

bool writtenIn(const char* path, const std::string& file)
{
    const std::string p = path ? path : "";
    return p == file || (p.size() > file.size() && p.compare(p.size() - file.size(), file.size(), file) == 0
                         && p[p.size() - file.size() - 1] == '/');
}

// Narrows the run to the tests of one source file; false when it holds none.
// A filter given on the command line wins (it names tests already).
bool selectTestsOf(const std::string& file)
{
    std::string filter;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const ::testing::TestInfo* info = suite->GetTestInfo(j);
            if (!writtenIn(info->file(), file))
                continue;
            filter += filter.empty() ? "" : ":";
            filter += std::string(suite->name()) + "." + info->name();
        }
    }
    if (filter.empty())
        return false;
    if (GTEST_FLAG_GET(filter) == "*")
        GTEST_FLAG_SET(filter, filter);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string testFile = takeTestFile(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Tests never write into the user's real folders. A test program that a
    // test starts again (a death test's child) takes its parent's folder,
    // which the parent removes. Each run makes a folder of its own (0700,
    // under a random name), so two runs at once never share one and no
    // other user can have made it first.
    bool ownHome = !std::getenv("KESTROVA_KEEP_HOME") && !std::getenv("KESTROVA_TEST_HOME");
    QByteArray home;
    if (ownHome) {
        home = QFile::encodeName(QDir::tempPath()) + "/kestrova-test-home-XXXXXX";
        if (!mkdtemp(home.data())) {
            fprintf(stderr, "the tests' home folder %s could not be made: %s\n", home.constData(), std::strerror(errno));
            return 1;
        }
        setenv("KESTROVA_TEST_HOME", home.constData(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
        setenv("XDG_STATE_HOME", (home + "/state").constData(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!testFile.empty() && !selectTestsOf(testFile)) {
        fprintf(stderr, "no test of this program is written in %s\n", testFile.c_str());
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    if (ownHome)
        QDir(QFile::decodeName(home)).removeRecursively();
    return rc;
}
