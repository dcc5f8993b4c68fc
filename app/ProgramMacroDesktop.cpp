/*
 * Carries out the macro commands' desktop actions. Programs and documents go through QProcess and
 * QDesktopServices, windows and the pointer through the platform layer, and keyboard layouts
 * through an XKB display connection opened for each call. Waits are kept in fWaits under handles
 * counted up from 1, each holding an event monitor event. beginWait creates a wait, waitSignalled
 * polls it, endWait deletes it, and the destructor deletes any left over. waitStep lets the event
 * loop run while a macro pauses, and cancelRequested reports either the engine's paste cancel or
 * the typing stop flag.
 */
#include "app/ProgramMacroDesktop.h"
#include "foundation/Translator.h"

#include "app/LayoutConvert.h"

#include "engine/EventMonitor.h"
#include "engine/ExpansionEngine.h"
#include "engine/Keyboard.h"
#include "engine/macro/Macros.h"
#include "foundation/StringParsing.h"
#include "platform/Platform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QMimeData>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <memory>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The kind and value are kept so that waitSignalled can recheck window waits against the current
// window titles.
struct ProgramMacroDesktop::Wait {
    macro::WaitKind kind;
    QString value;
    EventHandle event;
};

namespace {

// The layouts of the XKB configuration ("us,de") and the current group.
struct XkbLayouts {
    QStringList names;
    QStringList variants;
    // Stays -1 when XkbGetState fails; the callers clamp or range-check it.
    int group = -1;
};

// Reads the _XKB_RULES_NAMES property of the root window. Its third and fourth NUL-separated
// fields hold the comma-separated layouts and variants, whose positions line up by group. For
// example, layouts "us,de" with variants ",nodeadkeys" give names ["us","de"] and variants
// ["","nodeadkeys"].
XkbLayouts readLayouts(Display* dpy)
{
    XkbLayouts r;
    XkbStateRec state;
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success)
        r.group = state.group;
    // only_if_exists is True, so a server with no such property yields None, and the layout lists
    // stay empty.
    Atom prop = XInternAtom(dpy, "_XKB_RULES_NAMES", True);
    if (prop == None)
        return r;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length argument counts 32-bit units, so at most 4096 bytes of the property are read.
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), prop, 0, 1024, False, XA_STRING, &type, &format, &count,
                           &after, &data) == Success && data) {
        // rules, model, layout, variant, options, each ended by a NUL.
        QList<QByteArray> fields = QByteArray(reinterpret_cast<char*>(data), int(count)).split('\0');
        if (fields.size() > 2)
            r.names = QString::fromLatin1(fields[2]).split(QLatin1Char(','));
        if (fields.size() > 3)
            r.variants = QString::fromLatin1(fields[3]).split(QLatin1Char(','));
        XFree(data);
    }
    return r;
}

// Each call opens its own X connection and closes it on scope exit. dpy is null when no display
// can be opened, and every caller checks this.
struct DisplayRef {
    Display* dpy = XOpenDisplay(nullptr);
    ~DisplayRef()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
};

} // namespace

ProgramMacroDesktop::ProgramMacroDesktop(ExpansionEngine* engine) : fEngine(engine) {}

ProgramMacroDesktop::~ProgramMacroDesktop()
{
    for (const auto& w : fWaits)
        if (w->event)
            EventMonitor::Global().DeleteEvent(w->event);
}

int ProgramMacroDesktop::startProgram(const QString& program, const QStringList& arguments, const QString& workDir)
{
    // An existing regular file is taken as the program itself; otherwise the name is searched for
    // on PATH.
    const QString path = QFileInfo(program).isFile() ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        // Not a program: a document is opened with its program.
        if (QFileInfo::exists(program) && arguments.isEmpty())
            return openDocument(program);
        return macro::ErrFileNotFound;
    }
    if (!workDir.isEmpty() && !QFileInfo(workDir).isDir())
        return macro::ErrPathNotFound;
    // An existing file that is not executable gives ErrAccessDenied rather than being opened as a
    // document.
    if (!QFileInfo(path).isExecutable())
        return macro::ErrAccessDenied;
    // Arguments go straight to the process with no shell parsing. Only a failure to start is
    // reported.
    return QProcess::startDetached(path, arguments, workDir) ? 0 : macro::ErrShellOther;
}

int ProgramMacroDesktop::openDocument(const QString& pathOrUrl)
{
    // An existing path becomes an absolute file URL. Anything else goes through fromUserInput,
    // which turns a bare host name into a web address.
    const QUrl url = QFileInfo::exists(pathOrUrl) ? QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath())
                                                 : QUrl::fromUserInput(pathOrUrl);
    return url.isValid() && QDesktopServices::openUrl(url) ? 0 : macro::ErrNoAssociation;
}

