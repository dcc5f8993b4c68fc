// The memory a phrase-list import takes: each reader reads a generated file
// of twenty megabytes in a child process, on a thread of its own as the
// import command runs it, and the child's peak resident size (VmHWM) may
// grow by at most four times the file, whether the reader refuses the file
// or finishes it. A list of a few megabytes of real phrases is still read.
#include "ImportTestTree.h"

#include "tests/support/ChildPeak.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <thread>

using namespace importtest;
using importformats::ImportOutcome;

namespace {

constexpr qint64 kLarge = qint64(20) << 20;
// A list this size may take the 64 MB any import may.
constexpr qint64 kRegular = qint64(3) << 20;

QByteArray shortHandRecord(const QByteArray& abbr, const QByteArray& text)
{
    QByteArray r(4, '\0');
    r += char(abbr.size()) + abbr + char(0);
    QByteArray len(4, '\0');
    qToLittleEndian(quint32(text.size() + 1), len.data());
    return r + len + text + '\0';
}

QByteArray longText()
{
    return QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(26);
}

// A file of one kind: a valid head, entries ("@N@" numbers them) up to the
// size, and a tail that closes the document.
struct Shape {
    const char* ext;
    const char* entries; // "smallest" or "long"
    QByteArray head;
    QByteArray entry;
    QByteArray tail;
};

std::vector<Shape> shapes()
{
    const QByteArray lorem = longText();
    const QByteArray plistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>snippetsTE2</key><array>";
    const QByteArray daHead = "<?xml version=\"1.0\"?>\n<DirectAccess><Groups><Group description=\"Mail\">";
    const QByteArray datHead = "<?xml version=\"1.0\"?>\n<DA><Group description=\"Notes\">";
    return {
        {"spf", "smallest", QByteArray(212, '\0'), shortHandRecord("a", "b"), {}},
        {"spf", "long", QByteArray(212, '\0'), shortHandRecord("ab", lorem), {}},
        {"glo", "smallest", "[Section]\r\n", "{x} a\n", {}},
        {"glo", "long", "[Section]\r\n", "{x} ab\t" + lorem + "\r\n", {}},
        {"texter", "smallest", "hdr\n", "a\nb\n", {}},
        {"texter", "long", "hdr\n", "ab\n" + lorem + "\n", {}},
        {"ahk", "smallest", "#SingleInstance Force\n", "::a::b\n", {}},
        {"ahk", "long", "#SingleInstance Force\n", "::ab::" + lorem + "\n", {}},
        {"textexpander", "smallest", plistHead, "<dict/>", {}},
        {"textexpander", "long", plistHead,
         "<dict><key>uuidString</key><string>@N@</string><key>abbreviation</key><string>ab</string>"
         "<key>plainText</key><string>" + lorem + "</string></dict>",
         "</array></dict></plist>"},
        {"da", "smallest", daHead, "<Command/>", {}},
        {"da", "long", daHead,
         "<Command><ObjectType>1</ObjectType><Target>" + lorem + "</Target><Abbreviation>ab</Abbreviation></Command>",
         "</Group></Groups></DirectAccess>"},
        {"dat", "smallest", datHead, "<Text/>", {}},
        {"dat", "long", datHead, "<Text><target>" + lorem + "</target></Text>", "</Group></DA>"},
    };
}

// Written a megabyte at a time, so the test's own buffers stay small.
bool writeShape(const QString& path, const Shape& s, qint64 wanted, qint64* size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.head) != s.head.size()) return false;
    qint64 n = 0;
    QByteArray chunk;
    while (f.size() + chunk.size() < wanted) {
        chunk += QByteArray(s.entry).replace("@N@", QByteArray::number(n++));
        if (chunk.size() >= (1 << 20)) {
            if (f.write(chunk) != chunk.size()) return false;
            chunk.clear();
        }
    }
    if (f.write(chunk + s.tail) != chunk.size() + s.tail.size()) return false;
    *size = f.size();
    return true;
}

struct Peak {
    qint64 grownBytes = -1;
    int status = -1; // ImportOutcome::Status
};

// The import in a child process, on a thread of its own as the import
// command runs it.
Peak measure(const QString& path)
{
    const testsupport::ChildPeak p = testsupport::MeasureInChild([&] {
        int status = -1;
        std::thread reader([&] {
            ScriptedPrompts prompts;
            status = int(importformats::ReadImportFile(path, prompts, testTexts()).status);
        });
        reader.join();
        return status;
    });
    return {p.grownBytes, p.result};
}

} // namespace

// Under the sanitizers the process is not measured (their shadow memory
// and quarantine are no import's): nothing to see there.
#define SKIP_WHERE_NOT_MEASURED()                                                                              \
    if (importformats::ImportMemory::Resident() == 0) GTEST_SKIP() << "the process's size is not measured here"

TEST(ImportPeak, EveryReaderStaysWithinFourTimesTheFile)
{
    SKIP_WHERE_NOT_MEASURED();
    testsupport::TempDir dir;
    for (const Shape& s : shapes()) {
        const QString path = dir.path(QStringLiteral("list.") + QLatin1String(s.ext));
        qint64 size = 0;
        ASSERT_TRUE(writeShape(path, s, kLarge, &size));
        const Peak p = measure(path);
        const std::string what = std::string(s.ext) + ", " + s.entries + " entries";
        ASSERT_GE(p.grownBytes, 0) << what;
        std::printf("%-13s %-9s file %5.1f MB, peak grew %6.1f MB (%.1fx), status %d\n", s.ext, s.entries,
                    size / 1048576.0, p.grownBytes / 1048576.0, double(p.grownBytes) / size, p.status);
        EXPECT_LE(p.grownBytes, 4 * size) << what;
        EXPECT_TRUE(p.status == int(ImportOutcome::Status::Read) || p.status == int(ImportOutcome::Status::Refused))
            << what;
        QFile::remove(path);
    }
}

TEST(ImportPeak, ARegularListIsReadWithinWhatAnImportMayTake)
{
    SKIP_WHERE_NOT_MEASURED();
    testsupport::TempDir dir;
    for (const Shape& s : shapes()) {
        if (QByteArray(s.entries) != "long") continue;
        const QString path = dir.path(QStringLiteral("list.") + QLatin1String(s.ext));
        qint64 size = 0;
        ASSERT_TRUE(writeShape(path, s, kRegular, &size));
        const Peak p = measure(path);
        std::printf("%-13s %-9s file %5.1f MB, peak grew %6.1f MB, status %d\n", s.ext, s.entries, size / 1048576.0,
                    p.grownBytes / 1048576.0, p.status);
        EXPECT_EQ(p.status, int(ImportOutcome::Status::Read)) << s.ext;
        EXPECT_LE(p.grownBytes, qint64(64) << 20) << s.ext;
        QFile::remove(path);
    }
}
