#pragma once
// The run-time windows of macros: the input window, the calendar, the
// fill-in form, the message box and the file choice, behind the user half
// of the macro host. Each window is placed beside the target's caret,
// releases the user's keyboard while it is open (OnShow, OnHide: the
// insertion's Before/AfterModalWindow) and is freed when answered.
#include "engine/macro/MacroForm.h"
#include "engine/macro/MacroUser.h"
#include "macrodialogs/MacroPlacement.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QPlainTextEdit;
class QCalendarWidget;
class QLineEdit;

namespace Ui {
class InputForm;
class CalendarDialog;
class Formular;
} // namespace Ui

namespace macrodialogs {

class InputForm : public QDialog {
    Q_OBJECT
public:
    explicit InputForm(QWidget* parent = nullptr);
    ~InputForm() override;
    void SetMode(bool single);
    bool isSingle() const { return m_single; }
    QPlainTextEdit* InputMemo() const;
    QCheckBox* SavePosCheck() const;
    QCheckBox* OnTopCheck() const;
    void SetStayOnTop(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::InputForm> ui;
    bool m_single = false;
};

class CalendarDialog : public QDialog {
    Q_OBJECT
public:
    explicit CalendarDialog(QWidget* parent = nullptr);
    ~CalendarDialog() override;
    QDate SelectedDate() const;
    void SetSelectedDate(const QDate& date);
    void SetShowManual(bool show);
    QCalendarWidget* Calendar() const;
    QLineEdit* DateEdit() const;
    QCheckBox* SavePosCheck() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::CalendarDialog> ui;
};

class Formular : public QDialog {
    Q_OBJECT
public:
    explicit Formular(const macro::FormSpec& spec, QWidget* parent = nullptr);
    ~Formular() override;
    int ControlCount() const { return int(m_spec.fields.size()); }
    QString GetValueByPos(int pos) const;
    // The control of field pos (shared fields give the same one).
    QWidget* Control(int pos) const;
    bool OkEnabled() const;
    QCheckBox* SavePosCheck() const;
    QCheckBox* OnTopCheck() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void UpdateOkButton();
    macro::FormFieldState stateOf(int pos) const;
    macro::FormSpec m_spec;
    QList<QWidget*> m_controls;
    std::unique_ptr<Ui::Formular> ui;
};

class MacroWindows : public macro::MacroUser {
public:
    std::optional<QString> askInput(const macro::InputRequest& request) override;
    std::optional<QDate> askDate(const macro::CalendarRequest& request) override;
    std::optional<macro::MsgButton> askMessage(const macro::MessageRequest& request) override;
    std::optional<QString> askOpenFile(const QString& title, const QString& defaultExt, const QString& filter) override;
    bool showForm(const QList<macro::MacroFormControl>& controls, QStringList& values) override;

    std::function<QString(int)> Translate;
    // The insertion's keyboard release around every window.
    std::function<void()> OnShow;
    std::function<void()> OnHide;
    // What the placement needs of the desktop now (caret, target, pointer,
    // screens); without it the windows are centred by the window system.
    std::function<PlacementScene()> Scene;
    // Called with each window right before it runs (tests answer it).
    std::function<void(QDialog*)> OnOpen;

    MacroPlacement& placement() { return m_placement; }

private:
    int runModal(QDialog* dialog, std::optional<QPoint>* saved, QCheckBox* saveCheck);
    QString tr(int id) const;

    MacroPlacement m_placement;
    std::optional<QPoint> m_inputPos; // shared by the input window and the calendar
    std::optional<QPoint> m_formPos;
    bool m_inputOnTop = true;
    bool m_formOnTop = true;
};

// The input, calendar and fill-in windows of a macro: they wait for what
// the user types or chooses, with the insertion held behind them.
bool IsMacroInputWindow(const QWidget* w);
// Such a window of the program that is up now; null when none is.
QWidget* WaitingMacroWindow();

// "Text|*.txt|All|*" as the file dialog's filter ("Text (*.txt);;All (*)").
QString FileDialogFilter(const QString& pairs);

} // namespace macrodialogs
