#pragma once
// Who may read and write the selected folders. One change of the access
// lists reaches every selected folder and, on request, the folders below
// them; the three quick commands give the write right to everyone, to the
// user's groups or to the user alone. The rights are kept in the phrase file
// and followed by this program only: they guide, they do not protect.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class DataNode;
class ContainerNode;
class QAction;
class QWidget;

class IPermissionsUI {
public:
    virtual ~IPermissionsUI() = default;
    // "Apply to all selected items?" with a "don't show again" box; true for OK.
    virtual bool ConfirmMultiple(bool& dontShowAgain) = 0;
    // Information with OK and Cancel; true for OK.
    virtual bool ConfirmOkCancel(const QString& text) = 0;
    // Yes/No question, No the default.
    virtual bool AskYesNo(const QString& text) = 0;
    virtual void Warn(const QString& text) = 0;
};

// The six access lists, each "," separated, "*" for everyone.
struct PermissionLists {
    QString readUsers, writeUsers, readGroups, writeGroups, readDomains, writeDomains;
};

class FolderSharing {
public:
    explicit FolderSharing(IPermissionsUI* ui) : ui_(ui) {}

    // The optional confirmation of a multiple selection (shown while on).
    bool confirmMultiple = true;

    // Whether a selected item is still there after the questions (their
    // boxes run the event loop, in which a reload or a merge may take items
    // away); unset, every item is taken to be.
    std::function<bool(DataNode*)> stillThere;

    // Gives the lists to the selected folders (phrases are passed over) and
    // to the folders below them. `needForce`: folders below the one selected
    // folder hold rights of their own other than the new ones, so the user
    // is asked first, and on OK every folder below takes the new ones. False when the user refused; folders that may not be
    // changed are passed over, and lists a folder refuses are reported once.
    bool PermsChange(const QList<DataNode*>& selected, DataNode* shown, const PermissionLists& lists,
                     bool needForce, bool writesEnabled = true);

    // The three quick commands: write users "*", write groups the user's
    // groups, write users the user alone.
    bool ShareWithAll(const QList<DataNode*>& selected, DataNode* shown);
    bool ShareWithGroup(const QList<DataNode*>& selected, DataNode* shown);
    bool ShareWithMe(const QList<DataNode*>& selected, DataNode* shown);

    // Whether a folder below `folder` holds rights of its own other than `lists`.
    static bool NeedsForce(ContainerNode* folder, const PermissionLists& lists);

    // The folders the last change reached, and those that refused it.
    int Applied() const { return applied_; }
    int Refused() const { return refused_; }

private:
    void applyTo(ContainerNode* f, const PermissionLists& lists, bool writesEnabled);
    void applyBelow(ContainerNode* f, const PermissionLists& lists, bool writesEnabled);

    IPermissionsUI* ui_;
    int applied_ = 0;
    int refused_ = 0;
};

// Message boxes of the window.
std::unique_ptr<IPermissionsUI> MakeWidgetPermissionsUI(QWidget* parent);

// The window's sharing commands ("All", "Only my workgroup", "Only me") and
// the permissions dialog of the shown folder, with the page stored before
// and shown again after a change.
class SharingCommands : public QObject {
    Q_OBJECT
public:
    explicit SharingCommands(QWidget* window);
    ~SharingCommands() override;

    QAction* PrivateAllAct = nullptr;
    QAction* PrivateGroupAct = nullptr;
    QAction* PrivateMeAct = nullptr;
    QAction* PermissionsAct = nullptr;
    QList<QAction*> Actions() const { return {PrivateAllAct, PrivateGroupAct, PrivateMeAct, PermissionsAct}; }
    void Translate();
    void UpdateState();

    std::function<QList<DataNode*>()> selected;
    std::function<DataNode*()> shown;
    std::function<void()> storePage;
    std::function<void(DataNode*)> showPage;

    FolderSharing& Sharing() { return sharing_; }

private:
    void run(const std::function<bool(const QList<DataNode*>&, DataNode*)>& change);

    QWidget* window_;
    std::unique_ptr<IPermissionsUI> ui_;
    FolderSharing sharing_;
};
