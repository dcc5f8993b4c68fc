#pragma once
// The common base of the property pages: the node a page shows, the guard
// that keeps the page's own control updates from counting as edits, and the
// modified flag that decides whether anything is written back.
#include "store/QuvTypes.h"

#include <QWidget>

class TCustomQuvData;

class TDataPage : public QWidget {
    Q_OBJECT
public:
    explicit TDataPage(QWidget* parent = nullptr) : QWidget(parent) {}

    // Takes Data when it is a node this page edits (else leaves the page as it
    // is and returns false). LoadType 1 reloads the description only.
    bool LoadData(TCustomQuvData* Data, int LoadType = 0);
    // Writes the fields into the node, only when the user changed one since
    // the last load or store.
    void SaveData();
    // Forgets the node without storing; later control events write nowhere.
    void ClearCurrent() { curData_ = nullptr; modified_ = false; }

    TCustomQuvData* CurData() const { return curData_; }
    bool Modified() const { return modified_; }
    virtual bool Accepts(const TCustomQuvData* Data) const = 0;
    virtual QWidget* DescriptionField() const { return nullptr; }
    virtual void Translate() {}

Q_SIGNALS:
    void CtrlEnter();
    void CtrlExit();

protected:
    virtual void loadDescription() {}
    virtual void loadFields() {}
    virtual void storeFields() {}
    // Control handlers call this; ignored while the page fills its controls.
    void userChanged()
    {
        if (!skipCheck_ && curData_) modified_ = true;
    }
    bool skipCheck_ = false;

private:
    TCustomQuvData* curData_ = nullptr;
    bool modified_ = false;
};
