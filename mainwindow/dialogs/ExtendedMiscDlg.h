#pragma once
// A special file's further switches: whether its items show in the popup
// menu, and whether its autotexts and hotkeys work (one switch in the file,
// so those two boxes move together).
#include <QDialog>

#include <memory>

namespace Ui { class TExtendedMiscDlg; }
class QCheckBox;
class TExtendedFile;

class TExtendedMiscDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExtendedMiscDlg(QWidget* parent = nullptr);
    ~TExtendedMiscDlg() override;
    void LoadFrom(const TExtendedFile* File);
    void StoreInto(TExtendedFile* File) const;
    QCheckBox* ShowInPopupCheck() const;
    QCheckBox* AutotextCheck() const;
    QCheckBox* HotkeysCheck() const;

private:
    std::unique_ptr<Ui::TExtendedMiscDlg> ui;
};
