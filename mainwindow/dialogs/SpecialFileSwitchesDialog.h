#pragma once
// A special file's further switches: whether its items show in the popup
// menu, and whether its autotexts and hotkeys work (one switch in the file,
// so those two boxes move together).
#include <QDialog>

#include <memory>

namespace Ui { class SpecialFileSwitchesDialog; }
class QCheckBox;
class SpecialPhraseFile;

class SpecialFileSwitchesDialog : public QDialog {
    Q_OBJECT
public:
    explicit SpecialFileSwitchesDialog(QWidget* parent = nullptr);
    ~SpecialFileSwitchesDialog() override;
    void LoadFrom(const SpecialPhraseFile* File);
    void StoreInto(SpecialPhraseFile* File) const;
    QCheckBox* ShowInPopupCheck() const;
    QCheckBox* AutotextCheck() const;
    QCheckBox* HotkeysCheck() const;

private:
    std::unique_ptr<Ui::SpecialFileSwitchesDialog> ui;
};
