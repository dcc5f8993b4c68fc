#pragma once
// The execution options every phrase-like node and special file carries:
// autotext (or regular expression), the confirmation preset with the
// delimiter modes behind it, the three check boxes, the application row and
// the timing row. The variable and special-file pages embed it.
#include "mainwindow/pages/ExecOptions.h"

#include <QWidget>
#include <memory>

namespace Ui {
class ExecOptionsBlock;
}
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class TriggerNode;

class ExecOptionsBlock : public QWidget {
    Q_OBJECT
public:
    explicit ExecOptionsBlock(QWidget* parent = nullptr);
    ~ExecOptionsBlock() override;

    // Fills the controls from the node (no edit is reported) and forgets
    // what the user edited. Following: the node changed elsewhere; only the
    // settings the user has not edited show the node's values again.
    void Load(TriggerNode* Data, bool Following = false);
    // Writes into the node the settings the user edited, through its
    // setters, and forgets the edits.
    void Store(TriggerNode* Data);
    // Visibility and enabling from the switches; the node for the
    // application label. Returns the state for the page's own controls.
    ExecOptionsState UpdateControls(TriggerNode* Data, ExecOptionsInput In);
    // Opens the application dialog; on OK writes both lists into the node
    // at once. Returns whether the dialog was confirmed.
    bool EditApplications();
    // The autotext field's context menu (the caller owns it): "Add Autotext"
    // while the field can be edited and holds one, then the editing items.
    QMenu* CreateAutotextMenu();
    // Appends another autotext to the field ("|" between them) and selects
    // its placeholder for typing over.
    void AddAutotext();

    bool RegExMode() const { return regExMode_; }
    // The delimiter combos, the three switches and the timing row instead of
    // the preset combo ("Details" beside the autotext).
    bool DetailsVisible() const { return details_; }
    void SetDetailsVisible(bool Value);
    QString LeftChars() const { return lChars_; }
    QString RightChars() const { return rChars_; }
    QToolButton* DetailsBtn() const;
    QComboBox* TimingCombo() const;
    QCheckBox* TimingCheck() const;
    QLabel* AbbrevLabel() const;
    QLineEdit* AbbrevEdit() const;
    QComboBox* SimpleCombo() const;
    QComboBox* LeftEdit() const;
    QComboBox* RightEdit() const;
    QCheckBox* CaseCheck() const;
    QCheckBox* RemCharCheck() const;
    QCheckBox* AutoPasteCheck() const;
    QCheckBox* AllowAppsCheck() const;
    QLabel* AllowAppsLbl() const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

Q_SIGNALS:
    // The user changed a field that is written when the page is stored.
    void edited();
    // The user changed a setting that may apply to several selected nodes.
    // A handler may set *CanReset false: the change is refused and the
    // control returns to the node's value.
    void checkBoxChange(const QString& Control, bool Checked, bool* CanReset);
    void comboBoxChange(const QString& Control, int Index, bool* CanReset);
    // "Custom" characters chosen for a delimiter combo.
    void customCharsChange(const QString& Control, const QString& Chars, bool* CanReset);
    // The page's own controls follow the details switch.
    void detailsChanged();
    void timingChange(bool Enabled, int Interval, int Type, bool* CanReset);
    // New application lists from the application dialog, before they are written.
    void appsChange(const QString& Allowed, const QString& Declined, bool AppsEnabled, bool* CanReset);

private:
    void presetChosen(int Preset);
    void checkClicked(QCheckBox* Box, bool Checked);
    void comboChosen(QComboBox* Combo, int Index);
    // "Custom" chosen: asks for the characters; false when the combo was
    // put back because the selection refused them.
    bool customChosen(QComboBox* Combo);
    void timingChosen();
    // The delimiter modes, the preset and the three switches of the node.
    void showModes(TriggerNode* Data);
    // The control back at the node's value after a refused change.
    void revert(QWidget* Control);
    void updateAppLabel();
    // The settings the user may edit, each written on its own.
    enum Part {
        pAutotext = 1,
        pTiming = 2,
        pCase = 4,
        pRemChar = 8,
        pAutoPaste = 16,
        pLeft = 32,
        pRight = 64,
    };
    void changed(int Parts)
    {
        if (loading_) return;
        edited_ |= Parts;
        Q_EMIT edited();
    }
    bool loads(int Part) const { return !following_ || !(edited_ & Part); }
    // The preset that the delimiter combos and the switches show.
    void showPreset();

    std::unique_ptr<Ui::ExecOptionsBlock> ui_;
    TriggerNode* node_ = nullptr;
    ExecOptionsInput in_;
    bool loading_ = false;
    bool following_ = false;
    int edited_ = 0;
    bool regExMode_ = false;
    bool details_ = false;
    QString lChars_, rChars_;
};
