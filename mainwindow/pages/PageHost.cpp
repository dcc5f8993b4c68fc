/*
 * Holds one page per data type in a stacked layout behind a label and shows the page of the node
 * handed to ShowNode, passing the pages' signals out as its own. Switching nodes first stores the
 * shown page into its old node and clears it. A null node, a type without a page or a refused load
 * shows the label instead and resets lastVisible_ to 0. Only the current stack widget takes part
 * in sizing, and an application-wide focus watch reports entering and leaving the pages' named
 * fields.
 */
#include "mainwindow/pages/PageHost.h"

#include "mainwindow/pages/ExtendedFrame.h"
#include "mainwindow/pages/FileFrame.h"
#include "mainwindow/pages/FolderFrame.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/pages/SepFrame.h"
#include "mainwindow/pages/TEGroupFrame.h"
#include "mainwindow/pages/TEPhraseFrame.h"
#include "mainwindow/pages/VarFrame.h"
#include "store/QuvData.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>

TPageHost::TPageHost(QWidget* parent) : QWidget(parent)
{
    // The label is added first, so it is stack index 0 and the pages take 1 and up; the policy
    // loop at the constructor's end relies on that.
    stack_ = new QStackedLayout(this);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    stack_->addWidget(label_);
    // Each page goes into the slot of its data type; the loops below skip slots that hold null.
    pages_[QuvDataType::MainFile] = new TFileFrame(QuvDataType::MainFile, this);
    pages_[QuvDataType::File] = new TFileFrame(QuvDataType::File, this);
    pages_[QuvDataType::Folder] = new TFolderFrame(this);
    pages_[QuvDataType::Phrase] = new TPhraseFrame(this);
    pages_[QuvDataType::Variable] = new TVarFrame(this);
    pages_[QuvDataType::Separator] = new TSepFrame(this);
    pages_[QuvDataType::Extended] = new TExtendedFrame(this);
    pages_[QuvDataType::TEGroup] = new TTEGroupFrame(this);
    pages_[QuvDataType::TEData] = new TTEPhraseFrame(this);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        TDataPage* p = pages_[i];
        if (!p) continue;
        // The object name carries the slot index, so the page in slot 3 is named DataFrame3.
        p->setObjectName(QStringLiteral("DataFrame%1").arg(i));
        stack_->addWidget(p);
        // Each page signal is forwarded unchanged, so a listener connects once to the host and
        // hears whichever page emits.
        connect(p, &TDataPage::CheckBoxChange, this, &TPageHost::CheckBoxChange);
        connect(p, &TDataPage::ComboBoxChange, this, &TPageHost::ComboBoxChange);
        connect(p, &TDataPage::AppsChange, this, &TPageHost::AppsChange);
        connect(p, &TDataPage::GenerateTextRequested, this, &TPageHost::GenerateTextRequested);
        connect(p, &TDataPage::TextToolRequested, this, &TPageHost::TextToolRequested);
        connect(p, &TDataPage::DeleteByLengthRequested, this, &TPageHost::DeleteByLengthRequested);
        connect(p, &TDataPage::TimingChange, this, &TPageHost::TimingChange);
        connect(p, &TDataPage::CustomCharsChange, this, &TPageHost::CustomCharsChange);
    }
    // The cast relies on the Extended slot holding the TExtendedFrame created above.
    connect(static_cast<TExtendedFrame*>(pages_[QuvDataType::Extended]), &TExtendedFrame::ClearChanged, this,
            &TPageHost::ClearChanged);
    // Only the shown page's size counts: the others would make the pane as
    // tall and wide as the largest page.
    connect(stack_, &QStackedLayout::currentChanged, this, [this](int index) {
        for (int i = 0; i < stack_->count(); ++i) {
            QWidget* w = stack_->widget(i);
            // For example, when index 2 becomes current only widget 2 is Preferred; every other
            // widget, the label included, is Ignored.
            const QSizePolicy::Policy p = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            w->setSizePolicy(p, p);
        }
        updateGeometry();
    });
    // The fields' focus changes, whichever part of a field takes the focus
    // (the hotkey field hands it to its key list).
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Both widgets are mapped to their enclosing named field, so focus moving between parts of
        // one field gives left == entered and sends nothing.
        QWidget* left = PageFieldOf(old);
        QWidget* entered = PageFieldOf(now);
        if (left == entered) return;
        // Exit is sent before enter, so a listener sees the old field leave first.
        if (left) Q_EMIT CtrlExit(left);
        if (entered) Q_EMIT CtrlEnter(entered);
    });
    // The label is already current from the first addWidget, so this emits no currentChanged; the
    // loop below sets the pages' Ignored policy itself.
    stack_->setCurrentWidget(label_);
    for (int i = 1; i < stack_->count(); ++i)
        stack_->widget(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

bool TPageHost::hasHeightForWidth() const
{
    const QWidget* shown = stack_->currentWidget();
    // With no shown widget, or one without height-for-width, the host reports none.
    return shown && shown->hasHeightForWidth();
}

int TPageHost::heightForWidth(int width) const
{
    const QWidget* shown = stack_->currentWidget();
    // -1 stands for no preferred height when nothing is shown.
    return shown ? shown->heightForWidth(width) : -1;
}

TPageHost::~TPageHost()
{
    // The pages outlive this part of the host: a field that loses the focus
    // while they are taken down must reach neither the host's focus watch
    // (it would call into a host half taken down) nor its signals.
    disconnect(focusWatch_);
    // Every connection from a page to this host is cut, not only the forwarded signals.
    for (TDataPage* p : pages_)
        if (p) disconnect(p, nullptr, this, nullptr);
}

QWidget* TPageHost::PageFieldOf(QWidget* w) const
{
    static const QStringList fields = {
        QStringLiteral("DescEdit"), QStringLiteral("AbbrevEdit"), QStringLiteral("AutoEdit"),
        QStringLiteral("RegExMemo"), QStringLiteral("ShortEdit"), QStringLiteral("Memo"),
        QStringLiteral("RichMemo"), QStringLiteral("HTMLMemo"), QStringLiteral("ValueEdit"),
        QStringLiteral("IncEdit"), QStringLiteral("InfoMemo"),
    };
    // A widget outside the host never counts, even if it carries a field's name.
    if (!w || !isAncestorOf(w)) return nullptr;
    // The walk stops at the host, so the nearest listed ancestor wins; a child of ShortEdit yields
    // ShortEdit itself.
    for (; w && w != this; w = w->parentWidget())
        if (fields.contains(w->objectName())) return w;
    return nullptr;
}

TDataPage* TPageHost::Page(TQuvDataType type) const
{
    // Type 0 and types at or past the array size give null; 0 is also the value lastVisible_ holds
    // while the label shows.
    return type > 0 && type < TQuvDataType(pages_.size()) ? pages_[type] : nullptr;
}

TDataPage* TPageHost::VisiblePage() const
{
    // The result is null while the label is shown, and every caller below treats that as no page.
    return qobject_cast<TDataPage*>(stack_->currentWidget());
}

void TPageHost::SaveFrameData(bool ClearCurrent)
{
    TDataPage* p = VisiblePage();
    if (!p) return;
    // The store runs before the clear, so the edits reach the node before the page lets go of it.
    p->SaveData();
    if (ClearCurrent) p->ClearCurrent();
}

void TPageHost::ShowNode(TCustomQuvData* Data, int LoadType)
{
    TDataPage* shown = VisiblePage();
    // Reselecting the node already shown skips the store, but the load below still runs.
    if (shown && shown->CurData() && shown->CurData() != Data) SaveFrameData(true);
    TDataPage* page = Data ? Page(Data->DataType()) : nullptr;
    // When LoadData refuses the node, the label is shown instead of the page.
    if (!page || !page->LoadData(Data, LoadType)) {
        lastVisible_ = 0;
        stack_->setCurrentWidget(label_);
        return;
    }
    // This is set only after a successful load, so LastVisibleData names a page that is really on
    // screen.
    lastVisible_ = Data->DataType();
    stack_->setCurrentWidget(page);
}

void TPageHost::NodeChanged(TCustomQuvData* Data)
{
    // Hidden pages are not told; ShowNode loads them afresh when they are picked.
    if (TDataPage* p = VisiblePage()) p->FollowNode(Data);
}

void TPageHost::SetOptions(TOptionProperties* Options)
{
    static_cast<TExtendedFrame*>(pages_[QuvDataType::Extended])->SetOptions(Options);
}

void TPageHost::ForgetNode(TCustomQuvData* Data)
{
    // Every page, shown or not, drops the node or any node inside it, without storing.
    for (TDataPage* p : pages_)
        if (p && p->CurData() && (p->CurData() == Data || p->CurData()->IsChildOf(Data))) p->ClearCurrent();
}

void TPageHost::FocusPageDescription()
{
    TDataPage* p = VisiblePage();
    // A disabled page gets no focus.
    if (!p || !p->isEnabled()) return;
    // Pages whose description field is not a QLineEdit are left alone.
    if (auto* edit = qobject_cast<QLineEdit*>(p->DescriptionField())) {
        edit->setFocus();
        edit->selectAll();
    }
}

void TPageHost::PassHotkeyToFrame(quint16 Hotkey)
{
    if (TDataPage* p = VisiblePage()) p->DoHotkey(Hotkey);
}

void TPageHost::SetHotkeyQuestion(std::function<bool(QWidget* owner)> ask)
{
    for (TDataPage* p : pages_) {
        if (!p) continue;
        // Each page gets a wrapper that passes the host's window, as it is when the question is
        // asked, to ask; a null ask clears the question on every page.
        if (ask)
            p->AskKeepHotkey = [this, ask] { return ask(window()); };
        else
            p->AskKeepHotkey = nullptr;
    }
}

void TPageHost::Translate()
{
    for (TDataPage* p : pages_)
        if (p) p->Translate();
}
