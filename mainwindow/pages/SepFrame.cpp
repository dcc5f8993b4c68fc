/*
 * A page for separator items: built from its form, with nothing to edit, it accepts only separator
 * data.
 */
#include "mainwindow/pages/SepFrame.h"

#include "store/QuvData.h"
#include "ui_SepFrame.h"

TSepFrame::TSepFrame(QWidget* parent) : TDataPage(parent)
{
    Ui::SepFrame ui;
    ui.setupUi(this);
    setObjectName(QStringLiteral("SepFrame"));
}

bool TSepFrame::Accepts(const TCustomQuvData* Data) const
{
    return Data && Data->DataType() == QuvDataType::Separator;
}
