#pragma once
// The right half of the main window: one page object per node data type, the
// page of the focused node shown. Moving the selection first stores the shown
// page into the node it showed, then loads the new node; a node kind without
// a page yet shows a plain label.
#include "store/NodeTypes.h"
#include "store/tools/BatchTools.h"

#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QStackedLayout;
class DataNode;
class DataPage;
class VisualHotkeyEdit;
struct OptionProperties;

class PagePane : public QWidget {
    Q_OBJECT
public:
    explicit PagePane(QWidget* parent = nullptr);
    ~PagePane() override;
    // The shown page's height for a width: the stack would take the tallest
    // of all pages, so a short page with a wrapped label would scroll.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Stores the shown page into its node (ClearCurrent: then forgets the node).
    void SaveFrameData(bool ClearCurrent);
    // The shown page is being stored into its node (its hotkey question may be up).
    bool Storing() const { return storing_ > 0; }
    // Stores the shown page, then shows and loads the page of Data (nullptr:
    // no node; the label).
    void ShowNode(DataNode* Data, int LoadType = 0);
    // The node is about to go: the page forgets it without storing.
    void ForgetNode(DataNode* Data);
    // The store reported a change of Data (renamed in the tree): the shown
    // page follows it where the user has not typed.
    void NodeChanged(DataNode* Data);
    // The main window's options some pages show and write.
    void SetOptions(OptionProperties* Options);
    void FocusPageDescription();
    // A registered hotkey pressed while the program had the keyboard: the
    // shown page's hotkey field takes it when it has the focus.
    void PassHotkeyToFrame(quint16 Hotkey);
    void Translate();
    // The question asked before a page stores a hotkey word its field's
    // rules reject (the field that holds it); true keeps the word.
    void SetHotkeyQuestion(std::function<bool(VisualHotkeyEdit* field)> ask);

    DataPage* Page(NodeTypeId type) const;
    DataPage* VisiblePage() const;
    NodeTypeId LastVisibleData() const { return lastVisible_; }
    QLabel* Label() const { return label_; }

    // The named field of a page that holds w (a part of the hotkey field
    // counts as the field), nullptr when w lies in none: description,
    // autotext, hotkey, text, value, increment, regular expression.
    QWidget* PageFieldOf(QWidget* w) const;

Q_SIGNALS:
    // A store of the shown page (SaveFrameData) has ended; see Storing.
    void StoreEnded();
    // A field of the shown page got or lost the keyboard focus (Control is
    // the field: "DescEdit", "ShortEdit" ...).
    void CtrlEnter(QWidget* Control);
    void CtrlExit(QWidget* Control);
    // The shown page's selection-wide changes (DataPage).
    void CheckBoxChange(const QString& Control, bool Checked, bool* CanReset);
    void ComboBoxChange(const QString& Control, int Index, bool* CanReset);
    void TimingChange(bool Enabled, int Interval, int Type, bool* CanReset);
    void CustomCharsChange(const QString& Control, const QString& Chars, bool* CanReset);
    void AppsChange(const QString& Allowed, const QString& Declined, bool AppsEnabled, bool* CanReset);
    // The special file's clear-on-exit option changed at a click (written already).
    void ClearChanged(DataNode* Data);
    void GenerateTextRequested(batchtools::Field Field);
    void TextToolRequested(batchtools::TextOp Op, batchtools::Field Field);
    void DeleteByLengthRequested(bool Range, batchtools::Field Field);

private:
    std::array<DataPage*, 10> pages_{};
    QStackedLayout* stack_ = nullptr;
    QLabel* label_ = nullptr;
    NodeTypeId lastVisible_ = 0;
    int storing_ = 0;
    QMetaObject::Connection focusWatch_;
};
