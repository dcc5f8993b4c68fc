#include "mainwindow/pages/FolderFrame.h"

#include "components/TextPaste.h"
#include "components/VisualHotkeyEdit.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "store/ContainerNode.h"
#include "ui_FolderFrame.h"

#include <QMenu>

using batchtools::Field;
using batchtools::TextOp;

namespace {

// The tools of a menu: item name (the field's number is appended), caption
// number (0: "Generate <field>"), operation.
struct ToolItem {
    const char* name;
    int textId;
    TextOp op;
    bool autotextOnly;
};
const ToolItem kTools[] = {
    {"ExtGen", 0, TextOp::Upper, false},
    {"ExtInsBefore", 6659, TextOp::InsertBefore, false},
    {"ExtInsAfter", 6660, TextOp::InsertAfter, false},
    {"ExtTrimRight", 6658, TextOp::TrimRight, false},
    {"ExtTrimLeft", 6657, TextOp::TrimLeft, false},
    {"ExtFirstUp", 6655, TextOp::FirstUpper, false},
    {"ExtFirstLow", 6656, TextOp::FirstLower, false},
    {"ExtUp", 6653, TextOp::Upper, false},
    {"ExtLow", 6654, TextOp::Lower, false},
    {"ExtDelFirst", 6661, TextOp::DeleteFirst, false},
    {"ExtDelLast", 6662, TextOp::DeleteLast, false},
    {"ExtClear", 6663, TextOp::Clear, true},
};

// The delete-by-length items after the text tools: item name, caption
// numbers for the description and the autotext menu, a range or a minimum.
struct LengthItem {
    const char* name;
    int descTextId, atextTextId;
    bool range;
};
const LengthItem kLengthTools[] = {
    {"ExtDelPhMax", 321, 325, true},
    {"ExtDelPhMin", 322, 326, false},
};

// Field names: description, text, autotext.
QString fieldName(Field f) { return MwText(2350 + int(f)); }

} // namespace

FolderFrame::FolderFrame(QWidget* parent) : DataPage(parent), ui_(std::make_unique<Ui::FolderFrame>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FolderFrame"));
    connect(ui_->DescEdit, &QLineEdit::textEdited, this, [this](const QString& text) { descriptionEdited(text); });
    connect(ui_->ShortEdit, &VisualHotkeyEdit::changed, this, [this] { userChanged(fHotkey); });
    connect(ui_->Options, &ExecOptionsBlock::edited, this, [this] { userChanged(fOptions); });
    connect(ui_->Options, &ExecOptionsBlock::detailsChanged, this, &FolderFrame::UpdateControls);
    forwardOptionChanges(ui_->Options);
    watchFocus({ui_->DescEdit, ui_->ShortEdit});
    descPopup_ = makeToolMenu("DescPopup", Field::Description);
    atextPopup_ = makeToolMenu("ATextPopup", Field::Autotext);
    Translate();
    ui_->DescEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->DescEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = StandardLineMenu(ui_->DescEdit);
        menu->addSeparator();
        menu->addMenu(descPopup_);
        menu->addMenu(atextPopup_);
        menu->exec(ui_->DescEdit->mapToGlobal(pos));
        delete menu;
    });
}

QMenu* FolderFrame::makeToolMenu(const char* name, Field field)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QLatin1String(name));
    for (const ToolItem& t : kTools) {
        if (t.autotextOnly && field != Field::Autotext) continue;
        QAction* a = menu->addAction(QString());
        a->setObjectName(QLatin1String(t.name) + QString::number(int(field)));
        // "Tag" is the caption number the window's translation walk uses;
        // the generated caption of the first item has none.
        if (t.textId) a->setProperty("Tag", t.textId);
        const TextOp op = t.op;
        if (t.textId == 0) {
            connect(a, &QAction::triggered, this, [this, field] {
                // What the user typed reaches the node before the tool reads it.
                SaveData();
                Q_EMIT GenerateTextRequested(field);
            });
        } else {
            connect(a, &QAction::triggered, this, [this, op, field] {
                SaveData();
                Q_EMIT TextToolRequested(op, field);
            });
        }
        if (t.textId == 0) menu->addSeparator();
    }
    menu->addSeparator();
    for (const LengthItem& t : kLengthTools) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(QLatin1String(t.name) + QString::number(int(field)));
        a->setProperty("Tag", field == Field::Autotext ? t.atextTextId : t.descTextId);
        const bool range = t.range;
        connect(a, &QAction::triggered, this, [this, range, field] {
            SaveData();
            Q_EMIT DeleteByLengthRequested(range, field);
        });
    }
    return menu;
}

void FolderFrame::Translate()
{
    for (QMenu* menu : {descPopup_, atextPopup_}) {
        const Field field = menu == descPopup_ ? Field::Description : Field::Autotext;
        menu->setTitle(MwText(menu == descPopup_ ? 6869 : 6870));
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const int id = a->property("Tag").toInt();
            a->setText(id ? MwText(id) : MwText(2367).replace(QLatin1String("%s"), fieldName(field)));
        }
    }
    UpdateControls();
}

FolderFrame::~FolderFrame() = default;

bool FolderFrame::Accepts(const DataNode* Data) const
{
    return Data && Data->DataType() == NodeType::Folder;
}

QWidget* FolderFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* FolderFrame::DescEdit() const { return ui_->DescEdit; }
VisualHotkeyEdit* FolderFrame::ShortEdit() const { return ui_->ShortEdit; }
ExecOptionsBlock* FolderFrame::Options() const { return ui_->Options; }

void FolderFrame::loadDescription()
{
    setText(ui_->DescEdit, CurData()->Description());
}

void FolderFrame::loadFields()
{
    auto* f = static_cast<ContainerNode*>(CurData());
    if (Loads(fHotkey)) ui_->ShortEdit->SetHotkey(f->Hotkey());
    ui_->Options->Load(f, Following());
    UpdateControls();
}

void FolderFrame::UpdateControls()
{
    auto* f = static_cast<ContainerNode*>(CurData());
    if (!f) return;
    // A folder of a read-only file or one the user may not write: shown only.
    const bool enabled = f->CheckCanChange(false, false);
    ui_->DescEdit->setEnabled(enabled);
    ui_->ShortEdit->setEnabled(enabled);
    // The settings its phrases take over; greyed while the folder's own
    // autotexts and hotkeys are off, as they are for its phrases.
    ExecOptionsInput in;
    in.canChange = enabled;
    in.autotextActive = f->AutotextActive();
    in.hotkeysActive = f->HotkeysActive();
    in.showTiming = true;
    in.autotextField = false;
    const ExecOptionsState s = ui_->Options->UpdateControls(f, in);
    // The caption's access key goes to the first setting shown.
    ui_->OptionsLbl->setBuddy(s.presetVisible ? static_cast<QWidget*>(ui_->Options->SimpleCombo())
                                              : static_cast<QWidget*>(ui_->Options->LeftEdit()));
}

void FolderFrame::storeFields()
{
    auto* f = static_cast<ContainerNode*>(CurData());
    // The store's setters check write access and skip unchanged values.
    if (DescriptionTyped()) f->SetDescription(ui_->DescEdit->text());
    if (Edited(fHotkey)) f->SetHotkey(ui_->ShortEdit->Hotkey());
    if (Edited(fOptions)) ui_->Options->Store(f);
}
