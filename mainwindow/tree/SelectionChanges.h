#pragma once
// One change made on a property page applied to every selected node and, on
// request, to the contents of selected folders: switches, ending-character
// modes and timing. The page asks through these handlers; a false answer
// (CanReset) tells it to go back to the old value.
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QWidget;
class TCustomQuvData;
class TPageHost;
class TQuvData;

class ISelectionChangeUI {
public:
    virtual ~ISelectionChangeUI() = default;
    // "Apply to all selected items?" with a "don't show again" box; true for OK.
    virtual bool ConfirmMultiple(bool& dontShowAgain) = 0;
    // "Include the contents of the folders?" with an "all levels" box; true
    // for Yes.
    virtual bool AskIncludeContents(bool& allLevels) = 0;
    // Yes/No question, No the default.
    virtual bool AskYesNo(const QString& text) = 0;
};

class SelectionChanges {
public:
    explicit SelectionChanges(ISelectionChangeUI* ui) : ui_(ui) {}

    // The optional confirmation of a multiple selection (shown while on).
    bool confirmMultiple = true;

    struct Context {
        QList<TCustomQuvData*> selected;
        TCustomQuvData* shown = nullptr;
    };
    // The handlers: true when the page may keep the new value.
    bool CheckBoxChange(const Context& c, const QString& control, bool checked);
    bool ComboBoxChange(const Context& c, const QString& control, int index);
    bool TimingChange(const Context& c, bool enabled, int interval, int type);

    // The number of items the last change reached.
    int Applied() const { return applied_; }

private:
    // The common frame; false when refused.
    bool run(const Context& c, bool subDefault, bool needsChildren, const std::function<void(TQuvData*)>& apply,
             bool stopOnNoContents = false);
    void applyTo(TCustomQuvData* d, const std::function<void(TQuvData*)>& apply);
    void applyBelow(TCustomQuvData* folder, bool recursive, const std::function<void(TQuvData*)>& apply);

    ISelectionChangeUI* ui_;
    int applied_ = 0;
};

// The questions as the program's dialogs (owner: their parent window).
std::unique_ptr<ISelectionChangeUI> MakeWidgetSelectionChangeUI(QWidget* Owner);

// Sends the shown page's selection-wide changes through handlers that ask
// with Ui; Context tells the selection at the moment of the change. The
// handlers live as long as Host. The confirmation of a multiple selection
// follows the optional dialog's switch.
SelectionChanges* ConnectPageChanges(TPageHost* Host, std::unique_ptr<ISelectionChangeUI> Ui,
                                     std::function<SelectionChanges::Context()> Context);
