#include "components/LogViewer.h"

#include "components/ScreenFit.h"
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {
const char* const kCategoryNames[TLogForm::CategoryCount] = {
    "General", "Data", "Popups", "Keys", "AutoLearn", "Clipboard",
    "UI", "Stats", "Exceptions", "Caret", "Windows"};
TLogForm* gApplicationViewer = nullptr;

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

TLogForm::TLogForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TLogForm"));
    setWindowTitle(QStringLiteral("Log viewer"));
    resize(482, 359);
    auto* top = new QGridLayout;
    for (int i = 0; i < CategoryCount; ++i) {
        ShowAr[i] = true;
        auto* box = new QCheckBox(QString::fromLatin1(kCategoryNames[i]), this);
        box->setObjectName(QStringLiteral("Dbg%1").arg(i + 1));
        box->setProperty("Tag", i);
        box->setChecked(true);
        connect(box, &QCheckBox::clicked, this, &TLogForm::Dbg1Click);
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
    connect(ClearBtn, &QPushButton::clicked, this, &TLogForm::Clear);
    connect(SaveBtn, &QPushButton::clicked, this, &TLogForm::SaveBtnClick);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ClearBtn);
    bottom->addWidget(SaveBtn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(List, 1);
    main->addLayout(bottom);
    KeepOnScreen(this);
}

TLogForm* TLogForm::ApplicationViewer() { return gApplicationViewer; }
void TLogForm::SetApplicationViewer(TLogForm* form) { gApplicationViewer = form; }

void InstallLogViewer()
{
    TLogger::ViewerHook hook;
    hook.Create = []() -> ILogViewer* {
        return qobject_cast<QApplication*>(QCoreApplication::instance()) ? new TLogForm : nullptr;
    };
    hook.Exists = [] { return TLogForm::ApplicationViewer() != nullptr; };
    TLogger::SetViewerHook(hook);
}

void TLogForm::ShowViewer()
{
    show();
    raise();
}

void TLogForm::HideViewer()
{
    hide();
}

void TLogForm::AddMsg(const QString& s, int aType)
{
    const int cat = aType < 0 || aType >= CategoryCount ? 0 : aType;
    if (Messages.size() >= MaxLines)
        Messages.removeFirst();
    Messages.append(Line_{s, cat});
    if (isVisible() && ShowAr[cat])
        List->appendPlainText(s);
}

bool TLogForm::SaveToFile(const QString& fileName) const
{
    QStringList lines;
    for (const Line_& l : Messages)
        lines.append(l.text);
    return writeLines(fileName, lines);
}

QStringList TLogForm::ShownLines() const
{
    const QString text = List->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TLogForm::Dbg1Click()
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    const bool ctrl = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    CategoryClicked(box->property("Tag").toInt(), ctrl);
}

void TLogForm::CategoryClicked(int category, bool ctrlDown)
{
    if (SkipCheck || category < 0 || category >= CategoryCount)
        return;
    if (ctrlDown) {
        SkipCheck = true;
        for (int i = 0; i < CategoryCount; ++i) {
            CheckAr[i]->setChecked(i == category);
            if (i != category)
                ShowAr[i] = false;
        }
        SkipCheck = false;
    }
    ShowAr[category] = CheckAr[category]->isChecked();
    Refill();
}

void TLogForm::Refill()
{
    QStringList shown;
    for (const Line_& l : Messages)
        if (ShowAr[l.category])
            shown.append(l.text);
    List->setPlainText(shown.join(QLatin1Char('\n')));
}

void TLogForm::Clear()
{
    Messages.clear();
    List->clear();
}

void TLogForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    Refill();
}

void TLogForm::closeEvent(QCloseEvent* e)
{
    List->clear();  // the kept lines stay
    QWidget::closeEvent(e);
}

void TLogForm::SaveBtnClick()
{
    const QString proposed = QStringLiteral("Debug_Kestrova_%1.txt")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy_hh.mm")));
    const QString name = QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("*.txt"));
    if (name.isEmpty())
        return;
    writeLines(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".txt") : name, ShownLines());
}
