#pragma once
// The paragraph settings of the phrase editor: alignment, indents and the
// space around the paragraph. Values are shown in points; the document
// keeps them in pixels (96 per inch), which is what the RTF writer expects.
#include <QDialog>
#include <QTextBlockFormat>
#include <memory>

namespace Ui {
class ParagraphDlg;
}

class ParagraphDialog : public QDialog {
    Q_OBJECT
public:
    explicit ParagraphDialog(QWidget* parent = nullptr);
    ~ParagraphDialog() override;

    void SetFormat(const QTextBlockFormat& Format);
    // The settings as a format to merge into the selected paragraphs.
    QTextBlockFormat Format() const;

private:
    std::unique_ptr<Ui::ParagraphDlg> ui_;
};
