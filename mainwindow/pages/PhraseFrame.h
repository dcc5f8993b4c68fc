#pragma once
// The page of a phrase: description, text, hotkey, and the execution
// options (autotext, when it is written, applications, timing).
//
// The text is edited as formatted text. A plain phrase stays plain unless
// the user adds formatting; a formatted one is kept as RTF. Nothing is
// written unless the user changed something, so looking at a phrase never
// changes it. A phrase that also carries HTML, a picture or a document, or
// whose formatted text cannot be read, shows its text read-only and keeps
// that content.
#include "mainwindow/pages/DataPage.h"

#include <QFont>
#include <memory>

namespace Ui {
class PhraseFrame;
}
class QAction;
class QActionGroup;
class QLineEdit;
class QTextBlockFormat;
class QTextCharFormat;
class QToolBar;
class QLabel;
class QTimer;
class QToolButton;
class Phrase;
class ExecOptionsBlock;
class RichTextEdit;
class VisualHotkeyEdit;

class PhraseFrame : public DataPage {
    Q_OBJECT
public:
    explicit PhraseFrame(QWidget* parent = nullptr);
    ~PhraseFrame() override;

    bool Accepts(const DataNode* Data) const override;
    QWidget* DescriptionField() const override;
    void Translate() override;

    QLineEdit* DescEdit() const;
    RichTextEdit* RichMemo() const;
    VisualHotkeyEdit* ShortEdit() const;
    // The options block's autotext field.
    QLineEdit* AutoEdit() const;
    ExecOptionsBlock* Options() const;
    // Enabling and the options block from the node and its folder.
    void UpdateControls();
    QToolBar* ToolBar() const { return toolBar_; }
    // The formatting command of the tool bar by its object name ("BoldAct").
    QAction* Action(const char* name) const;
    // The label above the text: its caption with the word and character
    // count. A click steps the count mode: off, all characters, characters
    // that are not blanks. The mode lasts while the program runs.
    QLabel* ContentLbl() const;
    int CountMode() const { return countMode_; }
    // Refreshes the label now (the editor's changes refresh it a moment later).
    void UpdateCharCount();
    // The phrase looks new and untouched: its description is still the one a
    // new phrase gets and its text is empty or that description. Typing in
    // the text, leaving the description field and storing clear it.
    bool WasNew() const { return wasNew_; }
    void SetWasNew(bool Value) { wasNew_ = Value; }
    // The two balloons that walk the user through a new phrase: first the
    // description, then the text.
    void ShowNewPhraseWizard() { NewPhraseWizStep(0); }
    void NewPhraseWizStep(int Step);
    // The text field shows content the page cannot edit (read-only).
    bool ContentReadOnly() const { return contentReadOnly_; }

    // Inserts a text at the caret (the main window's macro commands).
    void DoInsertText(const QString& S);
    // Inserts the macro command of the command table's row Index, through
    // its editor dialog where it has one; nothing when that was cancelled.
    void DoInsertMacro(int Index);

    // What the tool bar's dialogs hand over, callable without the dialogs.
    void ApplyFont(const QFont& font);
    void ApplyColor(const QColor& color);
    // A horizontal line as a paragraph of its own at the caret.
    void InsertHorizontalLine();
    // A table of rows x columns at the caret, its cells as wide as the page
    // allows, ruled when borders is set; the caret goes to its first cell.
    void InsertTable(int rows, int columns, bool borders);
    // The paragraph dialog's settings for the paragraphs of the selection.
    void ApplyParagraph(const QTextBlockFormat& Format);
    // Makes the selection a link (or inserts the address as one).
    void ApplyLink(const QString& url);
    // Inserts a picture file at the caret; false (and the user told) when it
    // is no picture this editor can show.
    bool InsertPicture(const QString& path, bool tellUser = true);

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // The fields the user edits (DataPage numbers).
    enum FieldId { fHotkey, fOptions, fText };
    // The phrase's content as the text field last showed it: a change of
    // the phrase elsewhere is shown again unless the user edits the text.
    struct Content {
        QString plain, rich, html;
        QByteArray picture;
        bool document = false;
        bool operator==(const Content&) const = default;
    };
    static Content contentOf(const Phrase* p);
    void loadContent(Phrase* p);
    void createToolBar();
    void mergeFormat(const QTextCharFormat& f);
    void toggleList(int style);
    void updateFormatActions();
    void openLink(const QUrl& url);

    std::unique_ptr<Ui::PhraseFrame> ui_;
    QToolBar* toolBar_ = nullptr;
    QActionGroup* alignGroup_ = nullptr;
    QToolButton* macroButton_ = nullptr;
    QTimer* charCountTimer_ = nullptr;
    int countMode_ = 0;
    bool wasNew_ = false;
    QString contentNote_;
    bool contentReadOnly_ = false;
    bool textChanged_ = false;
    bool wasRich_ = false;
    int pictureCount_ = 0;
    Content shown_;
};
