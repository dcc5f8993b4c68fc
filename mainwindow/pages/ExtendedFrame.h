#pragma once
// The page of a special phrase file (clipboard history, last used phrases,
// autocorrect, last sentences): description, hotkey, the execution options
// and the file's own options.
#include "mainwindow/pages/DataPage.h"

#include <memory>

namespace Ui {
class ExtendedFrame;
}
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ExecOptionsBlock;
class SpinEdit;
class VisualHotkeyEdit;
struct OptionProperties;
class SpecialPhraseFile;

class ExtendedFrame : public DataPage {
    Q_OBJECT
public:
    explicit ExtendedFrame(QWidget* parent = nullptr);
    ~ExtendedFrame() override;

    // The main window's options behind "Save without text formatting" and
    // "Trim spaces" (nullptr: the boxes are disabled).
    void SetOptions(OptionProperties* Options);
    bool Accepts(const DataNode* Data) const override;
    QWidget* DescriptionField() const override;
    void Translate() override { UpdateControls(); }
    void UpdateControls();

    QLineEdit* DescEdit() const;
    VisualHotkeyEdit* ShortEdit() const;
    ExecOptionsBlock* Options() const;
    QCheckBox* ClearCheck() const;
    SpinEdit* MaxEdit() const;
    QCheckBox* DoFormatedCheck() const;
    QCheckBox* TrimCheck() const;
    QLabel* EndisLbl() const;
    QPushButton* EnDisBtn() const;
    QGroupBox* OptGroup() const;
    SpinEdit* MinACLengthEdit() const;
    SpinEdit* MinACCountEdit() const;
    SpinEdit* LSLengthEdit() const;
    QPushButton* MiscBtn() const;
    // "Miscellaneous": the file's popup, autotext and hotkey switches in a
    // dialog, written at OK.
    void EditMiscellaneous();

Q_SIGNALS:
    // Clear on exit changed (written into the file at once).
    void ClearChanged(DataNode* Data);

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    enum FieldId { fHotkey, fMaxItems, fOptions, fMinLength, fMinCount, fSentences };
    void loadClipOptions();
    // A typed maximum that is no number in range is refused in words; one
    // that deletes items of a file that keeps them is asked about first.
    void storeMaxItems(SpecialPhraseFile* f);

    std::unique_ptr<Ui::ExtendedFrame> ui_;
    OptionProperties* options_ = nullptr;
};
