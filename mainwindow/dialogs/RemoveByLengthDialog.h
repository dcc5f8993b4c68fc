#pragma once
// "Length": which phrases the delete-by-length tool removes: a field, a test
// (shorter than From, longer than To, or from From to To) and the two limits.
#include "store/tools/BatchTools.h"

#include <QDialog>

#include <memory>

namespace Ui { class RemoveByLengthDialog; }

class RemoveByLengthDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoveByLengthDialog(QWidget* parent = nullptr);
    ~RemoveByLengthDialog() override;
    batchtools::LengthParams Params() const;
    bool Recurse() const;
    // Only the range (From..To) on a field chosen by the caller, which asks
    // about sub-folders itself.
    void SetRangeOnly(batchtools::Field field);
    Ui::RemoveByLengthDialog* Form() const { return ui.get(); }

private:
    void update();
    std::unique_ptr<Ui::RemoveByLengthDialog> ui;
};
