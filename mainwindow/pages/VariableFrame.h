/*
 * Declares the counter-variable page built on the generated form in ui_. Accessors expose each
 * editor. FieldId numbers the four tracked fields, and Translate just refreshes the controls.
 */
#pragma once
// The page of a counter variable: description, value and increment, hotkey
// and the execution options.
#include "mainwindow/pages/DataPage.h"

#include <memory>

namespace Ui {
class VarFrame;
}
class QLineEdit;
class ExecOptionsBlock;
class SpinEdit;
class VisualHotkeyEdit;

class VariableFrame : public DataPage {
    Q_OBJECT
public:
    explicit VariableFrame(QWidget* parent = nullptr);
    ~VariableFrame() override;

    bool Accepts(const DataNode* Data) const override;
    QWidget* DescriptionField() const override;
    // The hotkey tooltip set by UpdateControls is this page's only text.
    void Translate() override { UpdateControls(); }
    void UpdateControls();

    QLineEdit* DescEdit() const;
    SpinEdit* ValueEdit() const;
    SpinEdit* IncEdit() const;
    VisualHotkeyEdit* ShortEdit() const;
    ExecOptionsBlock* Options() const;

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    // These are the field numbers given to userChanged, Loads and Edited.
    enum FieldId { fValue, fIncrement, fHotkey, fOptions };
    // The form type is incomplete here, which is why the destructor is defaulted out of line.
    std::unique_ptr<Ui::VarFrame> ui_;
};
