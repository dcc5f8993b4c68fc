#pragma once
// How changed application lists reach several items: replace their lists,
// merge the new ones in, or carry over only what the user added and removed;
// with folders in the selection, whether their contents (and all levels
// below) take the change too.
#include <QDialog>
#include <memory>

namespace Ui {
class MultiAppsDlg;
}

class MultiAppsDialog : public QDialog {
    Q_OBJECT
public:
    explicit MultiAppsDialog(QWidget* parent = nullptr);
    ~MultiAppsDialog() override;

    // Which depth choices are offered, and their starting states.
    void SetChoices(bool showContents, bool levels, bool sub, bool allLevels);
    // 0 replace, 1 merge, 2 only the changes.
    int Action() const;
    bool Sub() const;
    bool AllLevels() const;

private:
    std::unique_ptr<Ui::MultiAppsDlg> ui_;
};
