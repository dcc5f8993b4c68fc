/*
 * A tool window that keeps up to MaxLines log lines with their category and shows those whose
 * category box is checked. AddMsg stores each line and appends it to the view only while the
 * window is visible. Showing the window and every box click rebuild the view from the stored
 * lines, while closing clears only the view. The Save button writes the filtered view; SaveToFile
 * writes every kept line. InstallLogViewer lets the logger create forms through a hook.
 */
#include "components/LogViewer.h"

#include "components/ScreenFit.h"
#include "foundation/Translator.h"
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {
const char* const kCategoryNames[LogForm::CategoryCount] = {
    "General", "Data", "Popups", "Keys", "AutoLearn", "Clipboard",
    "UI", "Stats", "Exceptions", "Caret", "Windows"};
LogForm* gApplicationViewer = nullptr;

// Uses the translation when a translator is loaded and yields text, else the default-language text
// for the same id.
QString notLoggingText()
{
    constexpr int id = 8122;
    const QString t = AppTranslator().IsLoaded() ? AppTranslator().TranslateStr(id) : QString();
    return t.isEmpty() ? DefaultLanguageText(id) : t;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves an existing file untouched; every line, the last included, ends in CR LF.
bool writeLines(const QString& fileName, const QStringList& lines)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QString& l : lines) {
        f.write(l.toUtf8());
        f.write("\r\n");
    }
    return f.commit();
}
} // namespace

LogForm::LogForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TLogForm"));
    setWindowTitle(QStringLiteral("Log viewer"));
    resize(482, 359);
    auto* top = new QGridLayout;
    // Box i goes to row i / 6, column i % 6, e.g. box 7 to row 1, column 1, so the boxes fill two
    // rows; all start checked and shown.
    for (int i = 0; i < CategoryCount; ++i) {
        ShowAr[i] = true;
        auto* box = new QCheckBox(QString::fromLatin1(kCategoryNames[i]), this);
        box->setObjectName(QStringLiteral("Dbg%1").arg(i + 1));
        box->setProperty("Tag", i);
        box->setChecked(true);
        connect(box, &QCheckBox::clicked, this, &LogForm::Dbg1Click);
        CheckAr[i] = box;
        top->addWidget(box, i / 6, i % 6);
    }
    List = new QPlainTextEdit(this);
    List->setObjectName(QStringLiteral("List"));
    List->setReadOnly(true);
    List->setLineWrapMode(QPlainTextEdit::NoWrap);
    ClearBtn = new QPushButton(QStringLiteral("Clear"), this);
    ClearBtn->setObjectName(QStringLiteral("ClearBtn"));
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    connect(ClearBtn, &QPushButton::clicked, this, &LogForm::Clear);
    connect(SaveBtn, &QPushButton::clicked, this, &LogForm::SaveBtnClick);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ClearBtn);
    bottom->addWidget(SaveBtn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    NotLoggingLbl = new QLabel(this);
    NotLoggingLbl->setObjectName(QStringLiteral("NotLoggingLbl"));
    NotLoggingLbl->setWordWrap(true);
    NotLoggingLbl->setText(notLoggingText());
    NotLoggingLbl->hide();
    main->addWidget(NotLoggingLbl);
    main->addWidget(List, 1);
    main->addLayout(bottom);
    KeepOnScreen(this);
}

LogForm* LogForm::ApplicationViewer() { return gApplicationViewer; }
void LogForm::SetApplicationViewer(LogForm* form) { gApplicationViewer = form; }

void InstallLogViewer()
{
    Logger::ViewerHook hook;
    hook.Create = []() -> ILogViewer* {
        // No form is made unless the instance is a QApplication, since widgets need one.
        return qobject_cast<QApplication*>(QCoreApplication::instance()) ? new LogForm : nullptr;
    };
    hook.Exists = [] { return LogForm::ApplicationViewer() != nullptr; };
    Logger::SetViewerHook(hook);
}

void LogForm::ShowViewer(bool logging)
{
    NotLoggingLbl->setVisible(!logging);
    show();
    raise();
}

void LogForm::HideViewer()
{
    hide();
}

void LogForm::AddMsg(const QString& s, int aType)
{
    // Out-of-range categories count as the first; at MaxLines the oldest line goes, so the 4097th
    // message drops the first.
    const int cat = aType < 0 || aType >= CategoryCount ? 0 : aType;
    if (Messages.size() >= MaxLines)
        Messages.removeFirst();
    Messages.append(Line_{s, cat});
    // A hidden form only stores; showEvent rebuilds the view.
    if (isVisible() && ShowAr[cat])
        List->appendPlainText(s);
}

bool LogForm::SaveToFile(const QString& fileName) const
{
    QStringList lines;
    for (const Line_& l : Messages)
        lines.append(l.text);
    return writeLines(fileName, lines);
}

QStringList LogForm::ShownLines() const
{
    const QString text = List->toPlainText();
    // An empty view gives an empty list instead of one empty line.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void LogForm::Dbg1Click()
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    // The modifier state is read at the moment of the click, since clicked carries none.
    const bool ctrl = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    CategoryClicked(box->property("Tag").toInt(), ctrl);
}

void LogForm::CategoryClicked(int category, bool ctrlDown)
{
    // SkipCheck makes calls arriving while the boxes are being reset do nothing.
    if (SkipCheck || category < 0 || category >= CategoryCount)
        return;
    if (ctrlDown) {
        SkipCheck = true;
        for (int i = 0; i < CategoryCount; ++i) {
            // With Ctrl the clicked box alone ends checked and every other category is hidden; the
            // clicked one's flag is then read from its box.
            CheckAr[i]->setChecked(i == category);
            if (i != category)
                ShowAr[i] = false;
        }
        SkipCheck = false;
    }
    ShowAr[category] = CheckAr[category]->isChecked();
    Refill();
}

void LogForm::Refill()
{
    QStringList shown;
    for (const Line_& l : Messages)
        if (ShowAr[l.category])
            shown.append(l.text);
    List->setPlainText(shown.join(QLatin1Char('\n')));
}

void LogForm::Clear()
{
    Messages.clear();
    List->clear();
}

void LogForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    Refill();
}

void LogForm::closeEvent(QCloseEvent* e)
{
    List->clear();  // the kept lines stay
    QWidget::closeEvent(e);
}

void LogForm::SaveBtnClick()
{
    const QString proposed = QStringLiteral("Debug_Kestrova_%1.txt")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy_hh.mm")));
    const QString name = QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("*.txt"));
    if (name.isEmpty())
        return;
    // Writes what the view shows, not every kept line; a name without suffix gets .txt, e.g. "log"
    // becomes "log.txt" while "log.csv" stays.
    writeLines(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".txt") : name, ShownLines());
}
