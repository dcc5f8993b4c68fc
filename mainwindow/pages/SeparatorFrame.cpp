/*
 * The separator page for data nodes: its form holds no fields, and Accepts takes only a non-null
 * node of type Separator.
 */
#include "mainwindow/pages/SeparatorFrame.h"

#include "store/DataNode.h"
#include "ui_SeparatorFrame.h"

SeparatorFrame::SeparatorFrame(QWidget* parent) : DataPage(parent)
{
    Ui::SepFrame ui;
    ui.setupUi(this);
    setObjectName(QStringLiteral("SepFrame"));
}

bool SeparatorFrame::Accepts(const DataNode* Data) const
{
    return Data && Data->DataType() == NodeType::Separator;
}
