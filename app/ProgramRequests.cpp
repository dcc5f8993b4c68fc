// What reaches the running program from outside its window: requests of a
// second instance, wqx:// command strings, the session's end and lock, and
// clicks on the tray icon.
#include "app/Program.h"

#include "mainwindow/ControlPath.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/import/ImportCommandGroup.h"
#include "foundation/SystemHelpers.h"
#include "mainwindow/Texts.h"
#include "store/DataNode.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>

#include <optional>
#include <utility>

bool Program::RequestWaits(quint32 code) const
{
    // File and insertion requests wait until the phrase files have loaded; a
    // close request that comes after them waits for them to be carried out.
    const bool needsFiles =
        code == icImport || code == icOpen || code == icExecPhrase || code == icProtocol || code == icLink;
    const bool ends = code == icClose || code == icShutdown;
    return !phrasesLoaded_ && (needsFiles || (ends && !pending_.empty()));
}

void Program::HandleRequest(quint32 code, const QString& text)
{
    if (waitsForPageStore(code, text))
        return;
    if (RequestWaits(code)) {
        pending_.emplace_back(code, text);
        return;
    }
    switch (code) {
    case icImport:
    case icOpen:
        fileRequest(code, text);
        break;
    case icExecPhrase:
        if (s_.inserter)
            s_.inserter->InsertText(text, false);
        break;
    case icClose:
    case icShutdown:
        EndUnasked(code == icClose ? QStringLiteral("close request") : QStringLiteral("shut-down request"));
        break;
    case icProtocol:
        runProtocolCommand(text);
        break;
    case icLink:
        ExecuteLinkCommand(text);
        break;
    case icBringToFront:
        Window().BringToFront();
        break;
    default:
        break;
    }
}

