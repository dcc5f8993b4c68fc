#include "mainwindow/pages/DataPage.h"

#include "store/QuvData.h"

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
    if (Data != curData_ || LoadType != 1) modified_ = false;
    curData_ = Data;
    loadDescription();
    if (LoadType != 1) loadFields();
    return true;
}

void TDataPage::SaveData()
{
    if (!curData_ || !modified_ || !Accepts(curData_)) return;
    storeFields();
    modified_ = false;
}
