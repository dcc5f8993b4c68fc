#pragma once
// "Set/Change Password": a phrase file's password typed twice and when it is
// asked for. The two boxes are offered only while both entries agree, and OK
// also needs one of them ticked.
#include <QDialog>

#include <memory>

namespace Ui { class PasswordEditDialog; }

// What the dialog allows for its current entries.
struct PassEditState {
    bool checksEnabled = false;
    bool okEnabled = false;
    bool operator==(const PassEditState&) const = default;
};
PassEditState PassEditStateFor(const QString& pass, const QString& confirm, bool onStart, bool onOpen);

class PasswordEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordEditDialog(QWidget* parent = nullptr);
    ~PasswordEditDialog() override;
    // The tip above the entries (plain text) and its hint.
    void SetTip(const QString& tip, const QString& hint);
    void SetChecks(bool onStart, bool onOpen);
    QString Password() const;
    bool OnStart() const;
    bool OnOpen() const;
    Ui::PasswordEditDialog* Form() const { return ui.get(); }

private:
    void PassEditChange();
    std::unique_ptr<Ui::PasswordEditDialog> ui;
};
