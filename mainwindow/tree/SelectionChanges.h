#pragma once
// One change made on a property page applied to every selected node and, on
// request, to the contents of selected folders: switches, ending-character
// modes and their own characters, application lists and timing. (Access
// lists go through FolderSharing, mainwindow/files.) The page asks through these handlers; a false answer
// (CanReset) tells it to go back to the old value.
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QWidget;
class DataNode;
class PagePane;
class TriggerNode;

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
    // How new application lists reach the selection: -1 cancelled, 0 replace,
    // 1 merge, 2 only the changes. showContents offers "include the folders'
    // contents" (sub), levels "all levels below" (allLevels); both come in
    // with their defaults and go out as chosen.
    virtual int AskAppsAction(bool showContents, bool levels, bool& sub, bool& allLevels) = 0;
};

// Whether the selection holds folders, and whether those folders have
// sub-folders (so a question about the depth makes sense).
struct SelectionDepth {
    bool folders = false;
    bool levels = false;
};
SelectionDepth DepthOf(const QList<DataNode*>& selection);

// What an application-list change does to one item's lists.
enum class AppsAction { Replace = 0, Merge = 1, OnlyChanges = 2 };
// The item's new list: `current` changed by the action, where `shownOld` and
// `shownNew` are the shown item's lists before and after the user's edit
// (OnlyChanges: what the user removed goes, what the user added comes).
QString ChangedAppList(AppsAction action, const QString& current, const QString& shownOld, const QString& shownNew);

class SelectionChanges {
public:
    explicit SelectionChanges(ISelectionChangeUI* ui) : ui_(ui) {}

    // The optional confirmation of a multiple selection (shown while on).
    bool confirmMultiple = true;
    // Generates autotexts for the selection (the batch tool); offered after
    // "Refine" reached items that have none. Unset: not offered.
    std::function<void()> generateAutotexts;

    struct Context {
        QList<DataNode*> selected;
        DataNode* shown = nullptr;
    };
    // The handlers: true when the page may keep the new value.
    bool CheckBoxChange(const Context& c, const QString& control, bool checked);
    bool ComboBoxChange(const Context& c, const QString& control, int index);
    bool TimingChange(const Context& c, bool enabled, int interval, int type);
    // "LeftEdit" / "RightEdit": the side's own ending characters (the words
    // Enter, Tab and Space stand for their characters); the mode follows
    // from them.
    bool CustomCharsChange(const Context& c, const QString& control, const QString& chars);
    // New allowed and declined lists of the shown item; appsEnabled is the
    // page's switch.
    bool AppsChange(const Context& c, const QString& allowed, const QString& declined, bool appsEnabled);

    // The number of items the last change reached.
    int Applied() const { return applied_; }

private:
    // The common frame; false when refused.
    bool run(const Context& c, bool subDefault, bool needsChildren, const std::function<void(TriggerNode*)>& apply,
             bool stopOnNoContents = false);
    void applyTo(DataNode* d, const std::function<void(TriggerNode*)>& apply);
    void applyBelow(DataNode* folder, bool recursive, const std::function<void(TriggerNode*)>& apply);
    void applyAll(const Context& c, bool sub, bool recursive, const std::function<void(TriggerNode*)>& apply);

    ISelectionChangeUI* ui_;
    int applied_ = 0;
};

// The questions as the program's dialogs (owner: their parent window).
std::unique_ptr<ISelectionChangeUI> MakeWidgetSelectionChangeUI(QWidget* Owner);

// Sends the shown page's selection-wide changes through handlers that ask
// with Ui; Context tells the selection at the moment of the change. The
// handlers live as long as Host. The confirmation of a multiple selection
// follows the optional dialog's switch.
SelectionChanges* ConnectPageChanges(PagePane* Host, std::unique_ptr<ISelectionChangeUI> Ui,
                                     std::function<SelectionChanges::Context()> Context);
