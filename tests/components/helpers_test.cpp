// The pure parts of the shared windows: path shortening, placeholders,
// show-again switches, balloon placement, icon sizes and icon files,
// spin arithmetic, hotkey rules and windows kept inside the work area.
#include "components/BalloonForm.h"
#include "components/DPIAwareIcons.h"
#include "components/StandardDialogs.h"
#include "components/ScreenFit.h"
#include "components/StdSpinEdit.h"
#include "components/VisualHotkeyEdit.h"

#include <QBuffer>
#include <QLineEdit>
#include <QtEndian>
#include <gtest/gtest.h>

TEST(ShortenPath, FitsNeverEmptyAndKeepsShortPaths)
{
    struct Case { QString path; int max; QString expected; } cases[] = {
        {"/home/ann/phrases.wqx", 60, "/home/ann/phrases.wqx"},
        {"../../docs/a.wqx", 60, ".../docs/a.wqx"},
        {"/home/ann/projects/kestrova/phrases/main.wqx", 30, ""},
        {"averyveryverylongfilenamewithoutanyseparators.wqx", 20, ""},
        {"C:\\Users\\ann\\Documents\\Phrases\\work\\main.wqx", 25, ""},
        {"abcdef", 2, ""},
    };
    for (const Case& c : cases) {
        const QString r = ShortenPath(c.path, c.max);
        SCOPED_TRACE(c.path.toStdString() + " -> " + r.toStdString());
        EXPECT_FALSE(r.isEmpty());
        EXPECT_LE(r.size(), c.max);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(r, c.expected);
        } else {
            EXPECT_TRUE(r.contains("...") || c.max < 4);
        }
    }
    // Folders come out of the middle; the file name stays.
    const QString r = ShortenPath("/home/ann/projects/kestrova/phrases/main.wqx", 30);
    EXPECT_TRUE(r.endsWith("main.wqx")) << r.toStdString();
    EXPECT_TRUE(r.startsWith("/home")) << r.toStdString();
}

TEST(FillPlaceholders, OrderedAndNumberedOnePass)
{
    EXPECT_EQ(FillPlaceholders("File %s: %d", {"a.wqx", "3"}), "File a.wqx: 3");
    EXPECT_EQ(FillPlaceholders("%2 before %1", {"x", "y"}), "y before x");
    // A value holding a placeholder is not filled again; "%%" is a percent sign.
    EXPECT_EQ(FillPlaceholders("%s and %s", {"%s", "b"}), "%s and b");
    EXPECT_EQ(FillPlaceholders("100%% of %s", {"it"}), "100% of it");
    EXPECT_EQ(FillPlaceholders("%s %s", {"only"}), "only ");
}

TEST(OptionalDialogs, SwitchesAnswerTrueOutsideTheTable)
{
    OptionalDialogFlags().ResetAll();
    OptionalDialogFlags().Set(5, false);
    EXPECT_TRUE(CanShowDialog(-1));
    EXPECT_TRUE(CanShowDialog(29));
    EXPECT_FALSE(CanShowDialog(5));
    EXPECT_EQ(ShowOptionalDialog(5), 0); // switched off: shows nothing
    EXPECT_STREQ(OptionalDialogKey(1), "ShowDeleteDlg");
    EXPECT_STREQ(OptionalDialogKey(28), "ShowLastUsedBubble");
    OptionalDialogFlags().ResetAll();
}

TEST(BalloonPlacement, TailFollowsTheWorkAreaEdges)
{
    const QRect work(0, 0, 1000, 700);
    const QSize balloon(288, 120);
    struct Case { QPoint p; BalloonAnchorKind kind; BalloonPlacement pos; } cases[] = {
        {{100, 400}, BalloonAnchorKind::WizardControl, bpBottomLeft},
        {{900, 400}, BalloonAnchorKind::WizardControl, bpBottomRight},
        {{100, 50}, BalloonAnchorKind::WizardControl, bpTopLeft},
        {{900, 50}, BalloonAnchorKind::Help, bpTopRight},
        {{650, 400}, BalloonAnchorKind::Help, bpBottomLeft},     // 650 + 288 fits
        {{650, 400}, BalloonAnchorKind::WizardRect, bpBottomRight}, // + anchor width 80 does not
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseBalloonPosition(c.p, 80, balloon, work, c.kind), c.pos) << c.p.x() << "," << c.p.y();

    const QRect anchor(900, 400, 80, 20);
    // Tail at the lower right: the balloon stands above and left of the anchor.
    EXPECT_EQ(BalloonOrigin(bpBottomRight, anchor, balloon, 15, BalloonAnchorKind::Help),
              QPoint(900 - 288 + 15 - 2, 400 - 120 - 2));
    // Tail at the top: below the anchor.
    EXPECT_EQ(BalloonOrigin(bpTopLeft, anchor, balloon, 15, BalloonAnchorKind::Help), QPoint(980 - 15 + 2, 422));
    EXPECT_EQ(BalloonOrigin(bpTopLeft, anchor, balloon, 15, BalloonAnchorKind::WizardCheckBox).x(), 900 - 15 + 7);
}

