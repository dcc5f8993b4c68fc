#include "remote/FileSecretStore.h"
#include "remote/KeychainSecretStore.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::TempDir;

static int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(FileSecretStore, CreatesAPrivateFileAndKeepsEverySecret)
{
    TempDir tmp;
    const QString name = tmp.path(QStringLiteral("secrets/kestrova.secrets"));
    FileSecretStore store(name);
    QString error;
    // Texts that would break a naive line format: "=", a line break, non-ASCII.
    ASSERT_TRUE(store.WriteSecret(QStringLiteral("smtp/work"), QStringLiteral("p=ss\nwörd"), &error)) << qPrintable(error);
    ASSERT_TRUE(store.WriteSecret(QStringLiteral("bitly/ünï=x"), QStringLiteral("key"), &error));

    EXPECT_EQ(modeOf(name), 0600);
    EXPECT_EQ(modeOf(tmp.path(QStringLiteral("secrets"))), 0700);
    QFile raw(name);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("p=ss\n"));

    FileSecretStore again(name);
    EXPECT_EQ(again.ReadSecret(QStringLiteral("smtp/work"), &error), QStringLiteral("p=ss\nwörd"));
    EXPECT_EQ(again.ReadSecret(QStringLiteral("bitly/ünï=x"), &error), QStringLiteral("key"));
    EXPECT_EQ(again.ReadSecret(QStringLiteral("missing"), &error), std::nullopt);
    EXPECT_TRUE(error.isEmpty());

    ASSERT_TRUE(again.WriteSecret(QStringLiteral("smtp/work"), QStringLiteral("new"), &error));
    ASSERT_TRUE(again.DeleteSecret(QStringLiteral("bitly/ünï=x"), &error));
    EXPECT_TRUE(again.DeleteSecret(QStringLiteral("never-there"), &error));
    EXPECT_EQ(store.ReadSecret(QStringLiteral("smtp/work"), &error), QStringLiteral("new"));
    EXPECT_EQ(store.ReadSecret(QStringLiteral("bitly/ünï=x"), &error), std::nullopt);
}

TEST(FileSecretStore, AFileThatCannotBeWrittenFailsWithAReason)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.write(QStringLiteral("plain"), "not a folder"));
    FileSecretStore store(tmp.path(QStringLiteral("plain/kestrova.secrets")));
    QString error;
    EXPECT_FALSE(store.WriteSecret(QStringLiteral("b"), QStringLiteral("2"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SecretStoreChoice, WithoutASessionBusTheFileIsUsed)
{
    TempDir tmp;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + tmp.path(QStringLiteral("no-bus")).toUtf8());
    auto store = CreateSecretStore(QStringLiteral("Kestrova-test"), tmp.path(QStringLiteral("s")));
    EXPECT_NE(dynamic_cast<FileSecretStore*>(store.get()), nullptr);
}

// The secret service's module is loaded when the first secret is needed:
// the one the build put beside the program loads; a missing file or one that
// is no module gives no store and a reason naming the file.
TEST(SecretStoreChoice, TheSecretServiceModuleLoadsOrSaysWhy)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.write(QStringLiteral("text.so"), "not a library"));
    struct Case {
        const char* name;
        QString module; // empty: where the program looks
        bool loads;
    };
    const Case cases[] = {
        {"beside the program", {}, true},
        {"missing", tmp.path(QStringLiteral("gone/libkestrova-keychain.so")), false},
        {"not a module", tmp.path(QStringLiteral("text.so")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto store = LoadKeychainSecretStore(QStringLiteral("Kestrova-test"), &error, c.module);
        EXPECT_EQ(store != nullptr, c.loads) << qPrintable(error);
        if (store) {
            // The module's store answers through its own code: here, without a bus, with its reason.
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + tmp.path(QStringLiteral("no-bus")).toUtf8());
            QString why;
            EXPECT_EQ(store->ReadSecret(QStringLiteral("smtp/work"), &why), std::nullopt);
            EXPECT_FALSE(why.isEmpty());
        }
        if (!c.loads) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("The secret service module could not be loaded: ")));
            EXPECT_TRUE(error.contains(QFileInfo(c.module).fileName())) << qPrintable(error);
        }
    }
}
