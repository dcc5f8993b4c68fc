#pragma once
// The page of a folder: its description and hotkey. The folder's options,
// permissions and application lists are edited in its properties dialog.
#include "mainwindow/pages/DataPage.h"

#include <memory>

namespace Ui {
class FolderFrame;
}
class QLineEdit;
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

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    std::unique_ptr<Ui::FolderFrame> ui_;
};
