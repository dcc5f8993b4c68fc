// The engine's pastes on the simulated window system: a target that reads
// the clipboard at once, late or never, a clipboard manager that asks first,
// the user copying before the paste key, a second insertion meanwhile and
// the program's end; for the phrase's own paste and a file command's. What
// the target got, and what the clipboard holds after.
#include "engine/ExpansionEngine.h"
#include "engine/Keyboard.h"
#include "hook/HookMessages.h"
#include "platform/Platform.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimWindowSystem.h"
#include "tests/support/EngineFakes.h"
#include "tests/support/Wait.h"

#include <QClipboard>
#include <QImage>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>
#include <deque>

namespace {

const QString kUserClip = QStringLiteral("USERCLIP");

// The target: a program that reads the clipboard lateMs after its paste key
// (never when negative), as a busy program does, while the keys after it
// reach its field at once. It asks for text, looks times lookGapMs apart
// (the field takes the last look), naming its key's time when stamped, as
// a toolkit that gives the key's time does. got is its field: what it read
// and the characters it was sent, in the order they arrived.
struct LateReader : platform::SimInput {
    platform::SimWindowSystem* ws = nullptr;
    int lateMs = 0;
    int looks = 1;
    int lookGapMs = 100;
    bool stamped = false;
    QString got;
    QStringList reads; // what each look read, in order (empty: refused)
    int pasteKeys = 0;
    std::function<void()> onFirstKey;

    bool keyEvent(quint8 vk, bool down, quint32 extraInfo) override
    {
        const bool ctrl = held.contains(platform::VK_CONTROL);
        const bool shift = held.contains(platform::VK_SHIFT) || held.contains(platform::VK_LSHIFT);
        SimInput::keyEvent(vk, down, extraInfo);
        if (vk == 'V' && down && ctrl)
            paste();
        else if (down && !ctrl && vk >= 'A' && vk <= 'Z')
            got += shift ? QChar(vk) : QChar(vk).toLower();
        return true;
    }
    bool unicodeChar(const QString& ch, quint32 extraInfo) override
    {
        SimInput::unicodeChar(ch, extraInfo);
        got += ch;
        return true;
    }
    void paste()
    {
        if (++pasteKeys == 1 && onFirstKey)
            onFirstKey();
        if (lateMs < 0)
            return;
        const quint32 keyTime = stamped ? ws->serverTime() : 0;
        for (int look = 0; look < looks; ++look) {
            auto read = [this, keyTime, last = look == looks - 1] {
                const bool answered = ws->askClipboard(QStringLiteral("text/plain"), keyTime);
                reads.append(answered ? QGuiApplication::clipboard()->text() : QString());
                if (last)
                    got += reads.back();
            };
            const int at = lateMs + look * lookGapMs;
            if (at == 0)
                read();
            else
                QTimer::singleShot(at, read);
        }
    }
};

enum class Road { OwnPaste, FileCommand };

// One delivery of a phrase: a paste (the phrase's own, or a file command's
// content and its Ctrl+V key command), or text typed.
struct Step {
    enum Kind { Paste, FilePaste, FilePicture, Typed } kind;
    QString text;
};
using Script = std::vector<Step>;

// Each insertion runs the next script, step by step, as the macro driver
// does: it stops at the first step after the insertion was cancelled.
class ScriptRunner : public IMacroRunner {
public:
    explicit ScriptRunner(ExpansionEngine*& engine) : engine_(engine) {}
    std::deque<Script> scripts;
    void Run(const QString&, int, int, bool, bool, const QString&, const QString&, macro::MacroSink& sink) override
    {
        if (scripts.empty())
            return;
        const Script script = scripts.front();
        scripts.pop_front();
        for (const Step& step : script) {
            if (sink.canceled())
                return;
            if (step.kind == Step::Paste) {
                sink.pasteViaClipboard(step.text, false);
            } else if (step.kind == Step::Typed) {
                sink.typeText(step.text, false, true, 0);
            } else {
                auto* mime = new QMimeData;
                if (step.kind == Step::FilePicture) {
                    QImage picture(4, 4, QImage::Format_RGB32);
                    picture.fill(Qt::red);
                    mime->setImageData(picture);
                } else {
                    mime->setText(step.text);
                }
                engine_->PutPasteOnClipboard(mime);
                sink.sleep(20); // the macro's result is read; the user may copy meanwhile
                SimRec rec;
                ParseKeyCommand(QStringLiteral("CTRL -chars v"), rec);
                sink.keyCommand(rec);
            }
        }
    }

private:
    ExpansionEngine*& engine_;
};

// An insertion of a paste and the text typed after it, by `road`.
Script pasteThenTyped(Road road, const QString& paste, const QString& tail)
{
    Script s{{road == Road::OwnPaste ? Step::Paste : Step::FilePaste, paste}};
    if (!tail.isEmpty())
        s.push_back({Step::Typed, tail});
    return s;
}

enum class Meanwhile { Nothing, ManagerAsksFirst, UserCopiesBeforeKey, SecondInsertion, ProgramEnds };

struct Row {
    const char* name;
    int targetLateMs; // -1: never asks
    Meanwhile meanwhile;
    QString gotAfter;     // the target's field once the clipboard came back
    QString clipboardAfter;
    int notTaken = 0;     // the user told that a paste was not fetched in time
};

// A target that never asks: the text after the paste waits for it, and
// once its bound passed the insertion stops there.
const Row kRows[] = {
    {"AsksAtOnce", 0, Meanwhile::Nothing, "PASTE+tail", kUserClip},
    {"AsksASecondLate", 1000, Meanwhile::Nothing, "PASTE+tail", kUserClip},
    {"NeverAsks", -1, Meanwhile::Nothing, "", kUserClip, 1},
    {"ManagerAsksFirst", 400, Meanwhile::ManagerAsksFirst, "PASTE+tail", kUserClip},
    {"UserCopiesBeforeThePasteKey", 0, Meanwhile::UserCopiesBeforeKey, "", "NEWCOPY"},
    {"SecondInsertionMeanwhile", 1000, Meanwhile::SecondInsertion, "PASTETWO+two", kUserClip},
    {"ProgramEnds", -1, Meanwhile::ProgramEnds, "", kUserClip},
};

// The engine on the simulated window system, its insertions going into
// the target (a chat window) by `road`, the clipboard holding `clipboard`.
template <class Host>
struct SimPasting {
    LateReader target;
    platform::SimWindowSystem ws;
    testsupport::FakePhraseItems items;
    Host host;
    std::unique_ptr<ExpansionEngine> engine;
    ExpansionEngine* enginePtr = nullptr;
    std::unique_ptr<ScriptRunner> runner;

