/*
 * Declares the counter-variable page. Its editors live in the generated form owned by ui_, and the
 * public accessors hand them out. FieldId numbers the fields for DataPage's change tracking, and
 * Translate only re-runs UpdateControls.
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
class TExecOptionsBlock;
class TStdSpinEdit;
class TVisualHotkeyEdit;

class TVarFrame : public TDataPage {
    Q_OBJECT
public:
    explicit TVarFrame(QWidget* parent = nullptr);
    ~TVarFrame() override;

    bool Accepts(const TCustomQuvData* Data) const override;
    QWidget* DescriptionField() const override;
    // UpdateControls is the only place on this page that sets a text, namely the hotkey tooltip.
    void Translate() override { UpdateControls(); }
    void UpdateControls();

    QLineEdit* DescEdit() const;
    TStdSpinEdit* ValueEdit() const;
    TStdSpinEdit* IncEdit() const;
    TVisualHotkeyEdit* ShortEdit() const;
    TExecOptionsBlock* Options() const;

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    // These numbers are passed to userChanged, Loads and Edited.
    enum FieldId { fValue, fIncrement, fHotkey, fOptions };
    // The form class is only forward-declared here, so the destructor is defaulted in the source
    // file, where the type is complete.
    std::unique_ptr<Ui::VarFrame> ui_;
};
