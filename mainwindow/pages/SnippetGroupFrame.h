#pragma once
// The page of a TextExpander group: description, when its snippets expand,
// and whether they are suggested instead of inserted.
#include "mainwindow/pages/DataPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class SnippetGroupFrame : public DataPage {
    Q_OBJECT
public:
    explicit SnippetGroupFrame(QWidget* parent = nullptr);
    bool Accepts(const DataNode* Data) const override;
    QWidget* DescriptionField() const override;
    void Translate() override;

    QLineEdit* DescEdit() const { return descEdit_; }
    QComboBox* ExpandCombo() const { return expandCombo_; }
    QCheckBox* SuggestCheck() const { return suggestCheck_; }

    // The group's right-hand autotext mode for an entry of ExpandCombo and
    // back: "Space" 7, "Everything except letters and numbers" 2, "Any
    // character" 1; other modes show as the second entry.
    static int ModeOfIndex(int index);
    static int IndexOfMode(int mode);

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    enum FieldId { fExpand, fSuggest };
    QLabel* descLabel_ = nullptr;
    QLineEdit* descEdit_ = nullptr;
    QLabel* expandLbl_ = nullptr;
    QComboBox* expandCombo_ = nullptr;
    QCheckBox* suggestCheck_ = nullptr;
};