    void start(const QString& clipboard)
    {
        platform::setSimulatedInput(&target);
        platform::setWindowSystem(&ws);
        target.ws = &ws;
        ws.foreground = ws.addWindow(QStringLiteral("chat"), QStringLiteral("/usr/bin/chat"), 4242);
        ws.seesClipboardRequests = true;
        engine = std::make_unique<ExpansionEngine>(&host, &items);
        enginePtr = engine.get();
        runner = std::make_unique<ScriptRunner>(enginePtr);
        engine->SetMacroRunner(runner.get());
        engine->SetHookPoster([](quint32, quintptr, qintptr) {});
        engine->SetModifierStateSource([] { return quint8(0); });
        QGuiApplication::clipboard()->setText(clipboard);
    }
    void stop()
    {
        engine.reset();
        QObject::disconnect(QGuiApplication::clipboard(), nullptr, nullptr, nullptr);
        platform::setSimulatedInput(nullptr);
        platform::setWindowSystem(nullptr);
    }
};

struct PasteHandover : ::testing::TestWithParam<std::tuple<Road, Row>>, SimPasting<testsupport::FakeExpansionHost> {
    void SetUp() override { start(kUserClip); }
    void TearDown() override { stop(); }
};

TEST_P(PasteHandover, TheTargetGetsThePhraseOrNothingAndTheUserTheirClipboard)
{
    const Row& row = std::get<1>(GetParam());
    QClipboard* cb = QGuiApplication::clipboard();
    const Road road = std::get<0>(GetParam());
    target.lateMs = row.targetLateMs;
    const bool tail = row.meanwhile != Meanwhile::SecondInsertion && row.meanwhile != Meanwhile::ProgramEnds;
    runner->scripts.push_back(pasteThenTyped(road, QStringLiteral("PASTE"), tail ? QStringLiteral("+tail") : QString()));
    if (row.meanwhile == Meanwhile::SecondInsertion)
        runner->scripts.push_back(pasteThenTyped(road, QStringLiteral("TWO"), QStringLiteral("+two")));
    if (row.meanwhile == Meanwhile::ManagerAsksFirst) {
        // A clipboard manager fetches each new owner's text at once.
        QObject::connect(cb, &QClipboard::dataChanged, engine.get(), [this] { ws.askClipboard(); });
    }
    if (row.meanwhile == Meanwhile::UserCopiesBeforeKey) {
        engine->ClbDelay = 20;
        QObject::connect(cb, &QClipboard::dataChanged, engine.get(), [cb] {
            if (cb->text() == QLatin1String("PASTE"))
                QTimer::singleShot(0, cb, [cb] { cb->setText(QStringLiteral("NEWCOPY")); });
        });
    }

    engine->InsertText(QStringLiteral("phrase"));
    // The end of the insertion waits for no target: the user's keyboard is free.
    EXPECT_FALSE(engine->IsPasting());
    if (row.meanwhile == Meanwhile::SecondInsertion) {
        EXPECT_EQ(cb->text(), QLatin1String("PASTE")) << "the first paste waits for its target";
        engine->InsertText(QStringLiteral("phrase"));
    }
    if (row.meanwhile == Meanwhile::ProgramEnds) {
        EXPECT_EQ(cb->text(), QLatin1String("PASTE")) << "the paste waits for its target";
        engine->GiveClipboardBack();
        EXPECT_EQ(cb->text(), kUserClip) << "the program's end gives the clipboard back first";
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return cb->text() == row.clipboardAfter; }, 6000))
        << qPrintable(cb->text());
    // A target that asks later than the bound asks no more here.
    testsupport::waitFor([&] { return target.got == row.gotAfter; }, 1500);
    EXPECT_EQ(target.got, row.gotAfter);
    if (row.meanwhile == Meanwhile::UserCopiesBeforeKey) {
        EXPECT_EQ(target.pasteKeys, 0) << "no paste key goes once the clipboard holds another copy";
        EXPECT_EQ(host.pastesNotSent, 1);
    } else {
        EXPECT_EQ(host.pastesNotSent, 0);
    }
    EXPECT_EQ(host.pastesNotTaken, row.notTaken);
}

