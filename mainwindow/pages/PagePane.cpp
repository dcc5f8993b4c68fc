/*
 * Keeps one DataPage per node type in a stacked layout whose first widget is a label, and shows
 * the page of the node given to ShowNode. Before another node is shown, the visible page is stored
 * into its old node and cleared. A null node, a type with no page or a refused load falls back to
 * the label with lastVisible_ at 0. The pages' signals are re-emitted as the pane's own, only the
 * current widget drives the pane's size, and storing_ lets StoreEnded fire only when the outermost
 * store ends.
 */
#include "mainwindow/pages/PagePane.h"

#include "mainwindow/pages/ExtendedFrame.h"
#include "mainwindow/pages/FileFrame.h"
#include "mainwindow/pages/FolderFrame.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/pages/SeparatorFrame.h"
#include "mainwindow/pages/SnippetGroupFrame.h"
#include "mainwindow/pages/SnippetFrame.h"
#include "mainwindow/pages/VariableFrame.h"
#include "store/DataNode.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>

PagePane::PagePane(QWidget* parent) : QWidget(parent)
{
    // The label goes in before any page, so it sits at stack index 0 and the pages take 1 and up,
    // which the policy loop at the end depends on.
    stack_ = new QStackedLayout(this);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    stack_->addWidget(label_);
    // Each page lands in the slot of its node type; a slot left empty keeps the null from the
    // array's initializer and is skipped by every loop.
    pages_[NodeType::MainFile] = new FileFrame(NodeType::MainFile, this);
    pages_[NodeType::File] = new FileFrame(NodeType::File, this);
    pages_[NodeType::Folder] = new FolderFrame(this);
    pages_[NodeType::Phrase] = new PhraseFrame(this);
    pages_[NodeType::Variable] = new VariableFrame(this);
    pages_[NodeType::Separator] = new SeparatorFrame(this);
    pages_[NodeType::Extended] = new ExtendedFrame(this);
    pages_[NodeType::TEGroup] = new SnippetGroupFrame(this);
    pages_[NodeType::TEData] = new SnippetFrame(this);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        DataPage* p = pages_[i];
        if (!p) continue;
        // The slot index goes into the object name, so the page in slot 4 is named DataFrame4.
        p->setObjectName(QStringLiteral("DataFrame%1").arg(i));
        stack_->addWidget(p);
        // These re-emit the page signals unchanged, so listeners connect once to the pane,
        // whatever page emits.
        connect(p, &DataPage::CheckBoxChange, this, &PagePane::CheckBoxChange);
        connect(p, &DataPage::ComboBoxChange, this, &PagePane::ComboBoxChange);
        connect(p, &DataPage::AppsChange, this, &PagePane::AppsChange);
        connect(p, &DataPage::GenerateTextRequested, this, &PagePane::GenerateTextRequested);
        connect(p, &DataPage::TextToolRequested, this, &PagePane::TextToolRequested);
        connect(p, &DataPage::DeleteByLengthRequested, this, &PagePane::DeleteByLengthRequested);
        connect(p, &DataPage::TimingChange, this, &PagePane::TimingChange);
        connect(p, &DataPage::CustomCharsChange, this, &PagePane::CustomCharsChange);
    }
    // The cast relies on the Extended slot holding the ExtendedFrame created above.
    connect(static_cast<ExtendedFrame*>(pages_[NodeType::Extended]), &ExtendedFrame::ClearChanged, this,
            &PagePane::ClearChanged);
    // Only the shown page's size counts: the others would make the pane as
    // tall and wide as the largest page.
    connect(stack_, &QStackedLayout::currentChanged, this, [this](int index) {
        for (int i = 0; i < stack_->count(); ++i) {
            QWidget* w = stack_->widget(i);
            // For example, when index 3 becomes current, widget 3 turns Preferred and every other
            // widget, the label included, turns Ignored.
            const QSizePolicy::Policy p = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            w->setSizePolicy(p, p);
        }
        updateGeometry();
    });
    // The fields' focus changes, whichever part of a field takes the focus
    // (the hotkey field hands it to its key list).
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Both ends are mapped to their enclosing named field, so focus moving between parts of
        // one field gives equal results and nothing is sent.
        QWidget* left = PageFieldOf(old);
        QWidget* entered = PageFieldOf(now);
        if (left == entered) return;
        // Exit goes out before enter, so listeners see the old field leave first.
        if (left) Q_EMIT CtrlExit(left);
        if (entered) Q_EMIT CtrlEnter(entered);
    });
    // The label is already current from the first addWidget, so this emits no currentChanged; the
    // pages' Ignored policy is therefore set directly below.
    stack_->setCurrentWidget(label_);
    for (int i = 1; i < stack_->count(); ++i)
        stack_->widget(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

bool PagePane::hasHeightForWidth() const
{
    const QWidget* shown = stack_->currentWidget();
    return shown && shown->hasHeightForWidth();
}

int PagePane::heightForWidth(int width) const
{
    const QWidget* shown = stack_->currentWidget();
    // -1 means no height-for-width when nothing is shown.
    return shown ? shown->heightForWidth(width) : -1;
}

PagePane::~PagePane()
{
    // The pages outlive this part of the host: a field that loses the focus
    // while they are taken down must reach neither the host's focus watch
    // (it would call into a host half taken down) nor its signals.
    disconnect(focusWatch_);
    // This cuts every signal from each page to the pane, not only the forwarded ones.
    for (DataPage* p : pages_)
        if (p) disconnect(p, nullptr, this, nullptr);
}

QWidget* PagePane::PageFieldOf(QWidget* w) const
{
    static const QStringList fields = {
        QStringLiteral("DescEdit"), QStringLiteral("AbbrevEdit"), QStringLiteral("AutoEdit"),
        QStringLiteral("RegExMemo"), QStringLiteral("ShortEdit"), QStringLiteral("Memo"),
        QStringLiteral("RichMemo"), QStringLiteral("HTMLMemo"), QStringLiteral("ValueEdit"),
        QStringLiteral("IncEdit"), QStringLiteral("InfoMemo"),
    };
    // Widgets outside the pane never count, even if they carry a field's name.
    if (!w || !isAncestorOf(w)) return nullptr;
    // The walk stops at the pane, so the nearest listed ancestor wins; a child of ShortEdit yields
    // ShortEdit itself.
    for (; w && w != this; w = w->parentWidget())
        if (fields.contains(w->objectName())) return w;
    return nullptr;
}

DataPage* PagePane::Page(NodeTypeId type) const
{
    // Type 0 and types at or past 10 give null; 0 is also what lastVisible_ holds while the label
    // shows.
    return type > 0 && type < NodeTypeId(pages_.size()) ? pages_[type] : nullptr;
}

DataPage* PagePane::VisiblePage() const
{
    // The result is null while the label is shown, which each caller treats as nothing to do.
    return qobject_cast<DataPage*>(stack_->currentWidget());
}

void PagePane::SaveFrameData(bool ClearCurrent)
{
    DataPage* p = VisiblePage();
    if (!p) return;
    // The store can ask about the page's hotkey; what comes meanwhile from
    // outside waits for StoreEnded, so the page is not taken away half stored.
    ++storing_;
    p->SaveData();
    --storing_;
    // Clearing comes after the store so the edits reach the node first, and before StoreEnded so
    // any waiting work finds the page cleared.
    if (ClearCurrent) p->ClearCurrent();
    if (storing_ == 0) Q_EMIT StoreEnded();
}

void PagePane::ShowNode(DataNode* Data, int LoadType)
{
    DataPage* shown = VisiblePage();
    // Showing the node already shown skips the store; the load below still runs.
    if (shown && shown->CurData() && shown->CurData() != Data) SaveFrameData(true);
    DataPage* page = Data ? Page(Data->DataType()) : nullptr;
    // If LoadData refuses the node, the label is shown instead and lastVisible_ resets to 0.
    if (!page || !page->LoadData(Data, LoadType)) {
        lastVisible_ = 0;
        stack_->setCurrentWidget(label_);
        return;
    }
    // This is set only after a successful load, so LastVisibleData names the page on screen.
    lastVisible_ = Data->DataType();
    stack_->setCurrentWidget(page);
}

void PagePane::NodeChanged(DataNode* Data)
{
    // Hidden pages are not told; ShowNode loads them afresh when they are shown.
    if (DataPage* p = VisiblePage()) p->FollowNode(Data);
}

void PagePane::SetOptions(OptionProperties* Options)
{
    static_cast<ExtendedFrame*>(pages_[NodeType::Extended])->SetOptions(Options);
}

void PagePane::ForgetNode(DataNode* Data)
{
    // Every page, not just the visible one, drops the node or any node beneath it, without
    // storing.
    for (DataPage* p : pages_)
        if (p && p->CurData() && (p->CurData() == Data || p->CurData()->IsChildOf(Data))) p->ClearCurrent();
}

void PagePane::FocusPageDescription()
{
    DataPage* p = VisiblePage();
    // A disabled page gets no focus.
    if (!p || !p->isEnabled()) return;
    // Pages whose description field is not a QLineEdit are skipped.
    if (auto* edit = qobject_cast<QLineEdit*>(p->DescriptionField())) {
        edit->setFocus();
        edit->selectAll();
    }
}

void PagePane::PassHotkeyToFrame(quint16 Hotkey)
{
    if (DataPage* p = VisiblePage()) p->DoHotkey(Hotkey);
}

void PagePane::SetHotkeyQuestion(std::function<bool(VisualHotkeyEdit* field)> ask)
{
    // The same function is handed to every page; a null ask removes the question from all of them.
    for (DataPage* p : pages_)
        if (p) p->AskKeepHotkey = ask;
}

void PagePane::Translate()
{
    for (DataPage* p : pages_)
        if (p) p->Translate();
}
