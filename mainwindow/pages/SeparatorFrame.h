#pragma once
// The page of a separator: nothing to edit, nothing to store.
#include "mainwindow/pages/DataPage.h"

class SeparatorFrame : public DataPage {
    Q_OBJECT
public:
    explicit SeparatorFrame(QWidget* parent = nullptr);
    bool Accepts(const DataNode* Data) const override;
};
