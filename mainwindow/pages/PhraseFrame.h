#pragma once
// The page of a phrase: description, text, hotkey and autotext.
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
class QTextCharFormat;
class QToolBar;
class QToolButton;
class TRichMemo;
class TVisualHotkeyEdit;

class TPhraseFrame : public TDataPage {
    Q_OBJECT
public:
    explicit TPhraseFrame(QWidget* parent = nullptr);
    ~TPhraseFrame() override;

    bool Accepts(const TCustomQuvData* Data) const override;
    QWidget* DescriptionField() const override;
    void Translate() override;

    QLineEdit* DescEdit() const;
    TRichMemo* RichMemo() const;
    TVisualHotkeyEdit* ShortEdit() const;
    QLineEdit* AutoEdit() const;
    QToolBar* ToolBar() const { return toolBar_; }
    // The formatting command of the tool bar by its object name ("BoldAct").
    QAction* Action(const char* name) const;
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
    void createToolBar();
    void mergeFormat(const QTextCharFormat& f);
    void toggleList(int style);
    void updateFormatActions();
    void openLink(const QUrl& url);

    std::unique_ptr<Ui::PhraseFrame> ui_;
    QToolBar* toolBar_ = nullptr;
    QActionGroup* alignGroup_ = nullptr;
    QToolButton* macroButton_ = nullptr;
    bool contentReadOnly_ = false;
    bool textChanged_ = false;
    bool wasRich_ = false;
    int pictureCount_ = 0;
};
