#pragma once
// The desktop the macro commands act on, on Linux: programs started from
// an argument list (never a shell), documents, folders and addresses through
// the desktop's opener, windows through the platform layer (EWMH), keyboard
// layouts through XKB, the pointer through the simulated input, waits on
// the event monitor while the event loop runs.
#include "engine/macro/MacroUser.h"

#include <QHash>
#include <memory>

class ExpansionEngine;

class ProgramMacroDesktop : public macro::MacroDesktop {
public:
    // engine: the insertion whose Esc cancels a wait (may be nullptr).
    explicit ProgramMacroDesktop(ExpansionEngine* engine);
    ~ProgramMacroDesktop() override;

    int startProgram(const QString& program, const QStringList& arguments, const QString& workDir) override;
    int openDocument(const QString& pathOrUrl) override;
    int openFolder(const QString& folder, const QString& selectFile) override;
    bool setClipboard(const macro::ClipboardContent& content) override;
    bool setClipboardToPaste(const macro::ClipboardContent& content) override;
    QList<macro::DesktopWindow> windows() override;
    bool activateWindow(quint64 id, macro::WindowState state) override;
    QString keyboardLayout() override;
    bool setKeyboardLayout(const QString& layout) override;
    QString convertLayout(const QString& text, const QString& layout) override;
    // The layouts of the X server's keyboard configuration ("us", "de"), in group order.
    QStringList keyboardLayoutNames();
    QPoint mousePosition() override;
    bool moveMouse(const QPoint& to) override;
    void waitStep(int ms) override;
    bool cancelRequested() override;
    void releaseKeyboard(bool release) override;
    quint64 beginWait(macro::WaitKind kind, const QString& value) override;
    bool waitSignalled(quint64 handle) override;
    void endWait(quint64 handle) override;
    QString programTitle() override;
    QString systemName() override;

    // The title with version the main window shows.
    QString TitleWithVersion;

private:
    struct Wait;
    ExpansionEngine* fEngine;
    QHash<quint64, std::shared_ptr<Wait>> fWaits;
    quint64 fNextWait = 1;
};
