#pragma once
// The page of a phrase: description, text, hotkey and autotext.
//
// The text field edits plain text only. A phrase that also carries formatted
// text, HTML, a picture or a document shows its text read-only and keeps that
// content: storing the page never writes its content over it.
#include "mainwindow/pages/DataPage.h"

#include <memory>

namespace Ui {
class PhraseFrame;
}
class QLineEdit;
class QPlainTextEdit;
class TVisualHotkeyEdit;

class TPhraseFrame : public TDataPage {
    Q_OBJECT
public:
    explicit TPhraseFrame(QWidget* parent = nullptr);
    ~TPhraseFrame() override;

    bool Accepts(const TCustomQuvData* Data) const override;
    QWidget* DescriptionField() const override;

    QLineEdit* DescEdit() const;
    QPlainTextEdit* RichMemo() const;
    TVisualHotkeyEdit* ShortEdit() const;
    QLineEdit* AutoEdit() const;
    // The text field shows content the page cannot edit (read-only).
    bool ContentReadOnly() const { return contentReadOnly_; }

protected:
    void loadDescription() override;
    void loadFields() override;
    void storeFields() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::unique_ptr<Ui::PhraseFrame> ui_;
    bool contentReadOnly_ = false;
    bool textChanged_ = false;
};