bool Program::waitsForPageStore(quint32 code, const QString& text)
{
    if (std::exchange(passAfterStore_, false))
        return false;
    const bool acts =
        code == icImport || code == icOpen || code == icExecPhrase || code == icProtocol || code == icLink;
    PagePane* pages = window_ ? window_->PageHost() : nullptr;
    // Behind those that wait already, in their order.
    if (!acts || !pages || (!pages->Storing() && afterStore_.empty()))
        return false;
    afterStore_.emplace_back(code, text);
    log(QStringLiteral("A request waits until the shown page is stored: ") + QString::number(code), true);
    connect(pages, &PagePane::StoreEnded, this, &Program::runAfterStore,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    return true;
}

void Program::runAfterStore()
{
    // One running at a time (a request's box may see another store end);
    // a store begun by a request carried out here holds the rest again.
    if (runningAfterStore_)
        return;
    // After an end nobody asked for at the screen nothing more opens a box
    // (the files are being saved, a remote one in a loop of its own).
    if (endsUnasked_ && !afterStore_.empty()) {
        log(QStringLiteral("Requests not carried out, the program ends: ") + QString::number(afterStore_.size()), true,
            1);
        afterStore_.clear();
        return;
    }
    runningAfterStore_ = true;
    const QPointer<Program> self(this);
    while (!afterStore_.empty() && !endsUnasked_ && !(window_ && window_->PageHost()->Storing())) {
        const auto [code, text] = afterStore_.front();
        afterStore_.erase(afterStore_.begin());
        passAfterStore_ = true;
        HandleRequest(code, text);
        if (!self)
            return;
    }
    runningAfterStore_ = false;
}

namespace {

// A file request that imports phrases into a phrase file: every import, and
// an open of a file other than a phrase file (which is imported).
bool importsPhrases(quint32 code, const QString& path)
{
    if (code == icImport)
        return true;
    return code == icOpen && !path.endsWith(QLatin1String(".wqx"), Qt::CaseInsensitive)
           && !path.endsWith(QLatin1String(".textexpander"));
}

} // namespace

void Program::fileRequest(quint32 code, const QString& text)
{
    const bool open = code == icOpen;
    const QString path = CheckedRequestPath(text);
    if (path.isEmpty()) {
        log((open ? QStringLiteral("Open request refused: ") : QStringLiteral("Import request refused: "))
                + QStringLiteral("not an absolute path without control characters"),
            true, 1);
        return;
    }
    log((open ? QStringLiteral("Open request: ") : QStringLiteral("Import request: ")) + path, true);
    QString error;
    if (!s_.phrases)
        return;
    // Missing, of a kind no import reads, or a phrase file that would not
    // open: said, as an open request of such a file is, not handed to an
    // import that would end in nothing. One its reader refuses is said by
    // the import, which reads it on its worker behind the wait window.
    if (const QString problem = open ? QString() : ImportProblem(path, ImportCheck::FirstBytes); !problem.isEmpty()) {
        log(QStringLiteral("Import request refused: ") + problem, true, 1);
        if (s_.errorUi)
            s_.errorUi->ShowWarning(MwText(825), problem);
        return;
    }
    // An import into a phrase file that cannot take it (the start-up
    // password refused: blocked; read-only) is said, as a second start
    // hears it.
    if (const QString why = importsPhrases(code, path) ? RequestProblem(code, path) : QString(); !why.isEmpty()) {
        if (s_.errorUi)
            s_.errorUi->ShowWarning(MwText(825), why);
        return;
    }
    if (open && s_.phrases->MainFile()) {
        // As the window's own command opens a file: its header, import-only
        // mark and password, and a file that is not there yet.
        if (const QString refused = Window().FileCommands()->OpenOrImportFile(path); !refused.isEmpty())
            log(QStringLiteral("Open request refused: ") + refused, true, 1);
        return;
    }
    if (open && !s_.phrases->OpenOrImportFile(path, &error))
        log(QStringLiteral("Opening failed: ") + error, true, 1);
    else if (!open && !s_.phrases->ImportFile(path, &error))
        log(QStringLiteral("Import failed: ") + error, true, 1);
}

namespace {

// Why a request does nothing here: the command string ("%1") names no
// command, a control not on the first node's ("%2") page, one not available
// now, an autotext no phrase has, no setting; a text that makes or changes
// phrases without a phrase file that can take the change ("%1" the file).
constexpr int txtNoSuchCommand = 8450, txtNotOnFirstPage = 8451, txtNotAvailableNow = 8452, txtNoSuchPhrase = 8453,
              txtNoSuchSetting = 8454, txtNoFileForChanges = 8455, txtNoWindowForText = 8458,
              txtWindowDidNotComeBack = 8459, txtWindowBeforeMinimized = 8560, txtWindowBeforeOnOtherDesktop = 8561;
// Text numbers of the link's question.
constexpr int txtLinkClipHistoryOn = 8060, txtLinkClipHistoryOff = 8061, txtLinkRunCommand = 8063,
              txtLinkClick = 8064, txtLinkTick = 8065, txtLinkUntick = 8066, txtLinkChoose = 8067,
              txtLinkPhrase = 8068, txtLinkPhrases = 8069, txtLinkType = 8070, txtLinkEnable = 8071;
// The same on the page of a node, named after the control.
constexpr int txtLinkPageRunCommand = 8360, txtLinkPageClick = 8361, txtLinkPageTick = 8362,
              txtLinkPageUntick = 8363, txtLinkPageChoose = 8364;

// A text on one line, cut to a length a question shows.
QString shortened(QString text)
{
    constexpr int kMax = 60;
    for (QChar& c : text)
        if (!c.isPrint())
            c = u' ';
    text = text.simplified();
    return text.size() > kMax ? text.left(kMax - 1) + QChar(0x2026) : text;
}

// A setting's value of a command string: "1"/"true" or "0"/"false", any case.
std::optional<bool> switchValue(const QString& text)
{
    const QString v = text.trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// The settings a command string reaches, by their option names.
bool isClipCacheSetting(const QString& name)
{
    return name.compare(QLatin1String("doClipCache"), Qt::CaseInsensitive) == 0;
}

// A request that types into the window the user works in: a text to
// insert, and the user's own command string that types a text or a phrase
// (a link asks first, and its question has the focus then).
bool typesText(quint32 code, const QString& command)
{
    return code == icExecPhrase
           || (code == icProtocol
               && (command.startsWith(QLatin1String("exectext:")) || command.startsWith(QLatin1String("execphrase:"))));
}

// A text made only of macros that make or change phrases ({#setphrase},
// {#setvar}, {#explode}) types nothing and needs no window to type into.
bool onlyChangesPhrases(const QString& text)
{
    static const QRegularExpression changes(QStringLiteral("\\{#\\s*(setphrase|setvar|explode)\\b[^{}]*\\}"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString rest = text;
    rest.remove(changes);
    return rest.trimmed().isEmpty() && rest.size() != text.size();
}

// A text whose macros make or change phrases in the phrase files.
bool changesPhrases(const QString& text)
{
    static const QRegularExpression macro(QStringLiteral("\\{#\\s*(setphrase|setvar|explode)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return text.contains(macro);
}

} // namespace

bool Program::RequestNeedsCheck(quint32 code, const QString& text)
{
    // What types needs a window to type into (RequestProblem).
    if (typesText(code, RemoteCommandText(text)))
        return true;
    if (importsPhrases(code, text))
        return true;
    if (code != icLink && code != icProtocol)
        return false;
    // A text to show, and "enable", act whatever the program has.
    const QString command = RemoteCommandText(text);
    const RemoteCommandKind kind = ClassifyRemoteCommand(command);
    return kind == RemoteCommandKind::Nothing || kind == RemoteCommandKind::Control
           || (kind == RemoteCommandKind::Changes && command.contains(u':')
               && !command.startsWith(QLatin1String("exectext:")));
}

QString Program::RequestProblem(quint32 code, const QString& text)
{
    QString why;
    if (code == icExecPhrase && changesPhrases(text)) {
        // Such a text lands in the first phrase file (the start-up password
        // refused: blocked, read-only).
        PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
        FileNode* file = main ? main->MainFile() : nullptr;
        if (!file || file->IsReadOnly())
            why = MwText(txtNoFileForChanges).arg(file ? shortened(file->Description()) : QString());
    } else if (importsPhrases(code, text) && s_.phrases && s_.phrases->MainFile()) {
        // An import lands in the phrase file the window shows (or the first).
        ImportCommandGroup* imports = Window().ImportCommands();
        ContainerNode* folder = imports ? imports->RequestFolder() : nullptr;
        FileNode* file = !folder ? nullptr : folder->IsFile() ? static_cast<FileNode*>(folder) : folder->ParentFile();
        if (!file || file->IsReadOnly())
            why = MwText(txtNoFileForChanges).arg(file ? shortened(file->Description()) : QString());
    } else if (code == icLink || code == icProtocol) {
        linkQuestion(RemoteCommandText(text), why);
    }
    // A text goes to the window of another program that has the keyboard;
    // while none has it (a window of the program in front, or no window at
    // all) to the window the user was in before, which comes back first, and
    // without one, or when it does not come forward, nowhere: the sender is
    // told why. Asked last, as it brings that window back and waits to see
    // it in front before the sender hears the request was taken.
    using NoTarget = IInserter::NoTarget;
    NoTarget noTarget = NoTarget::NoWindowBefore;
    if (why.isEmpty() && typesText(code, RemoteCommandText(text)) && !(code == icExecPhrase && onlyChangesPhrases(text))
        && s_.inserter && !s_.inserter->HasTarget(&noTarget))
        why = MwText(noTarget == NoTarget::DidNotComeForward ? txtWindowDidNotComeBack
                     : noTarget == NoTarget::Minimized        ? txtWindowBeforeMinimized
                     : noTarget == NoTarget::OtherDesktop     ? txtWindowBeforeOnOtherDesktop
                                                              : txtNoWindowForText);
    if (!why.isEmpty())
        log(QStringLiteral("Request not carried out: ") + why, true, 1);
    return why;
}

QString Program::linkQuestion(const QString& command, QString& whyNothing)
{
    whyNothing.clear();
    const qsizetype colon = command.indexOf(u':');
    const QString name = command.left(colon);
    const QString arg = command.mid(colon + 1);
    const auto nothing = [&](int text) { whyNothing = MwText(text).arg(shortened(command)); };
    switch (ClassifyRemoteCommand(command)) {
    case RemoteCommandKind::Nothing:
        nothing(txtNoSuchCommand);
        return {};
    case RemoteCommandKind::Shows:
        return {};
    case RemoteCommandKind::Control: {
        // The command acts once the first node's page shows: a control of
        // another page is nothing, and so is one that is not available then.
        const MainWindow::ControlTarget target = Window().ControlCommandTarget(arg);
        QObject* component = target.component;
        if (!component && target.elsewhere) {
            whyNothing = MwText(txtNotOnFirstPage)
                             .arg(shortened(command), target.node ? shortened(target.node->Description()) : QString());
            return {};
        }
        if (!component) {
            nothing(txtNoSuchCommand);
            return {};
        }
        // Kept out of reach of command strings; what only shows something
        // shows the window at least; anything else must be enabled.
        const bool shows = component == &Window() || ControlOnlyShows(component);
        if (component->property(kNoRemoteProperty).toBool() || (!shows && !Window().ControlCommandAvailable(target))) {
            nothing(txtNotAvailableNow);
            return {};
        }
        if (shows)
            return {};
        const bool onPage = target.node != nullptr;
        int text = onPage ? txtLinkPageClick : txtLinkClick;
        if (qobject_cast<QAction*>(component))
            text = onPage ? txtLinkPageRunCommand : txtLinkRunCommand;
        else if (qobject_cast<QCheckBox*>(component))
            text = target.state ? (onPage ? txtLinkPageTick : txtLinkTick) : (onPage ? txtLinkPageUntick : txtLinkUntick);
        else if (qobject_cast<QRadioButton*>(component))
            text = onPage ? txtLinkPageChoose : txtLinkChoose;
        const QString caption = ControlCaption(component);
        return onPage ? MwText(text).arg(caption, shortened(target.node->Description())) : MwText(text).arg(caption);
    }
    case RemoteCommandKind::Changes:
        break;
    }
    if (colon < 0) // "enable"
        return MwText(txtLinkEnable);
    if (name == QLatin1String("setsetting")) {
        // The one setting a command string reaches; anything else does nothing.
        const QStringList parts = arg.split(u',');
        const std::optional<bool> on = parts.size() >= 2 ? switchValue(DecodeRemoteText(parts.at(1))) : std::nullopt;
        if (!on || !isClipCacheSetting(parts.at(0).trimmed())) {
            nothing(txtNoSuchSetting);
            return {};
        }
        return MwText(*on ? txtLinkClipHistoryOn : txtLinkClipHistoryOff);
    }
    if (name == QLatin1String("execphrase")) {
        QList<TriggerNode*> found;
        if (PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr)
            main->FindAutotext(arg, &found, true);
        if (found.isEmpty()) {
            nothing(txtNoSuchPhrase);
            return {};
        }
        if (found.size() == 1)
            return MwText(txtLinkPhrase).arg(shortened(found.front()->Description()));
        return MwText(txtLinkPhrases).arg(found.size()).arg(shortened(arg));
    }
    // "exectext"
    return MwText(txtLinkType).arg(shortened(ConvertBreaks(DecodeRemoteText(arg))));
}

void Program::ExecuteLinkCommand(const QString& text)
{
    // The one trailing "/" goes here, once: the question is about the very
    // string that is carried out.
    const QString command = RemoteCommandText(text);
    QString whyNothing;
    const QString question = linkQuestion(command, whyNothing);
    if (saidItDoesNothing(QStringLiteral("Link command"), command, whyNothing))
        return;
    if (!question.isEmpty()) {
        log(QStringLiteral("Link command asked: ") + command.left(80), true);
        const bool yes = ConfirmLink ? ConfirmLink(question) : [&] {
            QWidget* owner = window_ && window_->isVisible() ? window_.get() : nullptr;
            QMessageBox box(QMessageBox::Question, ApplicationTitle(),
                            MwText(7760).replace(QLatin1String("%s"), question), QMessageBox::Yes | QMessageBox::No,
                            owner);
            box.setDefaultButton(QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            return box.exec() == QMessageBox::Yes;
        }();
        if (!yes) {
            log(QStringLiteral("Link command refused: ") + command.left(80), true);
            return;
        }
    }
    RunRemoteCommand(command, *this);
}

void Program::runProtocolCommand(const QString& text)
{
    const QString command = RemoteCommandText(text);
    QString whyNothing;
    linkQuestion(command, whyNothing);
    if (!saidItDoesNothing(QStringLiteral("Command string"), command, whyNothing))
        RunRemoteCommand(command, *this);
}

bool Program::saidItDoesNothing(const QString& what, const QString& command, const QString& whyNothing)
{
    if (whyNothing.isEmpty())
        return false;
    log(what + QStringLiteral(" does nothing here: ") + command.left(80), true);
    if (s_.errorUi)
        s_.errorUi->ShowWarning(ApplicationTitle(), whyNothing);
    return true;
}

void Program::ExecuteAutotext(const QString& autotext)
{
    if (s_.inserter)
        s_.inserter->ExecuteAutotext(autotext);
}

void Program::InsertText(const QString& text, bool restricted)
{
    if (s_.inserter)
        s_.inserter->InsertText(text, restricted);
}

void Program::ShowInformation(const QString& text)
{
    if (s_.errorUi)
        s_.errorUi->ShowInformation(ApplicationTitle(), text);
}

void Program::SetSetting(const QString& name, const QString& value)
{
    const std::optional<bool> read = switchValue(value);
    if (!read) {
        log(QStringLiteral("Setting %1: value not understood: %2").arg(name, value), true);
        return;
    }
    const bool on = *read;
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    if (isClipCacheSetting(name) && main) {
        if (main->ClipboardCacheActive() != on) {
            main->SetClipboardCacheActive(on);
            main->DoModified();
        }
        log(QStringLiteral("Setting %1 = %2").arg(name, on ? QStringLiteral("true") : QStringLiteral("false")), true);
        return;
    }
    log(QStringLiteral("Setting %1: not a setting of this program").arg(name), true);
}

void Program::ExecuteControlCommand(const QString& path)
{
    Window().ExecuteControlCommand(path);
}

void Program::SessionEnding()
{
    osShutDown_ = true;
    log(QStringLiteral("Session is ending"), true);
    // The session's end asks nothing: the page is stored as the user left it.
    const bool unasked = std::exchange(endsUnasked_, true);
    storeShownPage();
    endsUnasked_ = unasked;
    guarded("Saving at session end", 15, [this] {
        if (!s_.phrases)
            return;
        if (forceSave)
            s_.phrases->DoModified();
        if (s_.phrases->Modified()) {
            log(QStringLiteral("Main file modified"), true);
            QString error;
            if (!s_.phrases->AcceptChanges(false, true, &error))
                log(QStringLiteral("Saving failed: ") + error, true, 8);
        }
    });
    guarded("Writing config.xml", 15, [this] { SaveConfig(); });
}

void Program::SessionChanged(int event)
{
    switch (event) {
    case 2:
    case 4:
    case 7:
        log(event == 7 ? QStringLiteral("Session locked") : QStringLiteral("Disconnected from session"), true);
        if (s_.hook && s_.hook->IsRunning())
            s_.hook->Stop();
        break;
    case 1:
    case 3:
    case 8:
        log(event == 8 ? QStringLiteral("Session UNlocked") : QStringLiteral("Connected to session"), true);
        if (s_.hook && cmd_.doHook && !s_.hook->IsRunning())
            s_.hook->Start();
        break;
    default:
        log(QStringLiteral("Session change: ") + QString::number(event), true);
        break;
    }
}

void Program::TrayClicked(bool ctrl, bool shift)
{
    log(QStringLiteral("TrayIconMouseUp%1%2").arg(ctrl ? " Ctrl" : "", shift ? " Shift" : ""), true);
    if (ctrl) {
        SetProgramDisabled(!programDisabled_);
        return;
    }
    if (shift) {
        // Nothing to edit while every phrase file is read-only.
        if (!allPhraseFilesReadOnly())
            Window().EditPhrasesMenuClick();
        return;
    }
    // While the window is open (or the files still load) the click brings it
    // forward; a box that waits for the answer comes forward in front of it,
    // or in place of the menu.
    const bool shown = window_ && window_->isVisible();
    if (shown) {
        window_->raise();
        window_->activateWindow();
    }
    if (MainWindow::BringWaitingBoxForward() || shown || !phrasesLoaded_)
        return;
    if (s_.showTrayPopup)
        s_.showTrayPopup();
}

bool Program::allPhraseFilesReadOnly() const
{
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    if (!main)
        return false;
    // The files themselves, not the tree's rows: the tree exists only
    // once the window has been made.
    bool any = false;
    for (FileNode* file : main->Files()) {
        if (!file || file->DataType() == NodeType::Extended)
            continue;
        any = true;
        if (!file->IsReadOnly())
            return false;
    }
    return any;
}

void Program::TrayDoubleClicked()
{
    if (phrasesLoaded_)
        Window().EditPhrasesMenuClick();
}