int ProgramMacroDesktop::openFolder(const QString& folder, const QString& selectFile)
{
    if (!QFileInfo(folder).isDir())
        return macro::ErrPathNotFound;
    const QUrl folderUrl = QUrl::fromLocalFile(folder);
    if (selectFile.isEmpty())
        return QDesktopServices::openUrl(folderUrl) ? 0 : macro::ErrNoAssociation;
    // The file manager's D-Bus interface selects the file where there is one;
    // the call runs beside the event loop, and the folder opens plainly when
    // nobody answers it.
    auto* p = new QProcess;
    // Shared between both handlers so that finish acts only once, even if both finished and
    // errorOccurred fire.
    auto fallBack = std::make_shared<bool>(true);
    auto finish = [p, folderUrl, fallBack](bool answered) {
        if (!*fallBack)
            return;
        *fallBack = false;
        // A nonzero exit, including the 2000 ms reply timeout, means no file manager handled
        // ShowItems, so the folder opens without a selection.
        if (!answered)
            QDesktopServices::openUrl(folderUrl);
        // p has no parent and is freed only here. It is also the context of both connections, so
        // they end with it.
        p->deleteLater();
    };
    QObject::connect(p, &QProcess::finished, p, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [finish](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by finished, which makes the single call to
        // finish.
        if (e == QProcess::FailedToStart)
            finish(false);
    });
    p->start(QStringLiteral("dbus-send"),
             {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=2000"),
              QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
              QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
              QStringLiteral("array:string:") + QUrl::fromLocalFile(selectFile).toString(QUrl::FullyEncoded),
              QStringLiteral("string:")});
    // Returns 0 at once; the result of the D-Bus call never reaches the macro.
    return 0;
}

namespace {
// Builds a new QMimeData on each call and leaves out empty parts; the receiver takes ownership of
// it.
QMimeData* mimeOf(const macro::ClipboardContent& c)
{
    auto* data = new QMimeData;
    if (!c.text.isEmpty())
        data->setText(c.text);
    if (!c.html.isEmpty())
        data->setHtml(c.html);
    if (!c.rtf.isEmpty())
        data->setData(QStringLiteral("text/rtf"), c.rtf);
    if (!c.image.isNull())
        data->setImageData(c.image);
    return data;
}
} // namespace

bool ProgramMacroDesktop::setClipboard(const macro::ClipboardContent& c)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setMimeData(mimeOf(c));
    return true;
}

// Without an engine, the content is simply put on the clipboard.
bool ProgramMacroDesktop::setClipboardToPaste(const macro::ClipboardContent& c)
{
    if (!fEngine)
        return setClipboard(c);
    return fEngine->PutPasteOnClipboard(mimeOf(c));
}

QList<macro::DesktopWindow> ProgramMacroDesktop::windows()
{
    QList<macro::DesktopWindow> r;
    platform::WindowSystem* ws = platform::windowSystem();
    if (!ws)
        return r;
    const QList<platform::WindowId> list = ws->windowList();
    // The list comes back in the reverse of windowList's order.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        r.append({*it, ws->windowTitle(*it)});
    return r;
}

// Returns false only when there is no window system or activation fails. The result of the state
// change is not checked.
bool ProgramMacroDesktop::activateWindow(quint64 id, macro::WindowState state)
{
    platform::WindowSystem* ws = platform::windowSystem();
    if (!ws || !ws->activateWindow(id))
        return false;
    using S = macro::WindowState;
    using P = platform::WindowShowState;
    switch (state) {
    case S::Maximize: ws->setWindowState(id, P::Maximize); break;
    // A hidden window could not be brought back by the user: it is minimised.
    case S::Minimize:
    case S::Hide: ws->setWindowState(id, P::Minimize); break;
    case S::Restore: ws->setWindowState(id, P::Restore); break;
    case S::Show: ws->setWindowState(id, P::Show); break;
    case S::Unchanged: break;
    }
    return true;
}

QString ProgramMacroDesktop::keyboardLayout()
{
    DisplayRef d;
    if (!d.dpy)
        return QString();
    const XkbLayouts l = readLayouts(d.dpy);
    // With names ["us","de"], group 1 gives "de". Group 5 falls outside the list and gives "5",
    // and group -1 gives "0".
    return l.group >= 0 && l.group < l.names.size() ? l.names[l.group].trimmed() : QString::number(qMax(0, l.group));
}

QStringList ProgramMacroDesktop::keyboardLayoutNames()
{
    DisplayRef d;
    if (!d.dpy)
        return {};
    QStringList r;
    for (const QString& n : readLayouts(d.dpy).names)
        if (!n.trimmed().isEmpty())
            r << n.trimmed();
    return r;
}