std::string rowName(const ::testing::TestParamInfo<std::tuple<Road, Row>>& info)
{
    return std::string(std::get<0>(info.param) == Road::OwnPaste ? "OwnPaste_" : "FileCommand_")
           + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Roads, PasteHandover,
                         ::testing::Combine(::testing::Values(Road::OwnPaste, Road::FileCommand),
                                            ::testing::ValuesIn(kRows)),
                         rowName);

// Several pastes for a target that reads late, in order, as a busy program
// does: each paste waits on the clipboard until the target fetched the one
// before it, so every key gets its own part; a part the target never fetches
// stops everything after it once its bound passed, the user is told, and the
// user's clipboard comes back in its place, never a later part. A picture
// part into a target that reads text alone gives it nothing (never the
// user's clipboard), and the phrase goes on.
enum class Phrases { PasteTypedPaste, TwoInsertions30msApart, ThreeFileParts, PictureBetweenText };

struct Reader {
    const char* name;
    int lateMs; // -1: never reads
    int looks = 1;
    bool stamped = false;
};

const Reader kReaders[] = {
    {"AtOnce", 0},
    {"ASecondLate", 1000},
    {"TwoAndAHalfSecondsLate", 2500},
    {"Never", -1},
    {"ASecondLateNamingTheKeysTime", 1000, 1, true},
    // A look, then another for the same key 100 ms later.
    {"TwiceASecondLate", 1000, 2},
    {"TwiceTwoAndAHalfSecondsLate", 2500, 2},
};

struct PhraseCase {
    Script first, second;   // second: an insertion 30 ms after the first
    QStringList parts;      // what each key reads (empty: nothing)
    QString field;          // the field once every part was read
    QString beforeFirstKey; // the field when the first part is never read
};

