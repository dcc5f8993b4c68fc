#pragma once
// The running program on the desktop: it makes the real parts (folders, the
// secret store, the transfers of remote phrase files, the phrase files, the
// engine link with its macro host, the phrase menus and floating toolbars,
// the tray icon, the keyboard hook, the instance server's requests, the
// system events) and connects them, one named method per area, around the
// program's life (Program, app/Program.h), whose steps it runs in order.
// main() makes one after it has found that no other instance runs.
//
// Split by concern: DesktopProgram.cpp (the parts and the start-up order),
// DesktopConnections.cpp (the connections between the parts).
#include "app/Program.h"
#include "app/RemoteFileSettings.h"
#include "app/SingleInstance.h"
#include "store/StoreContext.h"

#include <QStringList>
#include <functional>
#include <memory>

class ISecretStore;
class RemoteTransfers;
class TrayIcon;
class WqxHookLibrary;
class HookControl;
class FileErrorDialogs;
class StorePhraseItems;
class EngineLink;
class PhraseFilesAdapter;
class SessionLockWatch;
class PhraseMenus;
class FloatingToolbars;
class SystemEvents;
class CursorPopupPosition;
class QTimer;
class DataNode;
class CaretMarker;
class ClipboardReader;

// What keeps a second start's request from being taken now, in the words
// its sender prints: a box of the program that waits for an answer (text
// 8026; an import's wait window asks nothing), or a menu of the program that
// holds the keyboard, where what a request types would choose an entry
// (8027): a Qt popup such as the tray icon's own menu, or a phrase menu (the
// tray's, the cursor popup and its search; a floating toolbar is none).
// Empty when nothing does. Main thread.
QString RequestBlockedBy();
// The server looks at that (InstanceServer::LookForBox) as soon as a modal
// window, a Qt popup or a phrase menu's window of the program shows or
// hides, not only when a request comes.
void WatchForBoxesAndMenus(InstanceServer& server, QObject* parent);

class DesktopProgram {
public:
    // instance holds the lock of the first instance; it listens from here
    // on and hands the requests on once the program can take them.
    DesktopProgram(const QStringList& args, InstanceServer& instance);
    ~DesktopProgram();

    // Start-up, the event loop and the shut-down; the program's exit code.
    int Run();

private:
    // Start-up, in this order.
    void setUpApplication();
    void setUpFolders();
    void setUpSecretStore();
    void setUpTransfers();
    void makePhraseParts();
    void setUpMacroServices();
    void makeProgram();
    void startRemoteFileCheck();
    void checkRemoteFiles();
    void installDesktopEntry();
    void makeTrayAndHook();
    void listenForRequests();
    // At the end (after the event loop, or a start that ends early):
    // requests already taken are carried out, the others refused.
    void finishRequests();

    // Connections, one area each.
    void connectEngineToMenus();
    void connectMenusToDesktop();
    void connectToolbarsToMenus();
    void connectEngineToStore();
    void connectMenusToWindow();
    void connectEngineToProgram();
    void connectPhraseFilesToProgram();
    void connectTrayToWindow();
    void connectHookToEngine();
    void connectInstanceToProgram();
    void connectSystemEvents();
    // The cursor popup's position menu and the place it keeps in config.xml.
    void connectCursorPopupPosition();
    // The program in front: the toolbars show what may be used in it.
    void connectForegroundProgram();
    // The cursor popup opens at the mouse (its position mode).
    bool cursorPopupAtMouse() const;
    // The tray popup: a chosen phrase goes to the window that had the focus before.
    void showTrayPopup();
    // The popups' texts of the current language and the new-phrase entry's hotkey.
    void updatePopupTexts();
    QString newPhraseKeyText() const;
    // A phrase chosen on a floating toolbar goes to the window it is for.
    void insertFromToolbar(DataNode* item, bool withoutFormat);

    // Connection points of features the window does not switch on yet.
    void connectClipboardViewer();
    void connectSessionLock();
    void connectFolderPopup();
    void connectHintBalloons();
    void connectNewPhraseFromSelection();
    void connectBadHotkeyQuestion();
    void connectWindowToToolbars();
    void connectCaretMarker();
    void connectEventSounds();
    void newPhraseFromSelection();
    // A phrase to the clipboard (Ctrl on a menu entry): the balloon that
    // says so, and the phrase is the one the editor shows first next time.
    void copyToClipboard(DataNode* item, bool allFormats);
    // The kept item when it is still in the phrase tree; kept no longer.
    DataNode* takeFirstEditorItem();
    // A tray balloon of a kind (what its click does), titled with the program's title.
    void showTrayBalloon(const QString& text, int kind);

    // Runs the undo when it goes (a part uninstalled in its place in the order).
    struct UndoStep {
        std::function<void()> undo;
        ~UndoStep()
        {
            if (undo)
                undo();
        }
    };

    // Declared in the order they must outlive each other: the store context
    // first, the parts the phrase files post to (tray, hook) before the
    // phrase items, the engine and the phrase files, which call them when
    // they close.
    store::StoreContext storeContext_;
    store::ScopedStoreContext useStoreContext_{&storeContext_};
    QStringList args_;
    InstanceServer& instance_;
    ProgramFolders folders_;
    std::unique_ptr<ISecretStore> secrets_;
    UndoStep uninstallSecrets_;
    std::unique_ptr<RemoteTransfers> transfers_;
    RemoteFileSettings remoteSettings_;
    UndoStep uninstallTransfers_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<SessionLockWatch> sessionLock_;
    QString macroBalloonClick_; // what a click on the last {#balloon} inserts
    // The item the editor shows first when it next opens. Kept as a pointer
    // only: looked for in the tree before any use.
    DataNode* firstEditorItem_ = nullptr;
    std::unique_ptr<WqxHookLibrary> hookLibrary_;
    std::unique_ptr<HookControl> hook_;
    std::unique_ptr<FileErrorDialogs> errorDialogs_;
    std::unique_ptr<StorePhraseItems> items_;
    std::unique_ptr<EngineLink> engine_;
    std::unique_ptr<PhraseFilesAdapter> phrases_;
    std::unique_ptr<PhraseMenus> menus_;
    std::unique_ptr<FloatingToolbars> toolbars_;
    std::unique_ptr<CursorPopupPosition> popupPosition_;
    // Before the program: its switch-off of the history still reaches the reader.
    std::unique_ptr<ClipboardReader> clipboardReader_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<QTimer> remoteCheck_;
    std::unique_ptr<CaretMarker> caretMarker_;
    std::unique_ptr<QTimer> caretTimer_;
    std::unique_ptr<SystemEvents> events_;
};
