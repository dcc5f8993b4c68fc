#pragma once
// The dialog of the batch text tools: one operation (case, trimming,
// inserting, deleting characters, clearing, search and replace) on one field
// of the selected items, with or without the contents of sub-folders. Only
// the controls the operation uses are shown, and OK waits for a usable value.
#include "store/tools/BatchTools.h"

#include <QDialog>

#include <memory>

namespace Ui { class BatchTextDialog; }

class BatchTextDialog : public QDialog {
    Q_OBJECT
public:
    explicit BatchTextDialog(QWidget* parent = nullptr);
    ~BatchTextDialog() override;

    void SetOperation(batchtools::TextOp op);
    void SetField(batchtools::Field field);
    batchtools::TextParams Params() const;
    bool Recurse() const;
    Ui::BatchTextDialog* Form() const { return ui.get(); }

private:
    void update();
    std::unique_ptr<Ui::BatchTextDialog> ui;
};
