#pragma once
// The paste target: the window the user worked in before a popup or one of
// the program's own windows took the focus, a small record per target
// window, and the freeze of the target while run-time macro windows are
// open.
#include "platform/WindowSystem.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

struct AutoWordRec {
    platform::WindowId MainWindow = 0;
    platform::WindowId EditControl = 0;
    QString Text;
    QString AppExe; // program file name without folder
    int Pos = 0;
    int SelStart = 0;
    int SelCount = 0;
    int SentenceStart = 0;
    bool Corrected = false;
    bool HasManualInput = false;
};

class TargetWindow : public QObject {
    Q_OBJECT
public:
    explicit TargetWindow(QObject* parent = nullptr);

    platform::WindowId GetWndBeforePopup();
    void SetWndBeforePopup(platform::WindowId w) { fWndBeforePopup = w; }
    bool ReCheckWnd = false;

    AutoWordRec& AddTargetWindowRecord(platform::WindowId Wnd, platform::WindowId EditControl);
    void PurgeTargetWindowRecords();
    // The record of the current target (created when missing); null
    // without a target.
    AutoWordRec* GetTargetWindowRecord();
    const std::vector<AutoWordRec>& Records() const { return m_records; }
    // Clears the typed-text state of the target's record.
    void ResetTargetInput();

    // A window became active (foreground or focus change).
    void onWindowActivated(platform::WindowId w);
    // The hook saw a paste in window w; text is the clipboard's text.
    void onHookPaste(platform::WindowId w, const QString& clipboardText);

    int ModalWindowCount() const { return m_modalCount; }
    void SetModalWindowCount(int N);
    void IncModalWindowCount() { SetModalWindowCount(m_modalCount + 1); }
    void DecModalWindowCount() { SetModalWindowCount(m_modalCount - 1); }

    // Follows the foreground window by polling the window system every
    // intervalMs (X11 has no out-of-process activation callback we can use
    // without a second connection); 0 stops.
    void StartTracking(int intervalMs = 100);
    // Windows that never become the target (the program's own windows).
    void SetIgnoreFilter(std::function<bool(platform::WindowId)> f) { m_ignore = std::move(f); }
    // Called when the target changed (the typed text no longer continues).
    std::function<void(platform::WindowId)> OnTargetChanged;

private:
    void poll();

    platform::WindowId fWndBeforePopup = 0;
    platform::WindowId m_savedTarget = 0;
    platform::WindowId m_lastSeen = 0;
    int m_modalCount = 0;
    int m_pollCount = 0;
    static constexpr int kPurgeEveryPolls = 20;
    std::vector<AutoWordRec> m_records;
    std::function<bool(platform::WindowId)> m_ignore;
    QTimer m_poll;
};