namespace {

// An icon file from (size, bit count) entries holding PNG images.
QByteArray MakeIco(const QList<std::pair<int, int>>& entries)
{
    QList<QByteArray> images;
    for (auto [size, bits] : entries) {
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(QColor(bits, size, 0));
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        images << png;
    }
    QByteArray out(6 + 16 * entries.size(), '\0');
    qToLittleEndian<quint16>(1, out.data() + 2);
    qToLittleEndian<quint16>(quint16(entries.size()), out.data() + 4);
    int offset = int(out.size());
    for (int i = 0; i < entries.size(); ++i) {
        char* e = out.data() + 6 + 16 * i;
        e[0] = char(entries[i].first);
        e[1] = char(entries[i].first);
        qToLittleEndian<quint16>(1, e + 4);
        qToLittleEndian<quint16>(quint16(entries[i].second), e + 6);
        qToLittleEndian<quint32>(quint32(images[i].size()), e + 8);
        qToLittleEndian<quint32>(quint32(offset), e + 12);
        offset += int(images[i].size());
    }
    for (const QByteArray& img : images)
        out += img;
    return out;
}

} // namespace

TEST(DpiIcons, SizesAndPicking)
{
    struct Case { int dpi; bool large; int size; } cases[] = {
        {96, false, 16}, {120, false, 20}, {121, false, 24}, {144, false, 24}, {192, false, 32},
        {240, false, 40}, {241, true, 96}, {72, true, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(IconSizeForDpi(c.dpi, c.large), c.size) << c.dpi;

    const QByteArray only32 = MakeIco({{16, 32}, {32, 32}});
    EXPECT_TRUE(LoadIconForSize(only32, 16, 24).isNull());  // deeper than asked
    EXPECT_TRUE(LoadIconForSize(only32, 24, 32).isNull());  // size missing
    EXPECT_EQ(LoadIconForSize(only32, 32, 32).width(), 32);
    // The only image of the size is shallower than asked: it is taken, also as the first entry.
    const QImage low = LoadIconForSize(MakeIco({{20, 8}, {16, 32}}), 20, 32);
    ASSERT_FALSE(low.isNull());
    EXPECT_EQ(qRed(low.pixel(0, 0)), 8);
    // The exact depth wins over a shallower one of the same size.
    EXPECT_EQ(qRed(LoadIconForSize(MakeIco({{16, 8}, {16, 32}, {16, 24}}), 16, 32).pixel(0, 0)), 32);
    EXPECT_TRUE(LoadIconForSize(QByteArray("not an icon"), 16, 32).isNull());
    EXPECT_TRUE(LoadIconForSize(only32.left(20), 16, 32).isNull()); // cut directory
}

TEST(SpinEdit, StepsClampInSixtyFourBits)
{
    SpinEdit spin;
    spin.SetMax(100);
    spin.SetPosition(95);
    int changes = 0;
    QObject::connect(&spin, &SpinEdit::changed, [&] { ++changes; });
    struct Case { qint64 start; bool up; Qt::KeyboardModifiers mods; int min, max; int expected; } cases[] = {
        {95, true, Qt::ShiftModifier, 0, 100, 100},
        {50, false, Qt::ControlModifier, 0, 100, 40},
        {50, true, Qt::ControlModifier | Qt::ShiftModifier, 0, 100, 100},
        {2147483600, true, Qt::ControlModifier | Qt::ShiftModifier, -2147483647 - 1, 2147483647, 2147483647},
        {-2147483600, false, Qt::ControlModifier | Qt::ShiftModifier, -2147483647 - 1, 2147483647, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        spin.SetMin(-2147483647 - 1);
        spin.SetMax(2147483647);
        spin.SetMin(c.min);
        spin.SetMax(c.max);
        spin.SetPosition(c.start);
        changes = 0;
        spin.Step(c.up, c.mods);
        EXPECT_EQ(spin.Position(), c.expected) << c.start;
        EXPECT_GE(changes, 1);
    }
    spin.SetMin(0);
    spin.SetMax(100);
    spin.SetDefaultValue(7);
    spin.Edit()->setText("abc");
    EXPECT_EQ(spin.Position(), 7);
    spin.Edit()->setText("99999999999999999999999");
    EXPECT_EQ(spin.Position(), 100); // over-range text clamps
    spin.Edit()->setText("");
    EXPECT_EQ(spin.Edit()->text(), "7"); // the default comes back at once
    spin.SetMax(-5);                     // below Min: ignored
    EXPECT_EQ(spin.Max(), 100);
    spin.SetPosition(5);
    spin.SetMin(10);
    EXPECT_EQ(spin.Position(), 10);
}

TEST(HotkeyEdit, UsabilityRules)
{
    VisualHotkeyEdit e;
    struct Case { HotkeyViewMode mode; ExShortcut word; bool allowed; } cases[] = {
        {kvmFull, ExShortcut(hkCtrl | 'A'), false},
        {kvmFull, ExShortcut(hkCtrl | hkShift | 'A'), true},
        {kvmFull, ExShortcut(hkWin | hkShift | 'A'), true},
        {kvmFull, ExShortcut(hkCtrl | 116), true},
        {kvmFull, ExShortcut(hkWin | 116), false},
        {kvmFull, ExShortcut(hkCtrl), false},
        {kvmModifiers, ExShortcut(hkCtrl), true},
        {kvmModifiers, ExShortcut(hkWin), false},
        {kvmModifiers, ExShortcut(65), false},
        {kvmOneKey, ExShortcut(162), true},
        {kvmOneKey, ExShortcut(0), true},
    };
    for (const Case& c : cases) {
        e.SetKeyViewMode(c.mode);
        EXPECT_EQ(e.IsHotkeyAllowed(c.word), c.allowed) << c.mode << " " << c.word;
    }
}

// A window the program places goes inside the work area of the screen it
// stands on most (the nearest one when it is on none), no larger than it;
// with a frame, the whole frame fits.
TEST(ScreenFit, WindowsStayInsideTheWorkAreaOfTheirScreen)
{
    // Two screens side by side, the left one with a 24-pixel panel at the top.
    const QList<QRect> areas{QRect(0, 24, 1600, 976), QRect(1600, 0, 1280, 1024)};
    struct Case {
        const char* what;
        QRect frame;
        QRect want;
    } cases[] = {
        {"inside stays", {100, 100, 300, 200}, {100, 100, 300, 200}},
        {"below the bottom right corner", {1260, 719, 340, 296}, {1260, 704, 340, 296}},
        {"over the right edge, mostly on the left screen", {1500, 500, 160, 100}, {1440, 500, 160, 100}},
        {"mostly on the right screen", {1560, 900, 200, 200}, {1600, 824, 200, 200}},
        {"under the panel", {10, 0, 200, 100}, {10, 24, 200, 100}},
        {"taller than the screen", {0, 500, 300, 2000}, {0, 24, 300, 976}},
        {"on no screen: the nearest", {3000, 2000, 100, 100}, {2780, 924, 100, 100}},
        {"left of everything", {-500, 300, 200, 100}, {0, 300, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitInWorkArea(c.frame, areas), c.want);
    }
    // Without screens the rectangle stays as it is.
    EXPECT_EQ(FitInWorkArea(QRect(5, 5, 10, 10), {}), QRect(5, 5, 10, 10));
    // A client rectangle with its frame (title bar 24, borders 2): the frame fits.
    EXPECT_EQ(FitClientInWorkArea(QRect(1300, 800, 296, 200), QMargins(2, 24, 2, 2), areas),
              QRect(1300, 798, 296, 200));
}
