// Phrase content: paste type, view modes, pictures and documents, HTML
// images in the temporary folder and the container, autotext surroundings
// and application lists.
#include "model_fakes.h"

#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/Phrase.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Keeps container members in a map so tests can inspect what saving wrote and serve it back when
// loading. An unknown name returns false and leaves data unchanged, and adding an existing name
// replaces its bytes.
class RecordingContainer : public store::IMemberContainer {
public:
    QMap<QString, QByteArray> members;
    bool extractMember(const QString& name, QByteArray& data) override
    {
        if (!members.contains(name)) return false;
        data = members.value(name);
        return true;
    }
    bool addMember(const QString& name, const QByteArray& data) override
    {
        members.insert(name, data);
        return true;
    }
};

// Each test gets a fresh temporary directory and points the global TempFolder setting into it.
// TearDown restores the setting, so image copies made by phrases never reach the folder other
// tests use.
class ModelContent : public ::testing::Test {
protected:
    FakeServices services;
    QTemporaryDir temp;
    // The file has no parent nodes; every phrase made by phrase() is added to it and lives as long
    // as the fixture.
    std::unique_ptr<PhraseFile> file{new PhraseFile(nullptr, nullptr, nullptr, QStringLiteral("f"), QString())};
    QString savedTemp;

    void SetUp() override
    {
        savedTemp = CurrentStoreSettings().TempFolder;
        CurrentStoreSettings().TempFolder = temp.filePath(QStringLiteral("KestrovaTemp")) + QLatin1Char('/');
    }
    void TearDown() override { CurrentStoreSettings().TempFolder = savedTemp; }

    Phrase* phrase()
    {
        return static_cast<Phrase*>(file->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false));
    }
    // Sets only the three texts; the picture and document streams are null, and the remaining
    // string arguments are empty.
    static void setText(Phrase* p, const QString& plain, const QString& rich = QString(),
                        const QString& html = QString())
    {
        p->SetDataStream(plain, rich, html, nullptr, nullptr, QString(), QString(), QString());
    }
    // The file is closed and flushed when f goes out of scope on return, so the returned path is
    // readable at once.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = temp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
};

} // namespace

TEST_F(ModelContent, PasteType)
{
    struct Case {
        int length;
        int threshold;
        bool rich;
        PasteMethod expect;
    };
    // With threshold 750, 750 plain characters give 1 and 751 give 0, so the limit is inclusive;
    // 10 characters over a threshold of 1 also give 0.
    const Case cases[] = {{750, 750, false, 1}, {751, 750, false, 0}, {10, 1, false, 0},
                          {10, 750, true, 1}};
    // PasteThreshold is global, so it is saved and put back after the loop.
    const int saved = CurrentStoreSettings().PasteThreshold;
    for (const Case& c : cases) {
        CurrentStoreSettings().PasteThreshold = c.threshold;
        Phrase* p = phrase();
        const QString text(c.length, QLatin1Char('a'));
        setText(p, text, c.rich ? text : QString());
        EXPECT_EQ(p->PasteType(), c.expect) << c.length << "/" << c.threshold;
    }
    CurrentStoreSettings().PasteThreshold = saved;
}

TEST_F(ModelContent, ViewModesDropWhatTheyDoNotShow)
{
    Phrase* p = phrase();
    setText(p, QStringLiteral("plain"), QStringLiteral("{\\rtf1 r}"), QStringLiteral("<b>h</b>"));
    // With plain, rich and HTML text all present the mode is 3, with icon 82.
    EXPECT_EQ(p->ViewMode(), 3);
    EXPECT_EQ(p->IconIndex(), 82);
    // Switching to mode 2 clears all three texts.
    p->SetViewMode(2);
    EXPECT_TRUE(p->PlainText().isEmpty());
    EXPECT_TRUE(p->StoredRichText().isEmpty());
    EXPECT_TRUE(p->StoredHTMLText().isEmpty());

    const QByteArray pic("picture");
    Phrase* q = phrase();
    q->SetDataStream(QString(), QString(), QString(), &pic, nullptr, QStringLiteral(".bmp"), QString(), QString());
    EXPECT_EQ(q->ViewMode(), 2);
    // Texts are passed base64-encoded, as the writer stores them, the same way loading feeds them
    // in.
    q->OnDataTag(QStringLiteral("text"), XMLEncodeBase64String(QStringLiteral("plain")));
    // Leaving the picture-only mode 2 for mode 3 keeps the loaded plain text and drops the
    // picture.
    q->SetViewMode(3);
    EXPECT_EQ(q->PlainText(), QStringLiteral("plain"));
    EXPECT_TRUE(q->GraphicStream().isEmpty()) << "mode 3 keeps the texts, drops the picture";
}

