#pragma once
// The common base of the property pages: the node a page shows, the guard
// that keeps the page's own control updates from counting as edits, and
// which fields the user edited: only those are written back, and only the
// others follow the node when it changes elsewhere.
#include "mainwindow/ControlPath.h"
#include "store/NodeTypes.h"
#include "store/tools/BatchTools.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <initializer_list>

class DataNode;
class ExecOptionsBlock;
class QLineEdit;
class VisualHotkeyEdit;

class DataPage : public QWidget {
    Q_OBJECT
public:
    explicit DataPage(QWidget* parent = nullptr) : QWidget(parent)
    {
        // A command string reaches the page's controls through the page.
        setProperty(kOwnsControlsProperty, true);
    }

    // Takes Data when it is a node this page edits (else leaves the page as it
    // is and returns false). LoadType 1 reloads the description only.
    bool LoadData(DataNode* Data, int LoadType = 0);
    // Writes into the node the fields the user changed since the last load
    // or store, and only those. A hotkey word the hotkey field's rules
    // reject is asked about first, while the page still shows its node.
    void SaveData();
    // The question about a rejected hotkey word (the field that holds it):
    // true keeps it, false clears it. Unset: the word is stored as it is.
    std::function<bool(VisualHotkeyEdit* field)> AskKeepHotkey;
    // Forgets the node without storing; later control events write nowhere.
    void ClearCurrent()
    {
        curData_ = nullptr;
        edited_ = 0;
        descEdited_ = false;
    }

    DataNode* CurData() const { return curData_; }
    bool Modified() const { return edited_ != 0 || descEdited_; }
    // The node changed outside the page (renamed in the tree, a counter
    // advanced by an insertion, a merge with another copy of its file): the
    // fields the user has not edited show the node's values again; the
    // edited ones keep what the user typed.
    void FollowNode(DataNode* Data);
    virtual bool Accepts(const DataNode* Data) const = 0;
    virtual QWidget* DescriptionField() const { return nullptr; }
    virtual void Translate() {}
    // A hotkey the window system delivered instead of the key press (it is
    // registered already): the page's hotkey field takes it when it has the
    // keyboard focus; pages without one, or with the focus elsewhere, ignore it.
    void DoHotkey(quint16 Hotkey);

Q_SIGNALS:
    void CtrlEnter();
    void CtrlExit();
    // A setting that may apply to the whole selection changed (see
    // ExecOptionsBlock); *CanReset false refuses it.
    void CheckBoxChange(const QString& Control, bool Checked, bool* CanReset);
    void ComboBoxChange(const QString& Control, int Index, bool* CanReset);
    void TimingChange(bool Enabled, int Interval, int Type, bool* CanReset);
    // A side's own ending characters: Control "LeftEdit" (prefix) or
    // "RightEdit" (postfix).
    void CustomCharsChange(const QString& Control, const QString& Chars, bool* CanReset);
    void AppsChange(const QString& Allowed, const QString& Declined, bool AppsEnabled, bool* CanReset);
    // A page's tool menu asks for a batch tool over the selection: generate
    // a field from another one, or a text operation on a field.
    void GenerateTextRequested(batchtools::Field Field);
    void TextToolRequested(batchtools::TextOp Op, batchtools::Field Field);
    // Deleting phrases by the length of a field: shorter than a count
    // (Range false) or within a range (Range true).
    void DeleteByLengthRequested(bool Range, batchtools::Field Field);

protected:
    // Passes the options block's selection-wide changes on as the page's own.
    void forwardOptionChanges(ExecOptionsBlock* Block);
    virtual void loadDescription() {}
    // Fills the fields from the node; while following the node (Following())
    // only those that Loads() allows.
    virtual void loadFields() {}
    // Writes the fields that Edited() names.
    virtual void storeFields() {}
    // Control handlers call this with the page's own number of the field
    // (0..30); ignored while the page fills its controls.
    void userChanged(int Field)
    {
        if (!skipCheck_ && curData_) edited_ |= 1u << Field;
    }
    bool Edited(int Field) const { return edited_ & (1u << Field); }
    // The page fills its controls to follow a change of the node.
    bool Following() const { return following_; }
    // Whether loadFields fills this field: on a load always, while following
    // the node only when the user has not edited it.
    bool Loads(int Field) const { return !following_ || !Edited(Field); }
    // The description field's edit handler calls this.
    void descriptionEdited()
    {
        if (skipCheck_ || !curData_) return;
        descEdited_ = true;
    }
    // The same with the typed text, which goes into the node at once so the
    // tree shows the new name while it is typed.
    void descriptionEdited(const QString& Text);
    // The user typed in the description field since the load. Only then is
    // the field written back: a name given in the tree meanwhile stays.
    bool DescriptionTyped() const { return descEdited_; }
    // Sets the field's text unless it shows that already.
    static void setText(QLineEdit* Edit, const QString& Text);
    // Focus changes of these fields raise CtrlEnter / CtrlExit.
    void watchFocus(std::initializer_list<QWidget*> fields);
    bool eventFilter(QObject* o, QEvent* e) override;
    bool skipCheck_ = false;

private:
    void checkHotkeyWord();
    bool descEdited_ = false;
    bool following_ = false;
    bool storing_ = false;
    quint32 edited_ = 0;
    QList<QObject*> watched_;
    DataNode* curData_ = nullptr;
};
