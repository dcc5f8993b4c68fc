/*
 * Builds and runs the page for a group, with a description line, a three-entry combo for when its
 * snippets expand, and a check box for suggesting them. loadFields copies the group's right-hand
 * autotext mode and its AutoPaste flag into these widgets, then enables or disables all three at
 * once from the group's write access. storeFields writes back only what DataPage reports as typed
 * or edited, so an untouched field keeps its stored value. Translate supplies every text,
 * including the combo entries, which are created empty.
 */
#include "mainwindow/pages/SnippetGroupFrame.h"

#include "mainwindow/Texts.h"
#include "store/ContainerNode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// Indexed by combo entry. Entry 0 is mode 7, entry 1 is mode 2 and entry 2 is mode 1.
constexpr int kModes[] = {7, 2, 1};
}

SnippetGroupFrame::SnippetGroupFrame(QWidget* parent) : DataPage(parent)
{
    setObjectName(QStringLiteral("TEGroupFrame"));
    auto* layout = new QVBoxLayout(this);
    descLabel_ = new QLabel(this);
    descEdit_ = new QLineEdit(this);
    descEdit_->setObjectName(QStringLiteral("DescEdit"));
    descLabel_->setBuddy(descEdit_);
    expandLbl_ = new QLabel(this);
    expandCombo_ = new QComboBox(this);
    expandCombo_->setObjectName(QStringLiteral("ExpandCombo"));
    // Three empty entries are created here so that Translate can name them by index. Their count
    // must match kModes and the loop in Translate.
    expandCombo_->addItems({QString(), QString(), QString()});
    expandLbl_->setBuddy(expandCombo_);
    suggestCheck_ = new QCheckBox(this);
    suggestCheck_->setObjectName(QStringLiteral("SuggestCheck"));
    for (QWidget* w : {static_cast<QWidget*>(descLabel_), static_cast<QWidget*>(descEdit_),
                       static_cast<QWidget*>(expandLbl_), static_cast<QWidget*>(expandCombo_),
                       static_cast<QWidget*>(suggestCheck_)})
        layout->addWidget(w);
    layout->addStretch(1);
    // Each change is reported to DataPage under its FieldId, so that storeFields writes only the
    // fields the user touched.
    connect(descEdit_, &QLineEdit::textEdited, this, [this] { descriptionEdited(); });
    connect(expandCombo_, &QComboBox::currentIndexChanged, this, [this] { userChanged(fExpand); });
    connect(suggestCheck_, &QCheckBox::toggled, this, [this] { userChanged(fSuggest); });
    watchFocus({descEdit_});
    // Called last, because the labels, the entries and the check box have no text until now.
    Translate();
}

bool SnippetGroupFrame::Accepts(const DataNode* Data) const
{
    return Data && Data->DataType() == NodeType::TEGroup;
}

QWidget* SnippetGroupFrame::DescriptionField() const { return descEdit_; }

void SnippetGroupFrame::Translate()
{
    descLabel_->setText(MwText(40));
    expandLbl_->setText(MwText(6584));
    // Texts 6585 to 6587 go to the entries in order, so their order must follow kModes.
    for (int i = 0; i < 3; ++i) expandCombo_->setItemText(i, MwText(6585 + i));
    suggestCheck_->setText(MwText(6588));
}

// An index outside 0..2 falls back to the second entry's mode. For example, index 2 gives 1, and
// index -1 (no selection) gives 2.
int SnippetGroupFrame::ModeOfIndex(int index) { return index >= 0 && index < 3 ? kModes[index] : kModes[1]; }

// Any mode other than 7 or 1, for example 3, shows as entry 1. It is overwritten with 2 only if
// the combo is then edited and stored.
int SnippetGroupFrame::IndexOfMode(int mode) { return mode == 7 ? 0 : mode == 1 ? 2 : 1; }

void SnippetGroupFrame::loadDescription() { setText(descEdit_, CurData()->Description()); }

void SnippetGroupFrame::loadFields()
{
    auto* g = static_cast<ContainerNode*>(CurData());
    if (Loads(fExpand)) expandCombo_->setCurrentIndex(IndexOfMode(g->RightAutoCharsMode()));
    // The check box shows the inverse of AutoPaste, so checked means "suggest" rather than
    // "paste". storeFields inverts it back.
    if (Loads(fSuggest)) suggestCheck_->setChecked(!g->AutoPaste());
    // One check of write access governs all three editors.
    const bool enabled = g->CheckCanChange(false, false);
    for (QWidget* w : {static_cast<QWidget*>(descEdit_), static_cast<QWidget*>(expandCombo_),
                       static_cast<QWidget*>(suggestCheck_)})
        w->setEnabled(enabled);
}

void SnippetGroupFrame::storeFields()
{
    auto* g = static_cast<ContainerNode*>(CurData());
    if (DescriptionTyped()) g->SetDescription(descEdit_->text());
    if (Edited(fExpand)) g->SetRightAutoCharsMode(ModeOfIndex(expandCombo_->currentIndex()));
    if (Edited(fSuggest)) g->SetAutoPaste(!suggestCheck_->isChecked());
}
