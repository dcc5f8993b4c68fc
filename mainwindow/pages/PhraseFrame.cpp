#include "mainwindow/pages/PhraseFrame.h"

#include "components/VisualHotkeyEdit.h"
#include "store/QuvPhrase.h"
#include "ui_PhraseFrame.h"

#include <QEvent>

TPhraseFrame::TPhraseFrame(QWidget* parent) : TDataPage(parent), ui_(std::make_unique<Ui::PhraseFrame>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("PhraseFrame"));
    ui_->ShortEdit->SetHotkeyTag(78);
    connect(ui_->DescEdit, &QLineEdit::textEdited, this, [this] { descriptionEdited(); });
    connect(ui_->AutoEdit, &QLineEdit::textEdited, this, [this] { userChanged(); });
    connect(ui_->ShortEdit, &TVisualHotkeyEdit::changed, this, [this] { userChanged(); });
    connect(ui_->RichMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (skipCheck_ || !CurData()) return;
        textChanged_ = true;
        userChanged();
    });
    for (QWidget* w : {static_cast<QWidget*>(ui_->DescEdit), static_cast<QWidget*>(ui_->ShortEdit),
                       static_cast<QWidget*>(ui_->AutoEdit), static_cast<QWidget*>(ui_->RichMemo)})
        w->installEventFilter(this);
}

TPhraseFrame::~TPhraseFrame() = default;

bool TPhraseFrame::Accepts(const TCustomQuvData* Data) const
{
    return Data && Data->DataType() == QuvDataType::Phrase;
}

QWidget* TPhraseFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* TPhraseFrame::DescEdit() const { return ui_->DescEdit; }
QPlainTextEdit* TPhraseFrame::RichMemo() const { return ui_->RichMemo; }
TVisualHotkeyEdit* TPhraseFrame::ShortEdit() const { return ui_->ShortEdit; }
QLineEdit* TPhraseFrame::AutoEdit() const { return ui_->AutoEdit; }

void TPhraseFrame::loadDescription()
{
    ui_->DescEdit->setText(CurData()->Description());
}

void TPhraseFrame::loadFields()
{
    auto* p = static_cast<TQuvPhrase*>(CurData());
    ui_->ShortEdit->SetHotkey(p->Hotkey());
    ui_->AutoEdit->setText(p->Autotext());
    contentReadOnly_ = p->IsRichPhrase() || !p->GraphicStream().isEmpty();
    ui_->RichMemo->setPlainText(p->PlainText());
    ui_->RichMemo->setReadOnly(contentReadOnly_);
    textChanged_ = false;
    // A node of a read-only file or folder: nothing on the page can change it.
    const bool enabled = p->CheckCanChange(false, false);
    for (QWidget* w : {static_cast<QWidget*>(ui_->DescEdit), static_cast<QWidget*>(ui_->ShortEdit),
                       static_cast<QWidget*>(ui_->AutoEdit)})
        w->setEnabled(enabled);
    if (!enabled) ui_->RichMemo->setReadOnly(true);
}

void TPhraseFrame::storeFields()
{
    auto* p = static_cast<TQuvPhrase*>(CurData());
    // The store's setters check write access and skip values that did not change.
    p->SetDescription(ui_->DescEdit->text());
    p->SetHotkey(ui_->ShortEdit->Hotkey());
    p->SetAutotext(ui_->AutoEdit->text());
    if (textChanged_ && !contentReadOnly_)
        p->SetData(ui_->RichMemo->toPlainText(), QString(), QString(), nullptr, nullptr, QString(), QString(),
                   QString());
    textChanged_ = false;
}

bool TPhraseFrame::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::FocusIn) Q_EMIT CtrlEnter();
    else if (e->type() == QEvent::FocusOut) Q_EMIT CtrlExit();
    return TDataPage::eventFilter(o, e);
}
