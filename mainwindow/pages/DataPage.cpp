#include "mainwindow/pages/DataPage.h"

#include "components/VisualHotkeyEdit.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "store/DataNode.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

bool DataPage::LoadData(DataNode* Data, int LoadType)
{
    if (!Data || !Accepts(Data)) return false;
    struct Guard {
        DataPage* p;
        ~Guard()
        {
            p->skipCheck_ = false;
            p->setVisible(true);
        }
    } guard{this};
    skipCheck_ = true;
    if (Data != curData_ || LoadType != 1) {
        edited_ = 0;
        descEdited_ = false;
    }
    curData_ = Data;
    loadDescription();
    if (LoadType != 1) {
        loadFields();
        // The node's own word is no word the user chose: nothing to ask about.
        if (auto* field = findChild<VisualHotkeyEdit*>(QStringLiteral("ShortEdit"))) field->KeepWord();
    }
    return true;
}

void DataPage::SaveData()
{
    if (!curData_ || !Modified() || !Accepts(curData_) || storing_) return;
    // The node announces each value written; the page is not to follow
    // its own writes half way.
    storing_ = true;
    struct Done {
        DataPage* p;
        ~Done() { p->storing_ = false; }
    } done{this};
    checkHotkeyWord();
    if (!curData_) return;
    storeFields();
    edited_ = 0;
    descEdited_ = false;
}

// Before the word goes into the node, about that node: the question comes
// while its page still shows it, whatever the user clicked to leave it.
void DataPage::checkHotkeyWord()
{
    auto* field = findChild<VisualHotkeyEdit*>(QStringLiteral("ShortEdit"));
    if (field && AskKeepHotkey) field->SettleWord(AskKeepHotkey);
}

void DataPage::DoHotkey(quint16 Hotkey)
{
    auto* field = findChild<VisualHotkeyEdit*>(QStringLiteral("ShortEdit"));
    if (!field || !field->isVisible() || !field->isEnabled()) return;
    // The field is made of a key list and modifier buttons: any of them may hold the focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == field || field->isAncestorOf(focus))) field->TakeHotkeyWord(Hotkey);
}

void DataPage::FollowNode(DataNode* Data)
{
    // Not while the page fills its controls or writes into the node.
    if (!Data || Data != curData_ || skipCheck_ || storing_ || !Accepts(Data)) return;
    struct Done {
        DataPage* p;
        ~Done() { p->skipCheck_ = p->following_ = false; }
    } done{this};
    skipCheck_ = following_ = true;
    if (!descEdited_) loadDescription();
    loadFields();
}

void DataPage::watchFocus(std::initializer_list<QWidget*> fields)
{
    for (QWidget* w : fields) {
        w->installEventFilter(this);
        watched_.append(w);
    }
}

bool DataPage::eventFilter(QObject* o, QEvent* e)
{
    if (watched_.contains(o)) {
        if (e->type() == QEvent::FocusIn) Q_EMIT CtrlEnter();
        else if (e->type() == QEvent::FocusOut) Q_EMIT CtrlExit();
    }
    return QWidget::eventFilter(o, e);
}

void DataPage::forwardOptionChanges(ExecOptionsBlock* Block)
{
    connect(Block, &ExecOptionsBlock::checkBoxChange, this, &DataPage::CheckBoxChange);
    connect(Block, &ExecOptionsBlock::comboBoxChange, this, &DataPage::ComboBoxChange);
    connect(Block, &ExecOptionsBlock::customCharsChange, this, &DataPage::CustomCharsChange);
    connect(Block, &ExecOptionsBlock::timingChange, this, &DataPage::TimingChange);
    connect(Block, &ExecOptionsBlock::appsChange, this, &DataPage::AppsChange);
}

void DataPage::descriptionEdited(const QString& Text)
{
    if (skipCheck_ || !curData_) return;
    descriptionEdited();
    if (curData_->Description() != Text) curData_->SetDescription(Text);
}

void DataPage::setText(QLineEdit* Edit, const QString& Text)
{
    // The same text again would move the caret and drop the undo steps.
    if (Edit->text() != Text) Edit->setText(Text);
}
