// Long and hostile phrase lists: a valid start followed by a megabyte of
// zeros or of near-empty entries, and the user's Cancel while a reader runs.
#include "ImportTestTree.h"

#include "tests/support/TempDir.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <cstdio>

using namespace importtest;
using importformats::ImportOutcome;

namespace {

constexpr qsizetype kMegabyte = 1 << 20;

QByteArray shortHandFile(int records)
{
    QByteArray file(212, '\0');
    for (int i = 0; i < records; ++i) {
        const QByteArray abbr = "a" + QByteArray::number(i);
        const QByteArray text = "text " + QByteArray::number(i);
        QByteArray r(4, '\0');
        r += char(abbr.size()) + abbr + char(0);
        QByteArray len(4, '\0');
        qToLittleEndian(quint32(text.size() + 1), len.data());
        file += r + len + text + '\0';
    }
    return file;
}

// A valid start of each kind of file the phrase-list readers take.
struct Kind {
    const char* ext;
    QByteArray head;
    QByteArray entry; // one more entry, repeated to make a long file ("@N@" numbers it)
};

QByteArray repeatEntry(const Kind& k, int n)
{
    if (!k.entry.contains("@N@")) return k.entry.repeated(n);
    QByteArray out;
    for (int i = 0; i < n; ++i) out += QByteArray(k.entry).replace("@N@", QByteArray::number(i));
    return out;
}

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> k = {
        {"spf", shortHandFile(2), shortHandFile(1).mid(212)},
        {"glo", "[Section]\r\n{x} sig\tBest regards\r\n", "{x} ab\tSome text\r\n"},
        {"texter", "hdr\nbtw\nby the way\n", "ab\nSome text\n"},
        {"ahk", "#SingleInstance Force\n::btw::by the way\n", "::ab::Some text\n"},
        {"textexpander",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>snippetsTE2</key><array>"
         "<dict><key>abbreviation</key><string>btw</string><key>plainText</key><string>by the way</string></dict>",
         "<dict><key>uuidString</key><string>@N@</string><key>abbreviation</key><string>ab</string>"
         "<key>plainText</key><string>Some text</string></dict>"},
        {"da",
         "<?xml version=\"1.0\"?>\n<DirectAccess><Groups><Group description=\"Mail\">"
         "<Command description=\"Sig\"><ObjectType>1</ObjectType><Target>Best</Target><Abbreviation>sg</Abbreviation></Command>",
         "<Command><ObjectType>1</ObjectType><Target>Some text</Target><Abbreviation>ab</Abbreviation></Command>"},
        {"dat", "<?xml version=\"1.0\"?>\n<DA><Group description=\"Notes\"><Text description=\"One\"><target>line</target></Text>",
         "<Text><target>Some text</target></Text>"},
    };
    return k;
}

int phrasesIn(const ImportOutcome& o)
{
    if (o.phraseXml.size() < 2) return 0;
    const QString xml = QString::fromUtf16(reinterpret_cast<const char16_t*>(o.phraseXml.constData()), o.phraseXml.size() / 2);
    return int(xml.count(QStringLiteral("<phrase>")));
}

} // namespace

TEST(LongFiles, ZerosAfterAValidStartGiveAHandfulOfPhrasesOrARefusal)
{
    testsupport::TempDir dir;
    ScriptedPrompts prompts;
    // Zeros, and a megabyte of the entries a file of zeros or blank lines
    // would make: empty records, blank lines, empty elements.
    struct Filler {
        const char* name;
        QByteArray (*make)(const Kind&);
    };
    const Filler fillers[] = {
        {"zeros", [](const Kind&) { return QByteArray(kMegabyte, '\0'); }},
        {"blank lines", [](const Kind&) { return QByteArray(kMegabyte, '\n'); }},
        {"empty entries", [](const Kind& k) -> QByteArray {
             if (QByteArray(k.ext) == "da") return QByteArray("<Command/>").repeated(kMegabyte / 10);
             if (QByteArray(k.ext) == "dat") return QByteArray("<Text/>").repeated(kMegabyte / 7);
             if (QByteArray(k.ext) == "textexpander") return QByteArray("<dict/>").repeated(kMegabyte / 7);
             if (QByteArray(k.ext) == "glo") return QByteArray("{x}\r\n").repeated(kMegabyte / 5);
             if (QByteArray(k.ext) == "ahk") return QByteArray("::::\n").repeated(kMegabyte / 5);
             return QByteArray(kMegabyte, '\0');
         }},
    };
    for (const Kind& k : kinds())
        for (const Filler& f : fillers) {
            const QString name = QStringLiteral("list.") + QLatin1String(k.ext);
            ASSERT_TRUE(dir.write(name, k.head + f.make(k)));
            const ImportOutcome o = importformats::ReadImportFile(dir.path(name), prompts, testTexts());
            const std::string what = std::string(k.ext) + " + " + f.name;
            if (o.status == ImportOutcome::Status::Refused) {
                EXPECT_FALSE(o.message.isEmpty()) << what;
                continue;
            }
            ASSERT_EQ(o.status, ImportOutcome::Status::Read) << what;
            EXPECT_GE(phrasesIn(o), 1) << what;
            EXPECT_LE(phrasesIn(o), 5) << what;
            // The phrase XML stays near the size of what it holds.
            EXPECT_LT(o.phraseXml.size(), 64 * 1024) << what;
        }
}