PhraseCase phraseCase(Phrases phrases)
{
    switch (phrases) {
    case Phrases::PasteTypedPaste:
        return {{{Step::Paste, "A"}, {Step::Typed, "-typed-"}, {Step::FilePaste, "B"}}, {}, {"A", "B"}, "A-typed-B", ""};
    case Phrases::TwoInsertions30msApart:
        return {{{Step::Paste, "ONE"}}, {{Step::Paste, "TWO"}}, {"ONE", "TWO"}, "ONETWO", ""};
    case Phrases::ThreeFileParts:
        return {{{Step::FilePaste, "A"}, {Step::FilePaste, "B"}, {Step::FilePaste, "C"}}, {}, {"A", "B", "C"}, "ABC", ""};
    case Phrases::PictureBetweenText:
        return {{{Step::Typed, "PA-"}, {Step::FilePicture, ""}, {Step::Typed, "-PB"}}, {}, {""}, "PA--PB", "PA-"};
    }
    return {};
}

struct PastedParts : ::testing::TestWithParam<std::tuple<Phrases, Reader>>,
                     SimPasting<testsupport::FakeExpansionHost> {
    void SetUp() override { start(kUserClip); }
    void TearDown() override { stop(); }
};

TEST_P(PastedParts, EachKeyGetsItsPartInOrderOrTheInsertionStops)
{
    const auto [phrases, reader] = GetParam();
    QClipboard* cb = QGuiApplication::clipboard();
    target.lateMs = reader.lateMs;
    target.looks = reader.looks;
    target.stamped = reader.stamped;
    const PhraseCase c = phraseCase(phrases);
    runner->scripts.push_back(c.first);
    if (!c.second.empty())
        runner->scripts.push_back(c.second);
    QStringList reads;
    for (const QString& part : c.parts)
        for (int look = 0; look < reader.looks; ++look)
            reads.append(part);

    engine->InsertText(QStringLiteral("phrase"));
    if (!c.second.empty())
        QTimer::singleShot(30, engine.get(), [this] { engine->InsertText(QStringLiteral("phrase")); });
    const bool everRead = reader.lateMs >= 0;
    // Done once the last part was read, or the first part's bound passed.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return !engine->IsPasting() && cb->text() == kUserClip
                   && (everRead ? target.reads.size() == reads.size() && target.got == c.field : host.pastesNotTaken > 0);
        },
        20000))
        << qPrintable(target.reads.join('|')) << " field: " << qPrintable(target.got)
        << " clipboard: " << qPrintable(cb->text());
    if (everRead) {
        EXPECT_EQ(target.reads, reads);
        EXPECT_EQ(target.got, c.field);
        EXPECT_EQ(host.pastesNotTaken, 0);
        EXPECT_EQ(host.picturesRefused, phrases == Phrases::PictureBetweenText ? 1 : 0);
    } else {
        // The first part's key went, and nothing after it.
        EXPECT_EQ(target.pasteKeys, 1);
        EXPECT_EQ(target.got, c.beforeFirstKey);
        EXPECT_EQ(host.pastesNotTaken, 1);
    }
    EXPECT_EQ(cb->text(), kUserClip);
    EXPECT_FALSE(engine->IsPasting());
}

