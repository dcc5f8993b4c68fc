// Pieces of the main window with the real program on a desktop: a drag in
// the tree that rests on a phrase shows that phrase's page, and a fill-in
// form of a macro stays when the main window is asked for.
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QImage>

namespace {

class WindowPiecesOnDesktop : public ProgramOnDesktop {
protected:
    // The window's pixels as they are now (null when they could not be taken).
    QImage grab(const QString& window)
    {
        const QString file = home.path("grab.png");
        QFile::remove(file);
        x.run({"import", "-window", window, file});
        return QImage(file);
    }
    void keys(const QStringList& k) { x.key(k); }
    // The window's pixels once they changed from `before` and stay the same
    // (a repaint that has ended); null when that did not happen.
    QImage settled(const QString& window, const QImage& before)
    {
        QImage last, now;
        const bool ok = testsupport::waitFor([&] {
            now = grab(window);
            const bool same = !now.isNull() && now == last && now != before;
            last = now;
            return same;
        }, 10000);
        return ok ? now : QImage();
    }
};

// The bands of rows (top, bottom) in which two pictures differ within the
// columns left..right: a selection that moved from one row to the next
// shows as the two rows.
QList<QPair<int, int>> changedBands(const QImage& a, const QImage& b, int left, int right)
{
    QList<QPair<int, int>> bands;
    const int height = std::min(a.height(), b.height());
    int start = -1;
    for (int y = 0; y <= height; ++y) {
        bool differs = false;
        for (int x = left; y < height && x < right && !differs; ++x)
            differs = a.pixel(x, y) != b.pixel(x, y);
        if (differs && start < 0)
            start = y;
        if (!differs && start >= 0) {
            bands.append({start, y - 1});
            start = -1;
        }
    }
    return bands;
}

// The right end of what is drawn in a row band on its own background (the
// label's last letter), searching from x = from to the left.
int inkEnd(const QImage& img, QPair<int, int> band, int from)
{
    const int y = (band.first + band.second) / 2;
    const QRgb background = img.pixel(from, y);
    for (int x = from; x > 0; --x)
        for (int yy = band.first + 2; yy < band.second - 1; ++yy)
            if (img.pixel(x, yy) != background)
                return x;
    return -1;
}

TEST_F(WindowPiecesOnDesktop, DragRestingOnAPhraseShowsItsPage)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        }
    }));
    // Without a tray the program's notice about it would come up over the
    // window and take the keys meant for the tree.
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty()) << qPrintable(debugLog().right(3000));
    // Where the rows are: the selection on Alpha, then on Gamma (the tree
    // lies in the window's left part). Beta's row between them stays as it
    // is, so the two rows show as two bands.
    keys({"ctrl+Home"});
    const QImage top = settled(window, QImage());
    keys({"Down"});
    const QImage alpha = settled(window, top);
    keys({"Down"});
    const QImage beta = settled(window, alpha);
    keys({"Down"});
    const QImage gamma = settled(window, beta);
    ASSERT_FALSE(alpha.isNull() || beta.isNull() || gamma.isNull()) << "the window did not settle";
    const QList<QPair<int, int>> bands = changedBands(alpha, gamma, 4, std::min(alpha.width(), gamma.width()) / 5);
    ASSERT_EQ(bands.size(), 2) << "the selection's rows were not found";
    const QPair<int, int> alphaRow = bands[0], gammaRow = bands[1];
    const int rowHeight = (gammaRow.first - alphaRow.first) / 2;
    ASSERT_GT(rowHeight, 8);
    // The labels' ends, where neither row is selected.
    const int alphaEnd = inkEnd(beta, alphaRow, beta.width() / 5);
    const int gammaEnd = inkEnd(beta, gammaRow, beta.width() / 5);
    ASSERT_GT(alphaEnd, 10);
    ASSERT_GT(gammaEnd, 10);
    const int alphaY = (alphaRow.first + alphaRow.second) / 2, gammaY = (gammaRow.first + gammaRow.second) / 2;
    auto at = [&](int px, int py) { return QStringList{"--window", window, QString::number(px), QString::number(py)}; };

    // Alpha is dragged (it is selected and its page shows) and rests on Gamma's label.
    keys({"Up", "Up"});
    x.run(QStringList{"xdotool", "mousemove"} + at(alphaEnd - 4, alphaY));
    x.run({"xdotool", "mousedown", "1"});
    x.run(QStringList{"xdotool", "mousemove"} + at(alphaEnd - 4, alphaY + rowHeight));
    x.run(QStringList{"xdotool", "mousemove"} + at(gammaEnd - 5, gammaY));
    x.run(QStringList{"xdotool", "mousemove"} + at(gammaEnd - 4, gammaY));
    const bool shown = testsupport::waitFor([&] { return debugLog().contains("Drag rests on: Gamma"); }, 10000);
    x.screenshot("drag-rests-on-a-phrase");
    // The drag is given up: nothing moves.
    keys({"Escape"});
    x.run({"xdotool", "mouseup", "1"});
    EXPECT_TRUE(shown) << qPrintable(debugLog().right(3000));
    EXPECT_FALSE(debugLog().contains("Drag rests on: Alpha")) << "the dragged phrase's own page was shown again";
    ASSERT_TRUE(closeMainWindowWithEscape());
}

// A macro's fill-in form waiting for the user stays when the command that
// opens the main window comes: the form comes forward in place of the
// window, and its OK writes the whole phrase.
TEST_F(WindowPiecesOnDesktop, FillInFormStaysWhenTheWindowIsAskedFor)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Ask", QString(), true));
        p->SetData("Hi {#formeditbox -text Name}!", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 0x800 | 'F');
    }));
    // With a tray the program starts in it, its window hidden.
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    auto visible = [&](const char* name) { return !visibleWindow(name).isEmpty(); };
    ASSERT_FALSE(visible("^Kestrova v[0-9.]+")) << "the main window is open at the start";
    ASSERT_TRUE(startTarget());
    const QString target = visibleWindow("^kestrova-target$");
    x.key({"ctrl+alt+f"});
    const QString form = waitForWindow("^Form$", 15000);
    ASSERT_FALSE(form.isEmpty()) << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(focus(form));
    type("An");
    ASSERT_TRUE(focus(target));

    EXPECT_EQ(runSecond({"wqx://execctrl:"}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Main window not opened: a macro window waits"); }))
        << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(focus(form)) << "the form went";
    x.screenshot("fill-in-form-brought-forward");
    EXPECT_FALSE(visible("^Kestrova v[0-9.]+")) << "the main window opened over the form";
    type("n");
    x.key({"ctrl+Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hi Ann!"; }, 15000)) << qPrintable(readFile(out));
}

} // namespace
