#include "mainwindow/pages/DataPage.h"

#include "components/VisualHotkeyEdit.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "store/QuvData.h"

#include <QApplication>
#include <QEvent>

bool TDataPage::LoadData(TCustomQuvData* Data, int LoadType)
{
    if (!Data || !Accepts(Data)) return false;
    struct Guard {
        TDataPage* p;
        ~Guard()
        {
            p->skipCheck_ = false;
            p->setVisible(true);
        }
    } guard{this};
    skipCheck_ = true;
    if (Data != curData_ || LoadType != 1) modified_ = descEdited_ = false;
    curData_ = Data;
    loadDescription();
    if (LoadType != 1) loadFields();
    return true;
}

void TDataPage::SaveData()
{
    if (!curData_ || !modified_ || !Accepts(curData_)) return;
    storeFields();
    modified_ = descEdited_ = false;
}

void TDataPage::DoHotkey(quint16 Hotkey)
{
    auto* field = findChild<TVisualHotkeyEdit*>(QStringLiteral("ShortEdit"));
    if (!field || !field->isVisible() || !field->isEnabled()) return;
    // The field is made of a key list and modifier buttons: any of them may hold the focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == field || field->isAncestorOf(focus))) field->SetHotkey(Hotkey);
}

void TDataPage::FollowNode(TCustomQuvData* Data)
{
    if (!Data || Data != curData_ || descEdited_) return;
    const bool was = skipCheck_;
    skipCheck_ = true;
    loadDescription();
    skipCheck_ = was;
}

void TDataPage::watchFocus(std::initializer_list<QWidget*> fields)
{
    for (QWidget* w : fields) {
        w->installEventFilter(this);
        watched_.append(w);
    }
}

bool TDataPage::eventFilter(QObject* o, QEvent* e)
{
    if (watched_.contains(o)) {
        if (e->type() == QEvent::FocusIn) Q_EMIT CtrlEnter();
        else if (e->type() == QEvent::FocusOut) Q_EMIT CtrlExit();
    }
    return QWidget::eventFilter(o, e);
}

void TDataPage::forwardOptionChanges(TExecOptionsBlock* Block)
{
    connect(Block, &TExecOptionsBlock::checkBoxChange, this, &TDataPage::CheckBoxChange);
    connect(Block, &TExecOptionsBlock::comboBoxChange, this, &TDataPage::ComboBoxChange);
    connect(Block, &TExecOptionsBlock::timingChange, this, &TDataPage::TimingChange);
    connect(Block, &TExecOptionsBlock::appsChange, this, &TDataPage::AppsChange);
}

void TDataPage::descriptionEdited(const QString& Text)
{
    if (skipCheck_ || !curData_) return;
    descriptionEdited();
    if (curData_->Description() != Text) curData_->SetDescription(Text);
}
