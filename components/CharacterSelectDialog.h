#pragma once
// The dialog for a list of allowed characters: an edit for the printable
// ones and two toggle buttons for Tab and Enter. In the edit, Enter and
// Tab toggle their buttons instead of typing or moving the focus;
// Ctrl+Enter closes the dialog with OK.
#include "components/DPIAwareIcons.h"

#include <memory>

namespace Ui { class CharacterSelectDialog; }
class QLabel;
class QLineEdit;
class QToolButton;

class CharacterSelectDialog : public ScaledForm {
    Q_OBJECT
public:
    explicit CharacterSelectDialog(QWidget* parent = nullptr);
    ~CharacterSelectDialog() override;
    void SetChars(const QString& value);
    QString Chars() const;
    QLabel* PromtLbl() const;
    QLineEdit* CharsEdit() const;
    QToolButton* TabBtn() const;
    QToolButton* EnterBtn() const;
    void Layout();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    void UpdateButtons();
    std::unique_ptr<Ui::CharacterSelectDialog> ui;
    bool TabOn = false;
    bool EnterOn = false;
};
