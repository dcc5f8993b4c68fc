#pragma once
// The page of a TextExpander snippet while a TextExpander file is open as a
// phrase file: description, content as plain text (mode 0) or formatted
// text (mode 1), autotext and its case handling.
#include "mainwindow/pages/DataPage.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolBar;
class RichTextEdit;
class Snippet;

class SnippetFrame : public DataPage {
    Q_OBJECT
public:
    explicit SnippetFrame(QWidget* parent = nullptr);
    bool Accepts(const DataNode* Data) const override;
    QWidget* DescriptionField() const override;
    void Translate() override;

    // 0 plain, 1 formatted.
    int ViewMode() const { return viewMode_; }
    QLineEdit* DescEdit() const { return descEdit_; }
    QLabel* ContentLbl() const { return contentLbl_; }
    QPlainTextEdit* Memo() const { return memo_; }
    RichTextEdit* RichMemo() const { return richMemo_; }
    QLineEdit* AbbrevEdit() const { return abbrevEdit_; }
    QComboBox* CaseCombo() const { return caseCombo_; }
    QStackedWidget* ViewControl() const { return viewControl_; }
    QAction* PlainAct() const { return plainAct_; }
    QAction* RTFAct() const { return rtfAct_; }
    QToolBar* ToolBar() const { return toolBar_; }

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;

private:
    // The fields the user edits (DataPage numbers).
    enum FieldId { fAutotext, fCase, fContent };
    // What the editors show, to tell a change of the snippet's content.
    struct Content {
        QString plain, rich;
        int viewMode = 0;
        bool supported = true;
        bool operator==(const Content&) const = default;
    };
    Snippet* snippet() const;
    // The formatted editor's tool bar: font, bold, italic, underline, the
    // four alignments, paragraph, bullets, numbering, picture (hidden) and
    // link.
    void createToolBar();
    void showContent();
    void storeContent();
    void toPlain();
    void toRich();
    void descChanged(const QString& text);

    QLineEdit* descEdit_ = nullptr;
    QLabel* contentLbl_ = nullptr;
    QStackedWidget* viewControl_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    RichTextEdit* richMemo_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* abbrevLabel_ = nullptr;
    QLineEdit* abbrevEdit_ = nullptr;
    QComboBox* caseCombo_ = nullptr;
    QAction* plainAct_ = nullptr;
    QAction* rtfAct_ = nullptr;
    QLabel* descLabel_ = nullptr;
    int viewMode_ = 0;
    bool supported_ = true;
    // The snippet still carries the default description: typing one also
    // fills the plain text, until the content is edited or the page stored.
    bool wasNew_ = false;
    // Filling the editors: their change events are not the user's.
    bool skipTextChange_ = false;
    bool contentChanged_ = false;
    Content shown_;
};
