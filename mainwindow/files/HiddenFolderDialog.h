#pragma once
// The properties dialog of a folder or phrase file: path, size and dates of a
// local file, item and folder counts, whether it may be written, and the
// folder options that the folder page does not show.
#include <QDialog>
#include <functional>
#include <memory>

class ContainerNode;
class QUrl;
namespace Ui {
class HiddenFolderDialog;
}

class HiddenFolderDialog : public QDialog {
    Q_OBJECT
public:
    explicit HiddenFolderDialog(QWidget* parent = nullptr);
    ~HiddenFolderDialog() override;
    Ui::HiddenFolderDialog& ui() { return *ui_; }

    // Fills the dialog from the folder.
    void Load(ContainerNode* folder);
    // Writes the eight options back.
    void Store(ContainerNode* folder) const;
    // The path of a local phrase file, shortened, the whole path as its tip.
    void SetFileName(const QString& value);
    // The dialog's result when the file's path was clicked.
    static constexpr int PathClicked = 4;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::HiddenFolderDialog> ui_;
    QString fFileName;
};

// The folder a file manager should show for a file (a local file URL).
QUrl FolderUrlOf(const QString& fileName);

// "2006001" as "2.6.1": groups of three digits without leading zeros.
QString FileVersionText(int version);

// The properties command: nothing unless `item` is a folder; OK writes the
// options back. A click on the path of a special file opens its folder in
// the desktop's file manager; on the path of a local phrase file it runs
// openLocalFile (point the file at another local file). Returns the
// dialog's result.
int ShowFolderProperties(QWidget* parent, ContainerNode* folder, const std::function<void()>& openLocalFile);
