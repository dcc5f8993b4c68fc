#pragma once
// The dialog that edits a node's allowed and declined applications: one row
// per entry (allowed or declined; a running program, a typed program name or
// window titles only; a title mode and text), "+" and "-" on each row.
#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QToolButton;
class QVBoxLayout;

class AppSection : public QWidget {
    Q_OBJECT
public:
    // Apps: the visible applications (program path, lower case) offered in
    // the program list.
    AppSection(const QStringList& Apps, QWidget* parent = nullptr);

    void Clear();
    void SetAllowedApp(const QString& Exe, const QString& Title) { setApp(0, Exe, Title); }
    void SetDeclinedApp(const QString& Exe, const QString& Title) { setApp(1, Exe, Title); }
    // The entry text of the row when it is valid and of that condition.
    QString AllowedApp() const { return condition() == 0 ? entry() : QString(); }
    QString DeclinedApp() const { return condition() == 1 ? entry() : QString(); }
    bool HasValidRestriction() const;
    bool Empty() const;
    void SetIsLast(bool v);
    void SetOneAndOnly(bool v);

    QComboBox* CondCombo() const { return cond_; }
    QComboBox* AppCombo() const { return app_; }
    QComboBox* TitleCombo() const { return mode_; }
    QComboBox* TitleEdit() const { return title_; }
    QToolButton* AddBtn() const { return add_; }
    QToolButton* DelBtn() const { return del_; }

Q_SIGNALS:
    void changed();
    void addClicked();
    void delClicked();

private:
    enum { kAny = 0, kTitleOnly = 1, kFirstApp = 2 };
    void setApp(int Condition, const QString& Exe, const QString& Title);
    int condition() const;
    // The program part: a listed program's file name or the typed name.
    QString exe() const;
    QString entry() const;
    void updateState();

    QStringList apps_;
    QComboBox *cond_, *app_, *mode_, *title_;
    QToolButton *del_, *add_;
    bool isLast_ = true, oneAndOnly_ = false;
};

class AppGridDialog : public QDialog {
    Q_OBJECT
public:
    // The programs offered come from the window system's visible windows.
    explicit AppGridDialog(QWidget* parent = nullptr);

    AppSection* AddSection();
    void DeleteSection(int Index);
    void ClearSections();
    void LoadAllowedApps(const QString& Text);
    void LoadDeclinedApps(const QString& Text);
    QString GetAllowedApps() const;
    QString GetDeclinedApps() const;
    const QList<AppSection*>& Sections() const { return rows_; }

private:
    void load(const QString& Text, bool Declined);
    void updateSingleRow();

    QStringList apps_;
    QList<AppSection*> rows_;
    QVBoxLayout* rowLayout_ = nullptr;
};
