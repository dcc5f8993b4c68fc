#pragma once
// The page of a separator: nothing to edit, nothing to store.
#include "mainwindow/pages/DataPage.h"

class TSepFrame : public TDataPage {
    Q_OBJECT
public:
    explicit TSepFrame(QWidget* parent = nullptr);
    bool Accepts(const TCustomQuvData* Data) const override;
};
