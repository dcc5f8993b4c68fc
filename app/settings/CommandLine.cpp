/*
 * Parses start-up arguments. Switches match regardless of case, while values after '=' keep the
 * argument's own case. ParseCommandLine lets later arguments overwrite earlier values until
 * "-shutdown", whereas ClassifySecondInstanceArgs stops at the first recognised request, so a
 * second instance forwards at most one. Open and import paths are made absolute here because the
 * receiving instance has its own current folder.
 */
#include "app/settings/CommandLine.h"

#include <algorithm>

#include <QDir>
#include <QGuiApplication>

namespace {

bool takePrefix(const QString& arg, const QString& lower, const char* prefix, QString* rest)
{
    // The lowercase copy is tested but the value is cut from the original, so "-Open=/Home/A"
    // gives "/Home/A".
    const QLatin1String p(prefix);
    if (!lower.startsWith(p))
        return false;
    *rest = arg.mid(p.size());
    return true;
}

bool equalsNoCase(const QString& arg, const char* word)
{
    return arg.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

int CurrentModifierState()
{
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    int r = 0;
    if (m & Qt::ShiftModifier)
        r |= kModShift;
    if (m & Qt::AltModifier)
        r |= kModAlt;
    if (m & Qt::ControlModifier)
        r |= kModCtrl;
    if (m & Qt::MetaModifier)
        r |= kModWin;
    return r;
}

QString AbsoluteRequestPath(const QString& path, const QString& folder)
{
    // An empty value stays empty rather than becoming the folder itself.
    if (path.isEmpty())
        return path;
    // Example: "a/../b.txt" against "/home/x" gives "/home/x/b.txt".
    const QDir base(folder.isEmpty() ? QDir::currentPath() : folder);
    return QDir::cleanPath(base.absoluteFilePath(path));
}

QString CheckedRequestPath(const QString& path)
{
    // One control character anywhere, or a relative path, makes the result empty.
    for (QChar c : path)
        if (c.category() == QChar::Other_Control)
            return QString();
    if (!QDir::isAbsolutePath(path))
        return QString();
    return QDir::cleanPath(path);
}

CommandLineOptions ParseCommandLine(const QStringList& args, int modifierState, const QString& currentFolder)
{
    CommandLineOptions c;
    // Shift alone (2) switches debugging on; Shift with Ctrl (10) does not. A later "-debug" still
    // can.
    c.doDebug = (modifierState & (kModShift | kModAlt | kModCtrl | kModWin)) == kModShift;

    for (const QString& arg : args) {
        const QString lower = arg.toLower();
        QString v;
        // Arguments after "-shutdown" are not read.
        if (equalsNoCase(arg, "-shutdown")) {
            c.Shutdown = true;
            break;
        } else if (takePrefix(arg, lower, "-import=", &v)) {
            c.ImportOnStart = AbsoluteRequestPath(v, currentFolder);
        } else if (takePrefix(arg, lower, "-open=", &v)) {
            c.OpenOnStart = AbsoluteRequestPath(v, currentFolder);
        } else if (takePrefix(arg, lower, "-addrun=", &v)) {
            c.AddFilePhraseOnStart = v;
        } else if (takePrefix(arg, lower, "-addfolder=", &v)) {
            c.AddFilePhraseOnStart = v;
        } else if (takePrefix(arg, lower, "-embfile=", &v)) {
            c.EmbFileOnStart = v;
        } else if (takePrefix(arg, lower, "-execphrase=", &v)) {
            c.ExecPhraseOnStart = v;
        } else if (equalsNoCase(arg, "-debug")) {
            c.doDebug = true;
        } else if (equalsNoCase(arg, "-logupdate") || equalsNoCase(arg, "-autoupdate")
                   || equalsNoCase(arg, "-alltemplates") || equalsNoCase(arg, "-recursive")) {
            // accepted, no effect
        } else if (equalsNoCase(arg, "-nobeta")) {
            c.doHideVer = true;
        } else if (equalsNoCase(arg, "-allerrors")) {
            c.doAllErrors = true;
        } else if (equalsNoCase(arg, "-drawcaret") || lower.startsWith(QLatin1String("-drawcaret="))) {
            c.DrawCaret = true;
            c.CaretSize = 2;
            // "-drawcaret" alone is 10 characters, so a value starts at index 11. "-drawcaret=5"
            // gives 5, "-drawcaret=300" keeps 2 and sets CaretSizeRejected, and a non-number keeps
            // 2 silently.
            if (lower.size() > 10) {
                bool ok = false;
                const int n = arg.mid(11).trimmed().toInt(&ok);
                if (ok && n >= 0 && n <= 255)
                    c.CaretSize = static_cast<std::uint8_t>(n);
                else if (ok)
                    c.CaretSizeRejected = true;
            }
        } else if (equalsNoCase(arg, "-nohook")) {
            c.doHook = false;
        } else if (equalsNoCase(arg, "-cleanexp")) {
            c.CleanExport = true;
        } else if (equalsNoCase(arg, "-root")) {
            c.RootUser = true;
        } else if (takePrefix(arg, lower, "-dictionary=", &v)) {
            c.ALPath = v;
        } else if (takePrefix(arg, lower, "-configfile=", &v)) {
            c.ConfigPath = v;
        } else if (equalsNoCase(arg, "-nohints")) {
            c.doHints = false;
        } else if (equalsNoCase(arg, "-logwnd")) {
            c.ShowLogWindow = true;
        } else if (takePrefix(arg, lower, "-proxyname=", &v)) {
            c.ProxyUser = v;
            c.ProxyLoaded = true;
        } else if (takePrefix(arg, lower, "-proxypass=", &v)) {
            c.ProxyPass = v;
            c.ProxyLoaded = true;
        } else if (takePrefix(arg, lower, "-proxyaddr=", &v)) {
            c.ProxyHost = v;
            c.ProxyLoaded = true;
        } else if (takePrefix(arg, lower, "-proxyport=", &v)) {
            bool ok = false;
            const int port = v.trimmed().toInt(&ok);
            // A port that is not a number falls back to 80.
            c.ProxyPort = ok ? port : 80;
            c.ProxyLoaded = true;
        } else if (equalsNoCase(arg, "-link")) {
            c.ProtocolFromLink = true;
        } else if (takePrefix(arg, lower, "wqx://", &v)) {
            c.ProtocolAct = v;
        }
    }
    return c;
}

ForwardRequest ClassifySecondInstanceArgs(const QStringList& args, const QString& currentFolder)
{
    static const struct {
        const char* prefix;
        std::uint32_t code;
    } kPrefixes[] = {
        {"-import=", icImport},   {"-open=", icOpen},       {"-addrun=", icAddRun},
        {"-addfolder=", icAddFolder}, {"-embfile=", icEmbFile}, {"-execphrase=", icExecPhrase},
        {"-clean=", icClean},
    };

    ForwardRequest r;
    bool forwardedText = false;
    // The desktop's handler of wqx:// links puts "-link" before the link.
    const bool link = std::any_of(args.begin(), args.end(), [](const QString& a) { return equalsNoCase(a, "-link"); });
    for (const QString& arg : args) {
        const QString lower = arg.toLower();
        bool matched = false;
        for (const auto& p : kPrefixes) {
            QString rest;
            if (!takePrefix(arg, lower, p.prefix, &rest))
                continue;
            matched = true;
            if (p.code == icOpen || p.code == icImport)
                rest = AbsoluteRequestPath(rest, currentFolder);
            // An empty "-clean=" is still sent. An empty value of any other prefix is recognised
            // but not sent, and it still ends the walk.
            if (p.code == icClean || !rest.isEmpty()) {
                r.send = true;
                r.code = p.code;
                r.text = rest;
                forwardedText = !rest.isEmpty();
            }
            break;
        }
        if (matched)
            break;
        // "-shutdown" counts only before any recognised request and returns with bringToFront left
        // false.
        if (equalsNoCase(arg, "-shutdown")) {
            r.shutdown = true;
            return r;
        }
        QString rest;
        if (takePrefix(arg, lower, "wqx://", &rest)) {
            r.send = true;
            r.code = link ? icLink : icProtocol;
            r.text = rest;
            forwardedText = !rest.isEmpty();
            break;
        }
    }
    // An empty "-open=" gives send false and bringToFront true. An empty "-clean=" gives both
    // true.
    r.bringToFront = !forwardedText;
    return r;
}

PortableSwitches ScanPortableSwitches(const QStringList& args)
{
    PortableSwitches s;
    // Whichever switch comes first ends the scan; "-PortableApps" also sets portable.
    for (const QString& arg : args) {
        if (equalsNoCase(arg, "-PortableApps")) {
            s.portableApps = true;
            s.portable = true;
            break;
        }
        if (equalsNoCase(arg, "-portable")) {
            s.portable = true;
            break;
        }
    }
    return s;
}
