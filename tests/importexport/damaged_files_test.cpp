// Files that are not what their reader expects: a list cut off in an entry,
// random bytes, a picture under the reader's extension. Each is refused
// whole, saying why, so nothing of it lands; the zeros a list may end with,
// what follows the end of a Texter list, and a list that was written whole
// stay readable.
#include "ImportTestTree.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>
#include <random>

using namespace importtest;
using importformats::ImportOutcome;

namespace {

QByteArray fixtureBytes(const char* name)
{
    QFile f(fixture(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray randomBytes(int n)
{
    std::mt19937 gen(90);
    QByteArray out(n, Qt::Uninitialized);
    for (char& c : out) c = char(gen() & 0xFF);
    return out;
}

QByteArray picture()
{
    QImage image(24, 24, QImage::Format_RGB32);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) image.setPixel(x, y, qRgb(x * 10, y * 10, (x * y) % 256));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

ImportOutcome readAs(const testsupport::TempDir& dir, const QString& name, const QByteArray& bytes)
{
    EXPECT_TRUE(dir.write(name, bytes));
    ScriptedPrompts prompts;
    return importformats::ReadImportFile(dir.path(name), prompts, testTexts());
}

} // namespace

TEST(DamagedFiles, AreRefusedWholeByEveryReader)
{
    testsupport::TempDir dir;
    const QByteArray gtx = fixtureBytes("letters.gtx"), spf = fixtureBytes("shorthand.spf");
    ASSERT_FALSE(gtx.isEmpty());
    ASSERT_GT(spf.size(), 212);
    const QByteArray png = picture();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QByteArray noise = randomBytes(3000);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } rows[] = {
        // Cut off in an entry.
        {"cut.gtx", gtx.left(gtx.indexOf("<Content>Dear") + 20), "cut off"},
        {"cut.gtx", gtx.left(gtx.indexOf("</Folder>")), "cut off"},
        {"cut.gtx", gtx.left(gtx.indexOf("<ItemText>") + 5), "cut off"},
        {"cut.spf", spf.left(spf.size() - 6), "cut off"},
        {"cut.spf", spf.left(212 + 8), "cut off"},
        {"cut.spf", spf.left(100), "cut off"},
        // One to four bytes into a record.
        {"cut.spf", spf.left(212 + 1), "cut off"},
        {"cut.spf", spf + QByteArray("\x41\x00\x00\x00", 4), "cut off"},
        // Random bytes.
        {"noise.gtx", noise, "no XML"},
        {"noise.spf", noise, "ShortHand"},
        {"noise.texter", noise, "binary data"},
        {"noise.glo", noise, "binary data"},
        // A picture renamed.
        {"picture.gtx", png, "no XML"},
        {"picture.spf", png, "ShortHand"},
        {"picture.texter", png, "binary data"},
        {"picture.glo", png, "binary data"},
        // A whole list with binary bytes after it.
        {"junk.texter", "hdr\nbtw\nby the way\n" + noise, "binary data"},
        {"junk.glo", fixtureBytes("glossary.glo") + "\r\n" + noise, "binary data"},
        {"junk.gtx", gtx + noise, "no XML"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name + (" of " + std::to_string(r.bytes.size())));
        const ImportOutcome o = readAs(dir, QString::fromLatin1(r.name), r.bytes);
        EXPECT_EQ(o.status, ImportOutcome::Status::Refused);
        EXPECT_TRUE(o.message.contains(QLatin1String(r.says))) << qPrintable(o.message);
        EXPECT_TRUE(o.phraseXml.isEmpty());
    }
}

TEST(DamagedFiles, WholeListsAndTheZerosTheyMayEndWithAreRead)
{
    testsupport::TempDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 phrases;
    } rows[] = {
        {"whole.texter", fixtureBytes("phrases.texter"), 2},
        {"zeros.texter", fixtureBytes("phrases.texter") + QByteArray(64, '\0'), 2},
        // What follows the line that ends a Texter list is not read.
        {"after.texter", fixtureBytes("phrases.texter") + randomBytes(300), 2},
        {"zeros.glo", fixtureBytes("glossary.glo") + QByteArray(64, '\0'), 2},
        {"tabs.glo", "[Glossary]\r\n{x} sig\tBest\tregards\r\n", 1},
        {"zeros.spf", fixtureBytes("shorthand.spf") + QByteArray(40, '\0'), 2},
        {"blank.gtx", "\r\n  " + fixtureBytes("letters.gtx") + "\r\n\r\n", 5},
        {"empty.gtx", "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const ImportOutcome o = readAs(dir, QString::fromLatin1(r.name), r.bytes);
        EXPECT_EQ(o.status, ImportOutcome::Status::Read) << qPrintable(o.message);
        EXPECT_EQ(o.phrases, r.phrases);
    }
}
