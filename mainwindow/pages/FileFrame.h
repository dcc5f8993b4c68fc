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
class VisualHotkeyEdit;

class FileFrame : public DataPage {
    Q_OBJECT
public:
    // Kind: the node kind the page serves (main file or phrase file).
    explicit FileFrame(NodeTypeId Kind, QWidget* parent = nullptr);
    ~FileFrame() override;

    bool Accepts(const DataNode* Data) const override;
    QWidget* DescriptionField() const override;
    QLineEdit* DescEdit() const;
    VisualHotkeyEdit* ShortEdit() const;

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    enum FieldId { fHotkey };
    std::unique_ptr<Ui::FileFrame> ui_;
    NodeTypeId kind_;
};
