#pragma once
// "Select action": what happens when the phrase file was changed by another
// user since it was read: merge both versions (0), keep this version (1), or
// take the stored version (2). Remembering the choice is offered only for the
// first two.
#include <QDialog>

#include <memory>

namespace Ui { class MergeActionDialog; }

// Whether the choice may be remembered for the session.
bool MergeActionMaySave(int action);

class MergeActionDialog : public QDialog {
    Q_OBJECT
public:
    explicit MergeActionDialog(QWidget* parent = nullptr);
    ~MergeActionDialog() override;
    void SetTip(const QString& tip);
    int SelectedAction() const { return m_action; }
    // Ticked and allowed for the chosen action.
    bool Remember() const;
    Ui::MergeActionDialog* Form() const { return ui.get(); }

private:
    void MergeBtnClick(int action);
    std::unique_ptr<Ui::MergeActionDialog> ui;
    int m_action = 0;
};
