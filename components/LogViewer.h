#pragma once
// The log viewer: keeps the last 4096 log lines with their categories and
// shows those of the checked categories.
#include "foundation/Logger.h"

#include <QStringList>
#include <QWidget>
#include <QList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class LogForm : public QWidget, public ILogViewer {
    Q_OBJECT
public:
    static constexpr int MaxLines = 4096;
    static constexpr int CategoryCount = 11;

    explicit LogForm(QWidget* parent = nullptr);

    void AddMsg(const QString& s, int aType) override;
    // All kept lines, unfiltered, one per line (CR LF), UTF-8.
    bool SaveToFile(const QString& fileName) const override;
    void ShowViewer(bool logging = true) override;
    void HideViewer() override;

    // A click on the box of a category; ctrlDown: only that category stays.
    void CategoryClicked(int category, bool ctrlDown);
    bool IsShown(int category) const { return ShowAr[category]; }
    QCheckBox* CheckBox(int category) const { return CheckAr[category]; }
    int LineCount() const { return Messages.size(); }
    QString Line(int i) const { return Messages[i].text; }
    int LineCategory(int i) const { return Messages[i].category; }
    QStringList ShownLines() const;   // what the memo holds
    void Clear();                     // the Clear button

    // The application-wide viewer form variable (set by the program block
    // when it creates a second viewer at start-up).
    static LogForm* ApplicationViewer();
    static void SetApplicationViewer(LogForm* form);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Dbg1Click();
    void SaveBtnClick();
    void Refill();
    struct Line_ {
        QString text;
        int category;
    };
    QList<Line_> Messages;
    QCheckBox* CheckAr[CategoryCount] = {};
    bool ShowAr[CategoryCount];
    bool SkipCheck = false;
    QPlainTextEdit* List = nullptr;
    QLabel* NotLoggingLbl = nullptr;
    QPushButton* ClearBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
};

// Lets the program's logger (AppLogger) and every other Logger make a
// LogForm as its viewer. Called once at start-up, after the application.
void InstallLogViewer();