TEST_F(ModelContent, NewPictureOrDocumentOfTheSameSizeIsKept)
{
    Phrase* p = phrase();
    const QByteArray one("AAAA"), two("BBBB");
    p->SetDataStream(QString(), QString(), QString(), &one, nullptr, QStringLiteral(".jpg"), QString(), QString());
    ASSERT_EQ(p->GraphicStream(), one);
    p->SetDataStream(QString(), QString(), QString(), &two, nullptr, QStringLiteral(".jpg"), QString(), QString());
    EXPECT_EQ(p->GraphicStream(), two);
    // The flag is cleared so that only the third call, with bytes equal to the stored ones, is
    // measured.
    file->SetModified(false);
    p->SetDataStream(QString(), QString(), QString(), &two, nullptr, QStringLiteral(".jpg"), QString(), QString());
    EXPECT_FALSE(file->Modified()) << "equal content is no change";

    Phrase* d = phrase();
    // Document streams follow the same rule: different bytes of equal size still replace the
    // stored ones.
    d->SetDataStream(QString(), QString(), QString(), nullptr, &one, QString(), QString(), QString());
    d->SetDataStream(QString(), QString(), QString(), nullptr, &two, QString(), QString(), QString());
    EXPECT_EQ(d->OLEStream(), two);
}

TEST_F(ModelContent, Pictures)
{
    Phrase* p = phrase();
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::red);
    // An image given as a QImage is stored as a picture that GetGraphic can decode again for the
    // .bmp format.
    p->SetData(QString(), QString(), QString(), &img, nullptr, QStringLiteral(".bmp"), QStringLiteral("a.bmp"), QString());
    QImage back;
    ASSERT_TRUE(p->GetGraphic(back));
    EXPECT_EQ(back.size(), img.size());
    EXPECT_TRUE(p->GraphicFile().endsWith(QLatin1String(".bmp")));
    const QByteArray raw("raw");
    p->SetDataStream(QString(), QString(), QString(), &raw, nullptr, QStringLiteral(".gif"), QString(), QString());
    // Raw bytes stored with the .gif extension cannot be decoded, and GetGraphic returns false.
    EXPECT_FALSE(p->GetGraphic(back)) << "unknown extension";
}

TEST_F(ModelContent, HtmlImagesAreCopiedAndResolved)
{
    const QString img = writeFile(QStringLiteral("pic.png"), QByteArray("png-bytes"));
    Phrase* p = phrase();
    setText(p, QString(), QString(), QStringLiteral("<img src=\"file:///%1\">").arg(img));
    ASSERT_EQ(p->HTMLFiles.size(), 1);
    const QString name = p->HTMLFiles.at(0);
    // The copy gets a 36-character name: 32 characters plus the 4 of ".png".
    EXPECT_EQ(name.size(), 32 + 4);
    // The stored HTML keeps only a placeholder, which HTMLText turns back into the copy's path.
    EXPECT_TRUE(p->StoredHTMLText().contains(QStringLiteral("[QUV_IMAGE/") + name + QLatin1Char(']')));
    const QString tempCopy = CurrentStoreSettings().TempFolder + name;
    EXPECT_TRUE(QFile::exists(tempCopy));
    EXPECT_EQ(p->HTMLText(), QStringLiteral("<img src=\"%1\">").arg(tempCopy));
}

TEST_F(ModelContent, HtmlReferencesResolveOnlyOwnNames)
{
    Phrase* p = phrase();
    p->OnDataTag(QStringLiteral("html"), XMLEncodeBase64String(
        QStringLiteral("a[QUV_IMAGE/0]b[QUV_IMAGE/]c[QUV_IMAGE/other.png]d[QUV_IMAGE/x.png]")));
    // The htmlimages list is pipe-separated. Parent-directory entries, absolute paths and names
    // with a separator are dropped, leaving only x.png.
    p->OnDataTag(QStringLiteral("htmlimages"),
                 XMLEncodeBase64String(QStringLiteral("x.png|../evil.png|/etc/passwd|sub\\y.png")));
    EXPECT_EQ(p->HTMLFiles, QStringList{QStringLiteral("x.png")}) << "only bare names are kept";
    const QString t = CurrentStoreSettings().TempFolder;
    // A numeric placeholder resolves by index: [QUV_IMAGE/0] becomes the first listed file, x.png.
    // Empty and unlisted names resolve to nothing, which gives a, T+x.png, b, c, d, then T+x.png
    // for the named reference.
    EXPECT_EQ(p->HTMLText(), QStringLiteral("a%1x.pngbcd%1x.png").arg(t));
}

