#pragma once
// "Program hotkeys": the five system-wide keys of the program itself (new
// phrase from the selected text, open the main window, switch the program
// off and on, open the settings, the tray menu), each picked with the
// components' hotkey editor. 0 means none.
#include "mainwindow/ProgramHotkeyKinds.h"

#include <QDialog>
#include <array>
#include <memory>

namespace Ui { class ProgramHotkeysDialog; }
class VisualHotkeyEdit;

class ProgramHotkeysDialog : public QDialog {
    Q_OBJECT
public:
    using Words = std::array<quint16, ProgramHotkeyKinds::KindCount>;
    explicit ProgramHotkeysDialog(QWidget* parent = nullptr);
    ~ProgramHotkeysDialog() override;
    void SetWords(const Words& words);
    Words GetWords() const;
    VisualHotkeyEdit* Edit(ProgramHotkeyKinds::Kind kind) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::ProgramHotkeysDialog> ui;
};
