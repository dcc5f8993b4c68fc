#pragma once
// "Properties" of a phrase file or folder: its path, size, dates, counts and
// read-only state, and a group for the folder options the page does not
// show (filled by the window). A double click on an existing path shows its
// folder in the desktop's file manager.
#include <QDialog>

#include <memory>

namespace Ui { class THiddenDlg; }
class QUrl;

// The folder a file manager should show for a file (a local file URL).
QUrl FolderUrlOf(const QString& fileName);

class THiddenDlg : public QDialog {
    Q_OBJECT
public:
    explicit THiddenDlg(QWidget* parent = nullptr);
    ~THiddenDlg() override;
    void SetFileName(const QString& value);
    QString FileName() const { return fFileName; }
    // Opens the folder of the file; false when the file does not exist.
    bool PathDataLblDblClick();
    Ui::THiddenDlg* Form() const { return ui.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::THiddenDlg> ui;
    QString fFileName;
};