TEST_F(ModelContent, SavingImagesSkipsAMissingOneOnly)
{
    RecordingContainer zip;
    file->SetZipArch(&zip);
    QDir().mkpath(CurrentStoreSettings().TempFolder);
    Phrase* p = phrase();
    p->HTMLFiles = QStringList{QStringLiteral("gone.png"), QStringLiteral("here.png")};
    QFile here(CurrentStoreSettings().TempFolder + QStringLiteral("here.png"));
    ASSERT_TRUE(here.open(QIODevice::WriteOnly));
    here.write("data");
    here.close();
    const QString xml = p->GenXMLNode(true);
    EXPECT_TRUE(zip.members.contains(QStringLiteral("html_images\\here.png")));
    EXPECT_FALSE(zip.members.contains(QStringLiteral("html_images\\gone.png")));
    EXPECT_TRUE(xml.contains(XMLEncodeBase64String(QStringLiteral("gone.png|here.png"))));

    // Loading puts the members back into the temporary folder.
    QFile::remove(CurrentStoreSettings().TempFolder + QStringLiteral("here.png"));
    Phrase* q = phrase();
    q->OnDataTag(QStringLiteral("htmlimages"), XMLEncodeBase64String(QStringLiteral("here.png")));
    // The closing phrase data event is what extracts the listed members back into the temporary
    // folder.
    q->OnDataTag(QStringLiteral("phrase"), QString());
    EXPECT_TRUE(QFile::exists(CurrentStoreSettings().TempFolder + QStringLiteral("here.png")));
    // The file outlives this local container, so its pointer is cleared before the container is
    // destroyed.
    file->SetZipArch(nullptr);
}

TEST_F(ModelContent, PictureAndDocumentMembers)
{
    RecordingContainer zip;
    file->SetZipArch(&zip);
    Phrase* p = phrase();
    Phrase* o = phrase();
    const QByteArray pic("P"), doc("D");
    p->SetDataStream(QString(), QString(), QString(), &pic, nullptr, QStringLiteral(".jpg"), QString(), QString());
    o->SetDataStream(QString(), QString(), QString(), nullptr, &doc, QString(), QString(), QString());
    // Saving writes the picture and the document as members named by GraphicFile and OLEFile;
    // document members end in .stg.
    p->GenXMLNode(true);
    o->GenXMLNode(true);
    EXPECT_EQ(zip.members.value(p->GraphicFile()), pic);
    EXPECT_EQ(zip.members.value(o->OLEFile()), doc);
    EXPECT_TRUE(o->OLEFile().endsWith(QLatin1String(".stg")));

    Phrase* q = phrase();
    q->OnDataTag(QStringLiteral("imgpath"), XMLEncodeBase64String(p->GraphicFile()));
    q->OnDataTag(QStringLiteral("imgformat"), XMLEncodeBase64String(QStringLiteral(".jpg")));
    q->OnDataTag(QStringLiteral("olepath"), XMLEncodeBase64String(o->OLEFile()));
    // Loading takes the member names and picture format from the earlier tags and reads both
    // streams once the phrase closes.
    q->OnDataTag(QStringLiteral("phrase"), QString());
    EXPECT_EQ(q->GraphicStream(), pic);
    EXPECT_EQ(q->OLEStream(), doc);
    file->SetZipArch(nullptr);
}

TEST_F(ModelContent, Variables)
{
    auto* v = static_cast<Variable*>(file->Add(NodeType::Variable, QStringLiteral("v"), QString(), false));
    v->SetValue(5);
    v->SetIncrement(2);
    // AsText returns the current value and then adds the increment, so 5 is shown and 7 is stored.
    EXPECT_EQ(v->AsText(), QStringLiteral("5"));
    EXPECT_EQ(v->Value(), 7);
    v->SetIncrement(0);
    // With increment 0, reading the text leaves the value at 7.
    v->AsText();
    EXPECT_EQ(v->Value(), 7);
    EXPECT_EQ(v->PasteType(), 1);
    // A non-numeric stored value makes loading throw.
    EXPECT_THROW(v->OnDataTag(QStringLiteral("value"), QStringLiteral("x")), std::exception);
}

