#pragma once
// The common base of the property pages: the node a page shows, the guard
// that keeps the page's own control updates from counting as edits, and the
// modified flag that decides whether anything is written back.
#include "store/QuvTypes.h"
#include "store/tools/BatchTools.h"

#include <QList>
#include <QWidget>
#include <initializer_list>

class TCustomQuvData;
class TExecOptionsBlock;

class TDataPage : public QWidget {
    Q_OBJECT
public:
    explicit TDataPage(QWidget* parent = nullptr) : QWidget(parent) {}

    // Takes Data when it is a node this page edits (else leaves the page as it
    // is and returns false). LoadType 1 reloads the description only.
    bool LoadData(TCustomQuvData* Data, int LoadType = 0);
    // Writes the fields into the node, only when the user changed one since
    // the last load or store.
    void SaveData();
    // Forgets the node without storing; later control events write nowhere.
    void ClearCurrent() { curData_ = nullptr; modified_ = false; }

    TCustomQuvData* CurData() const { return curData_; }
    bool Modified() const { return modified_; }
    // The node changed outside the page (renamed in the tree): the
    // description field follows unless the user typed in it.
    void FollowNode(TCustomQuvData* Data);
    virtual bool Accepts(const TCustomQuvData* Data) const = 0;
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
    // TExecOptionsBlock); *CanReset false refuses it.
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

protected:
    // Passes the options block's selection-wide changes on as the page's own.
    void forwardOptionChanges(TExecOptionsBlock* Block);
    virtual void loadDescription() {}
    virtual void loadFields() {}
    virtual void storeFields() {}
    // Control handlers call this; ignored while the page fills its controls.
    void userChanged()
    {
        if (!skipCheck_ && curData_) modified_ = true;
    }
    // The description field's edit handler calls this.
    void descriptionEdited()
    {
        if (skipCheck_ || !curData_) return;
        descEdited_ = true;
        modified_ = true;
    }
    // The same with the typed text, which goes into the node at once so the
    // tree shows the new name while it is typed.
    void descriptionEdited(const QString& Text);
    // The user typed in the description field since the load. Only then is
    // the field written back: a name given in the tree meanwhile stays.
    bool DescriptionTyped() const { return descEdited_; }
    // Focus changes of these fields raise CtrlEnter / CtrlExit.
    void watchFocus(std::initializer_list<QWidget*> fields);
    bool eventFilter(QObject* o, QEvent* e) override;
    bool skipCheck_ = false;

private:
    bool descEdited_ = false;
    QList<QObject*> watched_;
    TCustomQuvData* curData_ = nullptr;
    bool modified_ = false;
};
