#pragma once
// The phrase editor's "insert table" question: how many rows and columns,
// and whether the cells get ruled borders.
#include <QDialog>
#include <memory>

namespace Ui {
class TableDlg;
}

class TableDialog : public QDialog {
    Q_OBJECT
public:
    explicit TableDialog(QWidget* parent = nullptr);
    ~TableDialog() override;

    int Rows() const;
    int Columns() const;
    bool Borders() const;

private:
    std::unique_ptr<Ui::TableDlg> ui_;
};