std::string partsRowName(const ::testing::TestParamInfo<std::tuple<Phrases, Reader>>& info)
{
    static const char* const names[] = {"PasteTypedPaste", "TwoInsertions30msApart", "ThreeFileParts",
                                        "PictureBetweenText"};
    return std::string(names[int(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Readers, PastedParts,
                         ::testing::Combine(::testing::Values(Phrases::PasteTypedPaste, Phrases::TwoInsertions30msApart,
                                                              Phrases::ThreeFileParts, Phrases::PictureBetweenText),
                                            ::testing::ValuesIn(kReaders)),
                         partsRowName);

// Keys the user types while an insertion waits for a paste's fetch: its
// keyboard block held them from the target (as the hook says), and they
// come after the whole phrase with the modifiers they were typed with (x,
// then Shift+y); when the insertion stops at a paste's bound, they come
// then. Never inside the phrase.
struct TypedMeanwhile : ::testing::TestWithParam<Reader>, SimPasting<testsupport::FakeExpansionHost> {
    void SetUp() override { start(kUserClip); }
    void TearDown() override { stop(); }
    void key(quint16 vk, bool down)
    {
        engine->HandleMessage({down ? hookmsg::WM_HOOKKEYDOWN : hookmsg::WM_HOOKKEYUP, vk, hookmsg::kKeyHeldByBlock});
    }
};

TEST_P(TypedMeanwhile, TheUsersKeysComeAfterThePhrase)
{
    target.lateMs = GetParam().lateMs;
    runner->scripts.push_back({{Step::Paste, "A"}, {Step::Typed, "-typed-"}, {Step::FilePaste, "B"}});
    QTimer::singleShot(500, engine.get(), [this] {
        EXPECT_TRUE(engine->IsPasting());
        key('X', true);
        key('X', false);
        key(platform::VK_LSHIFT, true);
        key('Y', true);
        key('Y', false);
        key(platform::VK_LSHIFT, false);
    });
    engine->InsertText(QStringLiteral("phrase"));
    const QString field = GetParam().lateMs >= 0 ? QStringLiteral("A-typed-BxY") : QStringLiteral("xY");
    EXPECT_TRUE(testsupport::waitFor([&] { return target.got == field; }, 6000)) << qPrintable(target.got);
    EXPECT_TRUE(target.held.isEmpty()) << "a key sent stays down";
}

INSTANTIATE_TEST_SUITE_P(Readers, TypedMeanwhile, ::testing::Values(kReaders[2], kReaders[3]),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

// The user copies a second after the first paste key, while the target (2 s
// late) has not read it: the insertion, and one that came in behind it, stop
// at once and say so; nothing more is pasted and the user's copy stays.
struct CopyWhileAPasteWaits : ::testing::TestWithParam<Phrases>, SimPasting<testsupport::FakeExpansionHost> {
    void SetUp() override { start(kUserClip); }
    void TearDown() override { stop(); }
};

TEST_P(CopyWhileAPasteWaits, EveryInsertionStopsAndTheCopyStays)
{
    QClipboard* cb = QGuiApplication::clipboard();
    target.lateMs = 2000;
    const PhraseCase c = phraseCase(GetParam());
    runner->scripts.push_back(c.first);
    if (!c.second.empty())
        runner->scripts.push_back(c.second);
    bool copied = false;
    target.onFirstKey = [&] {
        QTimer::singleShot(1000, engine.get(), [&] {
            cb->setText(QStringLiteral("NEWCOPY"));
            copied = true;
        });
    };

    engine->InsertText(QStringLiteral("phrase"));
    if (!c.second.empty())
        QTimer::singleShot(30, engine.get(), [this] { engine->InsertText(QStringLiteral("phrase")); });
    EXPECT_TRUE(testsupport::waitFor([&] { return copied && !engine->IsPasting() && host.pastesNotSent > 0; }, 3000));
    EXPECT_TRUE(target.reads.isEmpty()) << "stopped at the copy, before the target read, not at the paste's bound";
    EXPECT_TRUE(testsupport::waitFor([&] { return target.reads.size() == 1; }, 3000));
    EXPECT_EQ(target.pasteKeys, 1) << "nothing is pasted after the copy";
    EXPECT_FALSE(target.got.contains(QLatin1String("-typed-"))) << qPrintable(target.got);
    EXPECT_FALSE(target.reads.contains(QLatin1String("TWO")));
    EXPECT_EQ(host.pastesNotSent, 1);
    EXPECT_EQ(host.pastesNotTaken, 0);
    EXPECT_EQ(cb->text(), QLatin1String("NEWCOPY")) << "the user's copy stays";
}

INSTANTIATE_TEST_SUITE_P(Phrases, CopyWhileAPasteWaits,
                         ::testing::Values(Phrases::PasteTypedPaste, Phrases::TwoInsertions30msApart),
                         [](const ::testing::TestParamInfo<Phrases>& info) {
                             return std::string(info.param == Phrases::PasteTypedPaste ? "PasteTypedPaste"
                                                                                       : "TwoInsertions30msApart");
                         });

} // namespace

namespace {

// The clipboard is another program's, which the host reads as a paste
// does (never Qt, which waits for the owner on the main thread): it hands
// over `handed` and says what did not come in `notKept`. Qt's clipboard
// holds something else, which the engine must not take for the user's.
struct OthersClipboardHost : testsupport::FakeExpansionHost {
    QString handed;   // the owner's text; empty: nothing came
    QString notKept;
    int wholeReads = 0;
    std::unique_ptr<QMimeData> ReadOthersClipboard(QString* notKeptOut) override
    {
        ++wholeReads;
        *notKeptOut = notKept;
        auto data = std::make_unique<QMimeData>();
        if (!handed.isEmpty())
            data->setText(handed);
        return data;
    }
    std::optional<QString> OthersClipboardText() override { return handed; }
    std::vector<std::function<void(const QString&)>> later; // text reads under way
    bool ReadOthersClipboardTextLater(std::function<void(const QString&)> done) override
    {
        later.push_back(std::move(done));
        return true;
    }
};

struct OthersOffer {
    const char* name;
    QString handed, notKept;
    QString clipboardAfter; // empty: left empty
};

const OthersOffer kOthersOffers[] = {
    {"HandedOverWhole", QStringLiteral("OWNERCLIP"), QString(), QStringLiteral("OWNERCLIP")},
    {"PartBeyondTheBounds", QStringLiteral("OWNERCLIP"), QStringLiteral("image/png beyond 8388608 bytes"),
     QStringLiteral("OWNERCLIP")},
    {"NeverHandedOver", QString(), QStringLiteral("not handed over within 2 s"), QString()},
};

struct OthersClipboardPaste : ::testing::TestWithParam<OthersOffer>, SimPasting<OthersClipboardHost> {
    void SetUp() override
    {
        start(QStringLiteral("QTREAD"));
        host.handed = GetParam().handed;
        host.notKept = GetParam().notKept;
    }
    void TearDown() override { stop(); }
};

} // namespace

// The phrase goes in whatever the owner handed over; the clipboard gets
// back what came, and is left empty, not holding the phrase, when nothing
// did.
TEST_P(OthersClipboardPaste, ThePhraseGoesInAndTheClipboardGetsBackWhatCame)
{
    QClipboard* cb = QGuiApplication::clipboard();
    runner->scripts.push_back(pasteThenTyped(Road::OwnPaste, QStringLiteral("PASTE"), QStringLiteral("+tail")));
    engine->InsertText(QStringLiteral("phrase"));
    EXPECT_EQ(host.wholeReads, 1);
    EXPECT_TRUE(testsupport::waitFor([&] { return target.got == QLatin1String("PASTE+tail"); }, 3000))
        << qPrintable(target.got);
    EXPECT_TRUE(testsupport::waitFor([&] { return cb->text() != QLatin1String("PASTE"); }, 6000));
    EXPECT_EQ(cb->text(), GetParam().clipboardAfter);
    if (GetParam().clipboardAfter.isEmpty()) {
        EXPECT_TRUE(!cb->mimeData() || cb->mimeData()->formats().isEmpty()) << "the clipboard is left empty";
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, OthersClipboardPaste, ::testing::ValuesIn(kOthersOffers),
                         [](const ::testing::TestParamInfo<OthersOffer>& info) { return std::string(info.param.name); });

// A paste seen in the target: the engine does not read another program's
// clipboard itself; its text joins the window's record once the host's
// read brought it. The clipboard text a macro asks for is the host's read
// too.
TEST(OthersClipboardNotice, IsReadBesideTheMainThreadAndFollowsTheRecord)
{
    platform::SimWindowSystem ws;
    platform::setWindowSystem(&ws);
    const platform::WindowId editor = ws.addWindow(QStringLiteral("editor"), QStringLiteral("/usr/bin/editor"), 42);
    ws.foreground = editor;
    testsupport::FakePhraseItems items;
    OthersClipboardHost host;
    host.handed = QStringLiteral("OWNERTEXT");
    QGuiApplication::clipboard()->setText(QStringLiteral("QTREAD"));
    {
        ExpansionEngine engine(&host, &items);
        engine.Target().SetWndBeforePopup(editor);
        EXPECT_EQ(engine.UserClipboardText(), QLatin1String("OWNERTEXT"));

        engine.HandleMessage({hookmsg::WM_HOOKPASTE, quintptr(editor), 0});
        ASSERT_EQ(host.later.size(), 1u);
        ASSERT_NE(engine.Target().GetTargetWindowRecord(), nullptr);
        EXPECT_EQ(engine.Target().GetTargetWindowRecord()->Text, QString()) << "nothing before the read came";
        host.later.front()(QStringLiteral("a\r\nb"));
        EXPECT_EQ(engine.Target().GetTargetWindowRecord()->Text, QLatin1String("a\rb"));
    }
    // A read that comes after the engine went reaches nothing.
    host.later.front()(QStringLiteral("late"));
    platform::setWindowSystem(nullptr);
}