TEST_F(ModelContent, AutotextSurroundings)
{
    struct Case {
        AutotextCharsMode left, right;
        const char* prev;
        const char* next;
        bool result, badPostfix;
    };
    CurrentStoreSettings().DefaultLeftChars = QStringLiteral("(");
    CurrentStoreSettings().DefaultRightChars = QStringLiteral(" .");
    // With the default left chars "(" and right chars " .", left mode 2 accepts a previous "(" but
    // not a space. Right mode 3 with "." following fails and sets the bad-postfix flag.
    const Case cases[] = {
        {2, 3, " ", ".", false, true},
        {2, 0, " ", ".", false, false},
        {2, 2, "(", ".", true, false},
        {3, 2, "1", ".", false, false},
        {4, 4, "1", "2", true, false},
        {1, 1, "", "x", true, false},
        {1, 1, "", " ", false, false},
        {12, 12, "", "", true, false},
        {2, 11, " ", " ", true, false},
    };
    Phrase* p = phrase();
    for (const Case& c : cases) {
        p->SetLeftAutoCharsMode(c.left);
        p->SetRightAutoCharsMode(c.right);
        // The flag starts true so each case also proves the call clears it when there is no bad
        // postfix.
        bool bad = true;
        EXPECT_EQ(p->CheckAutotextPosition(QString(), QString::fromLatin1(c.prev), QString::fromLatin1(c.next), bad),
                  c.result) << int(c.left) << "/" << int(c.right);
        EXPECT_EQ(bad, c.badPostfix) << int(c.left) << "/" << int(c.right);
    }
    CurrentStoreSettings().DefaultLeftChars.clear();
    CurrentStoreSettings().DefaultRightChars.clear();

    // Stored 0 reads as 1; own characters only in mode 10.
    p->OnDataTag(QStringLiteral("amodeleft"), QStringLiteral("0"));
    // A stored left mode of 0 reads back as mode 1.
    EXPECT_EQ(p->LeftAutoCharsMode(), 1);
    p->SetLeftAutoCharsMode(3);
    p->SetLeftChars(QStringLiteral("xy"));
    // In mode 3 the phrase's own "xy" is not used; LeftChars gives that mode's set of 52
    // characters.
    EXPECT_EQ(p->LeftChars().size(), 52);
}

TEST_F(ModelContent, ApplicationLists)
{
    struct Case {
        const char* allowed;
        const char* declined;
        bool enabled;
        const char* app;
        const char* title;
        bool result;
    };
    // Empty lists allow every application, and disabled lists allow all. Names compare without
    // case. A quoted pattern is matched against the window title without case, so "*mail*" matches
    // "Mail". A declined name wins over the same allowed name, and a title pattern alone applies
    // to any application.
    const Case cases[] = {
        {"", "", true, "x.exe", "", true},
        {"notepad.exe", "", false, "x.exe", "", true},
        {"notepad.exe", "", true, "NOTEPAD.EXE", "any", true},
        {"notepad.exe", "", true, "x.exe", "any", false},
        {"notepad.exe \"*mail*\"", "", true, "notepad.exe", "My Mail box", true},
        {"notepad.exe \"*mail*\"", "", true, "notepad.exe", "other", false},
        {"a.exe", "a.exe", true, "a.exe", "", false},
        {"\"*mail*\"", "", true, "x.exe", "Mail", true},
        {"", "b.exe", true, "b.exe", "", false},
    };
    Phrase* p = phrase();
    for (const Case& c : cases) {
        p->SetAllowedApps(QString::fromLatin1(c.allowed));
        p->SetDeclinedApps(QString::fromLatin1(c.declined));
        p->SetAppsEnabled(c.enabled);
        EXPECT_EQ(p->CanPasteToApp(QString::fromLatin1(c.app), QString::fromLatin1(c.title)), c.result)
            << c.allowed << " / " << c.declined << " / " << c.app;
        // Lists are re-enabled after each case so the next case starts from the enabled state.
        p->SetAppsEnabled(true);
    }
}
