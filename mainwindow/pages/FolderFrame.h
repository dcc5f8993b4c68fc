#pragma once
// The page of a folder: its description and hotkey, and the execution
// options its phrases take over (new phrases get them; a change may be
// passed on to the phrases already there). The folder's other options and
// its permissions are edited in its properties dialog.
// The description field's context menu carries two tool menus that run the
// batch text tools on the selection: one for descriptions, one for autotexts.
#include "mainwindow/pages/DataPage.h"

#include <memory>

namespace Ui {
class FolderFrame;
}
class QLineEdit;
class QMenu;
class ExecOptionsBlock;
class VisualHotkeyEdit;

class FolderFrame : public DataPage {
    Q_OBJECT
public:
    explicit FolderFrame(QWidget* parent = nullptr);
    ~FolderFrame() override;

    bool Accepts(const DataNode* Data) const override;
    QWidget* DescriptionField() const override;
    QLineEdit* DescEdit() const;
    VisualHotkeyEdit* ShortEdit() const;
    ExecOptionsBlock* Options() const;
    void UpdateControls();
    // The tool menus (items ExtGen0, ExtUp0, ... and ExtGen2, ..., ExtClear2).
    QMenu* DescPopup() const { return descPopup_; }
    QMenu* ATextPopup() const { return atextPopup_; }
    void Translate() override;

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    enum FieldId { fHotkey, fOptions };
    QMenu* makeToolMenu(const char* name, batchtools::Field field);
    std::unique_ptr<Ui::FolderFrame> ui_;
    QMenu* descPopup_ = nullptr;
    QMenu* atextPopup_ = nullptr;
};
