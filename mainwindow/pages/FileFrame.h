#pragma once
// The page of a phrase file (a second object serves the main phrase file):
// its hotkey, and its description shown read-only (a file is renamed in the
// tree).
#include "mainwindow/pages/DataPage.h"

#include <memory>

namespace Ui {
class FileFrame;
}
class QLineEdit;
class TVisualHotkeyEdit;

class TFileFrame : public TDataPage {
    Q_OBJECT
public:
    // Kind: the node kind the page serves (main file or phrase file).
    explicit TFileFrame(TQuvDataType Kind, QWidget* parent = nullptr);
    ~TFileFrame() override;

    bool Accepts(const TCustomQuvData* Data) const override;
    QWidget* DescriptionField() const override;
    QLineEdit* DescEdit() const;
    TVisualHotkeyEdit* ShortEdit() const;

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    enum FieldId { fHotkey };
    std::unique_ptr<Ui::FileFrame> ui_;
    TQuvDataType kind_;
};