TEST(LongFiles, EntriesFarSmallerThanTheirCostAreRefusedNotHeldInMemory)
{
    // Ten million bytes of two-byte ShortHand-like entries would be millions
    // of phrases; the readers give up once they pass their budget.
    testsupport::TempDir dir;
    ScriptedPrompts prompts;
    ASSERT_TRUE(dir.write(QStringLiteral("tiny.glo"), QByteArray("{x} a\n").repeated(2'000'000)));
    const ImportOutcome o = importformats::ReadImportFile(dir.path(QStringLiteral("tiny.glo")), prompts, testTexts());
    EXPECT_EQ(o.status, ImportOutcome::Status::Refused);
    EXPECT_TRUE(o.phraseXml.isEmpty());
    // Said for what it is: more than an import may take, not damage.
    EXPECT_TRUE(o.tooLarge);
    EXPECT_FALSE(o.message.contains(QLatin1String("damaged"))) << o.message.toStdString();
}

// Sound scripts of ten megabytes: thirty thousand ordinary hotstrings, and a
// hundred and fifty thousand short ones. Each is imported whole, or refused
// for the memory its import would take (the process is measured: four times
// the file at least), in those words and never as a damaged file.
TEST(LongFiles, ALargeSoundScriptImportsOrIsRefusedForItsMemoryNotAsDamaged)
{
    testsupport::TempDir dir;
    ScriptedPrompts prompts;
    struct Script {
        const char* name;
        int hotstrings;
        int textLength;
    };
    const Script scripts[] = {{"30,000 hotstrings", 30'000, 340}, {"150,000 lines", 150'000, 58}};
    for (const Script& sc : scripts) {
        SCOPED_TRACE(sc.name);
        QByteArray file = "#SingleInstance Force\n";
        file.reserve(qsizetype(sc.hotstrings) * (sc.textLength + 16));
        const QByteArray words = QByteArray("Kind regards from the whole team at the office, see you soon. ").repeated(8);
        for (int i = 0; i < sc.hotstrings; ++i) {
            const QByteArray n = QByteArray::number(i);
            file += "::ab" + n + "::" + words.mid(i % 7, sc.textLength - n.size()) + n + "\n";
        }
        ASSERT_GT(file.size(), 10 * kMegabyte);
        ASSERT_LT(file.size(), 11 * kMegabyte);
        ASSERT_TRUE(dir.write(QStringLiteral("large.ahk"), file));
        file.clear();
        const ImportOutcome o = importformats::ReadImportFile(dir.path(QStringLiteral("large.ahk")), prompts, testTexts());
        if (o.status == ImportOutcome::Status::Read) {
            EXPECT_EQ(phrasesIn(o), sc.hotstrings);
            continue;
        }
        ASSERT_EQ(o.status, ImportOutcome::Status::Refused);
        EXPECT_TRUE(o.tooLarge);
        EXPECT_TRUE(o.message.contains(QLatin1String("more memory than one import may take"))) << o.message.toStdString();
        EXPECT_FALSE(o.message.contains(QLatin1String("damaged"))) << o.message.toStdString();
        std::printf("%s: refused: %s\n", sc.name, qPrintable(o.message));
    }
}

TEST(LongFiles, CancelStopsEveryReaderAndImportsNothing)
{
    testsupport::TempDir dir;
    ScriptedPrompts prompts;
    for (const Kind& k : kinds()) {
        const QString name = QStringLiteral("long.") + QLatin1String(k.ext);
        const QByteArray tail = QByteArray(k.ext) == "textexpander" ? QByteArray("</array></dict></plist>")
                                : QByteArray(k.ext) == "da"         ? QByteArray("</Group></Groups></DirectAccess>")
                                : QByteArray(k.ext) == "dat"        ? QByteArray("</Group></DA>")
                                                                    : QByteArray();
        ASSERT_TRUE(dir.write(name, k.head + repeatEntry(k, 20'000) + tail));
        // Read whole, the file lands twenty thousand phrases.
        const ImportOutcome whole = importformats::ReadImportFile(dir.path(name), prompts, testTexts());
        ASSERT_EQ(whole.status, ImportOutcome::Status::Read) << k.ext << whole.message.toStdString();
        EXPECT_GE(phrasesIn(whole), 20'000) << k.ext;

        // Cancelled at the reader's first question: the reading stops there.
        int asked = 0;
        const ImportOutcome o = importformats::ReadImportFile(dir.path(name), prompts, testTexts(), [&asked] {
            ++asked;
            return true;
        });
        EXPECT_EQ(o.status, ImportOutcome::Status::Cancelled) << k.ext;
        EXPECT_TRUE(o.phraseXml.isEmpty()) << k.ext;
        EXPECT_GE(asked, 1) << k.ext;
        EXPECT_LE(asked, 3) << k.ext << ": the reader went on after the Cancel";
    }
}
