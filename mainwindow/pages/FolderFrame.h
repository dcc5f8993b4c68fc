#pragma once
// The page of a folder: its description, hotkey and own ending characters
// (the characters one of which must come before and after an autotext of
// the folder; the ending-character mode follows from them). The folder's
// other options, permissions and application lists are edited in its
// properties dialog.
// The description field's context menu carries two tool menus that run the
// batch text tools on the selection: one for descriptions, one for autotexts.
#include "mainwindow/pages/DataPage.h"

#include <memory>

namespace Ui {
class FolderFrame;
}
class QLineEdit;
class QMenu;
class QPushButton;
class TVisualHotkeyEdit;

class TFolderFrame : public TDataPage {
    Q_OBJECT
public:
    explicit TFolderFrame(QWidget* parent = nullptr);
    ~TFolderFrame() override;

    bool Accepts(const TCustomQuvData* Data) const override;
    QWidget* DescriptionField() const override;
    QLineEdit* DescEdit() const;
    TVisualHotkeyEdit* ShortEdit() const;
    // The characters of each side in readable form, and the buttons that
    // change them (through the characters dialog).
    QLineEdit* LeftCharsEdit() const;
    QLineEdit* RightCharsEdit() const;
    QPushButton* LeftCharsBtn() const;
    QPushButton* RightCharsBtn() const;
    // The tool menus (items ExtGen0, ExtUp0, ... and ExtGen2, ..., ExtClear2).
    QMenu* DescPopup() const { return descPopup_; }
    QMenu* ATextPopup() const { return atextPopup_; }
    void Translate() override;

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    QMenu* makeToolMenu(const char* name, batchtools::Field field);
    // Asks for a side's characters; the selection may take them too.
    void editChars(bool Left);
    void showChars();
    std::unique_ptr<Ui::FolderFrame> ui_;
    QString lChars_, rChars_;
    bool lEdited_ = false, rEdited_ = false;
    QMenu* descPopup_ = nullptr;
    QMenu* atextPopup_ = nullptr;
};