// Accepts a group number or a layout name that matches a configured name exactly. With names
// ["us","de"], "de" selects group 1. XKB has at most four groups, so anything outside 0..3 fails.
bool ProgramMacroDesktop::setKeyboardLayout(const QString& layout)
{
    DisplayRef d;
    if (!d.dpy)
        return false;
    const XkbLayouts l = readLayouts(d.dpy);
    bool isNumber = false;
    int group = layout.toInt(&isNumber);
    if (!isNumber)
        group = int(l.names.indexOf(layout));
    if (group < 0 || group > 3)
        return false;
    // The 150 ms steps before and after the lock give pending input and the switch time to settle.
    waitStep(150);
    // The flush sends the request before DisplayRef closes the connection.
    const bool ok = XkbLockGroup(d.dpy, XkbUseCoreKbd, unsigned(group));
    XFlush(d.dpy);
    waitStep(150);
    return ok;
}

QString ProgramMacroDesktop::convertLayout(const QString& text, const QString& layout)
{
    DisplayRef d;
    if (!d.dpy)
        return QString();
    const XkbLayouts l = readLayouts(d.dpy);
    // "name(variant)" of a group of the configuration.
    auto spec = [&](int group) {
        if (group < 0 || group >= l.names.size())
            return QString();
        const QString variant = group < l.variants.size() ? l.variants[group].trimmed() : QString();
        return l.names[group].trimmed() + (variant.isEmpty() ? QString() : QLatin1Char('(') + variant + QLatin1Char(')'));
    };
    bool isNumber = false;
    const int group = layout.toInt(&isNumber);
    // A number is resolved through spec, while a name is passed on verbatim as the layout spec.
    const QString keys = isNumber ? spec(group) : layout;
    // An unknown current group (-1) is treated as group 0.
    const QString current = spec(qMax(0, l.group));
    // An empty result means one of the two layouts could not be named.
    if (keys.isEmpty() || current.isEmpty())
        return QString();
    return ConvertLayoutText(text, keys, current);
}

// In the X server's pixels, the ones moveMouse takes, whatever the scale.
QPoint ProgramMacroDesktop::mousePosition() { return Keyboard::PointerPosition(); }

bool ProgramMacroDesktop::moveMouse(const QPoint& to)
{
    platform::SimulatedInput* in = platform::simulatedInput();
    if (!in)
        return false;
    const bool ok = in->mouseMove(to.x(), to.y());
    in->flush();
    return ok;
}

// Events are processed for up to ms, then the thread sleeps for ms, so one step lasts at least ms
// and can take about twice that. A value of 0 or below counts as 1.
void ProgramMacroDesktop::waitStep(int ms)
{
    Keyboard::NoteEventLoopPass();
    QCoreApplication::processEvents(QEventLoop::AllEvents, qMax(1, ms));
    QThread::msleep(unsigned(qMax(1, ms)));
}

bool ProgramMacroDesktop::cancelRequested()
{
    return (fEngine && fEngine->PasteCanceled()) || Keyboard::TypingStopFlag.load();
}

void ProgramMacroDesktop::releaseKeyboard(bool release)
{
    if (fEngine)
        fEngine->releaseKeyboard(release);
}

// A key wait parses value as an unsigned number cut to 16 bits, so a non-number waits for 0.
// Returns 0 when the monitor gives no event. Otherwise it returns a new handle, and handles are
// never reused.
quint64 ProgramMacroDesktop::beginWait(macro::WaitKind kind, const QString& value)
{
    auto w = std::make_shared<Wait>();
    w->kind = kind;
    w->value = value;
    EventMonitor& mon = EventMonitor::Global();
    switch (kind) {
    case macro::WaitKind::Key: w->event = mon.WaitForInput(quint16(value.toUInt()), false); break;
    case macro::WaitKind::Chars: w->event = mon.WaitForChars(value, false); break;
    case macro::WaitKind::Window: w->event = mon.WaitForWnd(value, false); break;
    }
    if (!w->event)
        return 0;
    const quint64 h = fNextWait++;
    fWaits.insert(h, w);
    return h;
}

bool ProgramMacroDesktop::waitSignalled(quint64 handle)
{
    auto w = fWaits.value(handle);
    if (!w)
        return false;
    // Window waits are also polled here. The pattern and each title are trimmed and lowercased, so
    // the match ignores case. Once set, the event stays set.
    if (w->kind == macro::WaitKind::Window && !w->event->IsSet()) {
        // A window that appears is seen in the window list.
        const QString pattern = w->value.trimmed().toLower();
        for (const macro::DesktopWindow& win : windows())
            if (!win.title.isEmpty() && MatchWildcardText(pattern, win.title.trimmed().toLower()))
                w->event->Set();
    }
    return w->event->IsSet();
}

void ProgramMacroDesktop::endWait(quint64 handle)
{
    // take removes the entry, so an unknown or already ended handle does nothing.
    auto w = fWaits.take(handle);
    if (w && w->event)
        EventMonitor::Global().DeleteEvent(w->event);
}

QString ProgramMacroDesktop::programTitle()
{
    // The main window's title is used when it is set; otherwise one is built from the program
    // title and version.
    return TitleWithVersion.isEmpty()
        ? ProgramTitle() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
        : TitleWithVersion;
}

QString ProgramMacroDesktop::systemName() { return QSysInfo::prettyProductName(); }
