#pragma once
// "Text addition": the leading and trailing texts of the selected folders.
// The context menu of either edit is the macro menu; a chosen macro goes in
// at the caret.
#include <QDialog>

#include <functional>
#include <memory>

class QLineEdit;
namespace Ui { class TextAdditionDialog; }

class TextAdditionDialog : public QDialog {
    Q_OBJECT
public:
    explicit TextAdditionDialog(QWidget* parent = nullptr);
    ~TextAdditionDialog() override;

    void SetTexts(const QString& left, const QString& right);
    QString LeftText() const;
    QString RightText() const;
    // Inserts a macro command at the caret of the edit and focuses it.
    static void InsertAtCaret(QLineEdit* edit, const QString& text);
    // Shows the macro menu for an edit at a screen position (tests answer it instead).
    std::function<void(QLineEdit*, const QPoint&)> MacroMenu;
    Ui::TextAdditionDialog* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TextAdditionDialog> ui;
};
