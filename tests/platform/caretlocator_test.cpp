// Where a menu for the target opens: the caret, else the pointer, else the
// window's centre; a mouse hotkey asks for the pointer first.
#include "platform/CaretLocator.h"
#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"
#include "platform/sim/SimCaretLocator.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <utility>

using platform::CaretPlace;

// Each case sets what the simulated locator knows, then checks which source LocateCaret picks and
// the rectangle it reports. A pointer or window centre always comes back as a 1×1 rect, and when
// nothing is known the result is None with an empty QRect.
TEST(CaretLocator, FallsBackFromCaretToPointerToWindowCentre)
{
    const platform::WindowId w = 0x42;
    // QRect::center uses the inclusive right and bottom edges, so this frame's centre is
    // ((100+499)/2, (100+399)/2) = (299, 249).
    const QRect caret(300, 200, 1, 16), frame(100, 100, 400, 300);
    const QPoint mouse(50, 60);
    struct Case {
        const char* name;
        bool hasCaret, hasPointer, hasFrame, atMouse;
        platform::WindowId focused;
        CaretPlace::Source source;
        QRect rect;
    } cases[] = {
        {"caret first", true, true, true, false, w, CaretPlace::Caret, caret},
        {"no caret: pointer", false, true, true, false, w, CaretPlace::Pointer, QRect(mouse, QSize(1, 1))},
        {"no pointer: centre", false, false, true, false, w, CaretPlace::WindowCentre, QRect(frame.center(), QSize(1, 1))},
        {"mouse hotkey: pointer before caret", true, true, true, true, w, CaretPlace::Pointer, QRect(mouse, QSize(1, 1))},
        {"mouse hotkey without pointer: caret", true, false, true, true, w, CaretPlace::Caret, caret},
        {"no target window: pointer", true, true, true, false, 0, CaretPlace::Pointer, QRect(mouse, QSize(1, 1))},
        {"nothing known", false, false, false, false, w, CaretPlace::None, QRect()},
    };
    for (const Case& c : cases) {
        // A fresh simulator for each case, so no caret, pointer or frame carries over from the
        // case before.
        platform::SimCaretLocator sim;
        if (c.hasCaret)
            sim.carets[w] = caret;
        if (c.hasPointer)
            sim.pointerAt = mouse;
        if (c.hasFrame)
            sim.frames[w] = frame;
        // atMouse puts the pointer ahead of the caret. With focused set to 0, the caret stored for
        // w is never looked up, so the pointer wins.
        const CaretPlace place = platform::LocateCaret(sim, c.focused, c.atMouse);
        EXPECT_EQ(place.source, c.source) << c.name;
        EXPECT_EQ(place.rect, c.rect) << c.name;
    }
}

// Runs only in the child process started below, at twice the scale.
TEST(CaretPixelsRole, Run)
{
    // Without the variable, this test is skipped in the ordinary run and does its work only in the
    // child started below.
    if (qEnvironmentVariable("KESTROVA_SCALE_ROLE").isEmpty())
        GTEST_SKIP() << "helper for ScaledScreensGetScaledPixels";
    // At scale factor 2, the device rect (300,200,2,16) becomes (150,100,1,8) in logical pixels.
    const QRect caret = platform::ToLogicalPixels(QRect(300, 200, 2, 16));
    // The result goes to stdout because the parent reads the child's output rather than its test
    // results.
    printf("scaled %d %d %d %d\n", caret.x(), caret.y(), caret.width(), caret.height());
}

TEST(CaretLocator, ScaledScreensGetScaledPixels)
{
    // At scale 1 nothing changes.
    EXPECT_EQ(platform::ToLogicalPixels(QRect(300, 200, 2, 16)), QRect(300, 200, 2, 16));
    // The scale is set only in the child's environment, so this process stays at scale 1 as
    // checked above. The offscreen platform lets the child run without a display.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert("KESTROVA_SCALE_ROLE", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CaretPixelsRole.Run"});
    // If the child times out, the test stops here instead of reading partial output.
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_TRUE(child.readAllStandardOutput().contains("scaled 150 100 1 8"));
}

// The libraries opened at first use (the caret's libatspi among them): the
// names the build wrote load and have the functions their users take, and a
// missing library or function is an error that says which, every time asked.
TEST(LibraryTable, OpensTheBuildsLibrariesAndSaysWhyNot)
{
    // The single function pointer that the Symbols mapping below fills in from c.symbol.
    struct Table {
        void (*fn)() = nullptr;
    };
    struct Case {
        const char* name;
        const char* soname;
        const char* symbol;
        QString error; // empty: loads
    };
    const QString missing = QStringLiteral("libkestrova-missing.so.0");
    // An empty error means the library and symbol are expected to resolve. Otherwise the error
    // gives the start of the reason get must report.
    const Case cases[] = {
        {"libcurl", KESTROVA_SONAME_CURL, "curl_easy_setopt", {}},
        {"libldap", KESTROVA_SONAME_LDAP, "ldap_search_ext_s", {}},
        {"libcanberra", KESTROVA_SONAME_CANBERRA, "ca_context_play", {}},
        {"libatspi", KESTROVA_SONAME_ATSPI, "atspi_text_get_caret_offset", {}},
        {"libzip", KESTROVA_SONAME_ZIP, "zip_open_from_source", {}},
        {"libcrypto", KESTROVA_SONAME_CRYPTO, "PKCS5_PBKDF2_HMAC", {}},
        // Through the library's handle: the GObject function of a library it needs.
        {"libatspi", KESTROVA_SONAME_ATSPI, "g_object_unref", {}},
        {"libmissing", "libkestrova-missing.so.0", "f",
         QStringLiteral("libmissing could not be loaded: %1: cannot open shared object file").arg(missing)},
        {"libcurl", KESTROVA_SONAME_CURL, "curl_no_such_function",
         QStringLiteral("libcurl could not be loaded: %1 has no function curl_no_such_function")
             .arg(QLatin1String(KESTROVA_SONAME_CURL))},
        {"libnothing", "", "f", QStringLiteral("libnothing could not be loaded: the build found no such library")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        platform::LibraryTable<Table> lib(QString::fromLatin1(c.name), c.soname,
                                          [&](Table& t) { return platform::Symbols{{c.symbol, t.fn}}; });
        // Each lookup runs twice, so a failure must be reported the same way on the second call
        // too, not just the first time.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString error;
            const Table* t = lib.get(&error);
            if (c.error.isEmpty()) {
                ASSERT_NE(t, nullptr) << qPrintable(error);
                EXPECT_NE(t->fn, nullptr);
            } else {
                EXPECT_EQ(t, nullptr);
                // Only the prefix is fixed, so the loader may add more detail after it.
                EXPECT_TRUE(error.startsWith(c.error)) << qPrintable(error);
            }
        }
        // The throwing form gives the same table, or the same reason.
        struct Refused {
            // require<Refused> throws this type, built from the same reason text that get reports.
            explicit Refused(QString reason) : why(std::move(reason)) {}
            QString why;
        };
        if (c.error.isEmpty()) {
            // Comparing addresses shows that require returns the very table get hands out, not a
            // copy.
            EXPECT_EQ(&lib.require<Refused>(), lib.get());
        } else {
            try {
                lib.require<Refused>();
                // Reached only if require returned instead of throwing.
                ADD_FAILURE() << "no exception";
            } catch (const Refused& r) {
                EXPECT_TRUE(r.why.startsWith(c.error)) << qPrintable(r.why);
            }
        }
    }
}
