#pragma once
// "Generate autotext": fills one field of the selected items (the target)
// from another (the source): the first characters of each word or of the
// whole text, then the last characters, appended to or replacing what the
// field holds. A preview shows the result on a sample text.
#include "store/tools/BatchTools.h"

#include <QDialog>

#include <memory>

namespace Ui { class GenerateAutotextDialog; }

class GenerateAutotextDialog : public QDialog {
    Q_OBJECT
public:
    explicit GenerateAutotextDialog(QWidget* parent = nullptr);
    ~GenerateAutotextDialog() override;

    // The target field; the caption names it and the description of the
    // item the command started from, and the source list offers the others.
    void SetMode(batchtools::Field target, const QString& currentDescription);
    // The chosen source field, or -1 when none is chosen.
    int GetSource() const;
    batchtools::GenerateParams Params() const;
    bool Recurse() const;
    Ui::GenerateAutotextDialog* Form() const { return ui.get(); }

private:
    void FirstEditChange();
    std::unique_ptr<Ui::GenerateAutotextDialog> ui;
    batchtools::Field m_target = batchtools::Field::Autotext;
};
